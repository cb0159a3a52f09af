/*
 * Cuts a font down to the glyphs in use without renumbering them. Run drives the steps in a fixed
 * order, each filling members the next one needs: table directory, glyph offsets, glyph set
 * widened by composite parts, new outlines and offsets, assembled file. GlyphRange is the shared
 * gate to the outline bytes, so a glyph it refuses comes out empty. The steps report damage by
 * throwing, which Run turns into the failed flag. The two functions outside the class work on
 * plain byte strings and keep no state.
 */
#include "fonts/ttfsubset.h"

#include <algorithm>
#include <map>
#include <set>

#include "api/exceptions.h"
#include "fonts/fontfiles.h"
#include "fonts/glyphnames.h"

namespace qvt {

namespace {

// Both lists are in ascending byte order of the tags, capitals first, because Assemble writes its
// directory in this order and sfnt readers may search it by bisection. A new tag must go in at its
// sorted place.
const char* const kFullTables[] = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head",
                                   "hhea", "hmtx", "loca", "maxp", "name", "prep"};
const char* const kReducedTables[] = {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"};

constexpr int32_t kNoGlyphA = 0xFFFE;
constexpr int32_t kNoGlyphB = 0xFFFF;

constexpr const char* kSubsetTooLarge = "the glyph subset would be larger than the font's glyph table";

[[noreturn]] void Fail(const char* message) { throw format_error(uwstring::fromUTF8(message)); }

void Pad4(std::string& bytes) {
    while (bytes.size() % 4) bytes += '\0';
}

// A read that hits the end sets failbit, and seekg does nothing while that is set, so the state is
// cleared before the move.
void SeekTo(std::istream& s, uint64_t position) {
    s.clear();
    s.seekg(static_cast<std::streamoff>(position));
}

}  // namespace

std::string CmapWithUnicodeSubtable(const std::string& cmap, const std::map<uint32_t, int32_t>& codes) {
    auto be16 = [&](size_t at) { return uint32_t{static_cast<uint8_t>(cmap[at])} << 8 | static_cast<uint8_t>(cmap[at + 1]); };
    if (cmap.size() < 4) return cmap;
    const uint32_t count = be16(2);
    const size_t recordsEnd = 4 + 8 * size_t{count};
    if (cmap.size() < recordsEnd) return cmap;
    struct TRecord {
        uint32_t platform, encoding, offset;
    };
    std::vector<TRecord> records;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 4 + 8 * size_t{i};
        const uint32_t platform = be16(at), encoding = be16(at + 2);
        if (platform == 3 && encoding == 1) return cmap;
        // The extra record pushes the old subtables 8 bytes further on, so their offsets grow by
        // 8.
        records.push_back({platform, encoding, (be16(at + 4) << 16 | be16(at + 6)) + 8});
    }
    // Runs of codes whose glyphs run alike share a segment; the last segment ends at FFFF.
    struct TSegment {
        uint32_t start, end;
        int32_t delta;
    };
    std::vector<TSegment> segments;
    for (const auto& [code, glyph] : codes) {
        if (code >= 0xFFFF || glyph < 0 || glyph > 0xFFFF) continue;
        // Codes 65, 66 and 67 with glyphs 36, 37 and 38 share the delta -29 and make one segment.
        // The map yields codes in ascending order, which this merge and the format's sorted
        // segments rely on.
        const int32_t delta = glyph - static_cast<int32_t>(code);
        if (!segments.empty() && segments.back().end + 1 == code && segments.back().delta == delta)
            segments.back().end = code;
        else
            segments.push_back({code, code, delta});
    }
    if (segments.empty()) return cmap;
    // Format 4 must close with a segment for FFFF; delta 1 sends it to glyph 0, as FFFF + 1 wraps
    // to 0 in 16 bits.
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const uint32_t segCount = static_cast<uint32_t>(segments.size());
    // Finds the largest power of two not above the segment count. With 5 segments the selector is
    // 2, searchRange 8 and the last header field 10 - 8 = 2.
    uint32_t entrySelector = 0;
    while ((2u << entrySelector) <= segCount) ++entrySelector;
    const uint32_t searchRange = 2u << entrySelector;
    std::string table;
    AppendUInt16BE(table, 4);
    AppendUInt16BE(table, static_cast<uint16_t>(16 + 8 * segCount));
    AppendUInt16BE(table, 0);
    AppendUInt16BE(table, static_cast<uint16_t>(2 * segCount));
    AppendUInt16BE(table, static_cast<uint16_t>(searchRange));
    AppendUInt16BE(table, static_cast<uint16_t>(entrySelector));
    AppendUInt16BE(table, static_cast<uint16_t>(2 * segCount - searchRange));
    for (const TSegment& g : segments) AppendUInt16BE(table, static_cast<uint16_t>(g.end));
    AppendUInt16BE(table, 0);
    for (const TSegment& g : segments) AppendUInt16BE(table, static_cast<uint16_t>(g.start));
    // Deltas work modulo 65536: -29 is stored as FFE3, and 65 + FFE3 wraps to 36.
    for (const TSegment& g : segments) AppendUInt16BE(table, static_cast<uint16_t>(g.delta & 0xFFFF));
    for (size_t i = 0; i < segments.size(); ++i) AppendUInt16BE(table, 0);

    // The old subtables move behind one more record; the new one follows them.
    std::string body = cmap.substr(recordsEnd);
    Pad4(body);
    records.push_back({3, 1, static_cast<uint32_t>(recordsEnd + 8 + body.size())});
    // cmap records must be ordered by platform, then encoding; records equal in both keep their
    // source order.
    std::stable_sort(records.begin(), records.end(), [](const TRecord& a, const TRecord& b) {
        return a.platform != b.platform ? a.platform < b.platform : a.encoding < b.encoding;
    });
    std::string result;
    AppendUInt16BE(result, static_cast<uint16_t>(be16(0)));
    AppendUInt16BE(result, static_cast<uint16_t>(count + 1));
    for (const TRecord& r : records) {
        AppendUInt16BE(result, static_cast<uint16_t>(r.platform));
        AppendUInt16BE(result, static_cast<uint16_t>(r.encoding));
        AppendUInt32BE(result, r.offset);
    }
    return result + body + table;
}

// The sum wraps at 32 bits, as the format defines it. Bytes 01 02 03 04 05 make the words 01020304
// and 05000000, giving 06020304.
uint32_t TableChecksum(const std::string& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < bytes.size() ? static_cast<uint8_t>(bytes[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

TTrueTypeFontSubset::TTrueTypeFontSubset(const TInt32HashTable<TGlyph*>& glyphs, uint32_t fontOffset, bool fullSet)
    : fullSet_(fullSet), fontOffset_(fontOffset) {
    // The ordered map makes the id list ascending whatever order the hash table visits. The record
    // pointers are borrowed and must stay valid until Run has read their code points.
    glyphs.ForEach([&](const int32_t& id, TGlyph* const& record) { glyphMap_[id] = record; });
    for (const auto& [id, record] : glyphMap_) glyphList_.push_back(id);
}

void TTrueTypeFontSubset::Run(std::istream& stream) {
    if (done_ || failed_) return;
    // Set before the work starts, so a run that ends in an exception is not repeated on
    // half-filled members.
    done_ = true;
    try {
        SeekTo(stream, 0);
        stream.seekg(0, std::ios::end);
        const std::streamoff end = stream.tellg();
        fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        ReadDirectory(stream);
        ReadLoca(stream);
        CloseOverComposites(stream);
        BuildGlyf(stream);
        Assemble(stream);
    } catch (const format_error& e) {
        fontData_.clear();
        pieces_.clear();
        failed_ = true;
        failReason_ = e.what();
    }
}

void TTrueTypeFontSubset::ReadDirectory(std::istream& s) {
    SeekTo(s, fontOffset_);
    const uint32_t version = ReadUInt32BE(s);
    if (version != 0x00010000 && version != 0x4F54544F) Fail("not a valid ttf or otf file");
    const uint16_t numTables = ReadUInt16BE(s);
    s.seekg(6, std::ios::cur);
    for (uint16_t i = 0; i < numTables && s; ++i) {
        const std::string tag = ReadBytes(s, 4);
        TTableEntry entry;
        entry.checksum = ReadUInt32BE(s);
        // Offsets count from the start of the file, not from fontOffset_, also inside a
        // collection. The check below adds in 64 bits: in 32 bits, hex FFFFFFF0 + 20 would wrap to
        // 10 and pass.
        entry.offset = ReadUInt32BE(s);
        entry.length = ReadUInt32BE(s);
        // A table that leaves the file cannot be copied; treat the file as damaged.
        if (uint64_t{entry.offset} + entry.length > fileSize_) Fail("not a valid ttf or otf file");
        directory_[tag] = entry;
    }
}

void TTrueTypeFontSubset::ReadLoca(std::istream& s) {
    auto head = directory_.find("head");
    if (head == directory_.end()) Fail("table 'head' does not exist");
    uint16_t format = 0;
    // The offset format sits at byte 50 of "head"; a table too short to hold it is read as the
    // short format.
    if (head->second.length >= 52) {
        SeekTo(s, uint64_t{head->second.offset} + 50);
        format = ReadUInt16BE(s);
    }
    shortLoca_ = format == 0;
    auto loca = directory_.find("loca");
    if (loca == directory_.end()) Fail("table 'loca' does not exist");
    SeekTo(s, loca->second.offset);
    // A sound table has one entry more than there are glyphs, since a glyph ends where the next
    // begins. ReadDirectory has held the length within the file size, which also bounds this
    // allocation.
    const uint32_t count = shortLoca_ ? loca->second.length / 2 : loca->second.length / 4;
    sourceLoca_.resize(count);
    for (uint32_t i = 0; i < count; ++i) sourceLoca_[i] = shortLoca_ ? uint32_t{ReadUInt16BE(s)} * 2 : ReadUInt32BE(s);
}

// Needs glyfLength_, which CloseOverComposites sets. With offsets 0, 0, 40, 96, glyph 0 is empty,
// glyph 1 has 40 bytes from 0, and glyph 3 is refused because it has no end entry.
bool TTrueTypeFontSubset::GlyphRange(int32_t glyph, uint32_t& start, uint32_t& length) const {
    start = length = 0;
    if (glyph < 0 || static_cast<size_t>(glyph) + 1 >= sourceLoca_.size()) return false;
    const uint32_t a = sourceLoca_[static_cast<size_t>(glyph)];
    const uint32_t b = sourceLoca_[static_cast<size_t>(glyph) + 1];
    // A range that runs backwards or leaves "glyf" is written as an empty glyph.
    if (b <= a || b > glyfLength_) return false;
    start = a;
    length = b - a;
    return true;
}

void TTrueTypeFontSubset::CloseOverComposites(std::istream& s) {
    auto glyf = directory_.find("glyf");
    if (glyf == directory_.end()) Fail("table 'glyf' does not exist");
    glyfOffset_ = glyf->second.offset;
    glyfLength_ = glyf->second.length;
    const int32_t glyphCount = sourceLoca_.empty() ? 0 : static_cast<int32_t>(sourceLoca_.size() - 1);

    // Ids outside the font are dropped; 0xFFFE and 0xFFFF are carried but never read.
    std::vector<int32_t> list;
    for (int32_t id : glyphList_)
        if ((id >= 0 && id < glyphCount) || id == kNoGlyphA || id == kNoGlyphB) list.push_back(id);
    std::set<int32_t> inSet(list.begin(), list.end());
    if (!inSet.count(0)) {
        list.push_back(0);
        inSet.insert(0);
    }
    // Breadth first with each glyph's depth, so nested composites close whole and a loop
    // of components ends.
    // Glyph ids may share their bytes; a shared range's parts are read once, so a composite
    // listing many such ids costs its own size and not its size times their number.
    std::vector<std::pair<int32_t, int32_t>> queue;
    std::set<std::pair<uint32_t, uint32_t>> rangesRead;
    uint64_t listed = 0;
    for (int32_t id : list) queue.emplace_back(id, 0);
    for (size_t q = 0; q < queue.size(); ++q) {
        const auto [id, depth] = queue[q];
        if (id == kNoGlyphA || id == kNoGlyphB) continue;
        uint32_t start = 0, length = 0;
        if (!GlyphRange(id, start, length)) continue;
        // Lengths are counted per id, before shared ranges are skipped, so this stops early on a
        // set BuildGlyf would refuse anyway.
        listed += length;
        if (listed > glyfLength_) Fail(kSubsetTooLarge);
        // A glyph at depth 16 stays in the subset, but its own components are not looked up. Fewer
        // than 10 bytes cannot hold the glyph header.
        if (depth >= kMaxCompositeDepth || length < 10) continue;
        if (!rangesRead.insert({start, length}).second) continue;  // breadth first: read at its least depth
        const uint64_t base = uint64_t{glyfOffset_} + start;
        SeekTo(s, base);
        if (ReadInt16BE(s) >= 0) continue;
        uint32_t at = 10;
        for (;;) {
            if (at + 4 > length) break;  // component records stay inside their glyph
            SeekTo(s, base + at);
            const uint16_t flags = ReadUInt16BE(s);
            const int32_t component = ReadUInt16BE(s);
            if (component < glyphCount && inSet.insert(component).second) {
                list.push_back(component);
                queue.emplace_back(component, depth + 1);
            }
            if (!(flags & 0x20)) break;
            // A record is flags and component id, two arguments of one or two bytes each, then an
            // optional scale of 2, 4 or 8 bytes. After a first record with flags 0x29, the next
            // starts at 10 + 4 + 4 + 2 = 20.
            at += 4 + ((flags & 0x01) ? 4 : 2);
            if (flags & 0x08)
                at += 2;
            else if (flags & 0x40)
                at += 4;
            else if (flags & 0x80)
                at += 8;
        }
    }
    // Parts pulled in here have no document record; the null keeps BuildGlyf from giving them a
    // name.
    for (int32_t id : list)
        if (!glyphMap_.count(id)) glyphMap_[id] = nullptr;
    glyphList_ = std::move(list);
}

void TTrueTypeFontSubset::BuildGlyf(std::istream& s) {
    // The main loop moves a single cursor through this list beside the rising glyph number, so it
    // must be ascending.
    std::sort(glyphList_.begin(), glyphList_.end());
    uint64_t total = 0;
    for (int32_t id : glyphList_) {
        uint32_t start = 0, length = 0;
        if (GlyphRange(id, start, length)) total += length;
    }
    // A sound font's subset is a part of its "glyf" table; more means glyph ids share bytes,
    // and copying them for each id would let a small file make a huge one.
    if (total > glyfLength_) Fail(kSubsetTooLarge);
    newGlyf_.reserve(static_cast<size_t>(total));
    // The entry count matches the source so that glyph ids stay valid; an unused glyph gets equal
    // start and end offsets.
    newLoca_.assign(sourceLoca_.size(), 0);
    std::map<std::pair<uint32_t, uint32_t>, size_t> copiedRanges;
    size_t next = 0;
    uint32_t running = 0, lastBreak = 0;
    for (size_t g = 0; g < sourceLoca_.size(); ++g) {
        newLoca_[g] = running;
        while (next < glyphList_.size() && glyphList_[next] < static_cast<int32_t>(g)) ++next;
        if (next >= glyphList_.size() || glyphList_[next] != static_cast<int32_t>(g)) continue;
        // Names are taken before the range test, so a glyph without outlines, such as a space, can
        // still be named.
        if (auto it = glyphMap_.find(static_cast<int32_t>(g)); it != glyphMap_.end() && it->second) {
            if (const char* name = GetGlyphName(it->second->codePoint)) {
                glyphNames_.emplace_back(name);
                glyphIds_.push_back(static_cast<int32_t>(g));
            }
        }
        uint32_t start = 0, length = 0;
        if (!GlyphRange(static_cast<int32_t>(g), start, length)) continue;
        // Breaks fall between glyphs. With 29000 bytes since the last break and a 1500-byte glyph
        // next, 30500 exceeds 30000 and the break goes before that glyph.
        if (newGlyf_.size() + length - lastBreak > static_cast<uint32_t>(kBreakDistance)) {
            glyfBreaks_.push_back(static_cast<int32_t>(newGlyf_.size()));
            lastBreak = static_cast<uint32_t>(newGlyf_.size());
        }
        if (auto copied = copiedRanges.find({start, length}); copied != copiedRanges.end()) {
            newGlyf_.append(newGlyf_, copied->second, length);  // shared bytes: read from the file once
        } else {
            copiedRanges.emplace(std::make_pair(start, length), newGlyf_.size());
            SeekTo(s, uint64_t{glyfOffset_} + start);
            std::string bytes;
            ReadBytes(s, length, bytes);
            // A short read is filled with zeros, so newGlyf_ grows by exactly length and stays in
            // step with running, which supplies the offsets.
            bytes.resize(length, '\0');
            newGlyf_ += bytes;
        }
        running += length;
    }
    for (uint32_t offset : newLoca_) {
        if (shortLoca_)
            AppendUInt16BE(newLocaBytes_, offset / 2);
        else
            AppendUInt32BE(newLocaBytes_, offset);
    }
}

void TTrueTypeFontSubset::Assemble(std::istream& s) {
    std::vector<std::string> tags;
    if (fullSet_) {
        for (const char* t : kFullTables)
            if (directory_.count(t)) tags.emplace_back(t);
    } else {
        for (const char* t : kReducedTables)
            if (directory_.count(t)) tags.emplace_back(t);
    }
    const uint32_t n = static_cast<uint32_t>(tags.size());
    // For 9 tables the selector is 3, searchRange 128 and the final field 144 - 128 = 16.
    uint32_t selector = 0;
    while ((2u << selector) <= n) ++selector;
    const uint32_t searchRange = n ? 16u << selector : 0;
    std::string header;
    AppendUInt32BE(header, 0x00010000);
    AppendUInt16BE(header, n);
    AppendUInt16BE(header, searchRange);
    AppendUInt16BE(header, n ? selector : 0);
    AppendUInt16BE(header, 16 * n - searchRange);

    std::vector<std::string> bodies;
    for (const std::string& tag : tags) {
        std::string bytes;
        if (tag == "glyf") {
            bytes = newGlyf_;
        } else if (tag == "loca") {
            bytes = newLocaBytes_;
        } else {
            const TTableEntry& e = directory_[tag];
            SeekTo(s, e.offset);
            ReadBytes(s, e.length, bytes);
            bytes.resize(e.length, '\0');
            if (tag == "cmap" && !unicodeCmap_.empty()) bytes = CmapWithUnicodeSubtable(bytes, unicodeCmap_);
        }
        bodies.push_back(std::move(bytes));
    }
    uint32_t offset = 12 + 16 * n;
    for (size_t i = 0; i < tags.size(); ++i) {
        const TTableEntry& e = directory_[tags[i]];
        // A cmap that gained a subtable shows by its size, since the other copied bodies were
        // resized to their directory length. Tables copied as they are keep the source's checksum.
        const bool rebuilt = tags[i] == "glyf" || tags[i] == "loca" || bodies[i].size() != e.length;
        header += tags[i];
        AppendUInt32BE(header, rebuilt ? TableChecksum(bodies[i]) : e.checksum);
        AppendUInt32BE(header, offset);
        AppendUInt32BE(header, static_cast<uint32_t>(bodies[i].size()));
        // The directory records the unpadded length, while the next offset allows for padding: a
        // 157-byte table moves it by 160.
        offset += static_cast<uint32_t>((bodies[i].size() + 3) / 4 * 4);
    }
    fontData_ = header;
    // The first piece is the header under an empty name; joined in order, the pieces equal
    // fontData_.
    pieces_.push_back(TFontPiece{std::string(), header, {}});
    for (size_t i = 0; i < tags.size(); ++i) {
        Pad4(bodies[i]);
        fontData_ += bodies[i];
        pieces_.push_back(TFontPiece{tags[i], bodies[i], tags[i] == "glyf" ? glyfBreaks_ : std::vector<int32_t>{}});
    }
}

}  // namespace qvt
