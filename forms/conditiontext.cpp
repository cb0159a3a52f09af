/*
 * Converts condition rows to one line of text and back, and keeps the links between rows
 * consistent. Reading checks the UTF-8, splits the text into quoted or plain parts and takes each
 * part apart; writing builds the row texts and joins them. Both directions share the row
 * separator, the quoting rule and the operator symbols, so a change on one side needs its match on
 * the other. The link repair works on rows alone.
 */
#include "forms/conditiontext.h"

#include <array>
#include <cstdint>
#include <utility>

namespace qv {
namespace {

constexpr std::string_view kRowSeparator = "\xE2\x94\x82";  // U+2502

struct TCondOpSymbol {
    std::string_view Symbol;
    const char* Name;
};

// Reading order: longer symbols before the ones they contain.
constexpr std::array<TCondOpSymbol, 11> kCondReadOrder{{
    {"!=*", "NOT_CONTAINS"},
    {"!=", "NOT_EQUALS"},
    {"*=", "IN"},
    {"=%", "STARTS_WITH"},
    {"=*", "CONTAINS"},
    {"<>", "NOT_EQUALS"},
    {"==", "EQUALS"},
    {">=", "GREATER_OR_EQUAL"},
    {"<=", "LESS_OR_EQUAL"},
    {">", "GREATER_THAN"},
    {"<", "LESS_THAN"},
}};

// Gives one symbol per name, so "a<>1" is read as NOT_EQUALS and written back as "a!=1". An
// unknown name gives an empty symbol, which joins field and contents without a mark.
std::string_view CondOpSymbol(std::string_view op)
{
    static constexpr std::array<TCondOpSymbol, 10> symbols{{
        {"==", "EQUALS"},
        {"!=", "NOT_EQUALS"},
        {"=*", "CONTAINS"},
        {"!=*", "NOT_CONTAINS"},
        {"=%", "STARTS_WITH"},
        {"<", "LESS_THAN"},
        {"<=", "LESS_OR_EQUAL"},
        {">", "GREATER_THAN"},
        {">=", "GREATER_OR_EQUAL"},
        {"*=", "IN"},
    }};
    for (const auto& s : symbols)
        if (op == s.Name)
            return s.Symbol;
    return {};
}

// Decodes each sequence by hand: the lead byte gives the number n of bytes that follow and the
// first bits. For E2 94 82, cp is 2, then 0x94, then 0x2502.
bool CondIsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// IN is not listed, though rows can carry it: reading and writing both know it.
const std::vector<std::string>& ConditionOperators()
{
    static const std::vector<std::string> ops{"EQUALS",       "NOT_EQUALS",       "LESS_THAN",
                                              "LESS_OR_EQUAL", "GREATER_THAN",     "GREATER_OR_EQUAL",
                                              "CONTAINS",     "NOT_CONTAINS",     "STARTS_WITH"};
    return ops;
}

// Cuts the link off the front, then splits the rest: "||b==2)" gives OR), b, EQUALS and 2. A field
// row leaves CondChoice alone and a "%" row leaves Contents alone, so pass a fresh row, as
// ReadConditionText does.
void ReadConditionRow(std::string_view text, TConditionRow& row)
{
    std::string link;
    if (StartsWith(text, "(")) {
        link = "AND(";
        text.remove_prefix(1);
    } else if (StartsWith(text, "&&(")) {
        link = "AND(";
        text.remove_prefix(3);
    } else if (StartsWith(text, "&&")) {
        link = "AND";
        text.remove_prefix(2);
    } else if (StartsWith(text, "||")) {
        link = "OR";
        text.remove_prefix(2);
        if (!text.empty() && text.back() == ')') {
            link = "OR)";
            text.remove_suffix(1);
        }
    }
    row.BoolOp = link;

    // The first symbol in reading order found after the first character (a field
    // name is never empty).
    std::string_view symbol;
    std::size_t at = std::string_view::npos;
    row.Op.clear();
    // Table order beats position: in "a>1==2" the "==" wins and the field is "a>1".
    for (const auto& s : kCondReadOrder) {
        const auto pos = text.find(s.Symbol, 1);
        if (pos != std::string_view::npos) {
            row.Op = s.Name;
            symbol = s.Symbol;
            at = pos;
            break;
        }
    }

    // Here the first slash splits the text, "%x/y" giving "%x" and "y"; an operator found above
    // stays in Op but splits nothing.
    if (StartsWith(text, "%")) {
        const auto slash = text.find('/');
        row.FieldName = std::string(text.substr(0, slash));
        row.CondChoice = slash == std::string_view::npos ? std::string() : std::string(text.substr(slash + 1));
        return;
    }
    if (at != std::string_view::npos) {
        row.FieldName = std::string(text.substr(0, at));
        row.Contents = std::string(text.substr(at + symbol.size()));
    } else {
        row.FieldName = std::string(text);
        row.Contents.clear();
    }
}

// A first row opens its group with "(" alone, having nothing before it to join; both "(" and "&&("
// read back as AND(. Rows AND( a EQUALS 1 and OR) b EQUALS 2 become "(a==1" and "||b==2)".
std::string ConditionRowText(const TConditionRow& row, std::size_t rowIndex)
{
    std::string out;
    if (row.BoolOp == "AND")
        out = "&&";
    else if (row.BoolOp == "AND(")
        out = rowIndex == 0 ? "(" : "&&(";
    else if (row.BoolOp == "OR" || row.BoolOp == "OR)")
        out = "||";
    out += row.FieldName;
    if (!row.FieldName.empty()) {
        if (row.FieldName.front() == '%') {
            out += '/';
            out += row.CondChoice;
        } else {
            out += CondOpSymbol(row.Op);
            out += row.Contents;
        }
    }
    if (row.BoolOp == "OR)")
        out += ')';
    return out;
}

const char* ConditionTextErrorKey(TConditionTextError error)
{
    switch (error) {
    case TConditionTextError::None:
        return "";
    case TConditionTextError::NotUtf8:
        return "CONDITION_TEXT_NOT_UTF8";
    case TConditionTextError::TooManyRows:
        return "CONDITION_TEXT_TOO_MANY_ROWS";
    case TConditionTextError::UnclosedQuote:
        return "CONDITION_TEXT_UNCLOSED_QUOTE";
    }
    return "";
}

// parts is filled only on success and is empty after an error. A trailing separator yields a last
// empty part: "a:" gives "a" and "".
TConditionTextError SplitConditionText(std::string_view text, std::vector<std::string>& parts)
{
    parts.clear();
    if (text.empty())
        return TConditionTextError::None;
    if (!CondIsValidUtf8(text))
        return TConditionTextError::NotUtf8;
    // One box separator anywhere, even inside quotes, makes every ":" plain text.
    const std::string_view sep = text.find(kRowSeparator) != std::string_view::npos ? kRowSeparator : ":";

    std::vector<std::string> out;
    std::size_t i = 0;
    for (;;) {
        // Tested before a part is read, so exactly kMaxConditionRows parts pass and one more
        // fails.
        if (out.size() == kMaxConditionRows)
            return TConditionTextError::TooManyRows;
        std::string part;
        if (i < text.size() && text[i] == '"') {
            // Quoted part: "" inside stands for one quote.
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        part += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                part += text[i++];
            }
            if (!closed)
                return TConditionTextError::UnclosedQuote;
        }
        // Unquoted text (or what follows a closing quote) up to the separator.
        const auto next = text.find(sep, i);
        part += text.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
        out.push_back(std::move(part));
        if (next == std::string_view::npos)
            break;
        i = next + sep.size();
    }
    parts = std::move(out);
    return TConditionTextError::None;
}

std::string JoinConditionText(const std::vector<std::string>& rowTexts)
{
    std::string out;
    bool first = true;
    for (const auto& t : rowTexts) {
        if (t.empty())
            continue;
        if (!first)
            out += kRowSeparator;
        first = false;
        // The ":" needs quoting although rows are joined by the other separator: a lone row has no
        // separator, so "t==10:30" would be split at its colon on reading. A quote further inside
        // needs no care, as it is read as plain text.
        if (t.find(':') != std::string::npos || t.find(kRowSeparator) != std::string::npos || t.front() == '"') {
            out += '"';
            for (char c : t) {
                if (c == '"')
                    out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += t;
        }
    }
    return out;
}

std::string ConditionText(const std::vector<TConditionRow>& rows)
{
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        texts.push_back(ConditionRowText(rows[i], i));
    return JoinConditionText(texts);
}

// rows is replaced only on success; after an error it still holds what it held.
TConditionTextError ReadConditionText(std::string_view text, std::vector<TConditionRow>& rows)
{
    std::vector<std::string> parts;
    if (const auto err = SplitConditionText(text, parts); err != TConditionTextError::None)
        return err;
    std::vector<TConditionRow> out(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        ReadConditionRow(parts[i], out[i]);
    rows = std::move(out);
    return TConditionTextError::None;
}

// An OR belongs inside parentheses: once a group is open, another OR or its end is offered,
// otherwise an AND or a new group.
std::vector<std::string> OfferedBoolOps(std::string_view previousLink)
{
    if (previousLink == "AND(" || previousLink == "OR")
        return {"OR", "OR)"};
    return {"AND", "AND("};
}

std::string RepairedBoolOp(std::string_view previousLink, std::string_view link)
{
    // Each entry is previous link, link, replacement. They are the pairs OfferedBoolOps does not
    // offer, and each replacement is one it does.
    static constexpr std::array<std::array<std::string_view, 3>, 8> table{{
        {"AND", "OR", "AND("},
        {"AND", "OR)", "AND"},
        {"AND(", "AND", "OR)"},
        {"AND(", "AND(", "OR)"},
        {"OR", "AND", "OR)"},
        {"OR", "AND(", "OR)"},
        {"OR)", "OR", "AND"},
        {"OR)", "OR)", "AND"},
    }};
    for (const auto& r : table)
        if (r[0] == previousLink && r[1] == link)
            return std::string(r[2]);
    return std::string(link);
}

// One pass is enough, as each link is judged against the already repaired one before it: AND, OR,
// AND turns into AND, AND(, OR) and returns 1 and 2. The first link is taken as it stands.
std::vector<std::size_t> RepairBoolOps(std::vector<TConditionRow>& rows)
{
    std::vector<std::size_t> changed;
    if (rows.empty())
        return changed;
    std::string previous = rows[0].BoolOp;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        auto& link = rows[i].BoolOp;
        // A row without a link ends the pass; later rows stay as they are.
        if (link.empty())
            break;
        auto repaired = RepairedBoolOp(previous, link);
        if (repaired != link) {
            link = std::move(repaired);
            changed.push_back(i);
        }
        previous = link;
    }
    return changed;
}

}  // namespace qv
