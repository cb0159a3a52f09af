// The template object, its images, the name table and the reader of "mailtemplates.xml".

#include "online/mailmodule.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "model/guests.h"
#include "online/mailhooks.h"
#include "online/mailmessages.h"
#include "platform/xmlparser.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qv {

namespace fs = std::filesystem;

// ---- images ---------------------------------------------------------------------------

TImageRec::TImageRec(std::string name, std::string fileName, const std::string& barcode, bool attachFlag)
    : imgname(std::move(name)), filename(std::move(fileName)), attach(attachFlag)
{
    // A non-empty barcode acts as a marker here: its text is not kept, and filename becomes the
    // image's own name in place of the location.
    if (!barcode.empty()) {
        typ = titBarcode;
        filename = imgname;
    }
}

// Without bytes the file name is returned in place of Base64, so the caller must be ready for
// either.
std::string TImageRec::GetAsBase64() const { return HasBytes() ? MimeBase64(*stream) : filename; }

std::string TImageRec::GetAsBase64Data() const
{
    return HasBytes() ? "data:image/png;base64," + MimeBase64(*stream) : filename;
}

std::string MimeBase64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // 57 bytes fill a line of 76 digits, so this adds up the digits, two bytes per line break and
    // a little for the padding.
    out.reserve(bytes.size() / 3 * 4 + bytes.size() / 57 * 2 + 8);
    size_t line = 0;
    auto put = [&](char c) {
        // The break goes in ahead of the next character, so the text does not end with one: 57
        // bytes give one line of 76, 58 bytes a second line of 4.
        if (line == 76) {
            out += "\r\n";
            line = 0;
        }
        out += c;
        ++line;
    };
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        put(digits[v >> 18]);
        put(digits[(v >> 12) & 63]);
        put(digits[(v >> 6) & 63]);
        put(digits[v & 63]);
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        put(digits[v >> 18]);
        put(digits[(v >> 12) & 63]);
        put(i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

// ---- the template ---------------------------------------------------------------------

TMailTemplate::TMailTemplate() = default;
TMailTemplate::~TMailTemplate() = default;

// Parses the four sources. One that fails becomes an empty template, so the four pointers are set
// either way, and FSourceError keeps the first failure in the order HTML, plain text, subject,
// barcode data.
void TMailTemplate::SetTemplates(const std::string& html, const std::string& plain, const std::string& subject,
                                 const std::string& barcodeData)
{
    FSourceError.clear();
    auto parse = [this](const std::string& text, const char* what) {
        try {
            return std::make_unique<TMustacheTemplate>(text);
        } catch (const EMustacheError& e) {
            if (FSourceError.empty())
                FSourceError = std::string("the ") + what + " template cannot be read: " + e.what();
            return std::make_unique<TMustacheTemplate>();
        }
    };
    FHTMLTemplate = parse(html, "HTML");
    FPlainTemplate = parse(plain, "plain-text");
    FSubjectTemplate = parse(subject, "subject");
    FBarcodeDataTemplate = parse(barcodeData, "barcode-data");
}

// The list is created with the first mapping, so a null FMappedValues means that none was added.
// Entries read "target=contextName".
void TMailTemplate::AddMapping(const std::string& target, const std::string& contextName)
{
    if (!FMappedValues)
        FMappedValues = std::make_unique<std::vector<std::string>>();
    FMappedValues->push_back(target + "=" + contextName);
}

void TMailTemplate::AddImage(const std::string& name, const std::string& fileName, const std::string& barcode,
                             bool attach)
{
    FTemplateImages.push_back(std::make_unique<TImageRec>(name, fileName, barcode, attach));
}

// ---- the name table ---------------------------------------------------------------------

namespace {

struct TTemplateTable {
    // Exact names, case included.
    std::map<std::string, std::unique_ptr<TMailTemplate>> Templates;
};

// A null table means that nothing was loaded or added yet, or that it was freed; GetTemplate takes
// that as the sign to load.
std::unique_ptr<TTemplateTable>& Table()
{
    static std::unique_ptr<TTemplateTable> table;
    return table;
}

// Kept apart from the table, so resetting the table leaves the message in place;
// LoadTemplatesFromFile clears it at the start of each read.
std::string& FileError()
{
    static std::string error;
    return error;
}

void FillTable()
{
    TMailTemplate::LoadTemplatesFromFile(GetTemplatePath("mailtemplates.xml"));
    TMailTemplate::LoadTemplatesFromAPI(totAll);
}

} // namespace

// Loads on first use. The table exists before FillTable runs, so a lookup during loading does not
// start a second load. The table keeps ownership: the pointer holds until the template is
// replaced, reloaded or freed.
TMailTemplate* TMailTemplate::GetTemplate(const std::string& name)
{
    if (!Table()) {
        Table() = std::make_unique<TTemplateTable>();
        FillTable();
    }
    auto it = Table()->Templates.find(name);
    return it == Table()->Templates.end() ? nullptr : it->second.get();
}

// A template already stored under the name is destroyed. Called before the first GetTemplate, this
// creates the table, and GetTemplate then skips FillTable.
void TMailTemplate::Addtemplate(const std::string& name, std::unique_ptr<TMailTemplate> tmpl)
{
    if (!Table())
        Table() = std::make_unique<TTemplateTable>();
    Table()->Templates[name] = std::move(tmpl);
}

// The old templates and the configuration are both gone before FillTable runs. Pointers from
// GetTemplate must be fetched again afterwards.
void TMailTemplate::ReloadTemplates()
{
    Table().reset();
    Reloadconfig();
    Table() = std::make_unique<TTemplateTable>();
    FillTable();
}

void TMailTemplate::FreeAll()
{
    Table().reset();
    FreeMailConfigs();
}

void TMailTemplate::Reloadconfig() { FreeMailConfigs(); }

// Sorted by name, as the map keeps them. This does not load anything: without a table the list is
// empty.
std::vector<std::string> TMailTemplate::TemplateNames()
{
    std::vector<std::string> names;
    if (Table())
        for (const auto& [name, t] : Table()->Templates)
            names.push_back(name);
    return names;
}

const std::string& TMailTemplate::LastFileError() { return FileError(); }

// ---- the template file ------------------------------------------------------------------

namespace {

enum TMTPStates {
    inDocument,
    inMailTemplates,
    inMailTemplate,
    inDocxTemplate,
    inSubject,
    inHtml,
    inPlain,
    inImages,
    inImage,
    inName,
    inLocation,
    inBarcode,
    inBarCodeData,
    inMailjet,
    inDocxMerge,
    inTemplateId,
    inMailJetVars,
    inDocxMergeVars
};

bool Is(const std::string& a, const char* b) { return SameAsciiNoCase(a, b); }

// Makes a value fit for the double quotes that NestedStart puts around it; a bare quote would end
// the attribute early.
std::string EscapeAttribute(const std::string& v)
{
    std::string out;
    for (char c : v) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// The content of an included file, read only from inside the templates folder: a
// name that climbs out, an absolute name or a link leading out reads as missing.
std::string ReadInclude(std::string name)
{
    // Backslashes become slashes first, so that a name written with them splits into parts and the
    // test below sees a "..".
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || IsFullPath(name) || name.front() == '/')
        return {};
    for (const auto& part : fs::path(name))
        if (part == "..")
            return {};
    std::error_code ec;
    // Both paths are resolved, links included, before they are compared, so a link that leads out
    // of the folder gives a relative path starting with "..".
    const fs::path folder = fs::weakly_canonical(GetTemplatePath(""), ec);
    if (ec)
        return {};
    const fs::path file = fs::weakly_canonical(folder / name, ec);
    if (ec)
        return {};
    auto rel = file.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..")
        return {};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A state machine over the parser's callbacks. The root element leads to inMailTemplates, a
// template element to BeginTemplate, its children to states that collect texts or settings, and
// its end tag to EndTemplate, which stores the result in the name table. Unknown elements outside
// the text sections are ignored.
class TMailTemplateParser : public TXmlParser {
protected:
    void Attribute(const std::string& n, const std::string& v) override
    {
        // A template's attributes must arrive ahead of its StartElement, while the state is still
        // inMailTemplates; they are parked here until BeginTemplate takes them.
        if (FState == inMailTemplates) {
            if (Is(n, "name"))
                FName = v;
            else if (Is(n, "channel"))
                FChannelText = v;
        }
    }

    void StartElement(const std::string& n, const TXmlAttributes& a) override
    {
        switch (FState) {
        case inDocument:
            if (Is(n, "mailtemplates"))
                FState = inMailTemplates;
            break;
        case inMailTemplates:
            if (Is(n, "mailtemplate"))
                BeginTemplate();
            break;
        case inMailTemplate:
            // Noted for each child of the template, since EndElement recognises the end of a text
            // section by this depth.
            FSectionDepth = Depth();
            if (Is(n, "subject"))
                FState = inSubject;
            else if (Is(n, "htmltext"))
                FState = inHtml;
            else if (Is(n, "plaintext"))
                FState = inPlain;
            else if (Is(n, "barcodedata"))
                FState = inBarCodeData;
            else if (Is(n, "images"))
                FState = inImages;
            else if (Is(n, "mailjet")) {
                FState = inMailjet;
                FTemplate->FTemplatelanguage = Is(a.Value("templateLanguage"), "TRUE");
                FTemplate->FTemplateName = a.Value("templateName");
            } else if (Is(n, "docxmerge")) {
                FState = inDocxMerge;
                FTemplate->FTemplatelanguage = true;
                FTemplate->FTemplateName = a.Value("templateName");
            }
            break;
        case inSubject:
        case inHtml:
        case inPlain:
        case inBarCodeData:
            NestedStart(n, a);
            break;
        case inImages:
            // An image without a name attribute is skipped; attach must read exactly "true", case
            // included.
            if (Is(n, "image") && a.Has("name"))
                FTemplate->AddImage(a.Value("name"), a.Value("location"), a.Value("barcode"),
                                    a.Value("attach") == "true");
            break;
        case inMailjet:
            if (Is(n, "mailjet-templateid")) {
                FState = inTemplateId;
                FIdText.clear();
            } else if (Is(n, "mailjet-variables"))
                FState = inMailJetVars;
            break;
        case inDocxMerge:
            if (Is(n, "docxmerge-variables")) {
                FState = inDocxMergeVars;
                FTemplate->FAddContextVars = Is(a.Value("add-context"), "TRUE");
            } else if (Is(n, "docxmerge-templateid")) {
                FState = inTemplateId;
                FIdText.clear();
            }
            break;
        case inMailJetVars:
            if (Is(n, "mailjet-variable"))
                FTemplate->AddMapping(a.Value("mj-name"), a.Value("qv-name"));
            break;
        case inDocxMergeVars:
            if (Is(n, "docxmerge-variable"))
                FTemplate->AddMapping(a.Value("dm-name"), a.Value("qv-name"));
            break;
        default:
            break;
        }
    }

    void EndElement(const std::string& n) override
    {
        switch (FState) {
        case inMailTemplates:
            if (Is(n, "mailtemplates"))
                FState = inDocument;
            break;
        case inMailTemplate:
            if (Is(n, "mailtemplate"))
                EndTemplate();
            break;
        case inSubject:
        case inHtml:
        case inPlain:
        case inBarCodeData:
            // Compared by depth, not by name: an element inside the section that happens to be
            // called "subject" or "plaintext" does not end it.
            if (Depth() == FSectionDepth)
                FState = inMailTemplate;
            else
                Text() += "</" + n + ">";
            break;
        case inImages:
            if (Is(n, "images"))
                FState = inMailTemplate;
            break;
        case inMailjet:
            if (Is(n, "mailjet"))
                FState = inMailTemplate;
            break;
        case inDocxMerge:
            if (Is(n, "docxmerge"))
                FState = inMailTemplate;
            break;
        case inTemplateId:
            // Both kinds of id element share inTemplateId; the closing name tells which one it was
            // and which state to return to.
            if (Is(n, "mailjet-templateid")) {
                FTemplate->FTemplateID = ParseId(FIdText);
                FState = inMailjet;
            } else if (Is(n, "docxmerge-templateid")) {
                // Merge documents are named by templateName; the element's text is taken
                // for it only where that attribute left it empty.
                std::string id(TrimView(FIdText));
                if (FTemplate->FTemplateName.empty())
                    FTemplate->FTemplateName = id;
                FState = inDocxMerge;
            }
            break;
        case inMailJetVars:
            if (Is(n, "mailjet-variables"))
                FState = inMailjet;
            break;
        case inDocxMergeVars:
            if (Is(n, "docxmerge-variables"))
                FState = inDocxMerge;
            break;
        default:
            break;
        }
    }

    void CharData(const std::string& t) override
    {
        // Appended, since a parser may deliver one text in several pieces. Text outside the
        // sections and id elements, such as indentation, is dropped.
        if (InSection())
            Text() += t;
        else if (FState == inTemplateId)
            FIdText += t;
    }

    void Comment(const std::string& t) override
    {
        if (FState == inHtml)
            FHtml += "<!--" + t + "-->";
    }

    void DocType(const std::string& name) override
    {
        if (FState == inHtml)
            FHtml += name;
    }

private:
    // Must agree with Text(), whose default case is the barcode text: a state let in here without
    // a case there would write into FBarcode.
    bool InSection() const
    {
        return FState == inSubject || FState == inHtml || FState == inPlain || FState == inBarCodeData;
    }

    std::string& Text()
    {
        switch (FState) {
        case inSubject: return FSubject;
        case inHtml: return FHtml;
        case inPlain: return FPlain;
        default: return FBarcode;
        }
    }

    void NestedStart(const std::string& n, const TXmlAttributes& a)
    {
        // The file's content goes in as it is and is not parsed here, so an include element inside
        // it is not followed.
        if (FState == inHtml && Is(n, "include")) {
            FHtml += ReadInclude(a.Value("location"));
            return;
        }
        std::string tag = "<" + n + " ";
        for (const auto& [name, value] : a)
            tag += name + "=\"" + EscapeAttribute(value) + "\" ";
        Text() += tag + ">";
    }

    static uint32_t ParseId(const std::string& text)
    {
        std::string t(TrimView(text));
        // Ten digits at most keep stoull in range and still cover 4294967295, the largest 32-bit
        // number; 4294967296 also has ten digits and is turned down below. Zero stands for no
        // usable id.
        if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        unsigned long long v = std::stoull(t);
        return v > 0xFFFFFFFFull ? 0 : uint32_t(v);
    }

    // An unknown or missing channel means SMTP. The parked name and channel are cleared after use,
    // or a following template without these attributes would inherit them; the collected texts are
    // cleared for the same reason.
    void BeginTemplate()
    {
        FState = inMailTemplate;
        FTemplate = std::make_unique<TMailTemplate>();
        const std::string& c = FChannelText;
        if (Is(c, "MailJet"))
            FTemplate->FChannel = mcMailJet;
        else if (Is(c, "QVDB-MailJet"))
            FTemplate->FChannel = mcQVDBMailJet;
        else if (Is(c, "DOCX") || Is(c, "DOCXMERGE"))
            FTemplate->FChannel = mcDocxMerge;
        else
            FTemplate->FChannel = mcSMTP;
        FTemplateName = FName;
        FName.clear();
        FChannelText.clear();
        FSubject.clear();
        FHtml.clear();
        FPlain.clear();
        FBarcode.clear();
    }

    // Trims and parses the collected texts. A template with a source error is logged and still
    // stored, with the failed part empty. The move leaves FTemplate null until the next
    // BeginTemplate.
    void EndTemplate()
    {
        auto trim = [](const std::string& s) { return std::string(TrimView(s)); };
        FTemplate->SetTemplates(trim(FHtml), trim(FPlain), trim(FSubject), trim(FBarcode));
        if (!FTemplate->FSourceError.empty())
            MailDebugLog("mailtemplates.xml, template \"" + FTemplateName + "\": " + FTemplate->FSourceError);
        TMailTemplate::Addtemplate(FTemplateName, std::move(FTemplate));
        FState = inMailTemplates;
    }

    TMTPStates FState = inDocument;
    std::unique_ptr<TMailTemplate> FTemplate;
    std::string FTemplateName, FName, FChannelText;
    std::string FSubject, FHtml, FPlain, FBarcode, FIdText;
    // Depth of the section element whose text is collected (its children are deeper).
    int FSectionDepth = 0;
};

} // namespace

// Failures take two ways: a file that cannot be loaded throws EMailFileError, while a fault found
// in parsing returns normally and leaves its text in LastFileError. Templates enter the table one
// by one as their end tags are read.
void TMailTemplate::LoadTemplatesFromFile(const std::string& path)
{
    FileError().clear();
    TMailTemplateParser parser;
    try {
        parser.LoadFromFile(path);
    } catch (const EXmlFileError& e) {
        throw EMailFileError(e.what());
    }
    if (!parser.Execute()) {
        // A broken file keeps the templates completed before the fault; the one being
        // read is dropped rather than stored with empty texts.
        FileError() = parser.LastError();
        MailDebugLog("mailtemplates.xml: " + parser.LastError());
    }
}

// ---- default template of a guest ---------------------------------------------------------

std::string TMailTemplate::GetDefaultMailTemplateID(const TQV_GuestBase* context)
{
    const auto* guest = dynamic_cast<const TQV_Guest*>(context);
    const IQVMainForm* mf = CoreServices().MainForm;
    const TCustomIniFile* config = mf ? mf->ProgramConfig() : nullptr;
    if (!guest || !config)
        return {};
    const std::string section = "Mail Template Mapping";
    std::vector<std::string> keys;
    config->ReadSection(section, keys);
    // Keys have the form field.value, and the first one whose value equals the guest's field, case
    // ignored, wins. The first dot splits, so "A.b.c" compares field "A" with "b.c"; a key "X.de"
    // matches a guest whose field "X" holds "DE".
    for (const std::string& key : keys) {
        if (SameAsciiNoCase(key, "Default"))
            continue;
        const size_t dot = key.find('.');
        if (dot == std::string::npos)
            continue;
        if (SameAsciiNoCase(key.substr(dot + 1), guest->GetFieldValue(key.substr(0, dot))))
            return config->ReadString(section, key, "");
    }
    // No key matched, so the "Default" entry decides; without one the result is empty.
    return config->ReadString(section, "Default", "");
}

} // namespace qv
