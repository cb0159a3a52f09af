#pragma once
// The defaulting script "defaulting.xml": per record kind (guest, group, event) a
// tree of commands that fills fields of a record with defaults. The caller names
// why it runs (a trigger such as "NEW_GUEST" or "IMPORT"); the script reads it from
// "LOCAL.DEFAULT_REASON".

#include "model/eventhost.h"
#include "platform/xmlparser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TGenericDataSet;
class TQV_Defaults;
class TQV_DefCommand;
struct TQV_DefRun;

class TQV_DefOpcode {
public:
    // With an owner the node is appended to the owner's children (the owner owns it).
    TQV_DefOpcode(TQV_Defaults* defaulting, TQV_DefCommand* owner);
    virtual ~TQV_DefOpcode() = default;
    TQV_DefOpcode(const TQV_DefOpcode&) = delete;
    TQV_DefOpcode& operator=(const TQV_DefOpcode&) = delete;
    virtual void Execute(TQV_DefRun& run) = 0;
    TQV_DefCommand* Owner() const { return FOwner; }

protected:
    TQV_Defaults* FDefaulting;
    TQV_DefCommand* FOwner;
};

class TQV_DefCommand : public TQV_DefOpcode {
public:
    TQV_DefCommand(TQV_Defaults* defaulting, TQV_DefCommand* owner, std::string command, TXmlAttributes attribs);
    void Execute(TQV_DefRun& run) override;
    const std::string& Command() const { return FCommand; }
    std::string Attrib(const char* name) const { return FAttribs.Value(name); }
    bool BoolAttrib(const char* name) const;

private:
    friend class TQV_DefOpcode;
    void RunChildren(TQV_DefRun& run, uint8_t stopOn);
    void RaiseFlag(TQV_DefRun& run, uint8_t flag, std::initializer_list<const char*> stopAt);
    bool TestCondition(TQV_DefRun& run) const;

    std::string FCommand;
    TXmlAttributes FAttribs;
    std::vector<std::unique_ptr<TQV_DefOpcode>> FCommandList;
    // Index of this command's control flags in a run.
    size_t FIndex;
};

class TQV_DefText : public TQV_DefOpcode {
public:
    TQV_DefText(TQV_Defaults* defaulting, TQV_DefCommand* owner, std::string text)
        : TQV_DefOpcode(defaulting, owner), FText(std::move(text))
    {
    }
    void Execute(TQV_DefRun& run) override;
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

// One section of the script.
class TQV_Defaults {
public:
    explicit TQV_Defaults(const std::string& rootname);
    // One run over dataset: the names of the fields it set, in the order set (a name
    // may repeat). Each run keeps its own record, field list and control flags, so a
    // run started from a change event of the record leaves the outer one intact;
    // runs nested deeper than kMaxNesting are refused (logged, empty list).
    std::vector<std::string> ExecuteDefaulting(TGenericDataSet& dataset);
    // The field list of the last outermost run.
    const std::vector<std::string>& DefaultedFields() const { return FDefaultedFields; }
    TQV_DefCommand& Root() { return *FDefRoot; }
    std::string EvaluateValue(TQV_DefRun& run, const std::string& text) const;

    static constexpr int32_t kMaxNesting = 8;
    // Deepest element nesting a script may have (the root element is level 1).
    static constexpr int kMaxDepth = 256;

private:
    friend class TQV_DefCommand;
    size_t FCommandCount = 0;
    std::unique_ptr<TQV_DefCommand> FDefRoot;
    std::vector<std::string> FDefaultedFields;
    int32_t FDepth = 0;
};

class TQV_Defaulter : public IQVDefaulter {
public:
    // Reads the script; raises EXmlFileError naming the file when it is missing,
    // unreadable or not well-formed.
    explicit TQV_Defaulter(const std::string& filename);
    // No sections: every run answers an empty list.
    TQV_Defaulter() = default;
    void ReadText(const std::string& text, const std::string& sourcename = "defaulting.xml");

    // The trigger is "LOCAL.DEFAULT_REASON" during the run (restored afterwards: empty
    // after an outermost run). Answer the names of the fields set.
    std::vector<std::string> DefaultGuestFields(TGenericDataSet& dataset, const std::string& trigger);
    std::vector<std::string> DefaultGroupFields(TGenericDataSet& dataset, const std::string& trigger);
    void DefaultGuestData(TGenericDataSet& dataset, const std::string& trigger) override
    {
        DefaultGuestFields(dataset, trigger);
    }
    void DefaultGroupData(TGenericDataSet& dataset, const std::string& trigger) override
    {
        DefaultGroupFields(dataset, trigger);
    }
    void DefaultEventData(TGenericDataSet& dataset);

    TQV_Defaults* GuestDefaults() const { return FGuestDataDefaults.get(); }
    TQV_Defaults* GroupDefaults() const { return FGroupDataDefaults.get(); }
    TQV_Defaults* EventDefaults() const { return FEventDataDefaults.get(); }

private:
    friend class TQV_DefaultsParser;
    std::vector<std::string> RunWithReason(TQV_Defaults* section, TGenericDataSet& dataset, const std::string& trigger);

    std::unique_ptr<TQV_Defaults> FGuestDataDefaults, FGroupDataDefaults, FEventDataDefaults;
};

} // namespace qv
