// Page set-ups from files: an XSI file (page masters as upper-case attributes) or a style
// XML file (documentstyle with pagestyle children) becomes style XML text, which the style
// collector reads into a document list and two page lists for the rendered document.
#pragma once

#include <memory>

#include "api/attributes.h"
#include "api/hostsetup.h"
#include "api/uwstring.h"

namespace qvt {

// Thousandths of a point; "%" against the reference, units CM MM PT IN TW, points otherwise.
int32_t ParseXsiLength(int32_t reference, const uwstring& text);
// Hundredths of the unit with two decimals and the unit as given: (90000, "mm") "31.75mm".
uwstring FormatXsiLength(int32_t value, const uwstring& unit);

// One page master of an XSI file, values as written.
struct TXsiPageSetup {
    uwstring masterName;
    uwstring pageWidth;
    uwstring pageHeight;
    uwstring pageMarginLeft{u"36.0pt"};
    uwstring pageMarginTop{u"36.0pt"};
    uwstring pageMarginRight{u"36.0pt"};
    uwstring pageMarginBottom{u"36.0pt"};
    uwstring backgroundMarginLeft{u"0.0pt"};
    uwstring backgroundMarginTop{u"0.0pt"};
    uwstring backgroundMarginRight{u"0.0pt"};
    uwstring backgroundMarginBottom{u"0.0pt"};
    uwstring headerSize{u"36.0pt"};
    uwstring headerSeparation{u"18.0pt"};
    uwstring footerSize{u"36.0pt"};
    uwstring footerSeparation{u"18.0pt"};
    uwstring fontFamily{u"Arial"};
    uwstring paperBin;
    uwstring printerOrientation;
    uwstring lineHeight;
    double fontSize = 12;

    // Takes one attribute of the table (name ignoring case); others are ignored.
    void TakeAttribute(const uwstring& name, const uwstring& value);
};

class TXsiParseHandlers;
class TXsiNewParseHandlers;

// Finds one named master in an XSI text.
class TXsiXmlParser {
public:
    TXsiXmlParser();
    ~TXsiXmlParser();
    void Parse(const uwstring& text, const uwstring& masterName, TXsiPageSetup& setup, bool& success,
               uwstring* errorText);

private:
    bool FPlatformReady = false;
    std::unique_ptr<TXsiParseHandlers> FHandlers;
};

// Rewrites style XML as elements and attributes only, values escaped.
class TXsiNewXmlParser {
public:
    TXsiNewXmlParser();
    ~TXsiNewXmlParser();
    void Parse(const uwstring& text, uwstring& result, bool& success, uwstring* errorText);

private:
    bool FPlatformReady = false;
    std::unique_ptr<TXsiNewParseHandlers> FHandlers;
};

class TXsiConverter : public IXsiConverter {
public:
    // The style XML of the named set-up is left in Result(). A name with ".." or an absolute
    // path is refused (false, with the reason in errorText).
    bool Convert(const uwstring& name, uwstring* errorText);
    bool Convert(const uwstring& name, uwstring& result, uwstring* error) override;
    const uwstring& Result() const { return FResult; }

private:
    void AppendStyleAttribute(const char16_t* name, const uwstring& value);
    void AppendPageAttributes(const TXsiPageSetup& setup);

    uwstring FResult;
};

class TStyleParseHandler;

class TStyleCollector {
public:
    TStyleCollector();
    ~TStyleCollector();
    void ParseText(const uwstring& text, TUWArgStringList& document, TUWArgStringList& first,
                   TUWArgStringList& second, bool& success);

private:
    bool FPlatformReady = false;
    std::unique_ptr<TStyleParseHandler> FHandler;
};

// The process-wide instances; the converter is registered for lyt_xsi_convert at load.
TXsiConverter& XsiConverter();
TStyleCollector& StyleCollector();

}  // namespace qvt
