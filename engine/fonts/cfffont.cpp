/*
 * Reads a Compact Font Format table from a font stream and can rewrite one of its fonts as a
 * CID-keyed font whose CIDs equal the glyph numbers. The constructor loads the whole table, walks
 * the leading INDEXes and fills one record per font name; whatever does not hold sets failed,
 * after which WriteCIDFont returns an empty string. Stored INDEX boundaries are positions in
 * table_. DICT reading goes through shared state (readPosition, currentOperands, currentOperator)
 * that each ReadDictEntry call overwrites. Output is first a list of items, then laid out, patched
 * with offsets and written.
 */
#include "fonts/cfffont.h"

#include <algorithm>

#include "fonts/fontfiles.h"

namespace qvt {

namespace {

// The 391 standard strings of the Compact Font Format, by string id.
const char* const kStandardStrings[] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one",
    "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal",
    "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright",
    "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
    "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
    "asciitilde", "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency",
    "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl", "endash",
    "dagger", "daggerdbl", "periodcentered", "paragraph", "bullet", "quotesinglbase", "quotedblbase",
    "quotedblright", "guillemotright", "ellipsis", "perthousand", "questiondown", "grave", "acute",
    "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash", "OE", "ordmasculine", "ae",
    "dotlessi", "lslash", "oslash", "oe", "germandbls", "onesuperior", "logicalnot", "mu", "trademark",
    "Eth", "onehalf", "plusminus", "Thorn", "onequarter", "divide", "brokenbar", "degree", "thorn",
    "threequarters", "twosuperior", "registered", "minus", "eth", "multiply", "threesuperior", "copyright",
    "Aacute", "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex",
    "Odieresis", "Ograve", "Otilde", "Scaron", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute",
    "Ydieresis", "Zcaron", "aacute", "acircumflex", "adieresis", "agrave", "aring", "atilde", "ccedilla",
    "eacute", "ecircumflex", "edieresis", "egrave", "iacute", "icircumflex", "idieresis", "igrave", "ntilde",
    "oacute", "ocircumflex", "odieresis", "ograve", "otilde", "scaron", "uacute", "ucircumflex", "udieresis",
    "ugrave", "yacute", "ydieresis", "zcaron", "exclamsmall", "Hungarumlautsmall", "dollaroldstyle",
    "dollarsuperior", "ampersandsmall", "Acutesmall", "parenleftsuperior", "parenrightsuperior",
    "twodotenleader", "onedotenleader", "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle",
    "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle", "eightoldstyle", "nineoldstyle",
    "commasuperior", "threequartersemdash", "periodsuperior", "questionsmall", "asuperior", "bsuperior",
    "centsuperior", "dsuperior", "esuperior", "isuperior", "lsuperior", "msuperior", "nsuperior",
    "osuperior", "rsuperior", "ssuperior", "tsuperior", "ff", "ffi", "ffl", "parenleftinferior",
    "parenrightinferior", "Circumflexsmall", "hyphensuperior", "Gravesmall", "Asmall", "Bsmall", "Csmall",
    "Dsmall", "Esmall", "Fsmall", "Gsmall", "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall",
    "Nsmall", "Osmall", "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall",
    "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", "exclamdownsmall",
    "centoldstyle", "Lslashsmall", "Scaronsmall", "Zcaronsmall", "Dieresissmall", "Brevesmall", "Caronsmall",
    "Dotaccentsmall", "Macronsmall", "figuredash", "hypheninferior", "Ogoneksmall", "Ringsmall",
    "Cedillasmall", "questiondownsmall", "oneeighth", "threeeighths", "fiveeighths", "seveneighths",
    "onethird", "twothirds", "zerosuperior", "foursuperior", "fivesuperior", "sixsuperior", "sevensuperior",
    "eightsuperior", "ninesuperior", "zeroinferior", "oneinferior", "twoinferior", "threeinferior",
    "fourinferior", "fiveinferior", "sixinferior", "seveninferior", "eightinferior", "nineinferior",
    "centinferior", "dollarinferior", "periodinferior", "commainferior", "Agravesmall", "Aacutesmall",
    "Acircumflexsmall", "Atildesmall", "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall",
    "Egravesmall", "Eacutesmall", "Ecircumflexsmall", "Edieresissmall", "Igravesmall", "Iacutesmall",
    "Icircumflexsmall", "Idieresissmall", "Ethsmall", "Ntildesmall", "Ogravesmall", "Oacutesmall",
    "Ocircumflexsmall", "Otildesmall", "Odieresissmall", "OEsmall", "Oslashsmall", "Ugravesmall",
    "Uacutesmall", "Ucircumflexsmall", "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall",
    "001.000", "001.001", "001.002", "001.003", "Black", "Bold", "Book", "Light", "Medium", "Regular",
    "Roman", "Semibold",
};
constexpr int32_t kStandardCount = static_cast<int32_t>(sizeof kStandardStrings / sizeof kStandardStrings[0]);
// A font's own strings are numbered from 391 on, so one entry too many or too few here would shift
// those ids in GetString and in WriteCIDFont.
static_assert(sizeof kStandardStrings / sizeof kStandardStrings[0] == 391);

// The index is the operator byte itself, so the order is fixed: 15 is charset, 17 is CharStrings,
// 18 is Private.
const char* const kOneByteOperators[] = {
    "version", "Notice", "FullName", "FamilyName", "Weight", "FontBBox", "BlueValues", "OtherBlues",
    "FamilyBlues", "FamilyOtherBlues", "StdHW", "StdVW", "escape", "UniqueID", "XUID", "charset",
    "Encoding", "CharStrings", "Private", "Subrs", "defaultWidthX", "nominalWidthX"};
// Indexed by the byte that follows the escape byte 12. The UNKNOWN entries fill unassigned numbers
// so that later names keep their places, such as ROS at 30 and FDSelect at 37.
const char* const kTwoByteOperators[] = {
    "Copyright", "isFixedPitch", "ItalicAngle", "UnderlinePosition", "UnderlineThickness", "PaintType",
    "CharstringType", "FontMatrix", "StrokeWidth", "BlueScale", "BlueShift", "BlueFuzz", "StemSnapH",
    "StemSnapV", "ForceBold", "UNKNOWN_12_15", "UNKNOWN_12_16", "LanguageGroup", "ExpansionFactor",
    "initialRandomSeed", "SyntheticBase", "PostScript", "BaseFontName", "BaseFontBlend", "UNKNOWN_12_24",
    "UNKNOWN_12_25", "UNKNOWN_12_26", "UNKNOWN_12_27", "UNKNOWN_12_28", "UNKNOWN_12_29", "ROS",
    "CIDFontVersion", "CIDFontRevision", "CIDFontType", "CIDCount", "UIDBase", "FDArray", "FDSelect",
    "FontName"};

// Folds ASCII letters alone and ignores the locale; other bytes, those from 0x80 up included, must
// match exactly.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Fills from the last byte backwards, lowest byte first: 0x0102 with size 2 at 10 puts 02 at 11,
// then 01 at 10. Higher bytes that do not fit in size are dropped, and a byte whose place lies
// outside the buffer is skipped.
void PutBE(std::string& out, int64_t at, uint32_t value, int32_t size) {
    for (int32_t i = size - 1; i >= 0; --i, value >>= 8)
        if (at + i >= 0 && static_cast<size_t>(at + i) < out.size()) out[static_cast<size_t>(at + i)] = static_cast<char>(value & 0xFF);
}

}  // namespace

// Maps an operator to the name that ReadDict and WriteCIDFont compare with: (12, 30) gives "ROS",
// (17, -1) gives "CharStrings". A first byte outside the one-byte table gives an empty name.
std::string CFFOperatorName(int32_t b0, int32_t b1) {
    if (b0 == 12) {
        if (b1 >= 0 && b1 < static_cast<int32_t>(std::size(kTwoByteOperators))) return kTwoByteOperators[b1];
        // Past the table: a name no reader or writer compares with.
        return "UNKNOWN_12_" + std::to_string(b1);
    }
    if (b0 >= 0 && b0 < static_cast<int32_t>(std::size(kOneByteOperators))) return kOneByteOperators[b0];
    return std::string();
}

// --- output items ---

void TUInt8Item::Write(std::string& out) const { PutBE(out, position, value, 1); }
void TUInt16Item::Write(std::string& out) const { PutBE(out, position, value, 2); }
// Written whole or not at all: bytes that would run past the buffer are left out, since replace
// could otherwise lengthen it and disturb the layout.
void TStringItem::Write(std::string& out) const {
    if (position >= 0 && static_cast<size_t>(position) + bytes.size() <= out.size())
        out.replace(static_cast<size_t>(position), bytes.size(), bytes);
}
// Copies a stretch of the source table unchanged. Both the source range and the target range are
// checked first, so the buffer keeps its length.
void TRangeItem::Write(std::string& out) const {
    if (!source || offset < 0 || length < 0 || static_cast<size_t>(offset + length) > source->size()) return;
    if (position < 0 || static_cast<size_t>(position + length) > out.size()) return;
    out.replace(static_cast<size_t>(position), static_cast<size_t>(length), *source, static_cast<size_t>(offset),
                static_cast<size_t>(length));
}
// Knows just the five-byte form, operand byte 29 and a 32-bit number. Its width does not depend on
// the value, so an offset can be filled in after the layout without moving anything behind it.
void TDictNumberItem::Write(std::string& out) const {
    if (size != 5) return;
    PutBE(out, position, 29, 1);
    PutBE(out, position + 1, static_cast<uint32_t>(value), 4);
}
void TIndexOffsetItem::Write(std::string& out) const { PutBE(out, position, static_cast<uint32_t>(value), size); }

// --- reading ---

uint32_t TCFFFont::U8(int64_t at) const {
    return at >= 0 && static_cast<size_t>(at) < table_.size() ? static_cast<uint8_t>(table_[static_cast<size_t>(at)]) : 0;
}

uint32_t TCFFFont::U16(int64_t at) const { return (U8(at) << 8) | U8(at + 1); }

TCFFFont::TCFFFont(std::istream& stream, uint32_t cffOffset, uint32_t cffLength) {
    // Clears a leftover end-of-file or fail state, which would make the seek and tellg below fail.
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    // Nothing is read or allocated past the file: a table that leaves it does not hold.
    if (size < 0 || uint64_t{cffOffset} + cffLength > static_cast<uint64_t>(size) || cffLength < 4) {
        failed = true;
        return;
    }
    stream.seekg(cffOffset);
    ReadBytes(stream, cffLength, table_);
    if (table_.size() != cffLength) {
        failed = true;
        return;
    }
    major = static_cast<uint8_t>(U8(0));
    minor = static_cast<uint8_t>(U8(1));
    headerSize = static_cast<uint8_t>(U8(2));
    offsetSize = static_cast<uint8_t>(U8(3));
    // The four fields just read take four bytes, and the Name INDEX starts where the header ends,
    // so a smaller size would place it inside them.
    if (headerSize < 4) {
        failed = true;
        return;
    }
    // These INDEXes have no offsets of their own: each one starts where the one before it ends, so
    // the order of the calls matters. After a failure IndexEnd does nothing more.
    nameIndexStart = headerSize;
    topDictIndexStart = IndexEnd(nameIndexStart, nameOffsets);
    stringIndexStart = IndexEnd(topDictIndexStart, topDictOffsets);
    globalSubrIndexStart = IndexEnd(stringIndexStart, stringOffsets);
    IndexEnd(globalSubrIndexStart, globalSubrOffsets);
    // Must come before the loops: after a failure some offset lists are still empty, and the loops
    // read element 0.
    if (failed) return;

    // An empty INDEX is stored as the single entry -1, hence the test on element 0. Otherwise
    // there is one boundary more than there are names, and name i runs from boundary i to i + 1.
    for (size_t i = 0; nameOffsets[0] >= 0 && i + 1 < nameOffsets.size(); ++i) {
        auto record = std::make_unique<TFontRecord>();
        record->name = table_.substr(static_cast<size_t>(nameOffsets[i]),
                                     static_cast<size_t>(nameOffsets[i + 1] - nameOffsets[i]));
        fonts.push_back(std::move(record));
    }
    // Top DICT i belongs to name i; surplus DICTs are ignored, and a name without a DICT keeps its
    // record unfilled.
    for (size_t i = 0; topDictOffsets[0] >= 0 && i + 1 < topDictOffsets.size() && i < fonts.size(); ++i) {
        TFontRecord& record = *fonts[i];
        ReadDict(topDictOffsets[i], topDictOffsets[i + 1], record, true);
        // A negative size or offset counts as absent. Having one without the other, or a range
        // that leaves the table, makes the whole font fail.
        if (record.privateOffset >= 0 || record.privateSize >= 0) {
            if (record.privateOffset < 0 || record.privateSize < 0 ||
                int64_t{record.privateOffset} + record.privateSize > static_cast<int64_t>(table_.size())) {
                failed = true;
                return;
            }
            ReadDict(record.privateOffset, int64_t{record.privateOffset} + record.privateSize, record, false);
        }
        std::vector<int32_t> offsets;
        // These INDEXes are read just to prove that they hold; the boundaries are thrown away and
        // read again when needed.
        if (record.subrs >= 0 && (record.privateOffset < 0 || ReadIndex(SubrsPosition(record), offsets) < 0))
            failed = true;
        if (record.charStrings >= 0 && ReadIndex(record.charStrings, offsets) < 0) failed = true;
        if (record.fdArray >= 0) {
            std::vector<int32_t> fds;
            if (ReadIndex(record.fdArray, fds) < 0) {
                failed = true;
            } else {
                // A Font DICT uses the same operators as a Top DICT, so it is read as one into a
                // temporary record, of which the Private size and offset are kept.
                for (size_t k = 0; fds[0] >= 0 && k + 1 < fds.size(); ++k) {
                    TFontRecord fd;
                    ReadDict(fds[k], fds[k + 1], fd, true);
                    if (fd.privateSize >= 0) {
                        record.fdPrivateSizes.push_back(fd.privateSize);
                        record.fdPrivateOffsets.push_back(fd.privateOffset);
                    }
                }
            }
        }
        if (failed) return;
    }
}

// The Subrs operand counts from the start of the Private DICT, not of the table: a DICT at 1000
// with operand 40 gives 1040. A result outside the table gives -1, which ReadIndex refuses.
int32_t TCFFFont::SubrsPosition(const TFontRecord& record) const {
    // Both come from the font: their sum may pass what 32 bits hold.
    const int64_t at = int64_t{record.privateOffset} + record.subrs;
    return at >= 0 && at < static_cast<int64_t>(table_.size()) ? static_cast<int32_t>(at) : -1;
}

// Turns the INDEX at position into absolute table positions, count + 1 of them, so that object i
// lies between entries i and i + 1. Returns the width of a stored offset (1 to 4), 0 for an empty
// INDEX, whose list is then the single entry -1, and -1 for one that does not hold. After -1 the
// list may be partly filled and must not be used.
int32_t TCFFFont::ReadIndex(int32_t position, std::vector<int32_t>& offsets) const {
    offsets.clear();
    const int64_t length = static_cast<int64_t>(table_.size());
    if (position < 0 || int64_t{position} + 2 > length) return -1;
    const uint32_t count = U16(position);
    if (count == 0) {
        offsets.push_back(-1);
        return 0;
    }
    const int32_t size = static_cast<int32_t>(U8(int64_t{position} + 2));
    if (size < 1 || size > 4) return -1;
    // Two bytes of count and one of offset size precede the array, which has one offset more than
    // there are objects.
    const int64_t arrayEnd = int64_t{position} + 3 + int64_t{count + 1} * size;
    if (arrayEnd > length) return -1;
    offsets.reserve(count + 1);
    int64_t previous = 0;
    for (uint32_t i = 0; i <= count; ++i) {
        uint32_t value = 0;
        for (int32_t k = 0; k < size; ++k) value = (value << 8) | U8(int64_t{position} + 3 + int64_t{i} * size + k);
        // Stored offsets count from the byte before the data, so the first is 1. An INDEX at 4
        // with one object and one-byte offsets has its array end at 9, and the stored 1 gives 4 +
        // 2 + 2 + 1 = 9.
        const int64_t boundary = int64_t{position} + int64_t{count + 1} * size + 2 + value;
        // Boundaries may repeat, for an empty object, but not go backwards or leave the data.
        // Callers rely on this when they subtract neighbours to get a length.
        if (boundary < arrayEnd || boundary > length || boundary < previous) return -1;
        previous = boundary;
        offsets.push_back(static_cast<int32_t>(boundary));
    }
    return size;
}

// Returns the position just behind the INDEX, where the next one begins. On failure the list
// becomes the single entry -1, as for an empty INDEX, and the position stays put.
int32_t TCFFFont::IndexEnd(int32_t position, std::vector<int32_t>& offsets) {
    if (failed) return position;
    const int32_t size = ReadIndex(position, offsets);
    if (size < 0) {
        failed = true;
        offsets.assign(1, -1);
        return position;
    }
    // An empty INDEX is its two count bytes alone, with no offset size or array.
    return size == 0 ? position + 2 : offsets.back();
}

std::string TCFFFont::GetString(int32_t sid) const {
    if (sid < 0) return std::string();
    if (sid < kStandardCount) return kStandardStrings[sid];
    // Id 391 is the font's own string 0. An id past the last string gives an empty name, not a
    // failure.
    const size_t index = static_cast<size_t>(sid - kStandardCount);
    if (stringOffsets.empty() || stringOffsets[0] < 0 || index + 1 >= stringOffsets.size()) return std::string();
    return table_.substr(static_cast<size_t>(stringOffsets[index]),
                         static_cast<size_t>(stringOffsets[index + 1] - stringOffsets[index]));
}

// Returns one name per glyph, in glyph order, with empty strings where the charset gives none. The
// list is empty for a CID-keyed font, whose charset holds CIDs instead of string ids, and when
// there are no charstrings.
std::vector<std::string> TCFFFont::GlyphNames(const TFontRecord& record) const {
    std::vector<std::string> names;
    if (record.cidKeyed) return names;
    std::vector<int32_t> charStrings;
    if (ReadIndex(record.charStrings, charStrings) <= 0) return names;
    const int32_t count = static_cast<int32_t>(charStrings.size()) - 1;
    if (count <= 0) return names;
    names.reserve(static_cast<size_t>(count));
    // The charset data leaves out glyph 0, so its name is supplied here and the reading below
    // starts at glyph 1.
    names.emplace_back(".notdef");
    // The predefined charsets: ISOAdobe names glyph i by standard string i; the expert ones
    // are not used by fonts that name glyphs by Unicode.
    if (record.charset >= 0 && record.charset < 3) {
        for (int32_t g = 1; g < count; ++g)
            names.push_back(record.charset == 0 && g < kStandardCount ? GetString(g) : std::string());
        return names;
    }
    const int64_t size = static_cast<int64_t>(table_.size());
    int64_t at = record.charset;
    // An offset outside the table gets format 3, which no branch accepts, so the loop stops at its
    // first pass.
    const uint32_t format = at >= 0 && at < size ? U8(at++) : 3;
    while (static_cast<int32_t>(names.size()) < count) {
        if (format == 0) {
            if (at + 2 > size) break;
            names.push_back(GetString(static_cast<int32_t>(U16(at))));
            at += 2;
            continue;
        }
        // Ranges of consecutive strings; each covers one glyph more than its "left" count.
        const int64_t entrySize = format == 1 ? 3 : 4;
        if (format > 2 || at + entrySize > size) break;
        const int32_t sid = static_cast<int32_t>(U16(at));
        const int32_t left = static_cast<int32_t>(format == 1 ? U8(at + 2) : U16(at + 2));
        // The range includes its first string: id 34 with a left count of 3 names A, B, C and D.
        // The glyph count cuts off a range that runs too far.
        for (int32_t k = 0; k <= left && static_cast<int32_t>(names.size()) < count; ++k) names.push_back(GetString(sid + k));
        at += entrySize;
    }
    // Data that ends early leaves the remaining glyphs with empty names, so the list still has one
    // entry per glyph.
    names.resize(static_cast<size_t>(count));
    return names;
}

// Reads one DICT entry from readPosition: operands come first and collect until an operator byte
// closes the entry. It leaves readPosition behind the entry, which is how WriteCIDFont learns an
// entry's length in bytes.
void TCFFFont::ReadDictEntry(int64_t end) {
    currentOperands.clear();
    currentOperator.clear();
    end = std::min<int64_t>(end, static_cast<int64_t>(table_.size()));
    while (readPosition < end) {
        const int32_t b0 = static_cast<int32_t>(U8(readPosition++));
        if (b0 <= 21) {
            // Byte 12 announces a second operator byte. If the range ends right after it, -1 is
            // passed on, and the name made from it matches no operator.
            const int32_t b1 = b0 == 12 && readPosition < end ? static_cast<int32_t>(U8(readPosition++)) : -1;
            currentOperator = CFFOperatorName(b0, b1);
            return;
        }
        if (b0 == 28 || b0 == 29) {
            const int32_t n = b0 == 28 ? 2 : 4;
            if (readPosition + n > end) break;
            uint32_t v = 0;
            for (int32_t k = 0; k < n; ++k) v = (v << 8) | U8(readPosition++);
            // The two-byte form is narrowed to 16 bits first so that its sign carries over: FF FE
            // becomes -2, not 65534.
            currentOperands.push_back(std::make_unique<TNumArg>(b0 == 28 ? static_cast<int16_t>(v) : static_cast<int32_t>(v)));
        } else if (b0 == 30) {
            // A real number is packed as two characters a byte and ends at nibble 15: the bytes 0A
            // 5F read as "0", ".", "5", end, which gives "0.5".
            static const char* const nibbles[] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                                  "8", "9", ".", "E", "E-", "?", "-", ""};
            std::string text;
            bool done = false;
            while (!done && readPosition < end) {
                const uint32_t b = U8(readPosition++);
                for (uint32_t nibble : {b >> 4, b & 0xF}) {
                    if (nibble == 15) {
                        done = true;
                        break;
                    }
                    text += nibbles[nibble];
                }
            }
            currentOperands.push_back(std::make_unique<TStringArg>(text));
        } else if (b0 >= 32 && b0 <= 246) {
            // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
            currentOperands.push_back(std::make_unique<TNumArg>(b0 - 139));
        } else if (b0 >= 247 && b0 <= 254) {
            if (readPosition >= end) break;
            const int32_t b1 = static_cast<int32_t>(U8(readPosition++));
            // Two bytes continue on both sides of that range: 247 and 0 give 108, 250 and 255 give
            // 3 * 256 + 255 + 108 = 1131, and 251 and 0 give -108.
            currentOperands.push_back(std::make_unique<TNumArg>(b0 <= 250 ? (b0 - 247) * 256 + b1 + 108
                                                                           : -(b0 - 251) * 256 - b1 - 108));
        }
        // 22 to 27, 31 and 255 are skipped.
    }
    // Moving to the end lets the callers' loops finish. The operator stays empty, so ReadDict
    // stores nothing from the incomplete entry.
    readPosition = end;  // an entry cut off by its range's end
}

// Goes through the entries from start to end and keeps the values the record needs. The end must
// lie inside the table, because ReadDictEntry stops there and the loop finishes by reaching end.
// Of a Private DICT just Subrs is kept.
void TCFFFont::ReadDict(int64_t start, int64_t end, TFontRecord& record, bool topDict) {
    readPosition = start;
    while (readPosition < end) {
        ReadDictEntry(end);
        // A missing operand reads as -1, the same value the record's users treat as absent.
        const auto operand = [&](size_t i) -> int32_t {
            return i < currentOperands.size() ? currentOperands[i]->Value() : -1;
        };
        const std::string& op = currentOperator;
        if (!topDict) {
            if (op == "Subrs" && !currentOperands.empty()) record.subrs = operand(0);
            continue;
        }
        if (currentOperands.empty()) continue;
        if (op == "FullName") record.fullName = GetString(operand(0));
        else if (op == "FamilyName") record.familyName = GetString(operand(0));
        else if (op == "ROS") record.cidKeyed = operand(0) != 0;
        else if (op == "Private" && currentOperands.size() >= 2) record.privateSize = operand(0), record.privateOffset = operand(1);
        else if (op == "charset") record.charset = operand(0);
        else if (op == "Encoding") record.encoding = operand(0);
        else if (op == "CharStrings") record.charStrings = operand(0);
        else if (op == "FDArray") record.fdArray = operand(0);
        else if (op == "FDSelect") record.fdSelect = operand(0);
    }
}

// Compares the name from the Name INDEX without regard to ASCII case and returns the first match.
// The record stays owned by fonts.
const TCFFFont::TFontRecord* TCFFFont::FindFont(const std::string& fontName) const {
    for (const auto& record : fonts)
        if (SameNoCase(record->name, fontName)) return record.get();
    return nullptr;
}

std::unique_ptr<TRangeItem> TCFFFont::GetIndexRange(int32_t position) const {
    std::vector<int32_t> offsets;
    const int32_t size = ReadIndex(position, offsets);
    if (size < 0) return nullptr;
    // The last boundary is also the end of the INDEX, so the range covers count, offset array and
    // data together. Stored offsets are relative to the INDEX, so the bytes can be copied to
    // another place unchanged.
    const int64_t length = size == 0 ? 2 : offsets.back() - int64_t{position};
    return std::make_unique<TRangeItem>(&table_, position, length);
}

// --- writing ---

std::string TCFFFont::WriteCIDFont(const std::string& fontName) {
    if (failed) return std::string();
    const TFontRecord* record = FindFont(fontName);
    // The name's end offset is its length plus 1 and is written as one byte, so 254 characters,
    // giving 255, are the most that fit.
    if (!record || record->charStrings < 0 || record->privateOffset < 0 || record->name.size() > 254)
        return std::string();
    size_t recordIndex = 0;
    while (fonts[recordIndex].get() != record) ++recordIndex;
    // The font must have a Top DICT of its own, since its entries are copied below.
    if (recordIndex + 1 >= topDictOffsets.size() || topDictOffsets[0] < 0) return std::string();
    glyphCount = static_cast<int32_t>(U16(record->charStrings));
    const int32_t stringCount = static_cast<int32_t>(U16(stringIndexStart));
    // The new strings are appended to the font's own, so "Adobe" gets this id and "Identity" the
    // next: 391 and 392 in a font without strings, 401 and 402 with ten.
    firstFreeStringId = stringCount + kStandardCount;
    if (glyphCount == 0) return std::string();

    std::vector<std::unique_ptr<TCFFItem>> items;
    // The list owns the items through pointers, so the plain pointers returned here stay valid
    // while the list grows.
    auto add = [&](auto* item) {
        items.emplace_back(item);
        return item;
    };
    // Created ahead of their place because markers far below refer to them. The list owns them
    // once they are appended, so a return added before that point would leak them.
    auto* fdArrayOffset = new TDictOffsetItem(5);
    auto* fdSelectOffset = new TDictOffsetItem(5);
    auto* charsetOffset = new TDictOffsetItem(5);
    auto* charStringsOffset = new TDictOffsetItem(5);

    add(new TRangeItem(&table_, 0, headerSize));
    // Name INDEX
    add(new TUInt16Item(1));
    add(new TUInt8Item(1));
    add(new TUInt8Item(1));
    add(new TUInt8Item(static_cast<uint8_t>(record->name.size() + 1)));
    add(new TStringItem(record->name));
    // Top DICT INDEX
    add(new TUInt16Item(1));
    add(new TUInt8Item(2));
    add(new TUInt16Item(1));
    // The Top DICT's end offset is not known before its entries are added, so 0 holds the place
    // until the marker behind the DICT settles it.
    auto* topEnd = add(new TIndexOffsetItem(0, 2));
    auto* topBase = add(new TIndexBaseItem());
    // ROS, the operator 12 30, takes the registry and ordering strings and supplement 0. It has to
    // be the first operator of a CID-keyed Top DICT, so it is written before the copied entries.
    add(new TDictNumberItem(firstFreeStringId, 5));
    add(new TDictNumberItem(firstFreeStringId + 1, 5));
    add(new TDictNumberItem(0, 5));
    add(new TUInt8Item(12));
    add(new TUInt8Item(30));
    add(new TDictNumberItem(glyphCount, 5));
    add(new TUInt8Item(12));
    add(new TUInt8Item(34));
    items.emplace_back(fdArrayOffset);
    add(new TUInt8Item(12));
    add(new TUInt8Item(36));
    items.emplace_back(fdSelectOffset);
    add(new TUInt8Item(12));
    add(new TUInt8Item(37));
    items.emplace_back(charsetOffset);
    add(new TUInt8Item(15));
    items.emplace_back(charStringsOffset);
    add(new TUInt8Item(17));
    readPosition = topDictOffsets[recordIndex];
    const int64_t topDictEnd = topDictOffsets[recordIndex + 1];
    while (readPosition < topDictEnd) {
        const int64_t start = readPosition;
        ReadDictEntry(topDictEnd);
        const std::string& op = currentOperator;
        // Encoding has no place in a CID-keyed font, and the other four are written above with new
        // offsets. Remaining entries are copied byte for byte, so their string ids must stay
        // valid; this is why new strings go behind the old ones.
        if (SameNoCase(op, "Encoding") || SameNoCase(op, "FDArray") || SameNoCase(op, "FDSelect") ||
            SameNoCase(op, "charset") || SameNoCase(op, "CharStrings"))
            continue;
        add(new TRangeItem(&table_, start, readPosition - start));
    }
    add(new TIndexMarkerItem(topEnd, topBase));

    // String INDEX with "Adobe", "Identity" and the Font DICT's name added.
    std::string fdName = record->name + "-OneRange";
    if (fdName.size() > 127) fdName.resize(127);
    const std::string extra = "AdobeIdentity" + fdName;
    const bool hasStrings = !stringOffsets.empty() && stringOffsets[0] >= 0;
    const int64_t sourceLength = hasStrings ? stringOffsets.back() - stringOffsets.front() : 0;
    // Offsets run to one past the data.
    const int64_t last = sourceLength + static_cast<int64_t>(extra.size()) + 1;
    // The width is chosen by the largest offset: 255 still fits one byte, 256 needs two.
    const int32_t size = last <= 0xFF ? 1 : last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
    add(new TUInt16Item(static_cast<uint16_t>(stringCount + 3)));
    add(new TUInt8Item(static_cast<uint8_t>(size)));
    int32_t running = 1;
    if (hasStrings) {
        // Rebases the source boundaries so that the first is 1. The last one, the end of the old
        // strings, is also where "Adobe" starts.
        for (int32_t boundary : stringOffsets) add(new TIndexOffsetItem(running = boundary - stringOffsets.front() + 1, size));
    } else {
        add(new TIndexOffsetItem(running, size));
    }
    // Adds the end of each new string. With no source strings and a 12-character DICT name the
    // offsets are 1, 6, 14 and 26, the last being 25 bytes of data plus 1.
    for (int32_t step : {5, 8, static_cast<int32_t>(fdName.size())}) add(new TIndexOffsetItem(running += step, size));
    if (hasStrings) add(new TRangeItem(&table_, stringOffsets.front(), sourceLength));
    add(new TStringItem(extra));

    // Has to follow the String INDEX directly, because readers find it by position and not through
    // an operator.
    std::unique_ptr<TRangeItem> globalSubrs = GetIndexRange(globalSubrIndexStart);
    if (!globalSubrs) return std::string();
    items.emplace_back(globalSubrs.release());

    // FDSelect: every glyph in Font DICT 0.
    add(new TMarkerItem(fdSelectOffset));
    // Format 3 with one range: it starts at glyph 0, selects DICT 0 and is closed by the glyph
    // count.
    add(new TUInt8Item(3));
    add(new TUInt16Item(1));
    add(new TUInt16Item(0));
    add(new TUInt8Item(0));
    add(new TUInt16Item(static_cast<uint16_t>(glyphCount)));
    // charset: glyph i is CID i. A range's "left" count excludes its first glyph, so the
    // range from CID 1 leaves glyph count - 2; a font of .notdef alone needs no range.
    add(new TMarkerItem(charsetOffset));
    if (glyphCount > 1) {
        add(new TUInt8Item(2));
        add(new TUInt16Item(1));
        add(new TUInt16Item(static_cast<uint16_t>(glyphCount - 2)));
    } else {
        add(new TUInt8Item(0));
    }
    // FDArray of one Font DICT with the font's Private DICT.
    add(new TMarkerItem(fdArrayOffset));
    add(new TUInt16Item(1));
    add(new TUInt8Item(1));
    add(new TUInt8Item(1));
    // One-byte offsets are enough: the DICT is two five-byte operands and the operator 18, so 11
    // bytes, and its end offset is 12.
    auto* fdEnd = add(new TIndexOffsetItem(0, 1));
    auto* fdBase = add(new TIndexBaseItem());
    add(new TDictNumberItem(record->privateSize, 5));
    auto* privateOffset = add(new TDictOffsetItem(5));
    add(new TUInt8Item(18));
    add(new TIndexMarkerItem(fdEnd, fdBase));
    add(new TMarkerItem(privateOffset));
    add(new TRangeItem(&table_, record->privateOffset, record->privateSize));
    if (record->subrs >= 0) {
        // Subrs are addressed from the Private DICT's start: keep the source's distance.
        if (record->subrs < record->privateSize) return std::string();
        // The copied Private DICT still holds the old Subrs operand, so the gap is rebuilt with
        // zeros: size 40 and operand 50 need 10 bytes. An operand below the size would place the
        // Subrs inside the DICT and is refused above.
        if (record->subrs > record->privateSize)
            add(new TStringItem(std::string(static_cast<size_t>(record->subrs - record->privateSize), '\0')));
        std::unique_ptr<TRangeItem> subrs = GetIndexRange(SubrsPosition(*record));
        if (!subrs) return std::string();
        items.emplace_back(subrs.release());
    }
    add(new TMarkerItem(charStringsOffset));
    std::unique_ptr<TRangeItem> charStrings = GetIndexRange(record->charStrings);
    if (!charStrings) return std::string();
    items.emplace_back(charStrings.release());

    int64_t position = 0;
    // The three passes cannot be merged or reordered: an offset may point to an item further down,
    // so the positions must be settled before FixUp, and the values before Write. The sum of the
    // layout is the exact size of the buffer.
    for (auto& item : items) item->Layout(position);
    for (auto& item : items) item->FixUp();
    std::string out(static_cast<size_t>(position), ' ');
    for (auto& item : items) item->Write(out);
    return out;
}

}  // namespace qvt
