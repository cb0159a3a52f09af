/*
 * Turns GVX text into command records for the renderer, one line at a time. parseLine repairs the
 * encoding and looks the first word up in a table of readers; the reader takes its arguments from
 * left to right through the read methods, which share currentline and currentpos. The finished
 * record goes to the renderer and the parser then drops its own reference. Lines with an empty or
 * unknown first word are skipped, while a faulty argument ends the parse with an EGvxError. Both
 * ways in count lines alike, blank ones included, so they report the same numbers.
 */
#include "reports/gvx/gvxparser.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "reports/gvx/gvxrenderer.h"

namespace qv {

EGvxError::EGvxError(int32_t line, const std::string& reason)
    : std::runtime_error(line > 0 ? "GVX line " + std::to_string(line) + ": " + reason : "GVX: " + reason),
      fline(line), freason(reason)
{
}

namespace {

// A line's own fault, before the line number is known.
class ELineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Length of a valid UTF-8 sequence at s[i], 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    uint32_t cp = 0;
    // The ranges leave out the lead bytes C0, C1 and F5 upwards, which could only start overlong
    // forms or values above U+10FFFF, and continuation bytes standing alone.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1Fu; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0Fu; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07u; }
    else return 0;
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // inside the text.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // Refuses what the lead byte alone does not reveal: overlong forms (E0 80 80 decodes to 0),
    // surrogates, and values that are too large (F4 90 80 80 decodes to 0x110000).
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The line with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character right after a broken sequence
            // survives: E2 82 41 becomes two replacement characters and "A".
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

// Lets callers build a repaired copy only for lines that need one.
bool IsValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

using TTable = std::unordered_map<std::string_view, TGvxParser::TReader>;

TGvxRecord* NoArgs(TGVXOpType t) { return TGvxRecord::Create(t); }

// Builds the record before reading, so that a failing argument frees it.
struct TRecordHolder {
    explicit TRecordHolder(TGVXOpType t) : rec(TGvxRecord::Create(t)) {}
    ~TRecordHolder()
    {
        if (rec)
            rec->Release();
    }
    TGvxRecord* operator->() { return rec; }
    // Hands the reference to the caller and leaves null behind, so the destructor has nothing to
    // release.
    TGvxRecord* take() { return std::exchange(rec, nullptr); }
    TGvxRecord* rec;
};

template <TGVXOpType T>
TGvxRecord* ReadNone(TGvxParser&) { return NoArgs(T); }

// Reads N integers in the order of the line. Too few words make readInteger throw, and the holder
// then frees the half-filled record; words after the N-th are not looked at.
template <TGVXOpType T, int N>
TGvxRecord* ReadInts(TGvxParser& p)
{
    TRecordHolder r(T);
    r->reserveArgs(N);
    for (int i = 0; i < N; ++i)
        r->addArg(TInteger{p.readInteger()});
    return r.take();
}

template <TGVXOpType T, int N>
TGvxRecord* ReadBytes(TGvxParser& p)
{
    TRecordHolder r(T);
    r->reserveArgs(N);
    for (int i = 0; i < N; ++i)
        r->addArg(TByte{p.readByte()});
    return r.take();
}

template <TGVXOpType T>
TGvxRecord* ReadBool(TGvxParser& p)
{
    TRecordHolder r(T);
    r->reserveArgs(1);
    r->addArg(TBoolean{p.readBoolean()});
    return r.take();
}

// The last argument is the remainder of the line with its blanks: "T 10 20 two words" gives 10, 20
// and "two words".
template <TGVXOpType T, int N>
TGvxRecord* ReadIntsRest(TGvxParser& p)
{
    TRecordHolder r(T);
    r->reserveArgs(N + 1);
    for (int i = 0; i < N; ++i)
        r->addArg(TInteger{p.readInteger()});
    r->addArg(TString{p.readRest()});
    return r.take();
}

template <TGVXOpType T>
TGvxRecord* ReadFont(TGvxParser& p)
{
    TRecordHolder r(T);
    r->reserveArgs(6);
    r->addArg(TString{p.readQuoted()});
    r->addArg(TBoolean{p.readBoolean()});
    r->addArg(TInteger{p.readInteger()});
    r->addArg(TInteger{p.readInteger()});
    r->addArg(TString{p.readWord()});
    // The sixth argument is optional, so a font record has five or six arguments and its user must
    // check the number.
    if (p.hasMoreWord())
        r->addArg(TDouble{p.readNumber()});
    return r.take();
}

template <TGVXOpType T>
TGvxRecord* ReadPoints(TGvxParser& p)
{
    TRecordHolder r(T);
    const int32_t count = p.readCount(2);
    // Room for the count, two coordinates a point and the extra integer of DP: "DP 2 0 0 10 10 5"
    // fills 2 * 2 + 2 = 6 arguments.
    r->reserveArgs(static_cast<size_t>(count) * 2 + 2);
    r->addArg(TInteger{count});
    for (int32_t i = 0; i < 2 * count; ++i)
        r->addArg(TInteger{p.readInteger()});
    if constexpr (T == TGVXOpType::gvxDP)
        r->addArg(TInteger{p.readInteger()});
    return r.take();
}

// Gradient stops: a colour that is not hexadecimal is the line's fault now, not a
// failure in the middle of a later page replay.
template <TGVXOpType T, int N>
TGvxRecord* ReadGradient(TGvxParser& p)
{
    TRecordHolder r(T);
    for (int i = 0; i < N; ++i)
        r->addArg(TInteger{p.readInteger()});
    // Each stop takes two words, an offset and a colour. The count is checked against the line
    // before it is used to reserve space.
    const int32_t count = p.readCount(2);
    r->reserveArgs(static_cast<size_t>(N) + 1 + static_cast<size_t>(count) * 2);
    r->addArg(TInteger{count});
    for (int32_t i = 0; i < count; ++i) {
        r->addArg(TInteger{p.readInteger()});
        std::string colour = p.readWord();
        // The count was only compared with the number of characters left, so the line can still
        // run out of words here; an empty colour is therefore an error too.
        if (colour.empty() || colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw ELineError("gradient stop colour \"" + colour + "\" is not hexadecimal");
        r->addArg(TString{std::move(colour)});
    }
    return r.take();
}

TGvxRecord* ReadV(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxV);
    r->addArg(TString{p.readRest()});
    return r.take();
}

TGvxRecord* ReadCTC(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxCTC);
    r->addArg(TBoolean{p.readBoolean()});
    r->addArg(TString{p.readRest()});
    return r.take();
}

TGvxRecord* ReadDB(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxDB);
    for (int i = 0; i < 6; ++i)
        r->addArg(TInteger{p.readInteger()});
    for (int i = 0; i < 3; ++i)
        r->addArg(TString{p.readQuoted()});
    return r.take();
}

TGvxRecord* ReadTM(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxTM);
    for (int i = 0; i < 6; ++i)
        r->addArg(TDouble{p.readNumber()});
    return r.take();
}

template <TGVXOpType T, int N>
TGvxRecord* ReadQuoted(TGvxParser& p)
{
    TRecordHolder r(T);
    r->reserveArgs(N);
    for (int i = 0; i < N; ++i)
        r->addArg(TString{p.readQuoted()});
    return r.take();
}

TGvxRecord* ReadDPf(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxDPf);
    for (int i = 0; i < 3; ++i)
        r->addArg(TBoolean{p.readBoolean()});
    for (int i = 0; i < 4; ++i)
        r->addArg(TInteger{p.readInteger()});
    return r.take();
}

TGvxRecord* ReadSVGbp(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxSVGbp);
    r->addArg(TInteger{p.readInteger()});
    r->addArg(TInteger{p.readInteger()});
    r->addArg(TString{p.readQuoted()});
    return r.take();
}

TGvxRecord* ReadSVGbg(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxSVGbg);
    r->addArg(TInteger{p.readInteger()});
    r->addArg(TString{p.readQuoted()});
    return r.take();
}

TGvxRecord* ReadEO(TGvxParser& p)
{
    TRecordHolder r(TGVXOpType::gvxEO);
    for (int i = 0; i < 4; ++i)
        r->addArg(TInteger{p.readInteger()});
    // The object id runs to the end of the line: the writer may leave blanks in it.
    r->addArg(TString{p.readRest()});
    return r.take();
}

// Folds ASCII letters only, independent of the locale. parseLine folds the mnemonic by the same
// rule, and the two must agree or commands are no longer found.
std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// One table for the whole program, built on first use and only read afterwards.
const TTable& CommandTable()
{
    using O = TGVXOpType;
    // The language makes the initialisation of a local static run once, even when several threads
    // get here together.
    static const TTable table = [] {
        const std::pair<const char*, TGvxParser::TReader> entries[] = {
            {"V", ReadV},
            {"DS", ReadNone<O::gvxDS>},
            {"DF", ReadNone<O::gvxDF>},
            {"PF", ReadInts<O::gvxPF, 2>},
            {"NP", ReadNone<O::gvxNP>},
            {"EP", ReadNone<O::gvxEP>},
            {"SP", ReadInts<O::gvxSP, 1>},
            {"F", ReadFont<O::gvxF>},
            {"Fx", ReadFont<O::gvxFx>},
            {"T", ReadIntsRest<O::gvxT, 2>},
            {"RT", ReadIntsRest<O::gvxRT, 3>},
            {"CT", ReadIntsRest<O::gvxCT, 3>},
            {"RCT", ReadIntsRest<O::gvxRCT, 4>},
            {"CTC", ReadCTC},
            {"DL", ReadInts<O::gvxDL, 5>},
            {"DR", ReadInts<O::gvxDR, 5>},
            {"FR", ReadInts<O::gvxFR, 4>},
            {"CR", ReadInts<O::gvxCR, 4>},
            {"FCr", ReadBytes<O::gvxFCR, 3>},
            {"FCg", ReadBytes<O::gvxFCG, 1>},
            {"TCr", ReadBytes<O::gvxTCR, 3>},
            {"TCg", ReadBytes<O::gvxTCG, 1>},
            {"LCr", ReadBytes<O::gvxLCR, 3>},
            {"LCg", ReadBytes<O::gvxLCG, 1>},
            {"PB", ReadNone<O::gvxPB>},
            {"DB", ReadDB},
            {"DM", ReadBool<O::gvxDM>},
            {"TM", ReadTM},
            {"DP", ReadPoints<O::gvxDP>},
            {"FP", ReadPoints<O::gvxFP>},
            {"CP", ReadPoints<O::gvxCP>},
            {"VC", ReadBool<O::gvxVC>},
            {"P", ReadQuoted<O::gvxP, 2>},
            {"PI", ReadBool<O::gvxPI>},
            {"CH", ReadInts<O::gvxCH, 1>},
            {"DPb", ReadNone<O::gvxDPb>},
            {"DPm", ReadInts<O::gvxDPm, 2>},
            {"DPl", ReadInts<O::gvxDPl, 2>},
            {"DPz", ReadNone<O::gvxDPz>},
            {"DPc", ReadInts<O::gvxDPc, 6>},
            {"DPf", ReadDPf},
            {"CPb", ReadNone<O::gvxCPb>},
            {"CPm", ReadInts<O::gvxCPm, 2>},
            {"CPl", ReadInts<O::gvxCPl, 2>},
            {"CPz", ReadNone<O::gvxCPz>},
            {"CPc", ReadInts<O::gvxCPc, 6>},
            {"CPf", ReadBool<O::gvxCPf>},
            {"CPr", ReadNone<O::gvxCPr>},
            {"FGl", ReadGradient<O::gvxFGl, 6>},
            {"FGr", ReadGradient<O::gvxFGr, 7>},
            {"MI", ReadQuoted<O::gvxMI, 3>},
            {"SVGbp", ReadSVGbp},
            {"SVGep", ReadNone<O::gvxSVGep>},
            {"SVGbg", ReadSVGbg},
            {"SVGeg", ReadNone<O::gvxSVGeg>},
            {"EO", ReadEO},
        };
        // Owns the characters that the table's string_view keys point to, so it has to live as
        // long as the table.
        static std::vector<std::string> names;
        // Reserving the full size is required: a reallocation would move the strings, and the keys
        // of short names stored inside them would dangle.
        names.reserve(std::size(entries));
        TTable t;
        for (const auto& [name, reader] : entries) {
            names.push_back(Lower(name));
            // Keys are lower case, so "FCr" and "fcr" are the same command. emplace keeps the
            // first of two equal keys, so names must differ by more than case.
            t.emplace(names.back(), reader);
        }
        return t;
    }();
    return table;
}

} // namespace

std::vector<std::string> SplitGvxLines(std::string_view text)
{
    if (text.size() > kMaxGvxTextBytes)
        throw EGvxError(0, "the text is larger than " + std::to_string(kMaxGvxTextBytes) + " bytes");
    std::vector<std::string> lines;
    size_t start = 0;
    int32_t number = 0;
    // Empty lines in the middle are kept so that the numbering holds, but a final line break adds
    // none: "A", CR LF, LF, "B" gives "A", "" and "B".
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        if (end - start > kMaxGvxLineBytes)
            throw EGvxError(number, "the line is longer than " + std::to_string(kMaxGvxLineBytes) + " bytes");
        const std::string_view line = text.substr(start, end - start);
        lines.push_back(IsValidUtf8(line) ? std::string(line) : ValidUtf8(line));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// The renderer is used for as long as lines are parsed and must outlive the parser. The call below
// builds the command table before the first line arrives.
TGvxParser::TGvxParser(TGvxRenderer& renderer) : frenderer(renderer)
{
    (void)CommandTable();
}

// Stops at the first faulty line; records of earlier lines have already gone to the renderer.
void TGvxParser::parse(const std::vector<std::string>& input)
{
    int32_t number = 0;
    for (const std::string& raw : input)
        parseLine(raw, ++number);
    // The view refers to the caller's text or to a local string of parseLine, so it must not
    // outlast the call.
    currentline = {};
}

void TGvxParser::parseText(std::string_view text)
{
    if (text.size() > kMaxGvxTextBytes)
        throw EGvxError(0, "the text is larger than " + std::to_string(kMaxGvxTextBytes) + " bytes");
    size_t start = 0;
    int32_t number = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        // Passes a view into the text without copying; parseLine checks the length and the
        // encoding itself.
        parseLine(text.substr(start, end - start), ++number);
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    currentline = {};
}

void TGvxParser::parseLine(std::string_view raw, int32_t number)
{
    if (raw.size() > kMaxGvxLineBytes)
        throw EGvxError(number, "the line is longer than " + std::to_string(kMaxGvxLineBytes) + " bytes");
    std::string checked;
    if (!IsValidUtf8(raw))
        checked = ValidUtf8(raw);
    // An invalid line yields at least one three-byte replacement character, so an empty copy means
    // that the line was valid and can be used as it is.
    currentline = checked.empty() ? raw : std::string_view(checked);
    currentpos = 0;
    const std::string_view mnemonic = word();
    // Mnemonics are short; anything longer is no command.
    char lower[8];
    // The limit also protects the copy into the buffer. The longest names in the table have five
    // letters.
    if (mnemonic.empty() || mnemonic.size() > sizeof lower)
        return;
    for (size_t i = 0; i < mnemonic.size(); ++i)
        lower[i] = (mnemonic[i] >= 'A' && mnemonic[i] <= 'Z') ? char(mnemonic[i] - 'A' + 'a') : mnemonic[i];
    const auto it = CommandTable().find(std::string_view(lower, mnemonic.size()));
    if (it == CommandTable().end())
        return;
    TGvxRecord* rec = nullptr;
    try {
        // If the reader throws, its holder has already freed the record and rec is still null; the
        // handlers release it only when addCommand was the one to fail.
        rec = it->second(*this);
        frenderer.addCommand(rec);
    } catch (const EGvxError& e) {
        if (rec)
            rec->Release();
        currentline = {};
        // This handler has to come before the general one: it takes the bare reason, whereas
        // what() would bring in a second "GVX" prefix.
        throw EGvxError(number, e.reason());
    } catch (const std::exception& e) {
        if (rec)
            rec->Release();
        currentline = {};
        throw EGvxError(number, e.what());
    }
    // Gives up the reference from the record's creation, as the error paths do.
    rec->Release();
}

// Only blanks separate words; a tab belongs to the word. The position is left on the blank after
// the word, which readRest relies on, and at the end of the line the result is empty.
std::string_view TGvxParser::word()
{
    while (currentpos < currentline.size() && currentline[currentpos] == ' ')
        ++currentpos;
    const size_t start = currentpos;
    const size_t end = currentline.find(' ', start);
    currentpos = end == std::string_view::npos ? currentline.size() : end;
    return currentline.substr(start, currentpos - start);
}

std::string TGvxParser::readWord() { return std::string(word()); }

// Looks ahead without moving the position, so the word can still be read afterwards.
bool TGvxParser::hasMoreWord() const
{
    size_t p = currentpos;
    while (p < currentline.size() && currentline[p] == ' ')
        ++p;
    return p < currentline.size();
}

int32_t TGvxParser::readInteger()
{
    const std::string_view w = word();
    if (w.empty())
        throw ELineError("an integer is missing");
    const char* first = w.data();
    const char* last = w.data() + w.size();
    // from_chars does not accept a leading plus sign.
    if (*first == '+')
        ++first;
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range)
        throw ELineError("\"" + std::string(w) + "\" is out of the integer range");
    // The whole word must be used up: "12ab" stops at "a" and is refused instead of being read as
    // 12.
    if (ec != std::errc() || ptr != last || first == last)
        throw ELineError("\"" + std::string(w) + "\" is not an integer");
    return value;
}

uint8_t TGvxParser::readByte()
{
    const int32_t v = readInteger();
    // Refused before the cast, which would otherwise turn 256 into 0.
    if (v < 0 || v > 255)
        throw ELineError(std::to_string(v) + " is out of the range 0 to 255");
    return static_cast<uint8_t>(v);
}

// Only the exact word "0" is false; any other word, and a missing one, reads as true.
bool TGvxParser::readBoolean() { return word() != "0"; }

// Unlike readInteger this does not throw: a missing, overlong or malformed word gives 0.
double TGvxParser::readNumber()
{
    const std::string_view v = word();
    char buf[64];
    if (v.empty() || v.size() >= sizeof buf)
        return 0.0;
    // Accepts a decimal comma: "1,5" is read as 1.5, whatever the locale.
    for (size_t i = 0; i < v.size(); ++i)
        buf[i] = v[i] == ',' ? '.' : v[i];
    const char* first = buf;
    const char* last = buf + v.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed | std::chars_format::scientific);
    // Not a number, out of range or not finite all read as 0: the player passes only
    // finite numbers on.
    if (ec != std::errc() || ptr != last || first == last || !std::isfinite(value))
        return 0.0;
    return value;
}

std::string TGvxParser::readQuoted()
{
    while (currentpos < currentline.size() && currentline[currentpos] == ' ')
        ++currentpos;
    // The opening quote is optional; without it the text runs from the first character that is not
    // a blank.
    if (currentpos < currentline.size() && currentline[currentpos] == '"')
        ++currentpos;
    const size_t start = currentpos;
    // A plain search finds the closing quote because the writer escapes a quote inside the text as
    // \s. The escapes stay in the returned text, and a missing closing quote means the rest of the
    // line.
    size_t end = currentline.find('"', start);
    if (end == std::string_view::npos)
        end = currentline.size();
    currentpos = end < currentline.size() ? end + 1 : end;
    return std::string(currentline.substr(start, end - start));
}

std::string TGvxParser::readRest()
{
    // Skips exactly one separating blank, so further blanks belong to the text: after "T 1 2" two
    // blanks and "x" give " x". When the last word ended the line, start lies past the end and the
    // result is empty.
    const size_t start = currentpos + 1;
    currentpos = currentline.size();
    if (start >= currentline.size())
        return {};
    return std::string(currentline.substr(start));
}

int32_t TGvxParser::readCount(int32_t wordsPerItem)
{
    const int32_t count = readInteger();
    // Every further word takes at least two characters with its blank; a count the line
    // cannot hold is an error, never an allocation size.
    const size_t room = (currentline.size() - currentpos) / 2;
    // In "DP 3 0 0 1 1" eight characters follow the count, room for 4 words, but 3 points need 6,
    // so the line is refused. A negative count is caught first, before the cast could make it
    // huge.
    if (count < 0 || count > kMaxGvxPoints ||
        static_cast<size_t>(count) * static_cast<size_t>(wordsPerItem) > room)
        throw ELineError("the count " + std::to_string(count) + " does not fit the line");
    return count;
}

} // namespace qv
