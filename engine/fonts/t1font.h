// Type 1 fonts: metrics from an AFM file, the outlines from the ".pfb", ".pfa" or ".t1" file
// beside it.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>

#include "fonts/fontbase.h"

namespace qvt {

// One character of a Type 1 font.
struct TCharMetrics {
    int32_t code = -1;  // in the font's built-in encoding; -1 for none
    int32_t width = 250;
    std::string glyphName;
};

// The three segments of a ".pfb" file: clear text, binary, trailer. Throws format_error
// ("Start marker missing", "Incorrect segment type", or a length past the end of the file).
struct TPfbSegments {
    std::string data[3];
};
TPfbSegments ReadPfbSegments(std::istream& stream);
// The same three parts of a program kept as text (PFA): the clear text up to eexec, the
// encrypted part as bytes (from hex digits, or as it stands when it is binary already), and
// the trailer of zeros and cleartomark. Throws format_error.
TPfbSegments ReadPfaSegments(const std::string& text);

class TPRT_T1Font : public TPRT_BaseFont {
public:
    // fileSpec: the ".afm" path (UTF-8). Never throws: an unreadable metrics file sets
    // `failed` with the reason in `loadError`.
    TPRT_T1Font(const std::string& fileSpec, const std::string& encoding, bool embed);
    ~TPRT_T1Font() override = default;

    static std::unique_ptr<TPRT_BaseFont> Make(const std::string& fileSpec, const std::string& encoding, bool embed);

    // Fills the metric fields from an AFM stream; throws format_error.
    void ReadAFM(std::istream& stream);

    int32_t GetCharWidth(int32_t code, UChar32 unicode, const std::string& glyphName) override;
    // The program as text, re-encoded unless the font keeps its built-in encoding.
    void WritePSResource(IPSFontDocument* document, TPSFont* resource) override;
    // /Type1 with descriptor, /Widths, encoding and the ".pfb" program when embedded. A
    // damaged program is left out; the reason goes to the document's font error.
    void WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) override;
    int32_t GetMetric(int32_t kind, double size) override;
    int32_t GetWeight() override { return weight; }
    bool IsItalic() override { return italicAngle != 0; }
    void GetEncodingName(std::string& result) override { result = encodingName; }

    // Metric fields (1/1000 em), with the values a file that lacks their key leaves.
    int32_t weight = 400;
    int32_t italicAngle = 0;
    bool fixedPitch = false;
    int32_t bbox[4] = {-50, -200, 1000, 900};
    int32_t underlinePosition = -100;
    int32_t underlineThickness = 50;
    std::string encodingScheme = "FontSpecific";
    int32_t capHeight = 700;
    int32_t ascender = 800;
    int32_t descender = -200;
    int32_t stemV = 80;
    std::unordered_map<int32_t, TCharMetrics> metricsByCode;
    std::unordered_map<std::string, TCharMetrics> metricsByName;

    std::string metricsPath;  // UTF-8
    std::string programPath;  // the ".pfb" beside it
    std::string encodingName;
    bool standardName = false;
    std::string loadError;

private:
    // The program's segments and the file they came from, or false when no program file is
    // there; throws format_error (file then names the damaged one).
    bool ReadProgram(TPfbSegments& segments, std::string& file) const;
    std::string MissingProgramMessage() const;
    // Set when the metrics file held values that were clamped.
    std::string metricsWarning;
};

}  // namespace qvt
