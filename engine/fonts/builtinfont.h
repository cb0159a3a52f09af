// The fourteen standard PDF and PostScript fonts, always available without a font file:
// metrics from the compiled-in tables, never embedded.
#pragma once

#include <cstdint>
#include <string>

#include "fonts/fontbase.h"

namespace qvt {

class TPRT_BuiltInFont : public TPRT_BaseFont {
public:
    // index 0 (Helvetica) to 13 (ZapfDingbats) selects the rows of the metric tables.
    TPRT_BuiltInFont(int32_t index, const std::string& postScriptName, const std::string& familyName,
                     const std::string& encoding, bool italic, int32_t weight);
    ~TPRT_BuiltInFont() override = default;

    int32_t GetCharWidth(int32_t code, UChar32 unicode, const std::string& glyphName) override;
    // Re-encodes the resident font with the "Cp1252" vector; Symbol and ZapfDingbats keep
    // their built-in encoding (their text reaches the page as their own codes, as in PDF).
    void WritePSResource(IPSFontDocument* document, TPSFont* resource) override;
    // /Subtype /Type1, /BaseFont and, for the Latin fonts, /Encoding /WinAnsiEncoding.
    void WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) override;
    int32_t GetMetric(int32_t kind, double size) override;
    int32_t GetWeight() override { return weight_; }
    bool IsItalic() override { return italic_ != 0; }
    void GetEncodingName(std::string& result) override;

    int32_t Index() const { return index_; }
    const std::string& ConfiguredEncoding() const { return encoding_; }

private:
    int32_t index_;
    int16_t ascender_;
    int16_t capHeight_;
    int16_t descender_;
    int16_t spacing_;
    std::string encoding_;
    int32_t weight_;
    uint8_t italic_;
    int32_t widthsByCode_[256];
};

}  // namespace qvt
