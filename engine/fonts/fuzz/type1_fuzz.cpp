// Feeds arbitrary bytes to the Type 1 readers through the font as the engine opens it: an
// even first byte makes the rest the metrics file (".afm"), an odd one the program (".pfb")
// beside a fixed metrics file. Bit 1 picks an encoding with a differences array. The font
// is then written as PDF and as PostScript, which is where the program is read. Nothing may
// escape: an unreadable metrics file marks the font failed with a reason, a damaged program
// is reported to the document and left out.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fontbase.h"
#include "fonts/fuzz/fuzzdocs.h"
#include "fonts/fuzz/fuzzscratch.h"
#include "fonts/fontresources.h"
#include "fonts/t1font.h"
#include "output/outdoc.h"
#include "output/pdfobjects.h"

namespace {

using qvt::fuzz::PdfDocument;
using qvt::fuzz::PsDocument;
using qvt::fuzz::Scratch;
using qvt::fuzz::WriteScratch;

const char kMetrics[] =
    "StartFontMetrics 2.0\nFontName Probe-Regular\nWeight Bold\nItalicAngle -12.5\nFontBBox -50 -200 1000 900\n"
    "EncodingScheme AdobeStandardEncoding\nStartCharMetrics 2\nC 65 ; WX 600 ; N A ;\nC -1 ; WX 500 ; N Euro ;\n"
    "EndCharMetrics\nEndFontMetrics\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool program = data[0] & 1;
    const char* encoding = data[0] & 2 ? "Cp1250" : "Cp1252";
    // No program of an earlier input may stay beside the metrics.
    std::error_code ec;
    std::filesystem::remove(Scratch() / "f.pfb", ec);
    const std::string afm = WriteScratch("f.afm", program ? std::string_view(kMetrics) : bytes);
    if (program) WriteScratch("f.pfb", bytes);

    qvt::TPRT_T1Font font(afm, encoding, true);
    if (font.failed) {
        if (program || font.loadError.empty()) std::abort();
        return 0;
    }
    for (int32_t kind = 0; kind <= 17; ++kind) font.GetMetric(kind, 12.0);
    for (int32_t code : {-1, 0, 65, 255, 70000}) font.GetCharWidth(code, 0x41, "");
    font.GetCharWidth(0, 0x41, "A");

    PdfDocument pdf;
    auto* resource = dynamic_cast<qvt::TPDFFont*>(font.GetOrCreateResource(&pdf, false));
    if (!resource) std::abort();
    for (int32_t code : {32, 65, 128, 255}) resource->usedCodes[code] = true;
    font.WritePDFFont(&pdf, resource);
    (void)resource->ToString();

    PsDocument ps;
    font.WritePSResource(&ps, dynamic_cast<qvt::TPSFont*>(font.GetOrCreateResource(&ps, false)));
    if (pdf.errors.size() != ps.errors.size()) std::abort();
    return 0;
}
