/*
 * Turns raw import bytes into rows of fields, and guards exported cells that a spreadsheet could
 * take for formulas. ReadImportRows first lets DecodeImportText settle the encoding and produce
 * UTF-8, then hands that text to SplitImportRows; the first fault in either step stops the run and
 * leaves its kind and line in the error. Line counting follows one rule throughout: CR LF counts
 * once, and so does a lone CR or LF. The formula helpers stand apart and work on single cell
 * values.
 */
#include "event/importrows.h"

#include "core/utf8.h"

#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

// Windows-1252 0x80..0x9F; the five undefined bytes keep their C1 code points, as the
// Windows conversion does.
constexpr char32_t kIrCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the well-formed UTF-8 sequence at p (no overlongs, surrogates or values
// above U+10FFFF), 0 when there is none.
size_t IrUtf8SequenceLength(std::string_view s, size_t p)
{
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t c = b(p);
    if (c < 0x80)
        return 1;
    size_t n;
    // lo and hi bound the second byte only. E0 needs A0 or more and F0 needs 90 or more, or the
    // value would fit a shorter form; ED stops at 9F before the surrogates, and F4 at 8F, which
    // ends at U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (p + n > s.size())
        return 0;
    if (b(p + 1) < lo || b(p + 1) > hi)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if (b(p + i) < 0x80 || b(p + i) > 0xBF)
            return 0;
    return n;
}

// Line (1-based) of the end of the decoded text so far, for errors.
int IrLineOf(std::string_view decoded)
{
    int line = 1;
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == '\n' || (decoded[i] == '\r' && (i + 1 >= decoded.size() || decoded[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// Returns false so that callers can report and leave in one statement. File is left alone;
// ReadImportRows fills it beforehand.
bool IrFail(TImportRowsError& error, TImportRowsFault fault, int row)
{
    error.Fault = fault;
    error.Row = row;
    return false;
}

} // namespace

std::string TImportRowsError::Message() const
{
    std::string reason;
    switch (Fault) {
    case TImportRowsFault::None: return {};
    case TImportRowsFault::NulCharacter: reason = "the text holds a NUL character (not a text file?)"; break;
    case TImportRowsFault::InvalidBytes: reason = "bytes that are not valid in the text's encoding"; break;
    case TImportRowsFault::UnclosedQuote: reason = "a quoted field is not closed"; break;
    case TImportRowsFault::RowTooLong: reason = "the row is too long"; break;
    }
    std::string place = File.empty() ? std::string("clipboard") : File;
    return place + ", row " + std::to_string(Row) + ": " + reason;
}

bool DecodeImportText(std::string_view bytes, std::string& text, TImportEncoding& encoding,
                      TImportRowsError& error)
{
    text.clear();
    const auto u8 = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (bytes.size() >= 2 && ((u8(0) == 0xFF && u8(1) == 0xFE) || (u8(0) == 0xFE && u8(1) == 0xFF))) {
        const bool le = u8(0) == 0xFF;
        encoding = le ? TImportEncoding::UTF16LE : TImportEncoding::UTF16BE;
        text.reserve(bytes.size());
        const auto unit = [&](size_t i) -> char32_t {
            return le ? (u8(i) | (u8(i + 1) << 8)) : ((u8(i) << 8) | u8(i + 1));
        };
        size_t i = 2;
        for (; i + 1 < bytes.size(); i += 2) {
            char32_t c = unit(i);
            // A low surrogate may only follow a high one, which consumes it below; met here it
            // stands alone.
            if (c >= 0xDC00 && c <= 0xDFFF)
                return IrFail(error, TImportRowsFault::InvalidBytes, IrLineOf(text));
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 3 >= bytes.size())
                    return IrFail(error, TImportRowsFault::InvalidBytes, IrLineOf(text));
                const char32_t d = unit(i + 2);
                if (d < 0xDC00 || d > 0xDFFF)
                    return IrFail(error, TImportRowsFault::InvalidBytes, IrLineOf(text));
                // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of 2
                // skips the second unit.
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                i += 2;
            }
            if (c == 0)
                return IrFail(error, TImportRowsFault::NulCharacter, IrLineOf(text));
            AppendUtf8(text, c);
        }
        if (i != bytes.size())  // a lone last byte
            return IrFail(error, TImportRowsFault::InvalidBytes, IrLineOf(text));
        return true;
    }

    const bool bom = bytes.size() >= 3 && u8(0) == 0xEF && u8(1) == 0xBB && u8(2) == 0xBF;
    const size_t start = bom ? 3 : 0;
    bool valid = true;
    for (size_t i = start; i < bytes.size();) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        // Plain ASCII takes the short way; NUL is kept out of it so that the check after the
        // sequence test sees it.
        if (c != 0 && c < 0x80) {
            ++i;
            continue;
        }
        const size_t n = IrUtf8SequenceLength(bytes, i);
        if (n == 0) {
            // With a UTF-8 mark the encoding is settled, so a bad byte is a fault; without one it
            // only rules out UTF-8, and the bytes are read again as Windows-1252.
            if (bom)
                return IrFail(error, TImportRowsFault::InvalidBytes,
                              IrLineOf(bytes.substr(start, i - start)));
            valid = false;
            break;
        }
        if (bytes[i] == '\0')
            return IrFail(error, TImportRowsFault::NulCharacter, IrLineOf(bytes.substr(start, i - start)));
        i += n;
    }
    if (valid) {
        encoding = bom ? TImportEncoding::UTF8BOM : TImportEncoding::UTF8;
        text.assign(bytes.substr(start));
        return true;
    }
    encoding = TImportEncoding::Windows1252;
    text.reserve(bytes.size() + bytes.size() / 4);
    // Starts at byte 0 because a text with a UTF-8 mark has already returned. The NUL test is
    // repeated, since the first scan stopped at the bad byte.
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t c = u8(i);
        if (c == 0)
            return IrFail(error, TImportRowsFault::NulCharacter, IrLineOf(text));
        // From 0xA0 up a Windows-1252 byte equals its code point; only 0x80 to 0x9F go through the
        // table, so 0x80 becomes U+20AC.
        AppendUtf8(text, c >= 0x80 && c < 0xA0 ? kIrCp1252High[c - 0x80] : uint32_t(c));
    }
    return true;
}

bool SplitImportRows(std::string_view text, const TImportRowsOptions& options,
                     std::vector<TImportRow>& rows, TImportRowsError& error)
{
    rows.clear();
    const std::string_view sep = options.Separator;
    const bool quoting = !options.Quote.empty();
    const char quote = quoting ? options.Quote[0] : '\0';
    const size_t n = text.size();
    // Counts the raw bytes of the row, quotes and separators included; a row of exactly
    // MaxRowBytes still passes.
    const auto tooLong = [&](size_t pos, size_t rowStart) { return pos - rowStart > options.MaxRowBytes; };

    int line = 1;
    size_t i = 0;
    size_t lastWidth = 1;
    while (i < n) {
        TImportRow row;
        row.Line = line;
        row.Fields.reserve(std::min(lastWidth, options.MaxFields));
        size_t seen = 0;
        const size_t rowStart = i;
        // Stays false only for a line with nothing on it. A lone separator or an empty quoted
        // field sets it, so "," gives a row of two empty fields.
        bool anyContent = false;
        bool endOfRow = false;
        while (!endOfRow) {
            std::string field;
            // A quote opens a quoted field only as the field's first character: a"b keeps its
            // quote, and so does a field with a blank before the quote.
            if (quoting && i < n && text[i] == quote) {
                anyContent = true;
                ++i;
                while (true) {  // inside quotes: up to the closing quote
                    size_t j = i;
                    while (j < n && text[j] != quote) {
                        if (text[j] == '\n' || (text[j] == '\r' && (j + 1 >= n || text[j + 1] != '\n')))
                            ++line;
                        ++j;
                    }
                    // Tested before the missing quote, so an open quote that runs past the limit
                    // reports RowTooLong. row.Line is where the row starts, even if line has moved
                    // on inside the field.
                    if (tooLong(j, rowStart)) {
                        rows.clear();
                        return IrFail(error, TImportRowsFault::RowTooLong, row.Line);
                    }
                    if (j >= n) {
                        rows.clear();
                        return IrFail(error, TImportRowsFault::UnclosedQuote, row.Line);
                    }
                    field.append(text.substr(i, j - i));
                    // A doubled quote adds one quote and goes on: "a""b" appends a, then the
                    // quote, then b.
                    if (j + 1 < n && text[j + 1] == quote) {
                        field += quote;
                        i = j + 2;
                        continue;
                    }
                    i = j + 1;
                    break;
                }
            }
            // Unquoted text, or what follows a closing quote, up to a separator or line end.
            size_t j = i;
            while (j < n) {
                const char c = text[j];
                if (c == '\r' || c == '\n')
                    break;
                if (!sep.empty() && c == sep[0] && text.compare(j, sep.size(), sep) == 0)
                    break;
                ++j;
            }
            if (tooLong(j, rowStart)) {
                rows.clear();
                return IrFail(error, TImportRowsFault::RowTooLong, row.Line);
            }
            if (j > i)
                anyContent = true;
            // Text after a closing quote joins the field, so "ab"cd reads as abcd.
            field.append(text.substr(i, j - i));
            i = j;
            if (i >= n) {
                endOfRow = true;
            } else if (text[i] == '\r' || text[i] == '\n') {
                i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
                ++line;
                endOfRow = true;
            } else {
                // endOfRow stays false here, so a separator at the very end of the text still
                // yields one more, empty field: "a," has two.
                i += sep.size();
                anyContent = true;
            }
            if (seen++ < options.MaxFields)
                row.Fields.push_back(std::move(field));
        }
        lastWidth = row.Fields.size();
        if (anyContent)
            rows.push_back(std::move(row));
    }
    return true;
}

bool ReadImportRows(std::string_view bytes, const TImportRowsOptions& options, TImportRows& rows,
                    TImportRowsError& error)
{
    rows.Rows.clear();
    // Set before decoding, because the steps below fill in only the fault and the row.
    error.File = options.File;
    std::string text;
    if (!DecodeImportText(bytes, text, rows.Encoding, error))
        return false;
    // Needs the raw bytes: the decoded text no longer shows which of them were UTF-8.
    rows.Utf8FaultLine = rows.Encoding == TImportEncoding::Windows1252 ? MostlyUtf8FaultLine(bytes) : 0;
    return SplitImportRows(text, options, rows.Rows, error);
}

int MostlyUtf8FaultLine(std::string_view bytes)
{
    size_t good = 0, bad = 0;
    int line = 1, firstBadLine = 0;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (c < 0x80) {
            if (c == '\n' || (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
                ++line;
            ++i;
            continue;
        }
        if (const size_t len = IrUtf8SequenceLength(bytes, i)) {
            ++good;
            i += len;
        } else {
            if (bad++ == 0)
                firstBadLine = line;
            ++i;
        }
    }
    // Three good sequences and one bad byte give the bad byte's line; one bad byte alone gives 0,
    // as a real Windows-1252 text would.
    return bad > 0 && good >= bad ? firstBadLine : 0;
}

std::string ImportEncodingName(TImportEncoding encoding)
{
    switch (encoding) {
    case TImportEncoding::UTF8: return "UTF-8";
    case TImportEncoding::UTF8BOM: return "UTF-8 (with byte order mark)";
    case TImportEncoding::UTF16LE: return "UTF-16 LE";
    case TImportEncoding::UTF16BE: return "UTF-16 BE";
    case TImportEncoding::Windows1252: return "Windows-1252";
    }
    return {};
}

std::string DescribeImportEncoding(const TImportRows& rows)
{
    std::string text = "Encoding: " + ImportEncodingName(rows.Encoding);
    if (rows.Utf8FaultLine > 0)
        text += " (the text is UTF-8 except in line " + std::to_string(rows.Utf8FaultLine) +
                ": check its accented letters)";
    return text;
}

namespace {

bool StartsLikeFormula(std::string_view v)
{
    if (v.empty())
        return false;
    const char c = v[0];
    if (c == '=' || c == '@' || c == '\t' || c == '\r')
        return true;
    // A sign alone, or one followed only by digits, blanks and number punctuation, is no formula;
    // "-A1" is.
    if (c != '+' && c != '-')
        return false;
    // "+49 30 1234-56" and "-12,50" are numbers, not formulas.
    return v.find_first_not_of("0123456789 .,/()-", 1) != std::string_view::npos;
}

} // namespace

bool IsFormulaLikeCell(std::string_view value)
{
    // Leading apostrophes are looked through, so '=1 counts as well; a value of apostrophes alone
    // does not.
    const size_t first = value.find_first_not_of('\'');
    return first != std::string_view::npos && StartsLikeFormula(value.substr(first));
}

std::string GuardFormulaCell(const std::string& value)
{
    return IsFormulaLikeCell(value) ? "'" + value : value;
}

std::string UnguardFormulaCell(const std::string& value)
{
    // The rest must itself need guarding: ''=1 goes back to '=1, while 'abc keeps its apostrophe,
    // since GuardFormulaCell would not have added it.
    return value.size() > 1 && value[0] == '\'' && IsFormulaLikeCell(std::string_view(value).substr(1))
               ? value.substr(1)
               : value;
}

} // namespace qv
