/*
 * Turns condition texts into a list of conditions and tests guests, seating-history entries or
 * other rows against it. AddConditions splits a text into pieces, parses them and keeps the valid
 * ones; IsSelected then fetches field values through a callback, lets Outcome judge them and
 * combines the results. The kind given at construction steers splitting, sign table and
 * combination: seat lists are one plain AND, guest and history lists use a stack for groups.
 * ConvertLegacySelections rewrites older settings fields into the same text form, so it has to run
 * before RPTSEL_CONDITIONS is read if those fields are to count.
 */
#include "reports/selections.h"

#include "core/dataset.h"
#include "core/dates.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "event/seatinglog.h"
#include "model/guests.h"
#include "reports/expressions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

const char* const kBar = "\xE2\x94\x82"; // U+2502

// Cuts trailing blanks and control characters. The cast to unsigned keeps the bytes of UTF-8
// letters, which may be negative as plain char, from counting as control characters.
std::string TrimRightCtl(std::string_view s)
{
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return std::string(s.substr(0, n));
}

// A stored number or one typed into a condition: "." or "," before the decimals, never
// read in the user's locale (which would stop at the stored ".").
bool NumberOf(const std::string& text, double& value)
{
    return TryTextToFloat(TrimView(text), value);
}

} // namespace

// The two seated operators need no field; others need a name with at least one character above
// blank. "ANY" has no field name, so it counts as invalid here and AddConditions drops it.
bool TCondition::IsValid() const
{
    if (FOperator == coSeated || FOperator == coNotSeated)
        return true;
    return !TrimRightCtl(TrimView(FFieldName)).empty() &&
           std::any_of(FFieldName.begin(), FFieldName.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

// Does not report failure: a text without a usable sign comes back with an empty field name and
// coAny, which IsValid then refuses.
TCondition ParseCondition(std::string_view text, TConditionKind kind)
{
    TCondition c;
    std::string rest(text);
    auto starts = [&rest](const char* p) { return rest.rfind(p, 0) == 0; };
    const bool seat = kind == TConditionKind::Seat;
    // The longer prefix comes first, since "&&" would also match "&&(" and leave the bracket in
    // the field name. A text without a prefix keeps the default boAND.
    if (starts("&&(")) {
        c.FBoolOp = boAND_Open;
        rest.erase(0, 3);
    } else if (!seat && starts("(")) {
        c.FBoolOp = boAND_Open;
        rest.erase(0, 1);
    } else if (starts("&&")) {
        rest.erase(0, 2);
    } else if (starts("||")) {
        c.FBoolOp = boOR;
        rest.erase(0, 2);
        // A closing bracket is taken off only after "||"; after "&&" it stays part of the value.
        if (!rest.empty() && rest.back() == ')') {
            c.FBoolOp = boOR_Close;
            rest.pop_back();
        }
    }
    if (rest == "ANY") {
        c.FOperator = coAny;
        return c;
    }
    if (rest == "SEATED") {
        c.FOperator = coSeated;
        return c;
    }
    if (rest == "!SEATED") {
        c.FOperator = coNotSeated;
        return c;
    }
    struct Sign {
        const char* text;
        TConditionOp op;
    };
    // Table order decides, not the position in the text, so a sign must stand before any shorter
    // one it contains. "Age<=5" gives Age, coLeq and "5"; with "<" ahead of "<=" the value would
    // become "=5".
    static const Sign kFull[] = {{"!=*", coNotMatch}, {"!=", coNotEqual}, {"!*=", coNotIn}, {"*=", coIn},
                                 {"=%", coMatchStart}, {"=*", coMatch},   {"<>", coNotEqual}, {"==", coEqual},
                                 {"<=", coLeq},        {"<", coLt},       {">=", coGeq},      {">", coGt}};
    static const Sign kSeat[] = {{"!=", coNotEqual}, {"*=", coIn}, {"=%", coMatchStart}, {"=*", coMatch},
                                 {"<>", coNotEqual}, {"==", coEqual}, {"<=", coLeq},      {"<", coLt},
                                 {">=", coGeq},      {">", coGt}};
    auto tryTable = [&](const Sign* table, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const size_t at = rest.find(table[i].text);
            if (at != std::string::npos && at >= 1) {
                c.FOperator = table[i].op;
                c.FFieldName = rest.substr(0, at);
                c.FFieldValue = rest.substr(at + std::string_view(table[i].text).size());
                return true;
            }
        }
        return false;
    };
    if (seat)
        tryTable(kSeat, std::size(kSeat));
    else
        tryTable(kFull, std::size(kFull));
    // Drops a label in front of the field: "%RPTSEL_PHASE/Phase==2" tests Phase. Only the name is
    // searched, so a slash in the value does no harm.
    if (!seat && !c.FFieldName.empty() && c.FFieldName[0] == '%') {
        if (const size_t slash = c.FFieldName.find('/'); slash != std::string::npos)
            c.FFieldName.erase(0, slash + 1);
    }
    return c;
}

// Looks at the whole text, quoted parts included: a single bar anywhere means that ":" no longer
// separates.
std::string ConditionSeparator(std::string_view text)
{
    return text.find(kBar) != std::string_view::npos ? std::string(kBar) : std::string(":");
}

std::vector<std::string> SplitConditionText(std::string_view text, bool splitAtBlanks)
{
    const std::string sep = ConditionSeparator(text);
    std::vector<std::string> pieces;
    std::string piece;
    // Tells a piece that was begun from none at all: a quoted empty piece is kept, while a
    // separator at the very end adds nothing, so "A==1:B==2:" gives two pieces.
    bool any = false;
    size_t i = 0;
    auto flush = [&] {
        pieces.push_back(piece);
        piece.clear();
    };
    while (i < text.size()) {
        // Quotes count only at the start of a piece and protect separators and blanks: "A==x:y" in
        // quotes followed by :B==2 gives A==x:y and B==2. Without a closing quote the piece runs
        // to the end of the text.
        if (piece.empty() && text[i] == '"') {
            // A quoted piece: up to its closing quote, doubled quotes stand for one.
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        piece += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece += text[i++];
            }
            any = true;
            continue;
        }
        if (text.compare(i, sep.size(), sep) == 0) {
            flush();
            i += sep.size();
            any = false;
            continue;
        }
        if (splitAtBlanks && static_cast<unsigned char>(text[i]) <= ' ') {
            if (!piece.empty())
                flush();
            ++i;
            continue;
        }
        piece += text[i++];
        any = true;
    }
    if (any || !piece.empty())
        flush();
    return pieces;
}

void TSelections::AddConditions(std::string_view text)
{
    for (const std::string& piece : SplitConditionText(text, FKind == TConditionKind::Seat)) {
        TCondition c = ParseCondition(piece, FKind);
        if (c.IsValid())
            FSelectionList.push_back(std::move(c));
    }
}

// Seat lists look their fields up in GUESTDATA as well; the mask drops the bits above the low
// seven before Outcome compares the type.
int TSelections::FieldType(const std::string& field) const
{
    const char* set = FKind == TConditionKind::History ? "SEATHISTORY" : "GUESTDATA";
    return static_cast<int>(GetFieldDataType(set, field)) & 0x7F;
}

bool TSelections::Outcome(const TCondition& c, const std::string& value, bool seated)
{
    switch (c.FOperator) {
    case coEqual:
    case coNotEqual: {
        const bool eq = SameAsciiNoCase(TrimRightCtl(value), TrimRightCtl(c.FFieldValue));
        return c.FOperator == coEqual ? eq : !eq;
    }
    case coGt:
    case coGeq:
    case coLt:
    case coLeq: {
        // Ordered by the field's type: numbers as numbers, dates as dates, other
        // fields as texts without regard to case.
        int cmp = 0;
        const int type = FieldType(c.FFieldName);
        double a = 0, b = 0;
        // Numbers are compared only if both sides can be read: 9 is below 10 as a number but above
        // it as text. If either side fails, a field of these types falls through to the text
        // comparison below.
        if ((type == 5 || type == 3 || type == 6) && NumberOf(value, a) && NumberOf(c.FFieldValue, b)) {
            cmp = a < b ? -1 : (a > b ? 1 : 0);
        } else if (type == 4 || type == 9 || type == 10) {
            const TDateTime x = type == 10 ? TextToTime(value) : TextToDateTime(value);
            const TDateTime y = type == 10 ? TextToTime(c.FFieldValue) : TextToDateTime(c.FFieldValue);
            cmp = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const std::string x = UpperAscii(value), y = UpperAscii(c.FFieldValue);
            cmp = x < y ? -1 : (x > y ? 1 : 0);
        }
        switch (c.FOperator) {
        case coGt: return cmp > 0;
        case coGeq: return cmp >= 0;
        case coLt: return cmp < 0;
        default: return cmp <= 0;
        }
    }
    case coIn:
    case coNotIn: {
        // The list is evaluated anew for every value tested, so it can follow the current state of
        // the scope. Unlike coEqual, items are compared without trimming trailing blanks.
        const std::string list = FScope ? EvaluateExpression(*FScope, c.FFieldValue) : c.FFieldValue;
        bool found = false;
        for (const std::string& item : CommaTextToList(list))
            if (SameAsciiNoCase(item, value)) {
                found = true;
                break;
            }
        return c.FOperator == coIn ? found : !found;
    }
    case coMatch:
    case coNotMatch: {
        // An empty condition value is found in any text, so coMatch then holds and coNotMatch
        // fails.
        const bool in = UpperAscii(value).find(UpperAscii(c.FFieldValue)) != std::string::npos;
        return c.FOperator == coMatch ? in : !in;
    }
    case coMatchStart:
        return UpperAscii(value).rfind(UpperAscii(c.FFieldValue), 0) == 0;
    case coSeated:
        return seated;
    case coNotSeated:
        return !seated;
    default:
        return true;
    }
}

bool TSelections::IsSelected(const std::function<std::string(const std::string&)>& fieldValue, bool seated)
{
    // Seat lists ignore FBoolOp: all conditions must hold. Once one has failed, the short-circuit
    // spares the remaining field lookups.
    if (FKind == TConditionKind::Seat) {
        bool result = true;
        for (const TCondition& c : FSelectionList)
            if (!(c.FFieldName.empty() && c.FOperator != coSeated && c.FOperator != coNotSeated))
                result = result && Outcome(c, c.FFieldName.empty() ? std::string() : fieldValue(c.FFieldName), seated);
        return result;
    }
    // The top of the stack is the value of the innermost open group, the bottom that of the whole
    // list. Evaluation runs strictly left to right. For A==1, &&(B==2, ||C==3) with A and C true
    // and B false, the stack goes [true], [true,false], then back to [true].
    std::vector<bool> stack{true};
    bool r = true;
    for (const TCondition& c : FSelectionList) {
        // Conditions appended through Add have not passed IsValid, so those without a field are
        // skipped here too. A coAny condition is not evaluated: r keeps the previous result, or
        // true at the start.
        if (c.FFieldName.empty() && c.FOperator != coSeated && c.FOperator != coNotSeated && c.FOperator != coAny)
            continue;
        if (c.FOperator != coAny)
            r = Outcome(c, c.FFieldName.empty() ? std::string() : fieldValue(c.FFieldName), seated);
        switch (c.FBoolOp) {
        case boAND: {
            const bool a = stack.back();
            stack.back() = a && r;
            // A failed AND ends the whole test, even inside a group, and a later "||" is not
            // asked. Alternatives therefore have to begin with an opening group, whose first
            // result may be false.
            if (!stack.back())
                return false;
            break;
        }
        case boOR:
            stack.back() = stack.back() || r;
            break;
        case boAND_Open:
            if (!stack.back())
                return false;
            stack.push_back(r);
            break;
        case boOR_Close: {
            const bool a = stack.back() || r;
            if (stack.size() < 2) {
                // A close without its open: taken as a plain OR; the bottom value stays.
                if (FUnbalanced++ == 0)
                    TQVLogger::Log("Selection: a closing \")\" without its opening group is read as OR");
                stack.back() = a;
                break;
            }
            // The group's value leaves the stack. The value below was true when the group opened,
            // so a true group needs no further step; a false one is pushed back, so that a
            // following AND fails while a following "||" can still turn it true.
            stack.pop_back();
            if (!a)
                stack.push_back(false);
            break;
        }
        }
    }
    return stack.back();
}

bool TSelections::IsSelected(const TQV_Guest& guest)
{
    return IsSelected([&guest](const std::string& f) { return guest.GetFieldValue(f); }, guest.GetSeat() != nullptr);
}

// An entry counts as seated when it has a new seat.
bool TSelections::IsSelected(const TSeatingHistoryEntry& entry)
{
    return IsSelected([&entry](const std::string& f) { return entry.GetFieldValue(f); }, entry.FNewSeat != nullptr);
}

// Labelled pieces rely on ParseCondition cutting the "%.../" part, so the old field name survives
// in the text without affecting the test.
bool ConvertLegacySelections(TGenericDataSet& settings)
{
    static const char* const kOneValue[] = {"RPTSEL_RELATION", "RPTSEL_PHASE",      "RPTSEL_GUEST",
                                            "RPTSEL_PHASENEG", "RPTSEL_BUSINESS",   "RPTSEL_CONTACT",
                                            "RPTSEL_INVITATION", "RPTSEL_CONTACTNEG", "RPTSEL_APPROVAL",
                                            "RPTSEL_CHARACTER", "RPTSEL_SEATED",     "RPTSEL_MENUE"};
    const std::string existing = settings.GetField("RPTSEL_CONDITIONS");
    // The pieces take the separator the existing list uses: a list read at "│" would
    // otherwise swallow ":"-separated pieces as one broken condition.
    const std::string sep = ConditionSeparator(existing);
    std::string text;
    bool changed = false;
    for (const char* f : kOneValue) {
        if (!settings.ContainsField(f))
            continue;
        const std::string v = settings.GetField(f);
        if (!v.empty() && v != "ANY")
            text += std::string("&&%") + f + "/" + v + sep;
        // Removed even when empty or "ANY", so the result can be true although no condition was
        // added.
        settings.RemoveField(f);
        changed = true;
    }
    for (const char* suffix : {"", "2"}) {
        const std::string field = std::string("RPTSEL_FREE_FIELD") + suffix;
        const std::string v = settings.GetField(field);
        if (v.empty())
            continue;
        // Field name, sign and content are joined into one condition, such as Name, == and Ann
        // into "&&Name==Ann".
        text += "&&" + v + settings.GetField(std::string("RPTSEL_FREE_MATCHTYPE") + suffix) +
                settings.GetField(std::string("RPTSEL_FREE_CONTENT") + suffix) + sep;
        settings.RemoveField(field);
        settings.RemoveField(std::string("RPTSEL_FREE_MATCHTYPE") + suffix);
        settings.RemoveField(std::string("RPTSEL_FREE_CONTENT") + suffix);
        changed = true;
    }
    // Each new piece already ends in the separator, so the old list can follow directly; if that
    // is empty, the trailing separator yields no extra piece when split.
    if (!text.empty())
        settings.SetField("RPTSEL_CONDITIONS", text + existing);
    return changed;
}

} // namespace qv
