/*
 * Turns a configuration text into changes to the font registry in one SAX pass. Parse resets the
 * handlers, then Xerces drives startElement and endElement, which remember the open section, the
 * current font or font set, and its family, weight and italic as defaults for nested elements.
 * Nothing is collected for later, so the order of elements matters. Exceptions end the pass and
 * become the parser's error text, whereas a font the registry refuses is only noted and reading
 * goes on; LoadFontConfiguration reports either one as an engine error.
 */
#include "fonts/fontxml.h"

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

#include "api/errorstate.h"
#include "api/numbers.h"
#include "fonts/fontbase.h"
#include "fonts/fontfiles.h"
#include "fonts/fontinfo.h"

namespace qvt {

using namespace xercesc;

namespace {

// The cast relies on XMLCh being a 16-bit code unit; a null pointer gives an empty string.
uwstring X(const XMLCh* text) { return text ? uwstring(reinterpret_cast<const char16_t*>(text)) : uwstring(); }

// Case is folded, so elements, attributes and words such as "true" match in upper, lower or mixed
// case.
bool Is(const uwstring& name, const char16_t* expected) {
    return name.caseCompare(expected, U_FOLD_CASE_DEFAULT) == 0;
}

// Other spellings of yes, such as "1" or "yes", count as false.
bool IsTrue(const uwstring& value) { return Is(value, u"TRUE"); }

// A line height applies only when the whole text is a number.
bool ParseLineHeight(const uwstring& text, double& value) {
    if (text.isEmpty()) return false;
    int errorPos = 0;
    double v = 0;
    StrToFloatEx(text, v, errorPos, u".,");
    // Here -1 means that no position was at fault. Otherwise value is left alone, so "1.2x" keeps
    // the caller's earlier factor.
    if (errorPos != -1) return false;
    value = v;
    return true;
}

}  // namespace

// At most one of currentFont and currentFontSet is set, because either kind of element is started
// only while both are null. Both pointers are borrowed from the registry and are not deleted here.
class TFontParseHandlers : public DefaultHandler {
public:
    // A parse that stopped inside an element leaves its state behind, so this must run before the
    // next one. What is already in the registry stays.
    void Reset() {
        inFonts = inGvx = false;
        family.remove();
        weight = italic = -1;
        currentFont = currentFontSet = nullptr;
        fontError.remove();
    }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const Attributes& attrs) override {
        const uwstring name = X(qname);
        if (Is(name, u"FONTS")) {
            inFonts = true;
        } else if (Is(name, u"GVXINFO")) {
            if (inFonts) inGvx = true;
        } else if (Is(name, u"PROPERTY")) {
            if (!inFonts || !inGvx) return;
            uwstring n, v;
            ForEachAttr(attrs, [&](const uwstring& a, const uwstring& value) {
                if (Is(a, u"NAME")) n = value;
                else if (Is(a, u"VALUE")) v = value;
            });
            // Both parts are needed: a property with an empty VALUE is skipped, not set to empty.
            if (!n.isEmpty() && !v.isEmpty()) SetGvxInfoProperty(n, v);
        } else if (Is(name, u"FONT")) {
            if (inFonts && !currentFont && !currentFontSet) StartFont(attrs);
        } else if (Is(name, u"FONTSET")) {
            if (inFonts && !currentFont && !currentFontSet) StartFontSet(attrs);
        } else if (Is(name, u"OVERRIDE")) {
            // OVERRIDE and ALIAS act on whichever element is open; with neither open they do
            // nothing.
            TPRT_BaseFont* target = currentFont ? currentFont : currentFontSet;
            if (inFonts && target) Override(target, attrs);
        } else if (Is(name, u"ALIAS")) {
            TPRT_BaseFont* target = currentFont ? currentFont : currentFontSet;
            if (inFonts && target) Alias(target, attrs);
        } else if (Is(name, u"FALLBACK")) {
            if (inFonts && currentFontSet) Fallback(attrs);
        }
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname) override {
        const uwstring name = X(qname);
        if (Is(name, u"FONTS")) {
            inFonts = false;
        } else if (Is(name, u"GVXINFO")) {
            if (inFonts && inGvx) inGvx = false;
        } else if (Is(name, u"FONT")) {
            if (inFonts && currentFont) {
                // Clearing these keeps the values of a closed font from becoming defaults of the
                // next one.
                family.remove();
                currentFont = nullptr;
                weight = italic = -1;
            }
        } else if (Is(name, u"FONTSET")) {
            if (inFonts && currentFontSet) {
                family.remove();
                currentFontSet = nullptr;
                weight = italic = -1;
            }
        }
    }

    // A font configuration has no DTD: nothing outside the text is ever loaded.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        // Leaves the reader as a SAXException, which Parse turns into its error message.
        throw SAXException(u"a font configuration may not have a document type declaration");
    }
    void fatalError(const SAXParseException& e) override { throw e; }

    bool inFonts = false;
    bool inGvx = false;
    uwstring family;
    // For weight and italic, -1 means not given; italic is otherwise 0 or 1.
    int32_t weight = -1;
    int32_t italic = -1;
    TPRT_BaseFont* currentFont = nullptr;
    TPRT_BaseFont* currentFontSet = nullptr;
    // Holds the first refusal of a parse; later ones do not replace it.
    uwstring fontError;

private:
    template <class F>
    static void ForEachAttr(const Attributes& attrs, F&& f) {
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i) f(X(attrs.getQName(i)), X(attrs.getValue(i)));
    }

    void StartFont(const Attributes& attrs) {
        uwstring file, encoding, psName, winName, id, lineHeight, ulOffset, ulThickness;
        bool embedded = false, subset = false;
        // Since names are compared without case, "EMBEDDED" and "embedded" can both stand in one
        // element. For the two flags one true value is enough; for the rest the last one read
        // wins. Family, weight and italic go to the members, where a nested ALIAS finds them.
        ForEachAttr(attrs, [&](const uwstring& a, const uwstring& v) {
            if (Is(a, u"FILENAME")) file = v;
            else if (Is(a, u"ENCODING")) encoding = v;
            else if (Is(a, u"POSTSCRIPTNAME")) psName = v;
            else if (Is(a, u"WINDOWSNAME")) winName = v;
            else if (Is(a, u"ID")) id = v;
            else if (Is(a, u"LINEHEIGHT")) lineHeight = v;
            else if (Is(a, u"UNDERLINE-OFFSET")) ulOffset = v;
            else if (Is(a, u"UNDERLINE-THICKNESS")) ulThickness = v;
            else if (Is(a, u"EMBEDDED")) embedded = embedded || IsTrue(v);
            else if (Is(a, u"SUBSET")) subset = subset || IsTrue(v);
            else if (Is(a, u"NAME")) family = v;
            else if (Is(a, u"WEIGHT")) weight = ParseFontWeight(v, true);
            else if (Is(a, u"ITALIC")) italic = IsTrue(v) ? 1 : 0;
        });
        TPRTFontInfo& registry = FontRegistry();
        currentFont = registry.RegisterFont(file, encoding, embedded, subset, psName, winName, family, weight, italic, id);
        // With no current font, the OVERRIDE and ALIAS elements inside this one are ignored, and
        // the pass continues with the next element.
        if (!currentFont) {
            if (fontError.isEmpty() && !registry.LastRegisterError().empty())
                fontError = uwstring::fromUTF8(registry.LastRegisterError());
            return;
        }
        double lh = 0;
        if (ParseLineHeight(lineHeight, lh)) currentFont->lineHeightFactor = lh;
        // The font's present value is the default, so text that is not an integer changes nothing.
        if (!ulOffset.isEmpty()) currentFont->underlineOffset = StrToIntDef(ulOffset, currentFont->underlineOffset);
        if (!ulThickness.isEmpty())
            currentFont->underlineThickness = StrToIntDef(ulThickness, currentFont->underlineThickness);
    }

    // Selects a font through the registry instead of registering a file, so nested overrides and
    // fallbacks change that font itself. Unlike in StartFont, weight and italic start as 400 and
    // upright, and nested elements inherit these when the set names none.
    void StartFontSet(const Attributes& attrs) {
        weight = 400;
        italic = 0;
        uwstring id;
        ForEachAttr(attrs, [&](const uwstring& a, const uwstring& v) {
            if (Is(a, u"NAME")) family = v;
            else if (Is(a, u"WEIGHT")) weight = ParseFontWeight(v, false);
            else if (Is(a, u"ITALIC")) italic = IsTrue(v) ? 1 : 0;
            else if (Is(a, u"ID")) id = v;
        });
        TPRTFontInfo& registry = FontRegistry();
        // A non-empty ID decides alone which font is taken; NAME, WEIGHT and ITALIC then serve
        // only as defaults for nested elements. An unknown ID selects the default font.
        if (id.isEmpty()) {
            currentFontSet = registry.FindFont(family, static_cast<int16_t>(weight), italic != 0);
        } else {
            registry.EnsureInitialised();
            currentFontSet = registry.GetById(id);
            if (!currentFontSet) currentFontSet = registry.DefaultFont();
        }
    }

    static void Override(TPRT_BaseFont* target, const Attributes& attrs) {
        ForEachAttr(attrs, [&](const uwstring& a, const uwstring& v) {
            double lh = 0;
            if (Is(a, u"POSTSCRIPTNAME")) target->resourceName = v.ToWindows1252();
            else if (Is(a, u"WINDOWSNAME")) target->windowsName = v.ToWindows1252();
            else if (Is(a, u"LINEHEIGHT") && ParseLineHeight(v, lh)) target->lineHeightFactor = lh;
        });
    }

    // Family, weight and italic of an ALIAS or FALLBACK: the element's own, else the
    // enclosing element's, else (unset there too) those of the font itself.
    void AliasKeyParts(TPRT_BaseFont* own, const Attributes& attrs, uwstring& f, int32_t& w, int32_t& i,
                       uwstring* id) {
        // For example, FALLBACK NAME="B" in a FONTSET NAME="A" without a weight or style yields B,
        // 400 and upright.
        f = family;
        w = weight;
        i = italic;
        ForEachAttr(attrs, [&](const uwstring& a, const uwstring& v) {
            if (Is(a, u"NAME")) f = v;
            else if (Is(a, u"WEIGHT")) w = ParseFontWeight(v, true);
            else if (Is(a, u"ITALIC")) i = IsTrue(v) ? 1 : 0;
            else if (id && Is(a, u"ID")) *id = v;
        });
        if (!own) return;
        // Values recorded as configured come before those the font reports itself; a negative
        // weight or italic marks one that was not configured.
        if (f.isEmpty()) f.FromWindows1252(own->configuredFamily.empty() ? own->familyName : own->configuredFamily);
        if (w < 0) w = own->configuredWeight >= 0 ? own->configuredWeight : own->GetWeight();
        if (i < 0) i = own->configuredItalic >= 0 ? (own->configuredItalic > 0 ? 1 : 0) : (own->IsItalic() ? 1 : 0);
    }

    void Alias(TPRT_BaseFont* target, const Attributes& attrs) {
        uwstring f;
        int32_t w = -1, i = -1;
        AliasKeyParts(target, attrs, f, w, i, nullptr);
        // The same font object gets a further key; no copy is made.
        FontRegistry().PutKey(MakeFontKey(f, w, i != 0), target);
    }

    void Fallback(const Attributes& attrs) {
        uwstring f, id;
        int32_t w = -1, i = -1;
        AliasKeyParts(currentFontSet, attrs, f, w, i, &id);
        TPRTFontInfo& registry = FontRegistry();
        registry.EnsureInitialised();
        // The lookup happens now, so a font that this text first registers further down is not
        // found yet. A miss adds nothing and raises no error.
        TPRT_BaseFont* found = id.isEmpty() ? registry.GetByKey(MakeFontKey(f, w, i != 0)) : registry.GetById(id);
        // Fallbacks are kept in document order, and naming a font twice adds it twice.
        if (found) currentFontSet->fallbackFonts.push_back(found);
    }
};

// Defined here because the header only declares TFontParseHandlers, and the unique_ptr needs the
// complete type. A failed start of Xerces does not escape; it makes each Parse return false.
TFontXmlParser::TFontXmlParser() : handlers_(std::make_unique<TFontParseHandlers>()) {
    try {
        XMLPlatformUtils::Initialize();
        platformReady_ = true;
    } catch (...) {
        platformReady_ = false;
    }
}

TFontXmlParser::~TFontXmlParser() {
    // Xerces counts its initialisations, so Terminate may only answer an Initialize that
    // succeeded.
    if (platformReady_) XMLPlatformUtils::Terminate();
}

const uwstring& TFontXmlParser::FontError() const { return handlers_->fontError; }

bool TFontXmlParser::Parse(const uwstring& text) {
    error_.remove();
    handlers_->Reset();
    if (!platformReady_) {
        error_ = u"the XML platform is not available";
        return false;
    }
    try {
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        reader->setContentHandler(handlers_.get());
        reader->setErrorHandler(handlers_.get());
        // Without the lexical handler startDTD would not be called, and a document type
        // declaration would go unnoticed.
        reader->setLexicalHandler(handlers_.get());
        reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        // With namespaces off, elements are recognised by their qualified names, which is what the
        // handlers compare.
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
        reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        // The input source reads this buffer in place, so bytes has to outlive the parse.
        const std::string bytes = text.ToUTF8();
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "XMLDocument");
        // Overrides an encoding named in the XML declaration, which no longer applies once the
        // text has been converted to UTF-8.
        source.setEncoding(u"UTF-8");
        reader->parse(source);
        // Must precede the SAXException handler, its base class, or the line number would be lost.
        return true;
    } catch (const SAXParseException& e) {
        error_ = X(e.getMessage());
        error_ += u" (line ";
        error_ += uwstring::fromUTF8(std::to_string(e.getLineNumber()));
        error_ += u")";
    } catch (const SAXException& e) {
        error_ = X(e.getMessage());
    } catch (const XMLException& e) {
        error_ = X(e.getMessage());
    } catch (const std::exception& e) {
        error_ = uwstring::fromUTF8(e.what());
    } catch (...) {
        error_ = u"the font configuration cannot be read";
    }
    return false;
}

int32_t LoadFontConfiguration(const uwstring& text) {
    TFontXmlParser parser;
    // The parser's detailed message is not passed on here; only a refused font adds its reason to
    // the error.
    if (!parser.Parse(text)) {
        lyt_set_error(kNoDocument, 1, u"error loading font configuration");
    } else if (!parser.FontError().isEmpty() && !FontRegistry().InResolver()) {
        lyt_set_error(kNoDocument, 1, uwstring(u"error loading font configuration: ") + parser.FontError());
    }
    return GetErrorCode();
}

}  // namespace qvt
