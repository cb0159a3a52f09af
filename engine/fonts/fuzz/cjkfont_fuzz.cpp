// Feeds arbitrary bytes to the CJK font readers as the engine opens a font: the input is
// "cjkfonts.properties", then after a NUL the font's own property file, then after another
// NUL "cjkencodings.properties" (missing parts are left empty). The first byte picks the
// encoding asked for. The code maps beside them are fixed. A font that cannot be loaded
// must say why; a loaded one is measured and written as PDF and PostScript.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/cjkfont.h"
#include "fonts/fontbase.h"
#include "fonts/fuzz/fuzzdocs.h"
#include "fonts/fuzz/fuzzscratch.h"
#include "fonts/fontresources.h"
#include "output/outdoc.h"
#include "output/pdfobjects.h"

namespace {

using qvt::fuzz::PdfDocument;
using qvt::fuzz::PsDocument;
using qvt::fuzz::Scratch;
using qvt::fuzz::WriteScratch;

// A code map giving 'A'..'Z' and U+4E00.. the CIDs 1.., cut after the last one.
std::string CodeMap(uint16_t first, int count, uint16_t cid) {
    std::string bytes(static_cast<size_t>(first + count) * 2, '\0');
    for (int i = 0; i < count; ++i) {
        bytes[static_cast<size_t>(first + i) * 2] = static_cast<char>((cid + i) >> 8);
        bytes[static_cast<size_t>(first + i) * 2 + 1] = static_cast<char>((cid + i) & 0xFF);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool maps = [] {
        WriteScratch("Map-H.cmap", CodeMap('A', 26, 1));
        WriteScratch("Map-V.cmap", CodeMap(0x4E00, 64, 100));
        return true;
    }();
    (void)maps;
    static const char* const encodings[] = {"Identity-H", "Identity-V", "Enc-H", "Enc-V", "UniGB-UCS2-H", ""};
    const char* encoding = encodings[data[0] % 6];
    std::string_view parts[3];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (int i = 0; i < 3; ++i) {
        const size_t nul = i < 2 ? rest.find('\0') : std::string_view::npos;
        parts[i] = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    WriteScratch("cjkfonts.properties", parts[0]);
    const std::string file = WriteScratch("font.properties", parts[1]);
    WriteScratch("cjkencodings.properties", parts[2]);

    qvt::DestroyCJKCommonData();  // the common files are read once per library start
    qvt::TPRT_CJKFont font(file, encoding);
    if (font.failed) {
        if (font.loadError.empty()) std::abort();
        return 0;
    }
    for (int32_t kind = 0; kind <= 17; ++kind) font.GetMetric(kind, 12.0);
    int32_t stop = 0, count = 0;
    std::vector<int32_t> widths;
    const qvt::uwstring text = qvt::uwstring::fromUTF8("AZ\xE4\xB8\x80\xE4\xB8\x81 x");
    const int32_t total = font.GetCharWidths(text, stop, count, widths);
    if (total != font.GetTextWidth(text, stop, count) || static_cast<size_t>(count) != widths.size()) std::abort();
    font.GetStringWidth(text);
    font.IsItalic();

    PdfDocument pdf;
    auto* resource = dynamic_cast<qvt::TPDFFont*>(font.GetOrCreateResource(&pdf, false));
    if (!resource) std::abort();
    for (int32_t cid : {0, 1, 2, 3, 100, 101, 65535}) resource->usedCids.Put(cid, cid);
    font.WritePDFFont(&pdf, resource);
    (void)resource->ToString();
    PsDocument ps;
    font.WritePSResource(&ps, nullptr);
    return 0;
}
