/*
 * Turns page setup files into documentstyle XML and reads such XML back into attribute lists.
 * TXsiConverter finds and loads the file, then either rewrites text that already holds a
 * documentstyle or builds one from the page masters named first and even. TStyleCollector sorts
 * the attributes of the result into document, first page and second page. All the readers parse
 * through ParseXsiXml with a handler that throws on errors, so a handler's data counts only when
 * that function returns true. Lengths are computed as whole thousandths of a point. Each reader
 * object pairs one Xerces Initialize with one Terminate.
 */
#include "layout/xsiconverter.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "api/docmanager.h"
#include "api/escapes.h"
#include "api/files.h"
#include "api/numbers.h"
#include "api/textutil.h"
#include "api/xmlparser.h"

namespace qvt {

using namespace xercesc;

namespace {

uwstring XsiText(const XMLCh* text) { return text ? uwstring(reinterpret_cast<const char16_t*>(text)) : uwstring(); }

uwstring XsiDecimal(int64_t value) { return uwstring::fromUTF8(std::to_string(value)); }

// A value as an attribute value between double quotes.
uwstring XsiEscaped(const uwstring& value) {
    // The escaping works on UTF-8 bytes, hence the way there and back. Parsed attribute values
    // arrive with their entities resolved, so they need this before they are written again.
    std::string bytes = value.ToUTF8();
    XmlEscapeStd(bytes, 0);
    return uwstring::fromUTF8(bytes);
}

const uwstring kXsiDashes(u"------------------------------------------------------------");

// Xerces counts its Initialize calls, and each success needs one Terminate. The readers keep this
// result so that their destructors call Terminate only after a success.
bool XsiInitPlatform() {
    try {
        XMLPlatformUtils::Initialize();
        return true;
    } catch (...) {
        return false;
    }
}

// The readers load nothing from outside the text: no DTD, no external entity.
std::unique_ptr<SAX2XMLReader> MakeXsiReader(DefaultHandler* handler) {
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    reader->setContentHandler(handler);
    reader->setErrorHandler(handler);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    // With namespaces off, a prefix needs no declaration and stays part of the qualified name.
    // That is why the handlers look at qualified names and not at local names.
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    ApplyParserLimits(reader.get());
    return reader;
}

// Parses the text as UTF-8 whatever it declares; on failure the report goes to errorText.
bool ParseXsiXml(DefaultHandler* handler, const uwstring& text, uwstring* errorText) {
    // The report repeats the whole input ahead of the parser's message. A caller that passes null
    // gets only the return value.
    auto report = [&](const uwstring& body) {
        if (!errorText) return;
        *errorText = u"InText: ";
        *errorText += text;
        *errorText += u"\n";
        *errorText += body;
        *errorText += kXsiDashes;
        *errorText += u"\n";
    };
    try {
        // Creating the reader belongs inside the try as well, so a failure to set it up is
        // reported like a parse error.
        std::unique_ptr<SAX2XMLReader> reader = MakeXsiReader(handler);
        // MemBufInputSource refers to these bytes without copying them, so they have to live until
        // parse returns.
        const std::string bytes = text.ToUTF8();
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "XMLDocument");
        // The text has just been converted to UTF-8, so a declaration that names ISO-8859-1, say,
        // no longer fits the bytes. The encoding set on the source takes precedence over it.
        source.setEncoding(u"UTF-8");
        reader->parse(source);
        return true;
    } catch (const XMLException& e) {
        uwstring body(u"-XMLException-----------------------------------------------\n");
        body += u"Type: " + XsiText(e.getType()) + u"\n";
        body += u"Code: " + XsiDecimal(e.getCode()) + u"\n";
        body += u"Source Line: " + XsiDecimal(static_cast<int64_t>(e.getSrcLine())) + u"\n";
        body += u"Message: " + XsiText(e.getMessage()) + u"\n";
        report(body);
    } catch (const SAXParseException& e) {
        uwstring body(u"-SAXParseException------------------------------------------\n");
        body += u"Column: " + XsiDecimal(static_cast<int64_t>(e.getColumnNumber())) + u"\n";
        body += u"Line: " + XsiDecimal(static_cast<int64_t>(e.getLineNumber())) + u"\n";
        body += u"Message: " + XsiText(e.getMessage()) + u"\n";
        report(body);
    } catch (...) {
        report(u"-FatalException---------------------------------------------\nNo further information available.\n");
    }
    return false;
}

}  // namespace

// Outside the anonymous namespace: the handlers below derive from it and are named in
// the header.
class TXsiThrowingHandler : public DefaultHandler {
public:
    // Throwing ends the parse at the first error and brings the exception to the catch blocks in
    // ParseXsiXml. Warnings are not overridden and do not stop a parse.
    void fatalError(const SAXParseException& e) override { throw e; }
    void error(const SAXParseException& e) override { throw e; }
};

// --- lengths ---------------------------------------------------------------------------

int32_t ParseXsiLength(int32_t reference, const uwstring& input) {
    // Returns thousandths of a point, or 0 for empty or unreadable input and for lengths too large
    // for 32 bits. A comma counts as a decimal point: 2,5cm becomes 2.5 * 28346.4567, rounded to
    // 70866.
    uwstring text = Trim(input);
    text.findAndReplace(uwstring(u","), uwstring(u"."));
    if (text.isEmpty()) return 0;
    if (text.charAt(text.length() - 1) == u'%') {
        // A percentage is a share of reference and reads whole numbers only. 50% of 12000 gives
        // 6000; with a reference of 0 the result is 0.
        const int64_t percent = StrToIntDef(Trim(uwstring(text, 0, text.length() - 1)), 0);
        return static_cast<int32_t>(static_cast<int64_t>(reference) * percent / 100);
    }
    // A number without a unit is taken as points, so 12 gives 12000. The last two characters are
    // only cut off when they match a unit; with an unknown unit they stay in the number, which
    // then fails to parse.
    double factor = 1000;
    uwstring number = text;
    if (text.length() >= 2) {
        const uwstring unit = Trim(uwstring(text, text.length() - 2));
        static const struct {
            const char16_t* unit;
            double factor;
        } kUnits[] = {{u"CM", 28346.4567}, {u"MM", 2834.64567}, {u"PT", 1000}, {u"IN", 72000}, {u"TW", 50}};
        for (const auto& row : kUnits) {
            if (!EqualsNoCase(unit, row.unit)) continue;
            factor = row.factor;
            number = Trim(uwstring(text, 0, text.length() - 2));
            break;
        }
    }
    double value = 0;
    int errorPos = 0;
    StrToFloatEx(number, value, errorPos, u".,");
    if (errorPos != -1) return 0;
    const double scaled = std::round(value * factor);
    // Written as a negated comparison so that a NaN is refused too, since casting it or an
    // oversized value to int32_t would be undefined.
    if (!(std::fabs(scaled) < 2147483647.0)) return 0;
    return static_cast<int32_t>(scaled);
}

uwstring FormatXsiLength(int32_t value, const uwstring& unit) {
    // The divisors are a hundredth of the factors in ParseXsiLength, so the quotient counts
    // hundredths of the unit. 595276 in mm gives 595276 / 28.3464567, rounded to 21000, which is
    // 210 mm. A unit not listed is divided like points and appended as given.
    double divisor = 10;
    if (EqualsNoCase(unit, u"CM"))
        divisor = 283.464567;
    else if (EqualsNoCase(unit, u"MM"))
        divisor = 28.3464567;
    else if (EqualsNoCase(unit, u"IN"))
        divisor = 720;
    else if (EqualsNoCase(unit, u"TW"))
        divisor = 0.5;
    const double hundredths = std::round(value / divisor);
    // Small units can push the quotient past 32 bits: with TW, values from 1073741824 up are
    // written as 0.
    const int32_t h = std::fabs(hundredths) < 2147483647.0 ? static_cast<int32_t>(hundredths) : 0;
    // The sign comes with the number.
    uwstring text = HundredthsToUWStr(h);
    text += unit;
    return text;
}

// --- the XSI reader --------------------------------------------------------------------

void TXsiPageSetup::TakeAttribute(const uwstring& name, const uwstring& value) {
    // Each row ties an attribute name to the member that takes its text, so a new text attribute
    // needs only a new row. Names match without regard to case, the values keep their own units,
    // and unknown names are ignored.
    static const struct {
        const char16_t* name;
        uwstring TXsiPageSetup::*field;
    } kFields[] = {{u"MASTER-NAME", &TXsiPageSetup::masterName},
                   {u"PAGE-WIDTH", &TXsiPageSetup::pageWidth},
                   {u"PAGE-HEIGHT", &TXsiPageSetup::pageHeight},
                   {u"PAGE-MARGIN-LEFT", &TXsiPageSetup::pageMarginLeft},
                   {u"PAGE-MARGIN-TOP", &TXsiPageSetup::pageMarginTop},
                   {u"PAGE-MARGIN-RIGHT", &TXsiPageSetup::pageMarginRight},
                   {u"PAGE-MARGIN-BOTTOM", &TXsiPageSetup::pageMarginBottom},
                   {u"BACKGROUND-MARGIN-LEFT", &TXsiPageSetup::backgroundMarginLeft},
                   {u"BACKGROUND-MARGIN-TOP", &TXsiPageSetup::backgroundMarginTop},
                   {u"BACKGROUND-MARGIN-RIGHT", &TXsiPageSetup::backgroundMarginRight},
                   {u"BACKGROUND-MARGIN-BOTTOM", &TXsiPageSetup::backgroundMarginBottom},
                   {u"HEADER-SIZE", &TXsiPageSetup::headerSize},
                   {u"HEADER-SEPARATION", &TXsiPageSetup::headerSeparation},
                   {u"FOOTER-SIZE", &TXsiPageSetup::footerSize},
                   {u"FOOTER-SEPARATION", &TXsiPageSetup::footerSeparation},
                   {u"FONT-FAMILY", &TXsiPageSetup::fontFamily},
                   {u"PAPERBIN", &TXsiPageSetup::paperBin},
                   {u"PRINTER-ORIENTATION", &TXsiPageSetup::printerOrientation},
                   {u"LINE-HEIGHT", &TXsiPageSetup::lineHeight}};
    for (const auto& row : kFields) {
        if (EqualsNoCase(name, row.name)) {
            this->*row.field = value;
            return;
        }
    }
    if (EqualsNoCase(name, u"FONT-SIZE")) {
        const uwstring trimmed = Trim(value);
        // The font size is kept in points as a fraction: 10,5pt is read as 10500 and stored as
        // 10.5. A blank value leaves the size as it was.
        if (!trimmed.isEmpty()) fontSize = ParseXsiLength(0, trimmed) / 1000.0;
    }
}

// Looks for the page master with the wanted name. Every start tag replaces setup with its own
// attributes, and the end tag compares the name; after the first match FFound freezes setup for
// the rest of the parse.
class TXsiParseHandlers : public TXsiThrowingHandler {
public:
    // The handler outlives a single parse, so FFound has to be cleared, or the next search would
    // stop before its first element.
    void Reset(const uwstring& wanted) {
        FWanted = wanted;
        FFound = false;
        setup = TXsiPageSetup();
    }
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const, const Attributes& attrs) override {
        if (FFound) return;
        setup = TXsiPageSetup();
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) setup.TakeAttribute(XsiText(attrs.getQName(i)), XsiText(attrs.getValue(i)));
    }
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        // Case folding makes First and first the same name.
        if (!FFound && setup.masterName.caseCompare(FWanted, U_FOLD_CASE_DEFAULT) == 0) FFound = true;
    }

    TXsiPageSetup setup;

private:
    uwstring FWanted;
    bool FFound = false;
};

TXsiXmlParser::TXsiXmlParser() : FPlatformReady(XsiInitPlatform()), FHandlers(std::make_unique<TXsiParseHandlers>()) {}

TXsiXmlParser::~TXsiXmlParser() {
    // The handler is destroyed before Terminate, because Xerces objects must not outlive the
    // platform.
    FHandlers.reset();
    if (FPlatformReady) XMLPlatformUtils::Terminate();
}

void TXsiXmlParser::Parse(const uwstring& text, const uwstring& masterName, TXsiPageSetup& setup, bool& success,
                          uwstring* errorText) {
    success = false;
    if (errorText) errorText->remove();
    // If Xerces could not be started, success is false, errorText is empty and setup keeps its old
    // content. A failed parse, in contrast, resets setup.
    if (!FPlatformReady) return;
    FHandlers->Reset(masterName);
    if (ParseXsiXml(FHandlers.get(), text, errorText)) {
        setup = FHandlers->setup;
        success = true;
    } else {
        setup = TXsiPageSetup();
    }
}

// --- the style XML rewriter ------------------------------------------------------------

class TXsiNewParseHandlers : public TXsiThrowingHandler {
public:
    // Only tags and attributes are written back. The XML declaration, comments and text between
    // tags have no handler here and drop out, and an empty element such as <a/> comes back as a
    // start tag and an end tag.
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname, const Attributes& attrs) override {
        text += u"<";
        text += XsiText(qname);
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
            text += u" ";
            text += XsiText(attrs.getQName(i));
            text += u"=\"";
            text += XsiEscaped(XsiText(attrs.getValue(i)));
            text += u"\"";
        }
        text += u">";
    }
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname) override {
        text += u"</";
        text += XsiText(qname);
        text += u">";
    }

    uwstring text;
};

TXsiNewXmlParser::TXsiNewXmlParser()
    : FPlatformReady(XsiInitPlatform()), FHandlers(std::make_unique<TXsiNewParseHandlers>()) {}

TXsiNewXmlParser::~TXsiNewXmlParser() {
    FHandlers.reset();
    if (FPlatformReady) XMLPlatformUtils::Terminate();
}

void TXsiNewXmlParser::Parse(const uwstring& text, uwstring& result, bool& success, uwstring* errorText) {
    success = false;
    if (errorText) errorText->remove();
    if (!FPlatformReady) return;
    // The handler appends to its text, so the output of the last call has to go first.
    FHandlers->text.remove();
    if (ParseXsiXml(FHandlers.get(), text, errorText)) {
        result = FHandlers->text;
        success = true;
    } else {
        result.remove();
    }
}

// --- the converter ---------------------------------------------------------------------

void TXsiConverter::AppendStyleAttribute(const char16_t* name, const uwstring& value) {
    // A setting the page master does not have is left out, not written as an empty attribute.
    if (value.isEmpty()) return;
    FResult += u" ";
    FResult += name;
    FResult += u"=\"";
    FResult += XsiEscaped(value);
    FResult += u"\"";
}

void TXsiConverter::AppendPageAttributes(const TXsiPageSetup& s) {
    // The margins may come in different units, so they are brought to thousandths of a point
    // before they are added. A missing length counts as 0.
    const int32_t top = ParseXsiLength(0, s.pageMarginTop);
    const int32_t bottom = ParseXsiLength(0, s.pageMarginBottom);
    const int32_t hs = ParseXsiLength(0, s.headerSize);
    const int32_t hsep = ParseXsiLength(0, s.headerSeparation);
    const int32_t fs = ParseXsiLength(0, s.footerSize);
    const int32_t fsep = ParseXsiLength(0, s.footerSeparation);
    // Sums of three lengths stay inside 64 bits before they are formatted.
    auto sum = [](int64_t a, int64_t b, int64_t c) {
        const int64_t v = a + b + c;
        // A sum outside the 32-bit range is held at the nearest limit, so it cannot wrap around
        // and change its sign.
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // The side margins are not added to anything and keep the text and unit they came with.
    AppendStyleAttribute(u"body-margin-left", s.pageMarginLeft);
    AppendStyleAttribute(u"body-margin-right", s.pageMarginRight);
    // The body starts below the top margin, the header and its separation. With 10mm, 15mm and 5mm
    // the sum is 28346 + 42520 + 14173 = 85039, which is written as 30 mm.
    AppendStyleAttribute(u"body-margin-top", FormatXsiLength(sum(hs, hsep, top), u"mm"));
    AppendStyleAttribute(u"body-margin-bottom", FormatXsiLength(sum(fs, fsep, bottom), u"mm"));
    AppendStyleAttribute(u"background-margin-left", s.backgroundMarginLeft);
    AppendStyleAttribute(u"background-margin-right", s.backgroundMarginRight);
    AppendStyleAttribute(u"background-margin-top", s.backgroundMarginTop);
    AppendStyleAttribute(u"background-margin-bottom", s.backgroundMarginBottom);
    AppendStyleAttribute(u"header-margin-left", s.pageMarginLeft);
    AppendStyleAttribute(u"header-margin-right", s.pageMarginRight);
    AppendStyleAttribute(u"header-margin-top", FormatXsiLength(top, u"mm"));
    AppendStyleAttribute(u"footer-margin-left", s.pageMarginLeft);
    AppendStyleAttribute(u"footer-margin-right", s.pageMarginRight);
    // The footer height takes in the bottom margin but not the separation, which only moves the
    // body.
    AppendStyleAttribute(u"footer-height", FormatXsiLength(sum(fs, bottom, 0), u"mm"));
    if (!s.lineHeight.isEmpty()) {
        // The reference of -100 marks percentages by their sign: 120% comes back as -120 and is
        // written as 120%, while 14pt comes back as 14000 and is written in points. A result of 0
        // writes no attribute.
        const int32_t v = ParseXsiLength(-100, s.lineHeight);
        if (v < 0)
            AppendStyleAttribute(u"line-height", XsiDecimal(-static_cast<int64_t>(v)) + u"%");
        else if (v > 0)
            AppendStyleAttribute(u"line-height", FormatXsiLength(v, u"pt"));
    }
    AppendStyleAttribute(u"paperbin", s.paperBin);
}

bool TXsiConverter::Convert(const uwstring& name, uwstring* errorText) {
    // FResult is emptied first, so the early returns leave no text of the previous page setup.
    // True means only that nothing failed: an empty name, a file that is not found or is empty,
    // and text of neither known form all give true with an empty result.
    FResult.remove();
    if (errorText) errorText->remove();
    if (name.isEmpty()) return true;
    if (LeavesSearchFolders(name)) {
        if (errorText) *errorText = u"Page setup \"" + name + u"\" refused: the name leaves the page setup folders";
        return false;
    }
    const uwstring fileName = ChangeFileExt(name, u".XSI");
    bool found = false;
    // The folders from the XSIPATH property come first; the INI search path is asked only when
    // they do not have the file.
    const uwstring folders = PrintManager().GetGlobalProperty(u"XSIPATH", found);
    uwstring path = FindFileInPathList(folders, fileName);
    if (path.isEmpty()) path = FindFileInSearchPath(u"INI", fileName);
    if (path.isEmpty()) return true;
    uwstring encoding, text;
    if (!ReadTextFile(path, encoding, text) || text.isEmpty()) return true;

    // A declaration counts when it begins within the first 1000 characters and is closed somewhere
    // after that. The 5 skips the length of its opening characters.
    const int32_t decl = uwstring(text, 0, 1000).indexOf(u"<?xml");
    if (decl < 0 || text.indexOf(u"?>", decl + 5) < 0) text.insert(0, u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

    // Text that already has a documentstyle needs no conversion and only passes through the
    // rewriter, which also shows whether it is well formed.
    if (text.indexOf(u"<documentstyle") >= 0) {
        TXsiNewXmlParser parser;
        uwstring rewritten;
        bool success = false;
        parser.Parse(text, rewritten, success, errorText);
        if (success) FResult += rewritten;
        return success;
    }
    // The tag is matched as plain text with its closing bracket, so a stylesheet tag with
    // attributes is not recognised.
    if (text.indexOf(u"<xsl:stylesheet>") < 0) return true;

    TXsiPageSetup first;
    bool success = false;
    {
        TXsiXmlParser parser;
        parser.Parse(text, u"first", first, success, errorText);
    }
    if (!success) return false;
    if (first.fontSize < 0) {
        if (errorText) *errorText = u"Page setup \"" + name + u"\" refused: FONT-SIZE is negative";
        return false;
    }
    FResult += u"<documentstyle";
    AppendStyleAttribute(u"page-width", first.pageWidth);
    AppendStyleAttribute(u"page-height", first.pageHeight);
    AppendStyleAttribute(u"font-name", first.fontFamily);
    // The unit makes this value non-empty, so font-size is written even when the page master names
    // no size.
    AppendStyleAttribute(u"font-size", DoubleToUWStr(first.fontSize) + u"pt");
    AppendStyleAttribute(u"printer-orientation", first.printerOrientation);
    FResult += u">";
    FResult += u"<pagestyle page=\"first\"";
    AppendPageAttributes(first);
    FResult += u"/>";
    // One parse collects one page master, so the same text is read again for the other one. Each
    // parse also clears errorText. The master named even becomes the pagestyle for page second,
    // the name TStyleCollector looks for.
    TXsiPageSetup even;
    {
        TXsiXmlParser parser;
        parser.Parse(text, u"even", even, success, errorText);
    }
    if (success) {
        FResult += u"<pagestyle page=\"second\"";
        AppendPageAttributes(even);
        FResult += u"/>";
    }
    FResult += u"</documentstyle>";
    return success;
}

bool TXsiConverter::Convert(const uwstring& name, uwstring& result, uwstring* error) {
    // The result is handed over after a failure as well, so the caller has to look at the return
    // value before using it.
    const bool ok = Convert(name, error);
    result = FResult;
    return ok;
}

// --- the style collector ---------------------------------------------------------------

class TStyleParseHandler : public TXsiThrowingHandler {
public:
    // Slot 0 is for the documentstyle, slot 1 for the pagestyle of page first and slot 2 for that
    // of page second. The flags and lists are cleared together, since a flag left set would block
    // its slot in the next parse.
    void Reset() {
        for (int i = 0; i < 3; ++i) {
            collected[i] = false;
            lists[i].Clear();
        }
    }
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname, const Attributes& attrs) override {
        if (collected[0] && collected[1] && collected[2]) return;
        const uwstring name = XsiText(qname);
        int which = -1;
        if (EqualsNoCase(name, u"documentstyle")) {
            which = 0;
        } else if (EqualsNoCase(name, u"pagestyle")) {
            for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
                if (!EqualsNoCase(XsiText(attrs.getQName(i)), u"page")) continue;
                const uwstring page = XsiText(attrs.getValue(i));
                // Other page names leave which at -1, and the element is skipped, as is a
                // pagestyle without a page attribute.
                if (EqualsNoCase(page, u"first")) which = 1;
                if (EqualsNoCase(page, u"second")) which = 2;
                break;
            }
        }
        if (which < 0 || collected[which]) return;
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) lists[which].Add(XsiText(attrs.getQName(i)), XsiText(attrs.getValue(i)));
        // The first element of each kind wins. The flag is separate from the list because an
        // element without attributes also fills its slot.
        collected[which] = true;
    }

    bool collected[3] = {false, false, false};
    TUWArgStringList lists[3];
};

TStyleCollector::TStyleCollector() : FPlatformReady(XsiInitPlatform()), FHandler(std::make_unique<TStyleParseHandler>()) {}

TStyleCollector::~TStyleCollector() {
    FHandler.reset();
    if (FPlatformReady) XMLPlatformUtils::Terminate();
}

void TStyleCollector::ParseText(const uwstring& text, TUWArgStringList& document, TUWArgStringList& first,
                                TUWArgStringList& second, bool& success) {
    success = false;
    if (!FPlatformReady) return;
    FHandler->Reset();
    const bool ok = ParseXsiXml(FHandler.get(), text, nullptr);
    // After a failed parse document is empty, while first and second keep what the caller had in
    // them. If Xerces could not be started, none of the three is touched.
    document.Clear();
    if (!ok) return;
    document = FHandler->lists[0];
    first = FHandler->lists[1];
    second = FHandler->lists[2];
    success = true;
}

// Made on first use, so it exists even when the registration below asks for it while the library
// is loading. All callers share its FResult, so a result must be taken before the next Convert.
TXsiConverter& XsiConverter() {
    static TXsiConverter converter;
    return converter;
}

// Its Xerces Initialize stays counted until the process ends, so once it exists, the short-lived
// parsers in Convert no longer shut the platform down.
TStyleCollector& StyleCollector() {
    static TStyleCollector collector;
    return collector;
}

namespace {
// lyt_xsi_convert reaches the converter through the library's seam.
__attribute__((constructor)) void RegisterXsiConverter() { SetXsiConverter(&XsiConverter()); }
}  // namespace

}  // namespace qvt
