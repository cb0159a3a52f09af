/*
 * Shapes UTF-16 text as a right-to-left paragraph and paints the glyphs of a chosen character
 * range. ComplexTextOut hands the whole text to ShapeComplexText, which picks one face for it,
 * lets ICU split it into directional runs and has HarfBuzz shape them in visual order. The
 * resulting arrays run in parallel, glyph by glyph from left to right, and GetRunGlyphRange uses
 * their cluster values to find the glyphs to paint. Faces, HarfBuzz fonts and work buffers persist
 * in function-local statics, so calls must not overlap.
 */
#include "reports/ui/complextext.h"

#include <memory>
#include <unordered_map>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uscript.h>

namespace qv {
namespace {

// HarfBuzz faces read the tables of the very font Qt draws with, so glyph ids agree.
hb_blob_t* ReferenceTable(hb_face_t*, hb_tag_t tag, void* user)
{
    // HarfBuzz passes tag 0 to ask for the whole font file, which a per-table reader can't give.
    if (tag == 0)
        return nullptr;
    // A tag packs four characters, high byte first: 0x636D6170 becomes "cmap".
    const char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    auto* data = new QByteArray(static_cast<QRawFont*>(user)->fontTable(name));
    if (data->isEmpty()) {
        delete data;
        return nullptr;
    }
    // The blob points into the QByteArray without copying, so the array lives on the heap until
    // HarfBuzz drops the blob.
    return hb_blob_create(data->constData(), static_cast<unsigned>(data->size()), HB_MEMORY_MODE_READONLY, data,
                          [](void* p) { delete static_cast<QByteArray*>(p); });
}

struct THbFontDeleter {
    void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};

// One HarfBuzz font per face, at the face's design units; kept for the process.
hb_font_t* HbFont(const QRawFont& raw)
{
    // Never freed: the faces must not outlive the application's font database at exit.
    static auto& fonts = *new std::unordered_map<std::string, std::unique_ptr<hb_font_t, THbFontDeleter>>;
    // Size is left out of the key on purpose: shaping is done in design units, so one entry serves
    // a face at all pixel sizes and the caller scales the results.
    const std::string key = raw.familyName().toStdString() + "|" + raw.styleName().toStdString() + "|" +
                            std::to_string(raw.weight()) + "|" + std::to_string(int(raw.style()));
    if (auto it = fonts.find(key); it != fonts.end())
        return it->second.get();
    // The face reads tables on demand, long after this call, so it needs a QRawFont of its own;
    // the destroy callback frees it with the face.
    auto* owned = new QRawFont(raw);
    hb_face_t* face = hb_face_create_for_tables(ReferenceTable, owned, [](void* p) { delete static_cast<QRawFont*>(p); });
    hb_face_set_upem(face, static_cast<unsigned>(raw.unitsPerEm()));
    hb_font_t* font = hb_font_create(face);
    // The font holds its own reference to the face, so only the local one is given up here.
    hb_face_destroy(face);
    const int upem = static_cast<int>(raw.unitsPerEm());
    hb_font_set_scale(font, upem, upem);
    return fonts.emplace(key, std::unique_ptr<hb_font_t, THbFontDeleter>(font)).first->second.get();
}

QFontDatabase::WritingSystem WritingSystemOf(char32_t c)
{
    UErrorCode err = U_ZERO_ERROR;
    switch (uscript_getScript(static_cast<UChar32>(c), &err)) {
        case USCRIPT_ARABIC: return QFontDatabase::Arabic;
        case USCRIPT_HEBREW: return QFontDatabase::Hebrew;
        case USCRIPT_SYRIAC: return QFontDatabase::Syriac;
        case USCRIPT_THAANA: return QFontDatabase::Thaana;
        case USCRIPT_DEVANAGARI: return QFontDatabase::Devanagari;
        case USCRIPT_THAI: return QFontDatabase::Thai;
        case USCRIPT_GREEK: return QFontDatabase::Greek;
        case USCRIPT_CYRILLIC: return QFontDatabase::Cyrillic;
        // Any doubles as "no fallback" for FaceFor, so a letter of a script not listed here never
        // changes the face.
        default: return QFontDatabase::Any;
    }
}

// The font's own face, or a face of the writing system of the first letter it lacks.
QRawFont FaceFor(const QRawFont& raw, const QFont& font, std::u16string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair is joined and counted as one character; a lone surrogate goes on as it
        // is.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1])) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (c <= 0x20 || raw.supportsCharacter(c))
            continue;
        const QFontDatabase::WritingSystem ws = WritingSystemOf(c);
        if (ws == QFontDatabase::Any)
            continue;
        QRawFont fallback = QRawFont::fromFont(font, ws);
        // Only this one letter is checked in the fallback, yet the face returned then serves the
        // whole text.
        if (fallback.isValid() && fallback.supportsCharacter(c))
            return fallback;
    }
    return raw;
}

// The faces of the fonts asked for, and the bidi and shaping buffers, are kept between
// calls: text is drawn on the user-interface thread only.
struct TShaperState {
    std::unordered_map<QString, QRawFont> faces; // by QFont::key()
    QFont lastFont;
    QRawFont lastFace;
    // Kept apart from lastFace because FaceFor may have swapped in a fallback; it names the face
    // that lastHb belongs to.
    QRawFont lastHbFace;
    // Borrowed from HbFont's cache, so the destructor leaves it alone.
    hb_font_t* lastHb = nullptr;
    UBiDi* bidi = nullptr;
    hb_buffer_t* buffer = nullptr;
    TShaperState() : bidi(ubidi_open()), buffer(hb_buffer_create()) {}
    ~TShaperState()
    {
        ubidi_close(bidi);
        hb_buffer_destroy(buffer);
    }
    const QRawFont& face(const QFont& font)
    {
        // Repeated calls with the same font skip building the key and the map lookup.
        if (!lastFace.isValid() || !(font == lastFont)) {
            auto it = faces.find(font.key());
            if (it == faces.end())
                it = faces.emplace(font.key(), QRawFont::fromFont(font)).first;
            lastFont = font;
            lastFace = it->second;
        }
        return lastFace;
    }
};

TShaperState& Shaper()
{
    static auto* state = new TShaperState; // never freed, as the fonts above
    return *state;
}

} // namespace

bool ShapeComplexText(const QFont& font, std::u16string_view text, TShapedText& out)
{
    out.glyphs.clear();
    out.clusters.clear();
    out.offsets.clear();
    out.advances.clear();
    if (text.empty())
        return false;
    TShaperState& state = Shaper();
    out.font = FaceFor(state.face(font), font, text);
    if (!out.font.isValid() || out.font.unitsPerEm() <= 0 || !state.bidi || !state.buffer)
        return false;
    const int32_t length = static_cast<int32_t>(text.size());
    UErrorCode err = U_ZERO_ERROR;
    // ICU keeps a pointer to the text rather than a copy, so the text must stay in place until the
    // last run is read. With base level 1, digits after Hebrew letters form a left-to-right run
    // that comes first visually.
    ubidi_setPara(state.bidi, reinterpret_cast<const UChar*>(text.data()), length, 1 /* right to left */, nullptr,
                  &err);
    const int32_t runs = U_SUCCESS(err) ? ubidi_countRuns(state.bidi, &err) : 0;
    if (U_FAILURE(err))
        return false;
    if (!state.lastHb || !(out.font == state.lastHbFace)) {
        state.lastHb = HbFont(out.font);
        state.lastHbFace = out.font;
    }
    hb_font_t* hb = state.lastHb;
    // Turns design units into pixels: at 20 px and 2000 units per em the scale is 0.01, so an
    // advance of 1100 becomes 11 px.
    const double scale = out.font.pixelSize() / out.font.unitsPerEm();
    hb_buffer_t* buf = state.buffer;
    for (int32_t r = 0; r < runs; ++r) {
        int32_t start = 0, runLength = 0;
        const UBiDiDirection dir = ubidi_getVisualRun(state.bidi, r, &start, &runLength);
        hb_buffer_clear_contents(buf);
        // The whole text goes in as context; only the run is shaped.
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), length, static_cast<unsigned>(start),
                            runLength);
        // Clearing the buffer also resets its direction, so it is set for each run. The guess
        // below then fills in just script and language.
        hb_buffer_set_direction(buf, dir == UBIDI_RTL ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(hb, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        for (unsigned i = 0; i < count; ++i) {
            out.glyphs.push_back(info[i].codepoint);
            // Clusters are UTF-16 indexes into the whole text, not into the run, which lets
            // callers match them to character positions.
            out.clusters.push_back(info[i].cluster);
            // HarfBuzz's y axis points up and Qt's points down, hence the minus sign.
            out.offsets.emplace_back(pos[i].x_offset * scale, -pos[i].y_offset * scale);
            out.advances.push_back(pos[i].x_advance * scale);
        }
    }
    return !out.glyphs.empty();
}

// Both bounds are inclusive. The result holds glyph indexes in visual order, which need not be
// contiguous. Clusters {4, 3, 1, 0} with characters 1 to 3 give {1, 2}. A ligature carries the
// index of its first character, so a range starting at its second character doesn't include it.
std::vector<size_t> GetRunGlyphRange(const std::vector<uint32_t>& clusters, int32_t firstChar, int32_t lastChar)
{
    std::vector<size_t> range;
    for (size_t i = 0; i < clusters.size(); ++i)
        if (static_cast<int64_t>(clusters[i]) >= firstChar && static_cast<int64_t>(clusters[i]) <= lastChar)
            range.push_back(i);
    return range;
}

// Returns false only when shaping fails. The full text is shaped even for a short run, so that
// letters at the run's edges take the joined forms their neighbours call for.
bool ComplexTextOut(QPainter& painter, double x, double y, const QFont& font, std::u16string_view text,
                    int32_t runStart, int32_t runLength)
{
    static auto& shaped = *new TShapedText; // reused: its arrays keep their room
    if (!ShapeComplexText(font, text, shaped))
        return false;
    runStart = std::max(runStart, 0);
    const std::vector<size_t> range = GetRunGlyphRange(shaped.clusters, runStart, runStart + runLength - 1);
    // No glyph in the range, as with a zero runLength, counts as success with nothing to draw.
    if (range.empty())
        return true;
    // The run's glyphs side by side from x, whatever the prefix and suffix took.
    QList<quint32> ids;
    QList<QPointF> positions;
    ids.reserve(static_cast<qsizetype>(range.size()));
    positions.reserve(static_cast<qsizetype>(range.size()));
    double pen = 0;
    for (size_t i : range) {
        ids.push_back(shaped.glyphs[i]);
        // The offset shifts only this glyph, as for a mark over its base; the pen moves by
        // advances alone.
        positions.push_back(QPointF(pen, 0) + shaped.offsets[i]);
        pen += shaped.advances[i];
    }
    QGlyphRun run;
    run.setRawFont(shaped.font);
    run.setGlyphIndexes(ids);
    run.setPositions(positions);
    // Glyph positions are relative to this point, so x is the run's left edge and y its baseline.
    painter.drawGlyphRun(QPointF(x, y), run);
    return true;
}

} // namespace qv
