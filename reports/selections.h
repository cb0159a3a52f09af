#pragma once
// Selection conditions of reports and exports: one parser of condition texts, the
// splitting of condition lists, and the evaluation on a stack of Booleans.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class IQVExpressionScope;
class TGenericDataSet;
class TQV_Guest;
class TSeatingHistoryEntry;

enum TBoolOp { boAND, boOR, boAND_Open, boOR_Close };
// The guest filters have an operator type of the same name with other members; this one
// lives in a namespace of its own so that the two stay distinct types in one program.
namespace selection {
enum TConditionOp {
    coAny, coEqual, coNotEqual, coNot, coIn, coNotIn, coSeated, coNotSeated, coMatch, coMatchStart, coNotMatch,
    coGt, coGeq, coLt, coLeq
};
} // namespace selection
using selection::TConditionOp;
using enum selection::TConditionOp;

// Guest and history conditions know every sign and the "(" / "||...)" groups; seat
// conditions a shorter sign table and no label cut.
enum class TConditionKind { Guest, History, Seat };

struct TCondition {
    TBoolOp FBoolOp = boAND;
    std::string FFieldName;
    TConditionOp FOperator = coAny;
    std::string FFieldValue;
    bool IsValid() const;
};

// SetCondition: the prefix, then "ANY"/"SEATED"/"!SEATED", then the first sign of the
// kind's table found at the second character or later.
TCondition ParseCondition(std::string_view text, TConditionKind kind);

// The pieces of a condition list: split at "│" (U+2502) when the text holds one, else at
// ":"; seat lists also at blanks and control characters; a piece starting with a double
// quote runs to its closing quote (doubled quotes stand for one).
std::vector<std::string> SplitConditionText(std::string_view text, bool splitAtBlanks);

// The separator a condition list uses: "│" when it holds one, else ":".
std::string ConditionSeparator(std::string_view text);

class TSelections {
public:
    // scope evaluates the value lists of in-conditions (none: taken as written).
    TSelections(TConditionKind kind, IQVExpressionScope* scope) : FKind(kind), FScope(scope) {}

    void Add(const TCondition& condition) { FSelectionList.push_back(condition); }
    // Parses a list and appends its valid conditions.
    void AddConditions(std::string_view text);
    const std::vector<TCondition>& Conditions() const { return FSelectionList; }

    bool IsSelected(const TQV_Guest& guest);
    bool IsSelected(const TSeatingHistoryEntry& entry);
    // The test over any row: its field values and whether it is seated.
    bool IsSelected(const std::function<std::string(const std::string&)>& fieldValue, bool seated);

    // How often an unbalanced group close was met (logged once per list).
    int UnbalancedCloses() const { return FUnbalanced; }

private:
    bool Outcome(const TCondition& c, const std::string& value, bool seated);
    int FieldType(const std::string& field) const;

    TConditionKind FKind;
    IQVExpressionScope* FScope;
    std::vector<TCondition> FSelectionList;
    int FUnbalanced = 0;
};

// Folds the old one-value and free-field selection fields of a report's settings into
// RPTSEL_CONDITIONS (in front of what it holds), removing them; the pieces use the
// separator the existing conditions use. True when anything changed.
bool ConvertLegacySelections(TGenericDataSet& settings);

} // namespace qv
