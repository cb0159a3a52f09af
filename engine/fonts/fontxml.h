// The font configuration reader: a small XML language naming font files with their family,
// weight, style, encoding and embedding, font sets with fallbacks, alias names and GVX
// output settings. Each element acts on the font registry as its start tag is read.
#pragma once

#include <memory>
#include <string>

#include "api/uwstring.h"

namespace qvt {

class TFontParseHandlers;

class TFontXmlParser {
public:
    TFontXmlParser();
    ~TFontXmlParser();
    TFontXmlParser(const TFontXmlParser&) = delete;
    TFontXmlParser& operator=(const TFontXmlParser&) = delete;

    // Reads one configuration text; false when it is not well-formed XML (what was read
    // before the fault stays registered). No DTD or external entity is loaded.
    bool Parse(const uwstring& text);
    // The reader's message for the last failed parse, and the first font file that could
    // not be read (with its reason), if any.
    const uwstring& ErrorMessage() const { return error_; }
    const uwstring& FontError() const;

private:
    bool platformReady_ = false;
    std::unique_ptr<TFontParseHandlers> handlers_;
    uwstring error_;
};

// Reads a configuration text into the font registry (lyt_setfontconfig and the FONTCONFIG
// property): code 1 "error loading font configuration" when it is not well-formed, or when
// a font file it names is refused as damaged (with the reason; not while the host's font
// resolver is answering, whose lookup falls back quietly). Returns the current error code.
int32_t LoadFontConfiguration(const uwstring& text);

}  // namespace qvt
