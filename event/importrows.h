#pragma once
// Row reader for guest and group imports: file bytes or clipboard text become rows of
// fields. Everything is decoded and split before anything is imported, so a faulty input
// is refused as a whole with the place and the reason of the first fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class TImportEncoding { UTF8, UTF8BOM, UTF16LE, UTF16BE, Windows1252 };

enum class TImportRowsFault {
    None,
    NulCharacter,    // a NUL in the text: binary data, not a delimited text
    InvalidBytes,    // bytes that the byte order mark's encoding cannot hold
    UnclosedQuote,   // the input ends inside a quoted field
    RowTooLong,      // a row longer than the limit
};

struct TImportRowsError {
    TImportRowsFault Fault = TImportRowsFault::None;
    std::string File;   // as the caller named the input; empty for the clipboard
    int Row = 0;        // 1-based line of the text where the faulty row starts
    // "file, row n: reason" in English; the windows show it in the error message.
    std::string Message() const;
};

struct TImportRowsOptions {
    std::string Separator = ",";  // empty: each line is one field
    std::string Quote = "\"";     // one character or empty for no quoting
    size_t MaxRowBytes = 1u << 20;
    // Fields of a row beyond this many are read over and not kept: an import keeps
    // only the columns it maps, so a row of a million empty fields costs nothing.
    size_t MaxFields = SIZE_MAX;
    std::string File;             // only for the error
};

struct TImportRow {
    int Line = 0;  // 1-based line where the row starts
    std::vector<std::string> Fields;
};

struct TImportRows {
    TImportEncoding Encoding = TImportEncoding::UTF8;
    std::vector<TImportRow> Rows;  // empty lines are left out
    // Read as Windows-1252 although mostly UTF-8: the line of the first byte that is
    // not UTF-8; 0 otherwise.
    int Utf8FaultLine = 0;
};

// The encoding's name as the user knows it ("UTF-8", "Windows-1252", ...).
std::string ImportEncodingName(TImportEncoding encoding);

// What the import preview tells the user about the encoding it chose.
std::string DescribeImportEncoding(const TImportRows& rows);

// For a text that is not UTF-8: the 1-based line of its first byte that is not UTF-8
// when the text is mostly UTF-8 (at least as many well-formed multi-byte sequences
// as bad bytes), else 0.
int MostlyUtf8FaultLine(std::string_view bytes);

// Decodes bytes to UTF-8: a byte order mark (UTF-8, UTF-16 LE/BE) decides, else valid
// UTF-8 is taken as UTF-8 and anything else as Windows-1252. The mark is dropped.
bool DecodeImportText(std::string_view bytes, std::string& text, TImportEncoding& encoding,
                      TImportRowsError& error);

// Splits decoded text into rows. A quoted field may hold separators, doubled quotes and
// line breaks; CR LF, LF and CR end rows.
bool SplitImportRows(std::string_view text, const TImportRowsOptions& options,
                     std::vector<TImportRow>& rows, TImportRowsError& error);

// Both steps; on failure rows is left empty.
bool ReadImportRows(std::string_view bytes, const TImportRowsOptions& options, TImportRows& rows,
                    TImportRowsError& error);

// Guest exports are opened in spreadsheets: a value that one would run as a formula
// ("=", "@", a tab or carriage return first, or "+" or "-" before anything but a plain
// number or phone number) is written with a leading apostrophe, and so is a value that
// is such a one behind apostrophes of its own, so that reading back stays exact.
bool IsFormulaLikeCell(std::string_view value);
std::string GuardFormulaCell(const std::string& value);
// The import's inverse: one leading apostrophe before what the export guards goes.
std::string UnguardFormulaCell(const std::string& value);

} // namespace qv
