/*
 * Wraps expat in an event parser whose virtual handlers can be overridden or served by assigned
 * functions. Execute trims the buffer, chooses the encoding, creates an expat parser for that one
 * run and feeds it the text; the static callbacks in Impl turn expat's C calls into handler calls.
 * Text is gathered in FText and handed out when the next markup arrives, so a handler sees one
 * piece however expat split it. A handler exception is stored, expat is halted, and the exception
 * is thrown again once the C code has returned.
 */
#include "platform/xmlparser.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qv {

namespace {

// Works on ASCII letters alone and ignores the locale, so the bytes of a multi-byte UTF-8
// character pass through unchanged and accented letters keep their case.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Bytes 0x80..0x9F of the Windows "ANSI" code page; the rest is Latin-1.
// Unassigned bytes map to the C1 control of the same value, as Windows does.
constexpr int kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Expat calls this for an encoding it does not have built in. An error result makes the parse fail
// with an unknown-encoding error.
int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    std::string n(name ? name : "");
    std::transform(n.begin(), n.end(), n.begin(), asciiLower);
    if (n != "windows-1252" && n != "cp1252" && n != "ansi")
        return XML_STATUS_ERROR;
    // Each entry is the code point of one byte: 80 gives 20AC from the table, 9F gives 0178, and
    // E9 stays E9.
    for (int i = 0; i < 256; ++i)
        info->map[i] = (i >= 0x80 && i < 0xA0) ? kCp1252High[i - 0x80] : i;
    info->data = nullptr;
    // A conversion function is needed only for multi-byte sequences; here each byte is one
    // character.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// A byte-order mark or an XML declaration with an encoding pseudo-attribute.
bool declaresEncoding(std::string_view data)
{
    if (data.starts_with("\xEF\xBB\xBF") || data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF"))
        return true;
    if (!data.starts_with("<?xml"))
        return false;
    // The search ends at "?>", so the word "encoding" in the content does not count. Without a
    // "?>" the rest of the text is searched.
    std::string_view decl = data.substr(0, data.find("?>"));
    return decl.find("encoding") != std::string_view::npos;
}

} // namespace

bool XmlSameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Sizes are equal at this point, so one index serves both strings.
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// The pointer refers into FItems and holds only until the next Add or Clear. XML treats "Name" and
// "name" as different attributes, so one element can carry both; the earlier one is found.
const std::string* TXmlAttributes::Find(std::string_view name) const
{
    for (const auto& [n, v] : FItems)
        if (XmlSameName(n, name))
            return &v;
    return nullptr;
}

std::string TXmlAttributes::Value(std::string_view name, std::string_view def) const
{
    const std::string* v = Find(name);
    // An attribute that is present but empty yields an empty string, not def.
    return v ? *v : std::string(def);
}

// The expat callbacks: they forward to the parser object and keep handler
// exceptions from unwinding through C frames.
struct TXmlParser::Impl {
    template <class F>
    static void guarded(TXmlParser* p, F&& f)
    {
        // Expat may still deliver some callbacks after being halted, such as the end of an empty
        // element. They are dropped here, so handlers hear nothing more after the first exception
        // or Stop.
        if (p->FHandlerError || p->FStopped)
            return;
        try {
            f();
        } catch (...) {
            p->FHandlerError = std::current_exception();
            // XML_FALSE makes the halt final rather than a pause, so XML_Parse returns an error
            // and the loop in Execute ends.
            XML_StopParser(static_cast<XML_Parser>(p->FParser), XML_FALSE);
        }
    }

    static void XMLCALL start(void* ud, const XML_Char* name, const XML_Char** atts)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        guarded(p, [&] {
            // Pending text belongs to the parent, so it is reported before the depth grows: in
            // "<r>x<a/>" the "x" arrives at depth 1 and <a> at depth 2.
            p->FlushText();
            ++p->FDepth;
            TXmlAttributes attrs;
            // Expat passes names and values alternately, with a null pointer at the end.
            for (const XML_Char** a = atts; a && a[0]; a += 2)
                attrs.Add(a[0], a[1]);
            for (const auto& [n, v] : attrs) {
                p->Attribute(n, v);
                // A Stop inside Attribute also suppresses the remaining attributes and the start
                // event. An exception leaves the loop by itself.
                if (p->FStopped)
                    return;
            }
            p->StartElement(name, attrs);
        });
    }

    static void XMLCALL end(void* ud, const XML_Char* name)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        guarded(p, [&] {
            p->FlushText();
            p->EndElement(name);
            // Lowered only after EndElement, so the handler sees the same depth as at the
            // element's start.
            --p->FDepth;
        });
    }

    static void XMLCALL text(void* ud, const XML_Char* s, int len)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        // The characters have no terminating zero, hence the length. Nothing is reported yet,
        // because expat may split one run at line breaks, entities or buffer ends.
        guarded(p, [&] { p->FText.append(s, size_t(len)); });
    }

    static void XMLCALL cdataStart(void* ud)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        guarded(p, [&] {
            // Must precede setting FInCData, since FlushText does nothing while that flag is set
            // and earlier text would be mixed into the section.
            p->FlushText();
            p->FInCData = true;
        });
    }

    static void XMLCALL cdataEnd(void* ud)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        guarded(p, [&] {
            std::string t;
            t.swap(p->FText);
            p->FInCData = false;
            // Called even for an empty section, unlike CharData, which is skipped when there is no
            // text.
            p->CData(t);
        });
    }

    static void XMLCALL comment(void* ud, const XML_Char* s)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        guarded(p, [&] {
            p->FlushText();
            p->Comment(s);
        });
    }

    static void XMLCALL pi(void* ud, const XML_Char*, const XML_Char*)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        // The instruction itself is not reported, but it divides the text: "a<?x?>b" arrives as
        // "a" and then "b".
        guarded(p, [&] { p->FlushText(); });
    }

    static void XMLCALL doctype(void* ud, const XML_Char* name, const XML_Char*, const XML_Char*, int)
    {
        auto* p = static_cast<TXmlParser*>(ud);
        guarded(p, [&] { p->DocType(name ? name : ""); });
    }

    // An external entity is never fetched: a document cannot make the reader
    // open other files or addresses.
    static int XMLCALL externalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*)
    {
        // The error result fails the parse at the reference; with no handler set, expat would pass
        // over it silently.
        return XML_STATUS_ERROR;
    }
};

TXmlParser::TXmlParser() = default;
TXmlParser::~TXmlParser() = default;

void TXmlParser::LoadFromFile(const std::filesystem::path& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EXmlFileError("cannot open file \"" + fileName.string() + "\"");
    std::string data;
    try {
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        // A folder opens like a file and fails only on reading.
        throw EXmlFileError("cannot read file \"" + fileName.string() + "\": " + e.what());
    }
    if (in.bad())
        throw EXmlFileError("cannot read file \"" + fileName.string() + "\"");
    // Replaced only after a complete read, so a failed load leaves the earlier buffer as it was.
    FBuffer = std::move(data);
}

bool TXmlParser::Parse(std::string_view text)
{
    LoadFromBuffer(text);
    return Execute();
}

void TXmlParser::FlushText()
{
    if (FText.empty() || FInCData)
        return;
    std::string t;
    // Emptied before the handler runs, so the same text cannot be reported twice.
    t.swap(FText);
    CharData(t);
}

void TXmlParser::Stop()
{
    FStopped = true;
    // Outside Execute there is no expat parser, and the flag alone is set; the next Execute clears
    // it.
    if (FParser)
        XML_StopParser(static_cast<XML_Parser>(FParser), XML_FALSE);
}

long TXmlParser::CurrentLine() const
{
    // Answers 0 when no parse is running.
    return FParser ? long(XML_GetCurrentLineNumber(static_cast<XML_Parser>(FParser))) : 0;
}

bool TXmlParser::Execute()
{
    // All state of the previous run is reset, which makes the object reusable even after an
    // exception. FBuffer is kept, so the same text can be parsed again.
    FLastError.clear();
    FErrorLine = 0;
    FStopped = false;
    FDepth = 0;
    FText.clear();
    FInCData = false;
    FHandlerError = nullptr;

    // Readers append a terminating zero (or two) to the file text; it is not part of
    // the document. In UTF-16 text only whole zero characters are dropped.
    std::string_view data(FBuffer);
    const bool utf16 = data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF");
    if (utf16) {
        if (data.size() % 2 != 0 && data.back() == '\0')
            data.remove_suffix(1);
        // Zeros go in pairs because the last character may itself end in one: little-endian ">" is
        // 3E 00, and cutting single bytes would split it.
        while (data.size() >= 2 && data[data.size() - 1] == '\0' && data[data.size() - 2] == '\0')
            data.remove_suffix(2);
    } else {
        while (!data.empty() && data.back() == '\0')
            data.remove_suffix(1);
    }

    // An encoding given to expat overrides the document's own declaration, so
    // the default is only passed for documents that declare none.
    const bool useDefault = !FDefaultEncoding.empty() && !XmlSameName(FDefaultEncoding, "UTF-8") &&
                            !declaresEncoding(data);
    XML_Parser xp = XML_ParserCreate(useDefault ? FDefaultEncoding.c_str() : nullptr);
    if (!xp)
        throw std::bad_alloc();
    // Frees the expat parser on return and on exception alike, and clears FParser so that Stop and
    // CurrentLine do not use a freed parser.
    struct Guard {
        TXmlParser* p;
        XML_Parser xp;
        ~Guard()
        {
            p->FParser = nullptr;
            XML_ParserFree(xp);
        }
    } guard{this, xp};
    FParser = xp;
    XML_SetUserData(xp, this);
    XML_SetElementHandler(xp, Impl::start, Impl::end);
    XML_SetCharacterDataHandler(xp, Impl::text);
    XML_SetCdataSectionHandler(xp, Impl::cdataStart, Impl::cdataEnd);
    XML_SetCommentHandler(xp, Impl::comment);
    XML_SetProcessingInstructionHandler(xp, Impl::pi);
    XML_SetStartDoctypeDeclHandler(xp, Impl::doctype);
    XML_SetExternalEntityRefHandler(xp, Impl::externalEntity);
    XML_SetParamEntityParsing(xp, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUnknownEncodingHandler(xp, unknownEncoding, nullptr);

    // Guarded like the callbacks, so an exception from StartDocument takes the same route as one
    // from any later handler.
    Impl::guarded(this, [&] {
        StartDocument();
    });

    // StartDocument may already have thrown or stopped; then no text is fed.
    bool ok = !FHandlerError && !FStopped;
    // expat takes an int length: feed large documents in pieces.
    constexpr size_t kChunk = size_t(1) << 30;
    size_t pos = 0;
    while (ok) {
        size_t n = std::min(kChunk, data.size() - pos);
        // Exactly one call is marked last. Empty input still makes one call with length 0, from
        // which expat reports that no element was found. Text of 2.5 GiB goes in as pieces of 1, 1
        // and 0.5 GiB.
        bool last = pos + n >= data.size();
        if (XML_Parse(xp, data.data() + pos, int(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            ok = false;
        pos += n;
        if (last)
            break;
    }
    // Tested before ok, because the halt also made XML_Parse fail. LastError stays empty in this
    // case.
    if (FHandlerError)
        std::rethrow_exception(FHandlerError);
    if (!ok) {
        if (FStopped) {
            FLastError = "parsing stopped by the reader";
        } else {
            // Position and message must be read while the expat parser exists, that is, before the
            // guard runs. After a stop the error line stays 0.
            FErrorLine = long(XML_GetErrorLineNumber(xp));
            std::ostringstream msg;
            msg << "line " << FErrorLine << ", column " << XML_GetErrorColumnNumber(xp) << ": "
                << XML_ErrorString(XML_GetErrorCode(xp));
            FLastError = msg.str();
        }
        return false;
    }
    // Runs outside guarded: no C frames lie between here and the caller, so an exception can pass
    // straight through.
    EndDocument();
    return true;
}

// This and the handlers below test the function first, because calling an empty std::function
// throws.
void TXmlParser::StartDocument()
{
    if (OnStartDocument)
        OnStartDocument();
}

void TXmlParser::EndDocument()
{
    if (OnEndDocument)
        OnEndDocument();
}

void TXmlParser::Attribute(const std::string& name, const std::string& value)
{
    if (OnAttribute)
        OnAttribute(name, value);
}

void TXmlParser::StartElement(const std::string& name, const TXmlAttributes& attrs)
{
    if (OnStartElement)
        OnStartElement(name, attrs);
}

void TXmlParser::EndElement(const std::string& name)
{
    if (OnEndElement)
        OnEndElement(name);
}

void TXmlParser::CharData(const std::string& text)
{
    if (OnCharData)
        OnCharData(text);
}

void TXmlParser::CData(const std::string& text)
{
    if (OnCData)
        OnCData(text);
    else
        CharData(text);
}

void TXmlParser::Comment(const std::string& text)
{
    if (OnComment)
        OnComment(text);
}

void TXmlParser::DocType(const std::string& name)
{
    if (OnDocType)
        OnDocType(name);
}

} // namespace qv
