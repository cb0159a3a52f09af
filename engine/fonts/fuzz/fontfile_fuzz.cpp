// Feeds arbitrary bytes to the TrueType reader as a font file (and as a collection, when
// the first byte asks for it); it must refuse what it cannot read with format_error and
// never crash, hang or make a large allocation (the run sets a malloc limit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "api/exceptions.h"
#include "fonts/fontbase.h"
#include "fonts/ttffont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    qvt::TPRT_TTFFont font;
    font.fontPath = "fuzz.ttf";
    if (data[0] & 1) font.collectionIndex = std::to_string(data[0] >> 5);
    try {
        font.LoadFontFile(stream);
    } catch (const qvt::format_error&) {
        return 0;
    }
    for (UChar32 c : {0x20, 0x41, 0xF041, 0x1F600, 0x10FFFF}) {
        if (const qvt::TGlyph* g = font.FindGlyph(c)) {
            if (g->advance != font.GlyphAdvance(g->glyphId)) abort();
        }
    }
    for (int32_t kind = 0; kind <= 17; ++kind) font.GetMetric(kind, 12.0);
    int32_t stop = 0, count = 0;
    font.GetTextWidth(u"A\u00e9\U0001F600", stop, count);
    if (count < 0 || count > 4) abort();
    return 0;
}
