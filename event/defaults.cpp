/*
 * Turns a defaulting script into up to three command trees, one per record kind, and interprets a
 * tree to fill fields of a record. While parsing, a current command is tracked and each new node
 * hangs itself under it. A run walks the tree through Execute and keeps its control flags in a
 * vector indexed by FIndex, not in the nodes, so nested runs can share one tree. RunWithReason
 * publishes the trigger around a run and puts the previous one back. A tree must be complete
 * before a run over it starts.
 */
#include "event/defaults.h"

#include "core/dataset.h"
#include "core/logger.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/filters.h"

#include <string_view>

namespace qv {

namespace {

// Bits, so that RunChildren can take several as one mask; kNone as the mask lets all children run
// whatever is raised.
enum : uint8_t { kNone = 0, kBreak = 1, kContinue = 2 };

bool Is(std::string_view a, std::string_view b) { return UpperAscii(a) == UpperAscii(b); }

} // namespace

// The state of one run: nested runs (from change events of the record) get their own.
struct TQV_DefRun {
    TGenericDataSet* DataSet;
    std::vector<std::string> Fields;
    std::vector<uint8_t> Flags;
};

TQV_DefOpcode::TQV_DefOpcode(TQV_Defaults* defaulting, TQV_DefCommand* owner) : FDefaulting(defaulting), FOwner(owner)
{
    // The owner's list takes ownership right here, so a node with an owner must be made with new
    // and not be deleted by its creator.
    if (owner)
        owner->FCommandList.emplace_back(this);
}

// Commands are numbered in order of creation, the section's root with 0. ExecuteDefaulting sizes
// the flag vector by the count at its start, so a command added during a run would index past that
// run's vector.
TQV_DefCommand::TQV_DefCommand(TQV_Defaults* defaulting, TQV_DefCommand* owner, std::string command,
                               TXmlAttributes attribs)
    : TQV_DefOpcode(defaulting, owner), FCommand(std::move(command)), FAttribs(std::move(attribs)),
      FIndex(defaulting->FCommandCount++)
{
}

bool TQV_DefCommand::BoolAttrib(const char* name) const
{
    std::string v = UpperAscii(Attrib(name));
    return v == "TRUE" || v == "1" || v == "YES";
}

// Children do not report back; a break or continue below marks this command's own flag through
// RaiseFlag, and that is looked at after each child.
void TQV_DefCommand::RunChildren(TQV_DefRun& run, uint8_t stopOn)
{
    run.Flags[FIndex] = kNone;
    for (auto& child : FCommandList) {
        child->Execute(run);
        if (run.Flags[FIndex] & stopOn)
            return;
    }
}

// Marks this command and its ancestors up to and including the first one named in stopAt, so every
// RunChildren in between stops as well. A break in if, case, select marks all three, and the
// select ends; a continue there stops at the case, and the select goes on with its next child.
void TQV_DefCommand::RaiseFlag(TQV_DefRun& run, uint8_t flag, std::initializer_list<const char*> stopAt)
{
    run.Flags[FIndex] |= flag;
    for (TQV_DefCommand* c = FOwner; c; c = c->FOwner) {
        run.Flags[c->FIndex] |= flag;
        for (const char* name : stopAt)
            if (Is(c->FCommand, name))
                return;
    }
}

// Compares as text, without regard to ASCII case or trailing blanks; a missing or unknown operator
// tests for equality. Numbers get no special treatment: with lvalue "9" and rvalue "10", "lt"
// holds because "10" sorts before "9".
bool TQV_DefCommand::TestCondition(TQV_DefRun& run) const
{
    std::string l = UpperAscii(TrimRightView(FDefaulting->EvaluateValue(run, Attrib("lvalue"))));
    std::string r = UpperAscii(TrimRightView(FDefaulting->EvaluateValue(run, Attrib("rvalue"))));
    std::string op = Attrib("operator");
    if (op == "!=" || op == "<>")
        return l != r;
    if (op == "*=")
        return FilterValueIn(l, r);
    // The rvalue is the first operand: "lt" holds when it sorts before the lvalue.
    if (op == "lt")
        return r < l;
    if (op == "gt")
        return r > l;
    return l == r;
}

void TQV_DefCommand::Execute(TQV_DefRun& run)
{
    if (Is(FCommand, "root")) {
        RunChildren(run, kNone);
    } else if (Is(FCommand, "select")) {
        // Cases do not exclude each other: after a matching case the later ones are tried too,
        // until a break reaches this select.
        run.Flags[FIndex] = kNone;
        for (auto& child : FCommandList) {
            child->Execute(run);
            if (run.Flags[FIndex] & kBreak) {
                run.Flags[FIndex] &= uint8_t(~kBreak);
                return;
            }
        }
    } else if (Is(FCommand, "case")) {
        // The match is exact, unlike in TestCondition. The select's value is evaluated again for
        // each case, so a "set" in an earlier case can change which later one matches.
        run.Flags[FIndex] = kNone;
        if (FOwner &&
            FDefaulting->EvaluateValue(run, FOwner->Attrib("value")) == FDefaulting->EvaluateValue(run, Attrib("value")))
            RunChildren(run, kBreak | kContinue);
    } else if (Is(FCommand, "if")) {
        run.Flags[FIndex] = kNone;
        if (TestCondition(run))
            RunChildren(run, kBreak | kContinue);
    } else if (Is(FCommand, "break")) {
        // Without one of these ancestors the flag climbs to the section's root, which stops on it,
        // so the rest of the run is skipped.
        RaiseFlag(run, kBreak, {"select", "for", "QV_Export"});
    } else if (Is(FCommand, "continue")) {
        RaiseFlag(run, kContinue, {"case", "for"});
    } else if (Is(FCommand, "set")) {
        // What "set" writes is not added to run.Fields, so the caller's list does not name it.
        WriteScriptField(Attrib("var"), run.DataSet, FDefaulting->EvaluateValue(run, Attrib("value")));
    } else if (!FCommandList.empty() || !FOwner) {
        // A field element with content, or the section's root: the field is written by the text
        // nodes among the children, which take its name from their owner.
        RunChildren(run, kBreak | kContinue);
    } else {
        // An empty field element erases or clears a filled field.
        TGenericDataSet& ds = *run.DataSet;
        if (ds.GetField(FCommand).empty())
            return;
        // With both attributes given, "erase" wins and the field is removed, not emptied.
        if (BoolAttrib("erase")) {
            ds.RemoveField(FCommand);
            run.Fields.push_back(FCommand);
        } else if (BoolAttrib("clear")) {
            ds.SetField(FCommand, "");
            run.Fields.push_back(FCommand);
        }
    }
}

void TQV_DefText::Execute(TQV_DefRun& run)
{
    // The field is the owner's element name. A filled field keeps its value unless the owner says
    // "override", so of two texts in one element the second normally finds the field filled by the
    // first.
    const std::string& field = FOwner->Command();
    TGenericDataSet& ds = *run.DataSet;
    if (!ds.GetField(field).empty() && !FOwner->BoolAttrib("override"))
        return;
    std::string value = FOwner->BoolAttrib("translate") ? GetUILText("DATA_TEXT", FText, FText) : FText;
    // The list entry goes first: SetField may start a nested run.
    run.Fields.push_back(field);
    ds.SetField(field, value);
}

TQV_Defaults::TQV_Defaults(const std::string& rootname)
    : FDefRoot(std::make_unique<TQV_DefCommand>(this, nullptr, rootname, TXmlAttributes()))
{
}

std::string TQV_Defaults::EvaluateValue(TQV_DefRun& run, const std::string& text) const
{
    return EvaluateScriptValue(text, "EXPORTDATA.", [&run](const std::string& name) {
        std::string value;
        bool found = false;
        ReadScriptField(name, run.DataSet, value, found);
        return value;
    });
}

std::vector<std::string> TQV_Defaults::ExecuteDefaulting(TGenericDataSet& dataset)
{
    // Counted per section: eight runs of one section may be active at once, the ninth is refused.
    // This ends a chain of change events that keep starting the defaulting again.
    if (FDepth >= kMaxNesting) {
        TQVLogger::Log("defaulting: runs nested more than " + std::to_string(kMaxNesting) + " deep, run skipped");
        return {};
    }
    TQV_DefRun run{&dataset, {}, std::vector<uint8_t>(FCommandCount, kNone)};
    ++FDepth;
    try {
        FDefRoot->Execute(run);
    } catch (...) {
        // Without this a run that throws would use up a nesting level for good.
        --FDepth;
        throw;
    }
    // Only the outermost run replaces the kept list; a nested run's fields go to its own caller
    // alone.
    if (--FDepth == 0)
        FDefaultedFields = run.Fields;
    return run.Fields;
}

// ---- the defaulter and its reader -------------------------------------------------

class TQV_DefaultsParser : public TXmlParser {
public:
    explicit TQV_DefaultsParser(TQV_Defaulter& d) : FDefaulter(d) {}

    std::string Error;

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        // Each level of the script is a level of recursion when it runs.
        if (Depth() > TQV_Defaults::kMaxDepth) {
            Error = "line " + std::to_string(CurrentLine()) + ": <" + name + "> nested deeper than " +
                    std::to_string(TQV_Defaults::kMaxDepth) + " levels";
            Stop();
            return;
        }
        // A section element starts a fresh tree wherever it stands, and a repeated one replaces
        // the earlier tree. Its attributes are not kept, and elements outside a section are
        // ignored.
        std::unique_ptr<TQV_Defaults>* slot = nullptr;
        if (XmlSameName(name, "GUESTDATA"))
            slot = &FDefaulter.FGuestDataDefaults;
        else if (XmlSameName(name, "GROUPDATA"))
            slot = &FDefaulter.FGroupDataDefaults;
        else if (XmlSameName(name, "EVENTDATA"))
            slot = &FDefaulter.FEventDataDefaults;
        if (slot) {
            *slot = std::make_unique<TQV_Defaults>(name);
            FCurrentDefaulting = slot->get();
            FCurrentCommand = &FCurrentDefaulting->Root();
        } else if (FCurrentCommand) {
            // The pointer is only borrowed here: the constructor has already handed the node to
            // its parent.
            FCurrentCommand = new TQV_DefCommand(FCurrentDefaulting, FCurrentCommand, name, attrs);
        }
    }

    void EndElement(const std::string& name) override
    {
        if (XmlSameName(name, "GUESTDATA") || XmlSameName(name, "GROUPDATA") || XmlSameName(name, "EVENTDATA")) {
            FCurrentDefaulting = nullptr;
            FCurrentCommand = nullptr;
        } else if (FCurrentCommand && FCurrentCommand->Owner()) {
            // The root has no owner, so the current command cannot climb out of its section.
            FCurrentCommand = FCurrentCommand->Owner();
        }
    }

    void CharData(const std::string& text) override
    {
        // Blanks between elements make no node, but a text that counts is kept with its
        // surrounding blanks.
        if (FCurrentCommand && !TrimView(text).empty())
            new TQV_DefText(FCurrentDefaulting, FCurrentCommand, text);
    }

private:
    TQV_Defaulter& FDefaulter;
    TQV_Defaults* FCurrentDefaulting = nullptr;
    TQV_DefCommand* FCurrentCommand = nullptr;
};

TQV_Defaulter::TQV_Defaulter(const std::string& filename)
{
    TQV_DefaultsParser parser(*this);
    try {
        parser.LoadFromFile(filename);
    } catch (const EXmlFileError& e) {
        throw EXmlFileError("cannot read the defaulting script \"" + filename + "\": " + e.what());
    }
    // The parser's own Error is set when the nesting limit stopped the parse, and it then tells
    // more than LastError.
    if (!parser.Execute())
        throw EXmlFileError("defaulting script \"" + filename + "\", " +
                            (parser.Error.empty() ? parser.LastError() : parser.Error));
}

// Sections in the text replace those of the same kind; the others stay as they were.
void TQV_Defaulter::ReadText(const std::string& text, const std::string& sourcename)
{
    TQV_DefaultsParser parser(*this);
    if (!parser.Parse(text))
        throw EXmlFileError("defaulting script \"" + sourcename + "\", " +
                            (parser.Error.empty() ? parser.LastError() : parser.Error));
}

std::vector<std::string> TQV_Defaulter::RunWithReason(TQV_Defaults* section, TGenericDataSet& dataset,
                                                      const std::string& trigger)
{
    if (!section)
        return {};
    // Kept for nested runs: a "NEW_GUEST" run started inside an "IMPORT" run must leave "IMPORT"
    // behind for the rest of the outer script.
    std::string outer;
    bool found = false;
    ReadScriptField("LOCAL.DEFAULT_REASON", nullptr, outer, found);
    WriteScriptField("LOCAL.DEFAULT_REASON", nullptr, trigger);
    std::vector<std::string> fields;
    try {
        fields = section->ExecuteDefaulting(dataset);
    } catch (...) {
        WriteScriptField("LOCAL.DEFAULT_REASON", nullptr, outer);
        throw;
    }
    WriteScriptField("LOCAL.DEFAULT_REASON", nullptr, outer);
    return fields;
}

std::vector<std::string> TQV_Defaulter::DefaultGuestFields(TGenericDataSet& dataset, const std::string& trigger)
{
    return RunWithReason(FGuestDataDefaults.get(), dataset, trigger);
}

std::vector<std::string> TQV_Defaulter::DefaultGroupFields(TGenericDataSet& dataset, const std::string& trigger)
{
    return RunWithReason(FGroupDataDefaults.get(), dataset, trigger);
}

void TQV_Defaulter::DefaultEventData(TGenericDataSet& dataset)
{
    // No trigger is published here, so the script sees whatever LOCAL.DEFAULT_REASON holds at the
    // time.
    if (FEventDataDefaults)
        FEventDataDefaults->ExecuteDefaulting(dataset);
}

} // namespace qv
