#pragma once
// Field conditions, the sum formula and the dependency maps of a form: which
// fields and pages must be looked at again when the value of a field changes.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TGenericDataSet;

// What conditions and formulas need of their form.
class IQVConditionHost {
public:
    virtual ~IQVConditionHost() = default;
    // The form's private copy of the data; plain names in conditions read it.
    virtual TGenericDataSet& FormLocalData() = 0;
    // Puts the local value of id into its field (and may mark the form modified).
    virtual void UpdateField(const std::string& id, bool ignoreModify) = 0;
};

// A field or page that conditions switch.
class IQVDependentField {
public:
    virtual ~IQVDependentField() = default;
    virtual void UpdateEnabled() = 0;
    virtual void UpdateVisibility() = 0;
};
class IQVDependentPage {
public:
    virtual ~IQVDependentPage() = default;
    virtual void UpdateTabEnabled() = 0;
    virtual void UpdateTabVisible() = 0;
};

class TFieldCondition {
public:
    enum TOperator { opAny, opEqual, opNotEqual, opInList };
    explicit TFieldCondition(const std::string& condition) { SetCondition(condition); }
    void SetCondition(const std::string& condition);
    bool Evaluate(IQVConditionHost& host) const;

    TOperator FOperator = opAny;
    std::string FFieldName;
    std::string FFieldValue;
};

class TFieldUpdateMap;
class TPageUpdateMap;

class TFieldConditions {
public:
    // Comma text of conditions: "a==1,b!=2". Blanks separate too, so "a == 1" is
    // three conditions that each hold.
    explicit TFieldConditions(const std::string& conditions);
    // A set that never holds, for a "@visible" of "false".
    static std::unique_ptr<TFieldConditions> Never();
    void AddCondition(const std::string& text);
    bool Evaluate(IQVConditionHost& host) const;
    void RegisterUpdate(TFieldUpdateMap& map, IQVDependentField* field) const;
    void RegisterPageUpdate(TPageUpdateMap& map, IQVDependentPage* page) const;
    const std::vector<TFieldCondition>& Conditions() const { return FConditions; }

private:
    std::vector<TFieldCondition> FConditions;
    bool FNever = false;
};

// "SUM(prefix[,postfix])": the sum of every other field whose id starts with the
// prefix (and ends with the postfix). Several terms may be joined with "+", each a
// SUM or one field id: "BUDGET_VENUE+SUM(BUDGET_,_PLAN)"; a field is summed once
// however many terms name it. Amounts are read with a decimal point and written
// with two decimals whatever the user's locale.
class TFieldFormula {
public:
    TFieldFormula(std::string ownerId, std::string formula) : FOwnerId(std::move(ownerId)), FFormula(std::move(formula)) {}
    static bool IsSyntaxOK() { return true; }
    // fieldIds: the ids of the form's fields in form order (form level, then pages).
    void ParseFormula(const std::vector<std::string>& fieldIds);
    // Writes the sum into the local data under the owner's id and refreshes it. A sum
    // beyond the largest amount is written as that amount, and Clamped tells so.
    void Evaluate(IQVConditionHost& host) const;
    bool Clamped() const { return FClamped; }
    // False when id was no operand.
    bool DropOperand(const std::string& id);

    const std::string& OwnerId() const { return FOwnerId; }
    const std::string& Prefix() const { return FFieldPrefix; }
    const std::string& Postfix() const { return FFieldPostfix; }
    const std::vector<std::string>& Operands() const { return FOperandFields; }

private:
    std::string FOwnerId;
    std::string FFormula;
    std::string FFieldPrefix;
    std::string FFieldPostfix;
    std::vector<std::string> FOperandFields;
    mutable bool FClamped = false;
};

// The formulas of one form. A formula may sum other formula fields, but never
// itself, directly or through others: such operands are left out (and logged).
// After a change every formula it reaches is evaluated once, operands first.
class TFormulaNetwork {
public:
    void Clear();
    // A parsed formula of the form, in form order; not owned.
    void Add(TFieldFormula* formula) { FFormulas.push_back(formula); }
    // Once every formula is added: leaves out the operands that close a cycle and
    // orders the formulas.
    void Resolve();
    // Evaluates the formulas owned by ids and every formula that sums them, directly
    // or through others: each once, operands before the formulas summing them. Asked
    // again while it runs (a result being put into its field), it takes the new ids
    // into the same run; a formula already evaluated in it is not evaluated again.
    void Recalculate(IQVConditionHost& host, const std::vector<std::string>& ids);
    const std::vector<TFieldFormula*>& Formulas() const { return FFormulas; }

private:
    std::vector<TFieldFormula*> FFormulas;
    std::vector<std::vector<size_t>> FUsers;  // formula -> the formulas summing it
    std::vector<size_t> FOrder;               // operands first
    std::vector<size_t> FRank;                // formula -> its place in FOrder
    std::unordered_map<std::string, std::vector<size_t>> FByOwner;  // upper-case owner id -> formulas
    bool FRunning = false;
    std::vector<std::string> FPending;
};

// The sum as the form stores it: decimal point, two decimals.
std::string FormatFormulaAmount(long long tenThousandths);
// A decimal amount with a point, in ten-thousandths; false when not a number.
bool ParseFormulaAmount(const std::string& text, long long& tenThousandths);

template <typename T>
class TUpdateMap {
public:
    void Add(const std::string& fid, T* dep);
    // The dependants registered under fid (ignoring case), in registration order.
    const std::vector<T*>* Find(const std::string& fid) const;
    void Clear() { FEntries.clear(); }

private:
    std::vector<std::pair<std::string, std::vector<T*>>> FEntries;
};

class TFieldUpdateMap : public TUpdateMap<IQVDependentField> {
public:
    void AddField(const std::string& fid, IQVDependentField* f) { Add(fid, f); }
    int DoUpdate(const std::string& fid);
};

class TPageUpdateMap : public TUpdateMap<IQVDependentPage> {
public:
    void AddPage(const std::string& fid, IQVDependentPage* p) { Add(fid, p); }
    int DoUpdate(const std::string& fid);
};

}  // namespace qv
