// Feeds arbitrary bytes to the embedding readers: the TrueType subsetter (first byte even;
// bit 1 picks the table set) and the CFF reader with its CID-keyed writer (first byte
// odd). Neither may crash, hang, read outside its input or make a large allocation (the
// run sets a malloc limit); a subset that succeeds keeps glyph 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/cfffont.h"
#include "fonts/fontbase.h"
#include "fonts/ttfsubset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::istringstream stream(bytes);
    if (data[0] & 1) {
        qvt::TCFFFont cff(stream, 0, static_cast<uint32_t>(bytes.size()));
        for (int32_t sid : {0, 390, 391, 392, 70000}) cff.GetString(sid);
        if (!cff.fonts.empty()) {
            const std::string rewritten = cff.WriteCIDFont(cff.fonts[0]->name);
            // The rewrite is read again like any table.
            std::istringstream again(rewritten);
            qvt::TCFFFont back(again, 0, static_cast<uint32_t>(rewritten.size()));
        }
        return 0;
    }
    std::vector<qvt::TGlyph> records;
    for (int32_t id : {1, 2, 3, 5, 8, 13, 21, 0xFFFF, 70000}) records.push_back(qvt::TGlyph{id, 500, 0x41, 0});
    qvt::TInt32HashTable<qvt::TGlyph*> map(64);
    for (qvt::TGlyph& g : records) map.Put(g.glyphId, &g);
    qvt::TTrueTypeFontSubset subset(map, 0, (data[0] & 2) != 0);
    subset.Run(stream);
    if (!subset.Failed()) {
        const std::vector<int32_t>& list = subset.GlyphList();
        if (list.empty() || list.front() != 0) abort();
        std::vector<qvt::TFontPiece> pieces;
        subset.GetPieces(pieces);
        std::string joined;
        for (const qvt::TFontPiece& p : pieces) joined += p.data;
        if (joined != subset.FontData()) abort();
    }
    return 0;
}
