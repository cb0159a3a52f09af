#pragma once
// Guest selection conditions as the condition grid edits them: one row per test
// (link, field, operator, value or choice), chained with AND/OR and one level of
// brackets. The text form is what the form stores and the report and mailing
// selections read; this is the text side without any widget.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TConditionRow {
    std::string BoolOp;      // "AND", "AND(", "OR", "OR)" or empty
    std::string FieldName;   // a leading "%" marks a choice field
    std::string Op;          // "EQUALS" ... "STARTS_WITH", "IN" or empty
    std::string Contents;    // compared value (not used by choice fields)
    std::string CondChoice;  // name of the chosen choice of a choice field

    bool operator==(const TConditionRow&) const = default;
};

// The operators a row offers, in the order the operator list shows them.
const std::vector<std::string>& ConditionOperators();

// Reads one row text into row. A choice row leaves row.Contents as it was.
void ReadConditionRow(std::string_view text, TConditionRow& row);
// The text of row at rowIndex (0 for the first row, whose "AND(" is written "(").
std::string ConditionRowText(const TConditionRow& row, std::size_t rowIndex);

// Why a stored condition text cannot be shown in rows.
enum class TConditionTextError {
    None,
    NotUtf8,        // the text is not valid UTF-8
    TooManyRows,    // more parts than the grid shows
    UnclosedQuote,  // a quoted part without its closing quote
};
// Language key (section "MESSAGES") of the message for error.
const char* ConditionTextErrorKey(TConditionTextError error);

constexpr std::size_t kMaxConditionRows = 100;

// Splits a stored text into row texts: at every U+2502 when it holds one, else at
// every ":". A part that begins with a double quote is quoted (inner quotes
// doubled) and may hold separators. On an error parts is left empty.
TConditionTextError SplitConditionText(std::string_view text, std::vector<std::string>& parts);
// Joins row texts with U+2502, leaving out empty ones; a text holding ":", U+2502
// or beginning with a quote is written quoted so that it reads back as one part.
std::string JoinConditionText(const std::vector<std::string>& rowTexts);

// Whole grid: rows to stored text, stored text to rows (rows replaced only when
// the text reads; on an error rows are unchanged).
std::string ConditionText(const std::vector<TConditionRow>& rows);
TConditionTextError ReadConditionText(std::string_view text, std::vector<TConditionRow>& rows);

// Links a row may choose after the previous row's link.
std::vector<std::string> OfferedBoolOps(std::string_view previousLink);
// The link a row must take after previousLink so that brackets stay balanced.
std::string RepairedBoolOp(std::string_view previousLink, std::string_view link);
// Applies the repair to rows 1.. in order, stopping at the first empty link.
// Returns the indexes of the rows whose link changed.
std::vector<std::size_t> RepairBoolOps(std::vector<TConditionRow>& rows);

}  // namespace qv
