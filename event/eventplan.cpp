/*
 * Turns an XML plan of item groups and items into two kinds of markup: form pages for entering
 * values and report cells that print them. Each generator is itself the parser and receives its
 * callbacks: a start tag opens an item, character data fills its description, and the end tag
 * writes it. Depth marks tell which subtree is being skipped or copied, and the id of the latest
 * group completes item ids that begin with an underscore. The output is handed over only after the
 * whole plan has parsed.
 */
#include "event/eventplan.h"

#include "core/inifiles.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/xmlescape.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>

namespace qv {

namespace {

TPlanFieldTypeFn& PlanFieldTypeMapper()
{
    // Built on first use, so a mapper may be set during static initialisation whatever the order
    // of the source files. Both generators share this one function.
    static TPlanFieldTypeFn fn;
    return fn;
}

bool PlanNameIs(const std::string& a, const char* b)
{
    return SameAsciiNoCase(a, b);
}

std::string PlanIniPath(const std::string& iniFile)
{
    return iniFile.empty() ? GetInstallConfigPath("qvplan.ini") : iniFile;
}

// The plan file's bytes, and whether it reads as UTF-8: marked files are UTF-8, the
// others 8-bit text of the Windows code page. False when the file cannot be read.
bool PlanLoadFile(TXmlParser& parser, const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The test wants exactly these bytes, capitals and double quotes included, anywhere in the
    // file; otherwise windows-1252 is the default encoding.
    parser.SetDefaultEncoding(data.find("encoding=\"UTF-8\"") != std::string::npos ? "UTF-8" : "windows-1252");
    parser.LoadFromBuffer(data);
    return true;
}

void PlanParse(TXmlParser& parser, const std::string& fileName)
{
    // A failed parse leaves by exception, so the generators never reach the swap that hands over
    // half-built output.
    if (!parser.Execute())
        throw EPlanFileError("plan \"" + fileName + "\" does not read: " + parser.LastError());
}

// An id (and in forms an update-field) beginning with "_" belongs to its item group.
std::string PlanAttributeText(const TXmlAttributes& attrs, const std::string& groupId, bool form)
{
    std::string text;
    for (const auto& [name, value] : attrs) {
        std::string v = value;
        if (!v.empty() && v[0] == '_' && (PlanNameIs(name, "id") || (form && PlanNameIs(name, "update-field"))))
            v = groupId + v;
        // Each attribute ends with a blank, so callers can append further attributes or the
        // closing bracket directly. In group G1 the id _a is written as G1_a; the prefix goes on
        // before escaping, so both parts are escaped together.
        text += name + "=\"" + XMLEscapeAttribute(v) + "\" ";
    }
    return text;
}

std::string PlanItemId(const TXmlAttributes& attrs, const std::string& groupId)
{
    // Must follow the same prefix rule as PlanAttributeText: the form writes the id through that
    // function, the report builds its field name from this one, and both have to name the same
    // value.
    std::string id = attrs.Value("id");
    return !id.empty() && id[0] == '_' ? groupId + id : id;
}

// No form reaches this far: places and widths from plans and their settings are held
// inside it, so the form's own offsets never wrap round.
constexpr int32_t kPlanPlaceLimit = 100000;

int32_t PlanPlace(int32_t v) { return std::clamp(v, -kPlanPlaceLimit, kPlanPlaceLimit); }

int32_t PlanIntAttr(const TXmlAttributes& attrs, const char* name, int32_t def)
{
    // A missing attribute, or one that is no number, gives def. The limit applies to def as well,
    // and an x of 250000 comes out as 100000.
    const std::string* v = attrs.Find(name);
    return PlanPlace(v ? TextToIntDef(*v, def) : def);
}

// Every occurrence of what, in any case, becomes with.
std::string PlanReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    // The search runs on an upper-case copy while the edits go to both strings, so an offset found
    // in one is valid in the other. what must not be empty: an empty string is found at every
    // position and the loop would not end.
    const std::string upperWhat = UpperAscii(what);
    std::string upper = UpperAscii(text);
    size_t pos = 0;
    while ((pos = upper.find(upperWhat, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        upper.replace(pos, what.size(), std::string(with.size(), '\0'));
        // Moving past the inserted text keeps a replacement that itself contains what from being
        // replaced again.
        pos += with.size();
    }
    return text;
}

std::string PlanVertSpace(int32_t amount)
{
    return "<VERT_SPACE amount=\"" + std::to_string(amount) + "\"/>";
}

std::string PlanPosition(int32_t x)
{
    return "<POSITION x=\"" + std::to_string(x) + "\"/>";
}

} // namespace

void SetPlanFieldTypeMapper(TPlanFieldTypeFn fn)
{
    // An empty function brings back the built-in type names. The mapper is asked as each item
    // starts, so set it before generating.
    PlanFieldTypeMapper() = std::move(fn);
}

int32_t PlanFieldType(const std::string& text)
{
    // A mapper that is set decides alone; the names below are not tried even when it answers 0.
    // Without a mapper, 0 stands for an item with no special kind.
    if (PlanFieldTypeMapper())
        return PlanFieldTypeMapper()(text);
    if (PlanNameIs(text, "CHECK"))
        return kPlanFieldCheck;
    if (PlanNameIs(text, "AMOUNT"))
        return kPlanFieldAmount;
    if (PlanNameIs(text, "MONEY"))
        return kPlanFieldMoney;
    return 0;
}

std::string PlanFilePath(const std::string& plan)
{
    std::string name = plan;
    // Done before the checks, so that a path written with backslashes is split into the same parts
    // as one with slashes.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // The colon test also refuses drive-relative names such as C:plan.xml, which need not count as
    // full paths.
    if (IsFullPath(name) || name.find(':') != std::string::npos)
        throw EPlanFileError("plan \"" + plan + "\" lies outside the plans folder");
    // Whole parts are compared: a/../b is refused, while a name such as a..b passes.
    for (const std::string& part : DelimitedTextToList(name, '/'))
        if (part == "..")
            throw EPlanFileError("plan \"" + plan + "\" lies outside the plans folder");
    return GetPlanTemplatePath(name);
}

std::string GetPlanDescription(const std::string& fileName)
{
    // Meant for listing plans, where one bad file must not stop the rest: an unreadable file, a
    // failed parse or an exception all give an empty text. A description already picked up is
    // dropped if the parse fails further on.
    try {
        TXmlParser parser;
        std::string description;
        parser.OnStartElement = [&](const std::string& name, const TXmlAttributes& attrs) {
            if (name == "plan-items")
                description = attrs.Value("description");
        };
        if (!PlanLoadFile(parser, fileName) || !parser.Execute())
            return {};
        return description;
    } catch (const std::exception&) {
        return {};
    }
}

// ---- form ------------------------------------------------------------------------------

TPlanFormGenerator::TPlanFormGenerator(const std::string& iniFile)
{
    const std::string path = PlanIniPath(iniFile);
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(path, ec);
    std::unique_ptr<TUTF8IniFile> ini = exists ? std::make_unique<TUTF8IniFile>(path) : nullptr;
    const int32_t defaultX[3] = {20, 130, 240};
    // Reads formcol1_x and formcol1_w up to formcol3. Without the ini file, or without a key, the
    // columns start at 20, 130 and 240 and are 100 wide. They are kept apart from the working
    // columns because a plan may replace those.
    for (int n = 1; n <= 3; ++n) {
        const std::string key = "formcol" + std::to_string(n);
        FInitialStarts.push_back(
            PlanPlace(ini ? ini->ReadInteger("PlanFormGen Columns", key + "_x", defaultX[n - 1]) : defaultX[n - 1]));
        FInitialWidths.push_back(PlanPlace(ini ? ini->ReadInteger("PlanFormGen Columns", key + "_w", 100) : 100));
    }
}

void TPlanFormGenerator::reset()
{
    FOutput.clear();
    FAttributes.clear();
    FTopLevelID.clear();
    FColumn = 0;
    // The previous plan may have brought its own form-columns, so the working columns go back to
    // the settings before each run. This lets one generator serve several plans.
    FColumnStarts = FInitialStarts;
    FColumnWidths = FInitialWidths;
    FCurrentFormField.reset();
    FCurrentFormText.reset();
    FCurrentLineAddHeight = 0;
    FFormPassthrough = 0;
    FIgnore = 0;
}

void TPlanFormGenerator::GenerateForm(const std::string& plan, std::string& result)
{
    result.clear();
    if (plan.empty() || PlanNameIs(plan, "none"))
        return;
    GenerateFormFromFile(PlanFilePath(plan), result);
}

void TPlanFormGenerator::GenerateFormFromFile(const std::string& fileName, std::string& result)
{
    // result is emptied first and filled last: an unreadable file gives an empty form without an
    // error, and a plan that does not parse throws with result still empty.
    result.clear();
    reset();
    if (!PlanLoadFile(*this, fileName))
        return;
    PlanParse(*this, fileName);
    result.swap(FOutput);
}

void TPlanFormGenerator::line(const std::string& text)
{
    // Fields and texts are appended without a line end, so a tag that follows them first closes
    // their line.
    if (!FOutput.empty() && FOutput.back() != '\n')
        FOutput += '\n';
    FOutput += text;
    FOutput += '\n';
}

int32_t TPlanFormGenerator::columnStart() const
{
    // Items beyond the last column get -1, which the writers take as no position, so the item
    // simply follows the one before it. With the three preset columns this applies from the fourth
    // item of a line.
    return size_t(FColumn) < FColumnStarts.size() ? FColumnStarts[size_t(FColumn)] : -1;
}

int32_t TPlanFormGenerator::columnWidth() const
{
    return size_t(FColumn) < FColumnWidths.size() ? FColumnWidths[size_t(FColumn)] : 100;
}

int32_t TPlanFormGenerator::writeField(const TPlanFormField& f)
{
    if (f.FPosition_X >= 0)
        FOutput += PlanPosition(f.FPosition_X);
    const bool check = f.FType == kPlanFieldCheck;
    const std::string description = check ? " " + f.FDescription : f.FDescription;
    // A check box keeps its caption clear of the box by a leading blank; further caption lines are
    // moved 20 to the right to match.
    const int32_t offset = check ? 20 : 0;
    FOutput += "<FIELD " + f.FAttributes + "description=\"" + XMLEscapeAttribute(description) + "\" width=\"" +
               std::to_string(f.FFieldWidth) + "\"/>";
    int32_t sum = 0;
    // Each further line goes 16 down, and afterwards the whole way is taken back so the next item
    // starts at the row's top. Two further lines go down 32, back up 32, and return 32 for the end
    // of the line to make room.
    for (const std::string& extra : f.FAdditionalDescLines) {
        FOutput += PlanPosition(f.FPosition_X + offset) + PlanVertSpace(16) + XMLEscapeText(extra);
        sum += 16;
    }
    if (sum > 0)
        FOutput += PlanVertSpace(-sum) + "\n";
    return sum;
}

int32_t TPlanFormGenerator::writeText(const TPlanFormText& t)
{
    if (t.FPosition_X >= 0)
        FOutput += PlanPosition(t.FPosition_X);
    // The shift is undone at the end, so it moves this text alone and not the items after it. It
    // is left out of the returned height for the same reason.
    if (t.FVertAdjust != 0)
        FOutput += PlanVertSpace(t.FVertAdjust);
    FOutput += XMLEscapeText(t.FDescription);
    int32_t sum = 0;
    for (const std::string& extra : t.FAdditionalDescLines) {
        FOutput += PlanPosition(t.FPosition_X) + PlanVertSpace(16) + XMLEscapeText(extra);
        sum += 16;
    }
    if (sum > 0)
        FOutput += PlanVertSpace(-sum) + "\n";
    if (t.FVertAdjust != 0)
        FOutput += PlanVertSpace(-t.FVertAdjust) + "\n";
    return sum;
}

void TPlanFormGenerator::StartElement(const std::string& name, const TXmlAttributes& attrs)
{
    if (FIgnore)
        return;
    FAttributes = PlanAttributeText(attrs, FTopLevelID, true);
    auto is = [&](const char* n) { return PlanNameIs(name, n); };
    if (is("plan-items")) {
        line("<form-pages>");
    } else if (is("plan-title")) {
        line("<form-title>");
    } else if (is("form-columns")) {
        // A plan that lists its own columns replaces the preset ones entirely. The list fills up
        // in document order, and FColumn indexes it by that order.
        FColumnStarts.clear();
        FColumnWidths.clear();
    } else if (is("form-column")) {
        FColumnStarts.push_back(PlanIntAttr(attrs, "x", -1));
        FColumnWidths.push_back(PlanIntAttr(attrs, "width", 100));
    } else if (is("doc-columns") || is("doc-column") || is("form-br") || is("doc-hidden")) {
    } else if (is("item-group")) {
        line("<page " + FAttributes + ">");
        FTopLevelID = attrs.Value("id");
        FColumn = 0;
    } else if (is("line") || is("headerline")) {
    } else if (is("item")) {
        // Only collected here, because the description arrives later as character data. Position
        // and width are taken now, while FColumn still points at this item's column; EndElement
        // writes the field and then moves on.
        TPlanFormField f;
        f.FId = PlanItemId(attrs, FTopLevelID);
        f.FType = PlanFieldType(attrs.Value("type"));
        f.FAttributes = FAttributes;
        f.FPosition_X = columnStart();
        f.FFieldWidth = columnWidth();
        FCurrentFormField = std::move(f);
    } else if (is("text") || is("item-text")) {
        TPlanFormText t;
        t.FAttributes = FAttributes;
        t.FPosition_X = columnStart();
        t.FVertAdjust = is("item-text") ? 3 : 0;
        FCurrentFormText = std::move(t);
    } else if (is("qv-report") || is("form-hidden") || is("doctext")) {
        // The depth of this element is remembered, and everything below it is dropped until the
        // end tag at the same depth. Zero means nothing is being skipped.
        FIgnore = Depth();
    } else if (is("qv-form")) {
        // From here end tags and text are copied through until the end at this depth. The qv-form
        // tags themselves are not written.
        FFormPassthrough = Depth();
    } else {
        line("<" + name + " " + FAttributes + ">");
    }
    FAttributes.clear();
}

void TPlanFormGenerator::EndElement(const std::string& name)
{
    // Tested first, because a skipped element must not close fields or write end tags whose start
    // was never written.
    if (FIgnore) {
        if (Depth() == FIgnore)
            FIgnore = 0;
        return;
    }
    if (FFormPassthrough) {
        if (Depth() == FFormPassthrough)
            FFormPassthrough = 0;
        else
            line("</" + name + ">");
        return;
    }
    auto is = [&](const char* n) { return PlanNameIs(name, n); };
    if (is("plan-items")) {
        line("</form-pages>");
    } else if (is("plan-title")) {
        line("</form-title>");
    } else if (is("form-columns") || is("form-column") || is("doc-columns") || is("doc-column") || is("form-br") ||
               is("doc-hidden")) {
    } else if (is("item-group")) {
        line("</page>");
        FColumn = 0;
    } else if (is("line") || is("headerline")) {
        line("<br/>");
        // The row's items returned to its top after their further lines, so the tallest of them
        // decides the space added here. Heights of 32 and 16 in one line give 32; without it the
        // next row would overlap them.
        if (FCurrentLineAddHeight > 0) {
            line(PlanVertSpace(FCurrentLineAddHeight));
            FCurrentLineAddHeight = 0;
        }
        FColumn = 0;
    } else if (is("item")) {
        // The maximum is kept, not the sum, because the items of a line stand side by side.
        if (FCurrentFormField)
            FCurrentLineAddHeight = std::max(FCurrentLineAddHeight, writeField(*FCurrentFormField));
        FCurrentFormField.reset();
        ++FColumn;
    } else if (is("text") || is("item-text")) {
        if (FCurrentFormText)
            FCurrentLineAddHeight = std::max(FCurrentLineAddHeight, writeText(*FCurrentFormText));
        FCurrentFormText.reset();
        ++FColumn;
    } else {
        line("</" + name + ">");
    }
}

void TPlanFormGenerator::CharData(const std::string& text)
{
    if (FIgnore)
        return;
    auto take = [&](std::string& description, std::vector<std::string>& lines) {
        const std::string piece(TrimView(text));
        if (piece.empty())
            return;
        // The first piece that is not blank is the description and each later one a further line.
        // Adults, a form-br and Children thus give the description Adults and one line below it,
        // since the element splits the text into two calls.
        if (description.empty() && lines.empty())
            description = piece;
        else
            lines.push_back(piece);
    };
    if (!FFormPassthrough && FCurrentFormField)
        take(FCurrentFormField->FDescription, FCurrentFormField->FAdditionalDescLines);
    else if (!FFormPassthrough && FCurrentFormText)
        take(FCurrentFormText->FDescription, FCurrentFormText->FAdditionalDescLines);
    else
        FOutput += XMLEscapeText(text);
}

// ---- report ----------------------------------------------------------------------------

TPlanReportGenerator::TPlanReportGenerator(const std::string& iniFile)
{
    const std::string path = PlanIniPath(iniFile);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return;
    TUTF8IniFile ini(path);
    auto read = [&](const char* section, std::map<std::string, std::string>& map) {
        std::vector<std::string> keys;
        ini.ReadSection(section, keys);
        // Keys are stored in upper case to match the lookups, and emplace keeps the first of two
        // keys that differ only in case. Without the ini file both maps stay empty: tags that
        // depend on them write nothing, while item cells are still produced.
        for (const std::string& key : keys)
            map.emplace(UpperAscii(TrimView(key)), ini.ReadString(section, key, ""));
    };
    read("PlanReportGen StartTags", FStartTagMap);
    read("PlanReportGen EndTags", FEndTagMap);
}

void TPlanReportGenerator::reset()
{
    FOutput.clear();
    FAttributes.clear();
    FTopLevelID.clear();
    FColumn = 0;
    FDocColumnWidths.clear();
    FCurrentReportField.reset();
    FReportPassthrough = 0;
    FIgnore = 0;
}

void TPlanReportGenerator::GenerateReport(const std::string& plan, std::string& result)
{
    result.clear();
    if (plan.empty() || PlanNameIs(plan, "none"))
        return;
    GenerateReportFromFile(PlanFilePath(plan), result);
}

void TPlanReportGenerator::GenerateReportFromFile(const std::string& fileName, std::string& result)
{
    // As with the form, result stays empty unless the plan was read and parsed to its end.
    result.clear();
    reset();
    if (!PlanLoadFile(*this, fileName))
        return;
    PlanParse(*this, fileName);
    result.swap(FOutput);
}

void TPlanReportGenerator::startTag(const std::string& key, const std::string& description)
{
    auto it = FStartTagMap.find(UpperAscii(key));
    if (it == FStartTagMap.end())
        return;
    // The settings hold finished markup, so only the inserted description is escaped. FAttributes
    // was escaped when it was built and must still hold the current element's attributes here,
    // which is why StartElement clears it last.
    std::string text = PlanReplaceAll(it->second, "%description%", XMLEscapeAttribute(description));
    FOutput += PlanReplaceAll(text, "%attributes%", FAttributes);
}

void TPlanReportGenerator::endTag(const std::string& name)
{
    auto it = FEndTagMap.find(UpperAscii(name));
    // End markup is written as it stands; the placeholders are filled in start tags only.
    if (it != FEndTagMap.end())
        FOutput += it->second;
}

void TPlanReportGenerator::writeCell(const TPlanReportField& f)
{
    const std::string field = "EVENTPLAN." + f.FId;
    std::string format;
    if (f.FType == kPlanFieldAmount)
        format = "format=\"AMOUNT\" ";
    else if (f.FType == kPlanFieldMoney)
        format = "format=\"MONEY\" ";
    const std::string value = "<CELL><QV_FIELD " + format + "field-name=\"" + XMLEscapeAttribute(field) + "\"/></CELL>";
    // An item without a label takes one cell and ends its line, whatever its type; even a check
    // box then prints its value instead of a picture.
    if (f.FDescription.empty()) {
        FOutput += value + "<BR/>";
        return;
    }
    if (f.FType == kPlanFieldCheck) {
        auto image = [](const char* name) {
            return std::string("<IMAGE image-name=\"") + name +
                   "\" width=\"3mm\" height=\"3mm\" border-width-left=\"0pt\"/>";
        };
        // Two opposite conditions on the same field pick the picture: the value 1 shows the
        // checked one, anything else the unchecked one. Picture plus label makes two cells, as
        // many as the label plus value of other labelled items.
        const std::string select = XMLEscapeAttribute("@" + field);
        FOutput += "<CELL><if select=\"" + select + "\" value=\"1\">" + image("checked.png") + "</if><if select=\"" +
                   select + "\" value=\"1\" operator=\"not\">" + image("unchecked.png") + "</if></CELL>";
    }
    FOutput += "<CELL>" + XMLEscapeText(f.FDescription) + "</CELL>";
    // A labelled item prints what was entered after its label, as the form shows it; a
    // check box's value is its picture.
    if (f.FType != kPlanFieldCheck)
        FOutput += value;
}

void TPlanReportGenerator::StartElement(const std::string& name, const TXmlAttributes& attrs)
{
    if (FIgnore)
        return;
    FAttributes = PlanAttributeText(attrs, FTopLevelID, false);
    // Inside qv-report tags bypass the tag maps and are copied with their attributes. Ids
    // beginning with an underscore have already received the group's id, so they still refer to
    // the right item.
    if (FReportPassthrough) {
        FOutput += "<" + name + " " + FAttributes + ">";
        FAttributes.clear();
        return;
    }
    auto is = [&](const char* n) { return PlanNameIs(name, n); };
    if (is("qv-report")) {
        FReportPassthrough = Depth();
    } else if (is("qv-form") || is("doc-hidden") || is("GENERAL") || is("MARGINS")) {
        FIgnore = Depth();
    } else if (is("form-columns") || is("form-column") || is("form-br") || is("doc-columns")) {
    } else if (is("doc-column")) {
        FDocColumnWidths.push_back(PlanIntAttr(attrs, "width", 0));
    } else if (is("item-table")) {
        // The style is part of the key: style grid looks up ITEM-TABLE:GRID. The end tag is looked
        // up as plain ITEM-TABLE, so all styles share one closing text.
        auto it = FStartTagMap.find(UpperAscii("item-table:" + attrs.Value("style")));
        if (it != FStartTagMap.end())
            FOutput += it->second;
    } else if (is("item-group")) {
        startTag("item-group", attrs.Value("description"));
        // Stays set after the group ends, until the next group or reset replaces it.
        FTopLevelID = attrs.Value("id");
    } else if (is("item")) {
        TPlanReportField f;
        f.FId = PlanItemId(attrs, FTopLevelID);
        f.FType = PlanFieldType(attrs.Value("type"));
        f.FAttributes = FAttributes;
        FCurrentReportField = std::move(f);
    } else {
        if (is("headerline"))
            FColumn = 0;
        startTag(name, "");
    }
    FAttributes.clear();
}

void TPlanReportGenerator::EndElement(const std::string& name)
{
    if (FIgnore) {
        if (Depth() == FIgnore)
            FIgnore = 0;
        return;
    }
    if (FReportPassthrough) {
        if (Depth() == FReportPassthrough)
            FReportPassthrough = 0;
        else
            FOutput += "</" + name + ">";
        return;
    }
    auto is = [&](const char* n) { return PlanNameIs(name, n); };
    if (is("qv-report") || is("form-columns") || is("form-column") || is("form-br") || is("doc-columns") ||
        is("doc-column")) {
    } else if (is("item")) {
        // Written at the end tag, when the whole label has been gathered; an item without text
        // arrives here with an empty description.
        if (FCurrentReportField)
            writeCell(*FCurrentReportField);
        FCurrentReportField.reset();
        ++FColumn;
    } else {
        endTag(name);
        if (is("item-table") || is("headerline") || is("line"))
            FColumn = 0;
        else if (is("text") || is("doctext") || is("item-text"))
            ++FColumn;
    }
}

void TPlanReportGenerator::CharData(const std::string& text)
{
    if (FIgnore)
        return;
    if (FReportPassthrough) {
        FOutput += XMLEscapeText(text);
    } else if (FCurrentReportField) {
        // Pieces are joined into one label, unlike the form, which keeps them as separate lines:
        // Main, a form-br and hall give Main hall.
        const std::string piece(TrimView(text));
        if (piece.empty())
            return;
        std::string& d = FCurrentReportField->FDescription;
        if (!d.empty())
            d += ' ';
        // Blanks and line breaks inside a piece become single blanks too.
        bool blank = false;
        for (char c : piece) {
            // The cast matters: bytes of UTF-8 letters are negative where char is signed and would
            // otherwise count as blanks.
            if (uint8_t(c) <= ' ') {
                blank = true;
                continue;
            }
            if (blank)
                d += ' ';
            blank = false;
            d += c;
        }
    } else if (!TrimView(text).empty()) {
        // Text between elements that is only indentation is dropped; other text goes out
        // untrimmed, so blanks next to words survive.
        FOutput += XMLEscapeText(text);
    }
}

} // namespace qv
