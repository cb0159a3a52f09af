/*
 * Loads a Type 1 font from its metrics file and writes it into PDF and PostScript output. The
 * constructor has ReadAFM fill the tables by code and by name that GetCharWidth searches; if that
 * fails it sets failed, and both writers then return at once. The font program is opened only
 * while writing, by ReadProgram, which delivers it in three parts: clear text, encrypted part and
 * trailer. WritePDFFont embeds them as one stream with their lengths, WritePSResource as text with
 * the encrypted part in hexadecimal. Problems with the program go to the document as warnings or
 * errors, and the font is then written without it.
 */
#include "fonts/t1font.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <string_view>
#include <vector>

#include "api/escapes.h"
#include "api/exceptions.h"
#include "api/files.h"
#include "api/numbers.h"
#include "fonts/fontfiles.h"
#include "fonts/fontresources.h"
#include "output/pdfobjects.h"

namespace qvt {

namespace {

// Far above any real Type 1 program; a larger file is not read into memory.
constexpr std::streamoff kMaxProgramSize = 64 << 20;

// A font whose PostScript name stands here is written without descriptor, widths or program,
// because PDF viewers bring these fonts themselves.
constexpr const char* kStandardNames[] = {
    "Courier",   "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
    "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats"};

// Changes ASCII letters only and does not depend on the locale; other bytes pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}


// The tokens of a line, as views into it (reusing the vector's storage).
void Tokens(std::string_view text, std::vector<std::string_view>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        // Blanks at the end of the text leave i equal to start, and no empty token may be added
        // for them.
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
}

// Strips everything up to 0x20, control characters included. The cast to unsigned keeps bytes from
// 0x80 up, which would be negative where char is signed.
std::string Trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && static_cast<unsigned char>(text[a]) <= 0x20) ++a;
    while (b > a && static_cast<unsigned char>(text[b - 1]) <= 0x20) --b;
    return std::string(text.substr(a, b - a));
}

// The error position is dropped, so callers get whatever StrToIntStd returns for a token that is
// no number.
int32_t ToInt(std::string_view token) {
    int errorPos = 0;
    return StrToIntStd(std::string(token), errorPos);
}

// A decimal rounded half away from zero ("-12.0" and "-12.5" both give -12 and -13); 0 for
// anything that is not a number.
int32_t ToRoundedDecimal(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over first.
    if (first != last && *first == '+') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // The whole token must be consumed: "12x" gives 0, not 12.
    if (ec != std::errc() || end != last || !std::isfinite(value)) return 0;
    return RoundHalfAway(value);
}

// The rest of a line after its first token.
std::string RestOfLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    return Trim(line.substr(i));
}

// The lines of a metrics file, visited in order and cut one at a time, so that a file of
// many short lines costs its own size and nothing for each line.
class TLines {
public:
    explicit TLines(std::string_view all) : all_(all) {}
    // Whether line n exists; n never goes back by more than the current line.
    bool Has(size_t n) {
        // index_ is 0 both before the first line is cut and while it is current; started_ tells
        // the two apart. Has(0) and then Has(1) cut one line each, and asking again for the
        // current line cuts none.
        while (!started_ || index_ < n)
            if (!Advance()) return false;
        return index_ == n;
    }
    // The index is ignored: the result is the line that Has reached last, so Has(n) must have
    // returned true before line n is read.
    std::string_view operator[](size_t) const { return current_; }

private:
    bool Advance() {
        // next_ equal to the size still gives a line, an empty one. For "a\n" the first call cuts
        // "a" and sets next_ to 2, the second cuts the empty rest and sets it to 3, and the third
        // returns false. A zero byte ends a line just as a line feed does.
        if (next_ > all_.size()) return false;
        size_t end = next_;
        while (end < all_.size() && all_[end] != '\n' && all_[end] != '\0') ++end;
        current_ = all_.substr(next_, end - next_);
        if (!current_.empty() && current_.back() == '\r') current_.remove_suffix(1);
        next_ = end + 1;
        index_ = started_ ? index_ + 1 : 0;
        started_ = true;
        return true;
    }
    std::string_view all_;
    std::string_view current_;
    size_t next_ = 0, index_ = 0;
    bool started_ = false;
};

// The whole stream into buffer; a file larger than a font program may be is refused.
std::string_view ReadMetricsFile(std::istream& stream, std::string& buffer) {
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream.tellg();
    stream.seekg(0, std::ios::beg);
    // tellg gives -1 when the stream cannot be positioned. That case and an empty file both give
    // an empty view, in which ReadAFM then finds no 'StartCharMetrics'.
    if (length <= 0) return std::string_view();
    if (length > kMaxProgramSize) throw format_error(u"Font metrics file too large");
    buffer.assign(static_cast<size_t>(length), '\0');
    stream.read(buffer.data(), length);
    if (stream.gcount() != length) return std::string_view();
    // The view points into buffer, so the caller must keep buffer alive and unchanged while it
    // reads the lines.
    return buffer;
}

bool IsStandardName(const std::string& name) {
    for (const char* s : kStandardNames)
        if (SameNoCase(name, s)) return true;
    return false;
}

}  // namespace

// Walks over the segment headers, each six bytes long: the marker 0x80, a type and a length. The
// parts must come as text (1), binary (2) and text (1); whatever follows the third part is not
// read. A breach of this order or a length beyond the end throws format_error.
TPfbSegments ReadPfbSegments(std::istream& stream) {
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    std::streamoff position = 0;
    TPfbSegments segments;
    constexpr uint8_t kTypes[3] = {1, 2, 1};
    // The loop has no step of its own, because a further binary segment is consumed without moving
    // on to the next part.
    for (int part = 0; part < 3;) {
        unsigned char header[6] = {};
        stream.read(reinterpret_cast<char*>(header), 6);
        if (stream.gcount() < 1 || header[0] != 0x80) throw format_error(u"Start marker missing");
        // Binary segments in a row (as many writers split the encrypted part) make one part.
        const int target = part == 2 && stream.gcount() >= 2 && header[1] == 2 ? 1 : part;
        if (stream.gcount() < 2 || header[1] != kTypes[target]) throw format_error(u"Incorrect segment type");
        if (stream.gcount() < 6) throw format_error(u"Segment length past the end of the file");
        position += 6;
        // The length is stored low byte first: 34 12 00 00 in hexadecimal is 0x1234, or 4660
        // bytes. The bytes are widened to unsigned before shifting, so a high byte of 0x80 or more
        // cannot overflow a signed int.
        const uint32_t length = uint32_t{header[2]} | uint32_t{header[3]} << 8 | uint32_t{header[4]} << 16 |
                                uint32_t{header[5]} << 24;
        // Checked before anything is allocated for it.
        if (size < 0 || static_cast<std::streamoff>(length) > size - position)
            throw format_error(u"Segment length past the end of the file");
        std::string bytes;
        ReadBytes(stream, length, bytes);
        segments.data[target] += bytes;
        position += length;
        // With segment types 1, 2, 2, 1 the third segment arrives while part is 2 but has target
        // 1; it is appended to the binary part and part stays 2. The fourth then fills the trailer
        // and ends the loop.
        if (target == part) ++part;
    }
    return segments;
}

// Cuts a program without segment headers into the same three parts as ReadPfbSegments. The first
// runs through eexec and the blanks after it, the second is the encrypted part as bytes, and the
// third starts at the trailer's zeros. If a full trailer is not found, the third part is empty and
// the second runs to the end of the text.
TPfbSegments ReadPfaSegments(const std::string& text) {
    TPfbSegments segments;
    const size_t eexec = text.find("eexec");
    if (eexec == std::string::npos) {
        // Nothing encrypted: PostScript takes it as it stands; a PDF has no use for it.
        segments.data[0] = text;
        return segments;
    }
    size_t start = eexec + 5;
    while (start < text.size() && IsBlank(text[start])) ++start;
    segments.data[0] = text.substr(0, start);
    // The trailer: 512 zeros (lines of them) before the last cleartomark.
    size_t end = text.size();
    // A cleartomark before start belongs to the clear text; walking back from it would put the end
    // of the encrypted part before its beginning.
    if (const size_t mark = text.rfind("cleartomark"); mark != std::string::npos && mark >= start) {
        size_t at = mark;
        int zeros = 0;
        // Walks backward over zeros and blanks and stops at exactly 512 zeros, so zeros that end
        // the encrypted digits stay with them. Of 520 zeros in a row the last 512 go to the
        // trailer and the first 8 to the encrypted part.
        while (at > start && zeros < 512) {
            const char c = text[at - 1];
            if (c == '0')
                ++zeros;
            else if (!IsBlank(c))
                break;
            --at;
        }
        if (zeros == 512) end = at;
    }
    segments.data[2] = text.substr(end);
    // The encrypted part as hex digits (a true PFA) or as bytes (as some ".t1" files have it).
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    // Four characters are enough to decide, since the Type 1 format requires a binary encrypted
    // part to have at least one byte among its first four that is no hex digit. A part shorter
    // than four is taken as bytes.
    bool hex = end - start >= 4;
    for (size_t i = start; i < start + 4 && i < end; ++i) hex = hex && isHex(text[i]);
    if (!hex) {
        segments.data[1] = text.substr(start, end - start);
        return segments;
    }
    std::string& bytes = segments.data[1];
    bytes.reserve((end - start) / 2);
    // Holds the first digit of a pair, or -1 when none is waiting, so blanks and line ends may
    // fall between the two digits. "4F" sets high to 4 and then appends 4 << 4 | 15, which is
    // 0x4F. A last digit without a partner is not written.
    int high = -1;
    for (size_t i = start; i < end; ++i) {
        const char c = text[i];
        if (IsBlank(c)) continue;
        if (!isHex(c)) throw format_error(u"Not a hexadecimal digit in the encrypted part");
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            bytes += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return segments;
}

// Derives both paths from fileSpec, whatever its extension is. Metrics that cannot be opened or
// parsed do not throw out of here but leave failed and loadError set; values that ReadAFM stored
// before the error stay in the members.
TPRT_T1Font::TPRT_T1Font(const std::string& fileSpec, const std::string& encoding, bool embedFlag) {
    fontKind = 0;
    isSymbolic = 0;
    const uwstring spec = uwstring::fromUTF8(fileSpec);
    metricsPath = ChangeFileExt(spec, u".afm").ToUTF8();
    programPath = ChangeFileExt(spec, u".pfb").ToUTF8();
    encodingName = NormalizeEncodingName(encoding);
    embed = embedFlag ? 1 : 0;
    subset = 0;
    std::ifstream stream;
    if (!OpenFontFile(stream, uwstring::fromUTF8(metricsPath))) {
        failed = 1;
        loadError = metricsPath + ": cannot open the font metrics file";
        return;
    }
    // The program is looked for beside the metrics file that was found.
    const std::string found = ResolveFontFile(uwstring::fromUTF8(metricsPath));
    if (!found.empty()) programPath = ChangeFileExt(uwstring::fromUTF8(found), u".pfb").ToUTF8();
    try {
        ReadAFM(stream);
    } catch (const format_error& e) {
        failed = 1;
        loadError = metricsPath + ": " + e.what();
        return;
    }
    // Needs the scheme that ReadAFM has just read. With a scheme other than these two the font
    // counts as symbolic, and the writers then leave encodingName aside and use the font's own
    // encoding.
    isSymbolic = SameNoCase(encodingScheme, "AdobeStandardEncoding") || SameNoCase(encodingScheme, "StandardEncoding")
                     ? 0
                     : 1;
    BuildWidthTable();
    isCp1252 = SameNoCase(encodingName, "Cp1252") ? 1 : 0;
    // The name in the metrics decides, not the file name, and a match overrides the caller's
    // embedFlag.
    if (IsStandardName(postScriptName)) {
        standardName = true;
        embed = subset = 0;
    }
}

std::unique_ptr<TPRT_BaseFont> TPRT_T1Font::Make(const std::string& fileSpec, const std::string& encoding,
                                                 bool embedFlag) {
    return std::make_unique<TPRT_T1Font>(fileSpec, encoding, embedFlag);
}

// Reads the file with one line counter in three stages: header keys up to StartCharMetrics, glyph
// lines up to EndCharMetrics, and a search for the closing keyword. Kerning pairs are passed over
// and not stored. A missing keyword throws format_error.
void TPRT_T1Font::ReadAFM(std::istream& stream) {
    std::string buffer;
    TLines lines(ReadMetricsFile(stream, buffer));
    std::vector<std::string_view> t, part;
    size_t n = 0;
    bool started = false;
    // Metrics outside what a font can mean are clamped, and the font says so when it is used.
    bool clamped = false;
    // Moves a value outside the range to its nearer end and remembers that it did so: a width of
    // 70000 becomes 65535, one of -5 becomes 0.
    auto within = [&](std::string_view token, int32_t low, int32_t high) {
        const int32_t value = ToInt(token);
        if (value >= low && value <= high) return value;
        clamped = true;
        return value < low ? low : high;
    };
    auto metric = [&](std::string_view token) { return within(token, -32768, 32767); };
    // Has runs before the test of started, so the line after StartCharMetrics is already cut when
    // the loop ends. The next loop asks for the same n and still gets that line; the step from the
    // glyph lines to the closing search works the same way.
    for (; lines.Has(n) && !started; ++n) {
        Tokens(lines[n], t);
        if (t.empty()) continue;
        const std::string_view key = t[0];
        // A line that ends before its value sets what it has and is otherwise dropped.
        auto arg = [&](size_t i) { return i < t.size(); };
        if (SameNoCase(key, "FontName")) {
            familyName = RestOfLine(lines[n]);
            // The limit applies to the PostScript name alone; familyName keeps the full text.
            postScriptName = familyName.substr(0, kMaxFontNameBytes);
        } else if (SameNoCase(key, "Weight")) {
            if (arg(1)) weight = ParseFontWeightA(std::string(t[1]));
        } else if (SameNoCase(key, "ItalicAngle")) {
            // Angles often have decimals, which the integer parsing of the other metrics is not
            // meant for.
            if (arg(1)) italicAngle = ToRoundedDecimal(t[1]);
        } else if (SameNoCase(key, "IsFixedPitch")) {
            fixedPitch = SameNoCase(RestOfLine(lines[n]), "true");
        } else if (SameNoCase(key, "FontBBox")) {
            for (size_t i = 0; i < 4 && arg(i + 1); ++i) bbox[i] = metric(t[i + 1]);
        } else if (SameNoCase(key, "UnderlinePosition")) {
            if (arg(1)) underlinePosition = metric(t[1]);
        } else if (SameNoCase(key, "UnderlineThickness")) {
            if (arg(1)) underlineThickness = metric(t[1]);
        } else if (SameNoCase(key, "CapHeight")) {
            if (arg(1)) capHeight = metric(t[1]);
        } else if (SameNoCase(key, "Ascender")) {
            if (arg(1)) ascender = metric(t[1]);
        } else if (SameNoCase(key, "Descender")) {
            if (arg(1)) descender = metric(t[1]);
        } else if (SameNoCase(key, "stdVW")) {
            if (arg(1)) stemV = metric(t[1]);
        } else if (SameNoCase(key, "EncodingScheme")) {
            encodingScheme = RestOfLine(lines[n]);
        } else if (SameNoCase(key, "StartCharMetrics")) {
            started = true;
        }
    }
    if (!started) throw format_error(u"'StartCharMetrics' missing");
    // Files that leave Ascender and Descender at 0 have them only in their bounding box.
    if (ascender == 0 && descender == 0) {
        // The box is stored as left, bottom, right, top. For "FontBBox -168 -218 1000 898" the
        // ascender becomes 898 and the descender -218. The test needs both to be 0, so a file that
        // gives just one of them keeps it.
        ascender = bbox[3];
        descender = bbox[1];
    }

    bool ended = false;
    for (; lines.Has(n) && !ended; ++n) {
        const std::string_view line = lines[n];
        Tokens(line, t);
        if (!t.empty() && SameNoCase(t[0], "EndCharMetrics")) {
            ended = true;
            continue;
        }
        // A fresh record for each line, so nothing carries over from the glyph before. "C 65 ; WX
        // 722 ; N A ; B 15 0 706 674 ;" gives code 65, width 722 and name A; the box is ignored.
        TCharMetrics m;
        size_t start = 0;
        // The last field may lack its semicolon: end then becomes the line's size, and start moves
        // one past it, which ends the loop.
        while (start <= line.size()) {
            size_t end = line.find(';', start);
            if (end == std::string_view::npos) end = line.size();
            Tokens(line.substr(start, end - start), part);
            if (part.size() >= 2) {
                if (part[0] == "C")
                    m.code = ToInt(part[1]);
                else if (part[0] == "WX")
                    m.width = within(part[1], 0, 65535);
                else if (part[0] == "N")
                    m.glyphName = std::string(part[1]);
            }
            start = end + 1;
        }
        // A glyph with code -1 has no place in the font's own encoding and can be found by name
        // only. If a code or name occurs twice, the later line replaces the earlier one.
        if (m.code >= 0) metricsByCode[m.code] = m;
        if (!m.glyphName.empty()) metricsByName[m.glyphName] = m;
    }
    if (!ended) throw format_error(u"'EndCharMetrics' missing");
    // The text is only kept here, because no document is at hand while the font loads; each writer
    // reports it.
    if (clamped)
        metricsWarning = postScriptName + ": metrics outside 0 to 65535 (widths) or -32768 to 32767 in " + metricsPath +
                         " were clamped";

    for (; lines.Has(n); ++n) {
        Tokens(lines[n], t);
        if (t.empty()) continue;
        if (SameNoCase(t[0], "EndFontMetrics")) return;
        if (SameNoCase(t[0], "StartKernPairs")) {
            // EndKernPairs is enough to accept the file, and nothing after it is read.
            for (++n; lines.Has(n); ++n) {
                Tokens(lines[n], t);
                if (!t.empty() && SameNoCase(t[0], "EndKernPairs")) return;
            }
            throw format_error(u"'EndKernPairs' missing");
        }
    }
    throw format_error(u"'EndFontMetrics' missing");
}

// A glyph name goes before the code: the code is used only when the name is empty, and then it
// means the font's own encoding. Unknown glyphs and .notdef have width 0.
int32_t TPRT_T1Font::GetCharWidth(int32_t code, UChar32, const std::string& glyphName) {
    if (glyphName.empty()) {
        auto it = metricsByCode.find(code);
        return it == metricsByCode.end() ? 0 : it->second.width;
    }
    if (glyphName == ".notdef") return 0;
    auto it = metricsByName.find(glyphName);
    return it == metricsByName.end() ? 0 : it->second.width;
}

// Multiplies a metric in thousandths of an em by the size without dividing by 1000: an ascender of
// 683 at size 12 gives 8196, which stands for 8.196. Unknown kinds give 0.
int32_t TPRT_T1Font::GetMetric(int32_t kind, double size) {
    int64_t value = 0;
    switch (kind) {
        // Taking the descender's absolute value makes its sign irrelevant: 683 with either -217 or
        // 217 gives 900.
        case kMetricLineHeight: value = int64_t{ascender} + std::llabs(int64_t{descender}); break;
        case kMetricAscent:
        case kMetricHheaAscender: value = ascender; break;
        case kMetricCapHeight: value = capHeight; break;
        case kMetricDescent:
        case kMetricHheaDescender: value = descender; break;
        // Returned directly, since an angle in degrees does not grow with the font size.
        case kMetricItalicAngle: return italicAngle;
        case kMetricBBoxLeft: value = bbox[0]; break;
        case kMetricBBoxBottom: value = bbox[1]; break;
        case kMetricBBoxRight: value = bbox[2]; break;
        case kMetricBBoxTop: value = bbox[3]; break;
        case kMetricMaxAdvance: value = int64_t{bbox[2]} - bbox[0]; break;
        case kMetricUnderlinePosition: value = underlinePosition; break;
        case kMetricUnderlineThickness: value = underlineThickness; break;
        case kMetricStrikeoutPosition: value = strikeoutOffset; break;
        case kMetricStrikeoutThickness: value = strikeoutThickness; break;
        default: return 0;
    }
    return RoundHalfAway(static_cast<double>(value) * size);
}

// Takes the first of the three files that opens; if its content is bad, format_error is thrown and
// the next extension is not tried. file is set before each attempt, so a caller that catches the
// error can name the file concerned. When none opens, file is programPath again and the result is
// false.
bool TPRT_T1Font::ReadProgram(TPfbSegments& segments, std::string& file) const {
    // Beside the metrics: a PFB, or the same program as text (".pfa", or ".t1" as Debian
    // ships Type 1 fonts, which may hold a PFB too: its first byte tells).
    for (const char16_t* ext : {u".pfb", u".pfa", u".t1"}) {
        std::ifstream stream;
        file = ChangeFileExt(uwstring::fromUTF8(programPath), ext).ToUTF8();
        if (!OpenFontFile(stream, uwstring::fromUTF8(file))) continue;
        // Index 3 is valid for all three extensions: it is the last letter of ".pfb" and ".pfa"
        // and the terminating zero of ".t1".
        if (ext[3] == u'b' || stream.peek() == 0x80) {
            segments = ReadPfbSegments(stream);
            return true;
        }
        stream.seekg(0, std::ios::end);
        const std::streamoff size = stream.tellg();
        stream.seekg(0, std::ios::beg);
        if (size <= 0 || size > kMaxProgramSize) throw format_error(u"Font program empty or too large");
        std::string text(static_cast<size_t>(size), '\0');
        stream.read(text.data(), size);
        if (stream.gcount() != size) throw format_error(u"Font program cannot be read");
        segments = ReadPfaSegments(text);
        return true;
    }
    file = programPath;
    return false;
}

std::string TPRT_T1Font::MissingProgramMessage() const {
    return postScriptName + ": the font is to be embedded, but no program (.pfb, .pfa or .t1) lies beside " +
           metricsPath + ": not embedded";
}

// Fills the font dictionary from the metrics. The usedCodes of resource must be complete by now,
// since they decide what goes into Differences and Widths.
void TPRT_T1Font::WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) {
    if (!document || !resource || failed) return;
    if (!metricsWarning.empty()) document->ReportFontWarning(metricsWarning);
    TPDFObjectList* objects = document->FontObjectList();
    resource->Put("Subtype", new TPDFName("Type1"));
    resource->Put("BaseFont", new TPDFName(postScriptName));
    TPDFDictionary* descriptor = nullptr;
    if (!standardName) {
        descriptor = new TPDFDictionary("FontDescriptor");
        descriptor->Put("Ascent", new TPDFNumber(ascender));
        descriptor->Put("CapHeight", new TPDFNumber(capHeight));
        descriptor->Put("Descent", new TPDFNumber(descender));
        descriptor->Put("FontBBox", new TPDFRect(bbox[0], bbox[1], bbox[2], bbox[3], false));
        descriptor->Put("FontName", new TPDFName(postScriptName));
        descriptor->Put("ItalicAngle", new TPDFNumber(italicAngle));
        descriptor->Put("StemV", new TPDFNumber(stemV));
        // Bits of the PDF font descriptor: 1 for fixed pitch, and exactly one of 4 (symbolic) and
        // 32 (nonsymbolic). A nonsymbolic fixed-pitch font of weight 700 gets 1 + 32 + 0x40000 =
        // 262177.
        int32_t flags = (fixedPitch ? 1 : 0) + (isSymbolic ? 4 : 32);
        // Small capitals can be told only from the name: "Caps" anywhere in this spelling, or a
        // final SC in either case. The length test keeps n - 2 from wrapping around for shorter
        // names.
        const size_t n = postScriptName.size();
        if (postScriptName.find("Caps") != std::string::npos ||
            (n >= 2 && Upper(postScriptName[n - 2]) == 'S' && Upper(postScriptName[n - 1]) == 'C'))
            flags += 0x20000;
        if (weight == 700) flags += 0x40000;
        descriptor->Put("Flags", new TPDFNumber(flags));
        resource->Put("FontDescriptor", new TPDFRef(objects, descriptor, true));
    }
    // A symbolic font shows its codes through its built-in encoding.
    TPDFArray* differences = nullptr;
    if (!encodingName.empty() && !isSymbolic) {
        if (SameNoCase(encodingName, "Cp1252") || SameNoCase(encodingName, "MacRoman")) {
            resource->Put("Encoding", new TPDFName(PDFEncodingName(encodingName)));
        } else {
            auto* encoding = new TPDFDictionary("Encoding");
            // Put into the dictionary while still empty; its entries are added further down, once
            // the program has been dealt with.
            differences = new TPDFArray;
            encoding->Put("Differences", differences);
            resource->Put("Encoding", encoding);
        }
    }
    TPDFArray* widths = nullptr;
    if (!standardName) {
        widths = new TPDFArray;
        resource->Put("Widths", new TPDFRef(objects, widths, true));
    }
    if (descriptor && embed) {
        std::string file = programPath;
        try {
            TPfbSegments segments;
            if (ReadProgram(segments, file)) {
                const std::string program = segments.data[0] + segments.data[1] + segments.data[2];
                // A program without eexec comes back from ReadPfaSegments with its second part
                // empty; PDF has no form for it.
                if (segments.data[1].empty()) {
                    document->ReportFontError(file + ": no encrypted part: not embedded");
                } else {
                    std::vector<int32_t> lengths;
                    // Joining the parts loses their borders, and a PDF reader needs the three
                    // sizes to know where the encrypted part begins and ends.
                    for (const std::string& s : segments.data) lengths.push_back(static_cast<int32_t>(s.size()));
                    descriptor->Put("FontFile", new TPDFRef(objects, new TPDFFontStream(program, lengths), true));
                }
            } else {
                document->ReportFontWarning(MissingProgramMessage());
            }
        } catch (const format_error& e) {
            // file names the one that ReadProgram was reading when it threw, which may have
            // another extension than programPath.
            document->ReportFontError(file + ": " + e.what());
        }
    }
    constexpr int32_t first = 0, last = 255;
    if (differences) {
        // A code number is written only at the start of a run, and the names after it count up
        // from there. Used codes 65, 66 and 70 give 65 A B 70 F; an unused code ends the run.
        bool inRun = false;
        for (int32_t code = first; code <= last; ++code) {
            if (!resource->usedCodes[code]) {
                inRun = false;
                continue;
            }
            if (!inRun) differences->Add(new TPDFNumber(code));
            inRun = true;
            // A used code without a name still needs an entry, or the names after it would slip
            // down by one code.
            differences->Add(new TPDFName(codeGlyphNames[code].empty() ? ".notdef" : codeGlyphNames[code]));
        }
    }
    // Widths must match this range, so it gets 256 entries, with 0 for the codes that are not
    // used.
    resource->Put("FirstChar", new TPDFNumber(first));
    resource->Put("LastChar", new TPDFNumber(last));
    if (widths)
        for (int32_t code = first; code <= last; ++code)
            widths->Add(new TPDFNumber(resource->usedCodes[code] ? codeWidths[code] : 0));
}

namespace {

// The name a program's "/FontName /X def" defines it under; empty if it has none.
std::string ProgramFontName(const std::string& program) {
    const size_t key = program.find("/FontName");
    if (key == std::string::npos) return std::string();
    // The search starts behind the nine characters of "/FontName", so it finds the slash of the
    // value and not the key's own. "/FontName /Foo def" gives Foo.
    const size_t start = program.find('/', key + 9);
    if (start == std::string::npos) return std::string();
    // The length of 16 given to kEnds keeps the zero byte in the set; without it the view would
    // stop there and lose the slash, brackets and percent sign.
    size_t end = start + 1;
    // PostScript's white space and delimiters: a fixed set, whatever the locale.
    constexpr std::string_view kEnds(" \t\r\n\f\0/[]{}()<>%", 16);
    while (end < program.size() && kEnds.find(program[end]) == std::string_view::npos)
        ++end;
    return program.substr(start + 1, end - start - 1);
}

}  // namespace

// Writes in the order PostScript needs: the encoding, the embedded program, and last the font that
// the pages select, which is built on both. A null resource skips the first two steps.
void TPRT_T1Font::WritePSResource(IPSFontDocument* document, TPSFont* resource) {
    if (!document || failed) return;
    if (!metricsWarning.empty()) document->ReportFontWarning(metricsWarning);
    // A resident font is found under the configured name; an embedded program defines the
    // name written in it, which the pages reach through the re-encoded font.
    std::string name = GetResourceName(false);
    if (resource) {
        if (!encodingName.empty() && !isSymbolic) document->WriteFontEncoding(encodingName);
        if (embed) {
            std::string program;
            std::string file = programPath;
            bool opened = false;
            try {
                TPfbSegments segments;
                if (ReadProgram(segments, file)) {
                    opened = true;
                    // PostScript's eexec reads hexadecimal digits as well as bytes, so the
                    // encrypted part can travel as plain text. Line ends are normalised only in
                    // the two clear parts.
                    program = NormaliseLineEnds(segments.data[0]) +
                              (segments.data[1].empty() ? std::string() : HexEncodeLines(segments.data[1])) +
                              NormaliseLineEnds(segments.data[2]);
                } else {
                    document->ReportFontWarning(MissingProgramMessage());
                }
            } catch (const format_error& e) {
                document->ReportFontError(file + ": " + e.what());
            }
            if (opened) {
                if (!program.empty() && program.back() != '\n') program += '\n';
                // Only the part before eexec is searched; with no eexec, find gives npos and the
                // whole program is taken. If no name is found there, the configured one stays.
                if (const std::string defined = ProgramFontName(program.substr(0, program.find("eexec")));
                    !defined.empty())
                    name = defined;
                document->WriteFontResource(name, program);
            }
        }
    }
    const std::string selected = PSFontNameOf(resource);
    // definefont leaves the font on the operand stack, which is why the line written here ends
    // with a pop.
    if (isSymbolic) {
        // The font itself, in its own encoding.
        document->WriteFontResource(selected, PSNameText(selected) + " " + PSNameText(name) +
                                                  " findfont definefont pop\n");
        return;
    }
    // Refers to the encoding by name, so WriteFontEncoding above has to come first.
    document->WriteReencodedFont(selected, name, encodingName);
}

}  // namespace qvt
