/*
 * Gives the standard fonts their metrics from compiled-in tables and writes PDF and PostScript
 * resources that refer to them by name, with no font program. The constructor copies the rows
 * picked by index_ into the object, and later width and metric queries read those copies. The
 * encoding passed at construction steers both writers: when it is empty, neither writes one.
 */
#include "fonts/builtinfont.h"

#include <cstdlib>

#include "fonts/fontresources.h"
#include "fonts/stdmetrics.h"
#include "output/pdfobjects.h"

namespace qvt {

// An index outside the tables selects row 0, so the table reads below stay in range; the names are
// still taken as passed.
TPRT_BuiltInFont::TPRT_BuiltInFont(int32_t index, const std::string& postScriptName, const std::string& familyName,
                                   const std::string& encoding, bool italic, int32_t weight)
    : index_(index < 0 || index >= kStdFontCount ? 0 : index),
      encoding_(encoding),
      weight_(weight),
      italic_(italic ? 1 : 0) {
    fontKind = 0;
    isSymbolic = 0;
    isCp1252 = 1;
    embed = 0;
    subset = 0;
    this->postScriptName = postScriptName;
    this->familyName = familyName;
    ascender_ = StdFontAscender[index_];
    capHeight_ = StdFontCapHeight[index_];
    descender_ = StdFontDescender[index_];
    // Integer arithmetic, truncated toward zero, with the descender negative.
    spacing_ = static_cast<int16_t>((12 * (ascender_ + descender_) + 5) / 10);
    for (int code = 0; code < 256; ++code) widthsByCode_[code] = StdFontWidths[index_][code];
    BuildWidthTable();
}

int32_t TPRT_BuiltInFont::GetCharWidth(int32_t code, UChar32, const std::string&) {
    // The second remainder brings negative codes into 0..255 as well: -1 gives 255, 300 gives 44.
    return widthsByCode_[((code % 256) + 256) % 256];
}

void TPRT_BuiltInFont::GetEncodingName(std::string& result) { result = NormalizeEncodingName(encoding_); }

int32_t TPRT_BuiltInFont::GetMetric(int32_t kind, double size) {
    double value = 0;
    switch (kind) {
        // The descender is negative, so its size is added: 718 and -207 give 925.
        case kMetricLineHeight: value = ascender_ + std::abs(descender_); break;
        case kMetricAscent:
        case kMetricHheaAscender: value = ascender_; break;
        case kMetricCapHeight: value = capHeight_; break;
        case kMetricDescent:
        case kMetricHheaDescender: value = descender_; break;
        case kMetricLineGap: value = spacing_; break;
        case kMetricUnderlinePosition: value = -100; break;
        case kMetricUnderlineThickness:
        case kMetricStrikeoutThickness: value = 50; break;
        case kMetricStrikeoutPosition: value = 300; break;
        default: return 0;
    }
    // Values are thousandths of the font size and are not divided here: -100 at size 12 gives
    // -1200.
    return RoundHalfAway(value * size);
}

void TPRT_BuiltInFont::WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) {
    if (!document || !resource) return;
    resource->Put("Subtype", new TPDFName("Type1"));
    resource->Put("BaseFont", new TPDFName(postScriptName));
    if (!encoding_.empty()) resource->Put("Encoding", new TPDFName(encoding_));
}

void TPRT_BuiltInFont::WritePSResource(IPSFontDocument* document, TPSFont* resource) {
    // Symbol and ZapfDingbats keep their built-in encoding: the page selects them under
    // their own name, which the printer defines.
    if (!document || encoding_.empty()) return;
    // Both calls get the same normalized name, so the re-encoded font refers to the vector just
    // written.
    std::string encoding;
    GetEncodingName(encoding);
    document->WriteFontEncoding(encoding);
    document->WriteReencodedFont(PSFontNameOf(resource), GetResourceName(false), encoding);
}

}  // namespace qvt
