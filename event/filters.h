#pragma once
// Guest filters and sorters read from "filters.xml". A filter is a small program of
// commands and conditions run against one guest (or seat) that yields true or false;
// a sorter orders guests by one field, ignoring case by the collation rules of a
// locale.

#include "model/eventhost.h"
#include "platform/xmlparser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TQV_Filter;
class TQV_FilterCommand;

enum class TConditionOp : uint8_t {
    coAny,
    coEqual,
    coNotEqual,
    coNot,
    coIn,
    coNotIn,
    coSeated,
    coNotSeated,
    coConfirmed,
    coNotConfirmed,
    coCancelled
};
using enum TConditionOp;

enum TControlFlag : uint8_t { cfNone = 0, cfBreak = 1, cfContinue = 2 };

class TQV_FilterOpcode {
public:
    // With an owner the node is appended to the owner's children (the owner owns it).
    TQV_FilterOpcode(TQV_Filter* filter, TQV_FilterCommand* owner);
    virtual ~TQV_FilterOpcode() = default;
    TQV_FilterOpcode(const TQV_FilterOpcode&) = delete;
    TQV_FilterOpcode& operator=(const TQV_FilterOpcode&) = delete;
    virtual void Execute() = 0;
    TQV_FilterCommand* Owner() const { return FOwner; }

protected:
    TQV_Filter* FFilter;
    TQV_FilterCommand* FOwner;
};

class TQV_FilterCommand : public TQV_FilterOpcode {
public:
    TQV_FilterCommand(TQV_Filter* filter, TQV_FilterCommand* owner, std::string command, TXmlAttributes attribs);
    void Execute() override;
    const std::string& Command() const { return FCommand; }
    std::string Attrib(const char* name) const { return FAttribs.Value(name); }
    const std::vector<std::unique_ptr<TQV_FilterOpcode>>& Children() const { return FCommandList; }
    uint8_t ControlFlags() const { return FControlFlags; }

private:
    friend class TQV_FilterOpcode;
    // Runs the children; stops after one that set a flag in stopOn.
    void RunChildren(uint8_t stopOn);
    // Sets flag here and on each enclosing command up to the first one named in
    // stopAt (inclusive), or up to the root.
    void RaiseFlag(uint8_t flag, std::initializer_list<const char*> stopAt);
    bool TestCondition() const;

    std::string FCommand;
    TXmlAttributes FAttribs;
    std::vector<std::unique_ptr<TQV_FilterOpcode>> FCommandList;
    uint8_t FControlFlags = cfNone;
};

class TQV_FilterCondition : public TQV_FilterOpcode {
public:
    TQV_FilterCondition(TQV_Filter* filter, TQV_FilterCommand* owner, const std::string& condition);
    void Execute() override;
    // Reads "ANY", "SEATED", "FIELD*=A,B" and the like; no form found gives coAny.
    void SetCondition(const std::string& condition);
    TConditionOp Operator() const { return FOperator; }
    const std::string& FieldName() const { return FFieldName; }
    const std::string& FieldValue() const { return FFieldValue; }

private:
    std::string FFieldName;
    TConditionOp FOperator = coAny;
    std::string FFieldValue;
};

class TQV_Filter : public IQVFilter {
public:
    TQV_Filter(std::string id, std::string type, TXmlAttributes rootattribs);
    bool EvaluateFilter(const TGenericDataSet& dataset, const TQV_Guest* guest) override;
    bool EvaluateSeatFilter(const TQV_Seat* seat) override;
    // Values of lvalue, rvalue and value attributes: "#..." and "" empty, "$x"
    // translated, "=count(f)", "=concat(a,b)", "@field[index]", else the text itself.
    std::string EvaluateValue(const std::string& text);

    const std::string& FilterID() const { return FFilterID; }
    const std::string& FilterType() const { return FFilterType; }
    TQV_FilterCommand& Root() { return *FFilterRoot; }

private:
    friend class TQV_FilterCondition;
    friend class TQV_FilterCommand;
    bool Run();

    TGenericDataSet* FDataSet = nullptr;
    TQV_Guest* FGuest = nullptr;
    TQV_Seat* FSeat = nullptr;
    std::unique_ptr<TQV_FilterCommand> FFilterRoot;
    std::string FFilterID, FFilterType;
    bool FCurrentResult = true;
};

class TQV_Sorter {
public:
    TQV_Sorter(std::string id, std::string type, std::string fieldname, int8_t order)
        : FSorterID(std::move(id)), FSortByFieldName(std::move(fieldname)), FSortOrder(order), FSorterType(std::move(type))
    {
    }
    // Sorts by the field, ignoring case by the collation rules of locale (the
    // program's default locale when empty), times the order; ties by GUID key ascending.
    void DoSort(std::vector<TQV_Guest*>& guests, const std::string& locale = "") const;

    const std::string& SorterID() const { return FSorterID; }
    const std::string& SorterType() const { return FSorterType; }
    const std::string& SortByFieldName() const { return FSortByFieldName; }
    int8_t SortOrder() const { return FSortOrder; }

private:
    std::string FSorterID, FSortByFieldName;
    int8_t FSortOrder;
    std::string FSorterType;
};

class TQV_FilterSet {
public:
    // Reads the definition file; raises EXmlFileError naming the file when it is
    // missing, unreadable or not well-formed.
    explicit TQV_FilterSet(const std::string& filename);
    // An empty set (no filters, no sorters), usable as it is.
    TQV_FilterSet() = default;
    // Reads definitions from text; raises EXmlFileError on a syntax error.
    void ReadText(const std::string& text, const std::string& sourcename = "filters.xml");

    // Id lookup ignores case; the first entry of an id wins.
    TQV_Filter* GetFilter(const std::string& filterid) const;
    TQV_Sorter* GetSorter(const std::string& sorterid) const;
    const std::vector<std::unique_ptr<TQV_Filter>>& Filters() const { return FFilters; }
    // Deepest element nesting a definition file may have (the root element is level 1).
    static constexpr int kMaxDepth = 256;
    const std::vector<std::unique_ptr<TQV_Sorter>>& Sorters() const { return FSorters; }

private:
    friend class TQV_FilterParser;
    std::vector<std::unique_ptr<TQV_Filter>> FFilters;
    std::vector<std::unique_ptr<TQV_Sorter>> FSorters;
    std::unordered_map<std::string, TQV_Filter*> FFilterIndex;
    std::unordered_map<std::string, TQV_Sorter*> FSorterIndex;
};

// Equal as filters compare: trailing blanks and control characters dropped, letters
// a-z ignoring case.
bool FilterValuesEqual(const std::string& a, const std::string& b);
// Whether item is one of the items of list read as comma text (ignoring case).
bool FilterValueIn(const std::string& list, const std::string& item);
// The value language of filters and defaulting scripts: "" and "#..." empty, "$x"
// translated (DATA_TEXT), "=count(f)", "=concat(a,b)", "@field[index]", else the text
// itself. prefix ("GUESTDATA.", any case) is dropped from field names before readField.
// Indexes nested deeper than kMaxScriptIndexNesting answer "" (logged).
constexpr int kMaxScriptIndexNesting = 32;
std::string EvaluateScriptValue(const std::string& text, std::string_view prefix,
                                const std::function<std::string(const std::string&)>& readField);
// Field reads and writes through the main window ("SET.FIELD" names another data set;
// a plain name or ".name" is the record's); without a main window only the record.
void ReadScriptField(const std::string& name, const TGenericDataSet* record, std::string& value, bool& found);
void WriteScriptField(const std::string& name, TGenericDataSet* record, const std::string& value);

} // namespace qv
