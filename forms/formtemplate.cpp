/*
 * Turns an XML form template into a tree of command and text nodes and runs that tree against a
 * receiver, which is told of elements and character data. ParseInto feeds TQV_FormParser, which
 * hangs nodes under the current command; TQV_Form::Execute then walks from the root. Commands such
 * as if, for and set act during the walk, reading and writing form values, and includes load their
 * templates at that moment. The nodes of one build share its Run record. Errors found while
 * loading the form's own template are kept and thrown by Execute.
 */
#include "forms/formtemplate.h"

#include "core/dataset.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventplan.h"
#include "platform/xmlparser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace qv {

namespace {

enum : unsigned { cfBreak = 1, cfContinue = 2 };

std::string TrimCtl(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) < 33)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) < 33)
        --e;
    return std::string(s.substr(b, e - b));
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && XmlSameName(s.substr(s.size() - suffix.size()), suffix);
}

// Checks the bit patterns of lead and following bytes. 0xC3 shifted right by 5 is 6, so one
// following byte is needed; 0xE9 asks for two and fails when the text ends first.
bool ValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || (n > 0 && i + size_t(n) >= s.size()))
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80)
                return false;
        i += size_t(n) + 1;
    }
    return true;
}

std::string LineColumnAt(std::string_view text, size_t offset)
{
    long line = 1, col = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

IQVMainForm* MainForm() { return CoreServices().MainForm; }

}  // namespace

const TFormLimits& FormLimits()
{
    static const TFormLimits limits;
    return limits;
}

// Keeps a name to an entry of the folder it is joined to: separators, colons and ".." are refused,
// as are control characters. The cast lets bytes from 128 up, as in UTF-8 names, pass.
bool IsSafeFormName(const std::string& name)
{
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 32; });
}

std::string ResolveFormPath(const std::string& formId)
{
    return GetInputFormPath(formId);  // in English where the user's language has none
}

std::string ReadFormFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EFormError(path + ": cannot open the file");
    std::string bytes;
    // Asks for one byte more than allowed, so a file that is too large shows itself by filling the
    // buffer.
    bytes.resize(FormLimits().MaxFileBytes + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > FormLimits().MaxFileBytes)
        throw EFormError(path + ": larger than " + std::to_string(FormLimits().MaxFileBytes) + " bytes");
    return bytes;
}

// A name ending in "_PASSWORD" is not looked up and reads as empty. The caller may pass null for
// found when it need not tell an empty field from an unknown one.
std::string ReadFormField(const std::string& name, const TGenericDataSet* defaultSet, bool* found)
{
    bool ok = false;
    std::string value;
    if (IQVMainForm* mf = MainForm(); mf && !name.empty() && !EndsWithNoCase(name, "_PASSWORD"))
        mf->GetFieldValue(name, defaultSet, value, ok);
    // Value-set keys are answered but never called found.
    if (!ok && name.rfind("VALUESET.", 0) != 0)
        value.clear();
    if (found)
        *found = ok;
    return value;
}

namespace {

const TGenericDataSet* LocalSet()
{
    IQVMainForm* mf = MainForm();
    return mf ? mf->LocalData() : nullptr;
}

// Gives the lines of a file in the values folder as comma text. A missing file or a read error
// counts as empty, while a refused name throws. Blank lines stay in the list as empty items.
std::string ReadValueFile(const std::string& name)
{
    if (name.empty())
        return {};
    if (!IsSafeFormName(name))
        throw EFormError("value file name refused: \"" + name + "\"");
    std::ifstream in(GetInstallConfigPath("values/" + name));
    if (!in)
        return {};
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    if (in.bad())
        return {};
    return ListToCommaText(lines);
}

}  // namespace

namespace {

// Index expressions may hold further values ("@list[@pos]"); this deep and no deeper.
constexpr int kMaxValueNesting = 16;

std::string EvaluateFormValueAt(std::string_view text, int depth)
{
    // An index expression adds a level, so "@a[@b[1]]" reaches depth 2.
    if (depth > kMaxValueNesting)
        throw EFormError("values nested deeper than " + std::to_string(kMaxValueNesting) + " levels");
    // A run of "$" translates what follows once per "$": counted, not recursed.
    size_t translations = 0;
    while (translations < text.size() && text[translations] == '$')
        ++translations;
    if (translations > 0) {
        // The remainder does not begin with "$", so this recurses once and can keep its depth.
        // "$$KEY" evaluates "KEY", translates it, then translates the result.
        std::string key = EvaluateFormValueAt(text.substr(translations), depth);
        for (size_t i = 0; i < translations; ++i) {
            std::string next = GetUILText("DATA_TEXT", key, key);
            if (next == key)
                break;  // a text that translates to itself stays so
            key = std::move(next);
        }
        return key;
    }
    if (text.empty())
        return {};
    const std::string_view rest = text.substr(1);
    switch (text[0]) {
    case '%':
        return ReadValueFile(std::string(rest));
    case '=': {
        static constexpr std::string_view prefix = "=count(";
        if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix)
            return {};
        // Drops the last character as the closing bracket. For "=count(guests)", 14 characters
        // long, this takes 14 - 7 - 1 = 6 from position 7: "guests". The size check above keeps
        // that length from going below zero.
        const std::string field(text.substr(prefix.size(), text.size() - prefix.size() - 1));
        if (field.empty())
            return {};
        const std::string value = ReadFormField(field, LocalSet());
        return std::to_string(value.empty() ? 0 : CommaTextToList(value).size());
    }
    case '@': {
        const size_t open = rest.find('[');
        if (rest.empty() || open == 0)
            return {};
        if (open == std::string_view::npos)
            return ReadFormField(std::string(rest), LocalSet());
        if (open + 1 >= rest.size())  // "@x[": no index and no closing bracket
            return {};
        // For "@list[2]" rest has 7 characters and open is 4, so 7 - 4 - 2 = 1 character is taken:
        // "2". Items count from 1, which gives items[1]; an index outside the list gives an empty
        // text.
        const std::string index = EvaluateFormValueAt(rest.substr(open + 1, rest.size() - open - 2), depth + 1);
        const int32_t i = TextToInt(index);
        const std::vector<std::string> items =
            CommaTextToList(ReadFormField(std::string(rest.substr(0, open)), LocalSet()));
        if (i < 1 || size_t(i) > items.size())
            return {};
        return items[size_t(i) - 1];
    }
    default:
        return std::string(text);
    }
}

}  // namespace

std::string EvaluateFormValue(const std::string& text) { return EvaluateFormValueAt(text, 0); }

// ---- Program nodes ----------------------------------------------------------------

class TQV_FormCommand;

// Base of the tree's nodes. FForm and FOwner are plain pointers that own nothing. FFile is shared
// by the nodes of one file and outlives the parser, so that Where can still name the place at run
// time.
class TQV_FormOpcode {
public:
    TQV_FormOpcode(TQV_Form* form, TQV_FormCommand* owner, std::shared_ptr<const std::string> file, long line);
    virtual ~TQV_FormOpcode() = default;
    virtual void Execute() = 0;
    // A copy of this node and everything below it, under owner.
    virtual std::unique_ptr<TQV_FormOpcode> Clone(TQV_FormCommand* owner) const = 0;

    TQV_Form* FForm;
    TQV_FormCommand* FOwner;
    std::shared_ptr<const std::string> FFile;
    long FLine;

    std::string Where() const { return *FFile + ": line " + std::to_string(FLine) + ": "; }
};

class TQV_FormText : public TQV_FormOpcode {
public:
    using TQV_FormOpcode::TQV_FormOpcode;
    void Execute() override;
    std::unique_ptr<TQV_FormOpcode> Clone(TQV_FormCommand* owner) const override
    {
        auto copy = std::make_unique<TQV_FormText>(FForm, owner, FFile, FLine);
        copy->FText = FText;
        return copy;
    }
    std::string FText;
};

// Lives on the stack of the outermost Execute. The counters run over the whole build, so nested
// loops add up against one limit: a loop of 10 inside a loop of 10 costs 10 + 100 = 110 passes.
struct TQV_Form::Run {
    int64_t LoopPasses = 0;
    int64_t Elements = 0;
    int64_t Includes = 0;
    // Holds resolved paths, so two ids leading to one file count as the same; a plan include adds
    // an empty entry.
    std::vector<std::string> IncludeStack;  // form ids being run, outermost first
    // Each template file is parsed once per build; further includes copy its commands.
    std::map<std::string, std::shared_ptr<const TQV_FormCommand>> Parsed;
};

class TQV_FormCommand : public TQV_FormOpcode {
public:
    TQV_FormCommand(TQV_Form* form, TQV_FormCommand* owner, std::shared_ptr<const std::string> file, long line,
                    std::string command, std::vector<std::string> attribs)
        : TQV_FormOpcode(form, owner, std::move(file), line), FCommand(std::move(command)), FAttribs(std::move(attribs))
    {
    }
    void Execute() override;
    std::unique_ptr<TQV_FormOpcode> Clone(TQV_FormCommand* owner) const override
    {
        auto copy = std::make_unique<TQV_FormCommand>(FForm, owner, FFile, FLine, FCommand, FAttribs);
        CloneChildrenInto(*copy);
        return copy;
    }
    // Appends deep copies whose owner is the target, without clearing its list first. MarkUpTo
    // climbs the owner pointers, so a copy has to point into its own tree.
    void CloneChildrenInto(TQV_FormCommand& to) const
    {
        to.FCommandList.reserve(FCommandList.size());
        for (const auto& child : FCommandList)
            to.FCommandList.push_back(child->Clone(&to));
    }

    std::string Attr(std::string_view name) const
    {
        for (const std::string& a : FAttribs) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos && eq == name.size() + 1 && a[0] == '@' &&
                XmlSameName(std::string_view(a).substr(1, eq - 1), name))
                return a.substr(eq + 1);
        }
        return {};
    }
    bool Is(std::string_view name) const { return XmlSameName(FCommand, name); }
    std::string Eval(const std::string& text) const
    {
        try {
            return EvaluateFormValue(text);
        } catch (const EFormError& e) {
            throw EFormError(Where() + e.what());
        }
    }
    // Runs the children; with stopOn set, stops after a child that left one of those flags here.
    void RunChildren(unsigned stopOn)
    {
        // The flags are tested after a child has run, because a break or continue further down
        // marks this node during that call.
        for (size_t i = 0; i < FCommandList.size(); ++i) {
            FCommandList[i]->Execute();
            if (FControlFlags & stopOn)
                return;
        }
    }
    void Output(const std::string& name, const std::vector<std::string>& attribs)
    {
        TQV_Form::Run& run = *FForm->FRun;
        if (++run.Elements > FormLimits().MaxElements)
            throw EFormError(Where() + "more than " + std::to_string(FormLimits().MaxElements) +
                             " elements in one build");
        try {
            FForm->FDynamicFrame->QVFormsStartElement(name, attribs);
        } catch (const EFormError& e) {
            // What the receiver refuses is reported at the element's place too.
            throw EFormError(Where() + e.what());
        }
    }
    // Stores a template variable; only the data set "LOCAL" takes them.
    void SetVar(const std::string& var, const std::string& value) const
    {
        // "x" and "LOCAL.x" set the same variable; a name such as "GUEST.x" is logged and ignored,
        // and "LOCAL." has no field name and does nothing.
        const size_t dot = var.find('.');
        std::string field = var;
        if (dot != std::string::npos) {
            if (!XmlSameName(std::string_view(var).substr(0, dot), "LOCAL")) {
                TQVLogger::Log(Where() + "only LOCAL takes template variables, \"" + var + "\" not set");
                return;
            }
            field = var.substr(dot + 1);
        }
        if (field.empty())
            return;
        if (IQVMainForm* mf = MainForm())
            mf->SetFieldValue("LOCAL." + field, nullptr, value);
    }
    // Sets flag on this node and on its owners up to and including the first one named in stops;
    // the node itself is not tested. For a break inside an if inside a for, it marks break, if and
    // for. Without such an owner the marks reach the top of the tree.
    void MarkUpTo(unsigned flag, std::initializer_list<std::string_view> stops)
    {
        for (TQV_FormCommand* c = this; c; c = c->FOwner) {
            c->FControlFlags |= flag;
            if (c != this)
                for (std::string_view s : stops)
                    if (c->Is(s))
                        return;
        }
    }

    std::string FCommand;
    std::vector<std::string> FAttribs;
    std::vector<std::unique_ptr<TQV_FormOpcode>> FCommandList;
    unsigned FControlFlags = 0;
};

// Its children are the included template or plan, loaded at run time because the name may depend
// on values set earlier in the run. The include itself sends no element to the receiver, just what
// its children send.
class TQV_IncludeCommand : public TQV_FormCommand {
public:
    using TQV_FormCommand::TQV_FormCommand;
    void Execute() override;
    std::unique_ptr<TQV_FormOpcode> Clone(TQV_FormCommand* owner) const override;
    bool HasTemplate() const;
    void Load(const std::string& id, const std::string& path);
    // The template id or plan name that FCommandList was loaded for. In a loop an unchanged name
    // reuses the children; a new one replaces them.
    std::string FCachedFormName;
};

TQV_FormOpcode::TQV_FormOpcode(TQV_Form* form, TQV_FormCommand* owner, std::shared_ptr<const std::string> file,
                               long line)
    : FForm(form), FOwner(owner), FFile(std::move(file)), FLine(line)
{
}

void TQV_FormText::Execute() { FForm->FDynamicFrame->QVFormsCharData(FText); }

void TQV_FormCommand::Execute()
{
    if (Is("STATIC")) {
        const std::string v = Eval(Attr("value"));
        if (!v.empty())
            FForm->FDynamicFrame->QVFormsCharData(v);
    } else if (Is("if")) {
        bool found = false;
        const std::string v = ReadFormField(Attr("select"), nullptr, &found);
        // A field that is not found fails even against an empty value. The comparison ignores case
        // here, whereas the case command compares exactly.
        if (found && XmlSameName(v, Attr("value"))) {
            // Clears marks left by an earlier pass, which would stop the run after the first
            // child.
            FControlFlags = 0;
            RunChildren(cfBreak | cfContinue);
        }
    } else if (Is("select")) {
        FControlFlags = 0;
        for (auto& child : FCommandList) {
            child->Execute();
            // A break inside a case has marked this node and its climb ended here, so an enclosing
            // for goes on. Without a break the later cases are compared too, and several can run.
            if (FControlFlags & cfBreak) {
                FControlFlags &= ~unsigned(cfBreak);
                return;
            }
        }
    } else if (Is("case")) {
        // The owner's value is evaluated again for each case, so a set in an earlier case can
        // change what later ones compare with.
        if (FOwner && FOwner->Eval(FOwner->Attr("value")) == Eval(Attr("value"))) {
            FControlFlags = 0;
            RunChildren(cfBreak | cfContinue);
        }
    } else if (Is("set")) {
        SetVar(Attr("var"), Eval(Attr("value")));
    } else if (Is("for")) {
        // Counting in 64 bits leaves room for the step past a 32-bit end. The increment defaults
        // to 1 and may be negative: start 5, end 1, increment -2 gives 5, 3, 1. A zero increment
        // would not reach the end, so it runs nothing.
        const int64_t start = TextToInt(Eval(Attr("start")));
        const int64_t end = TextToInt(Eval(Attr("end")));
        const int64_t inc = TextToIntDef(Eval(Attr("increment")), 1);
        if (inc == 0)
            return;
        const std::string var = Attr("var");
        TQV_Form::Run& run = *FForm->FRun;
        for (int64_t i = start; inc > 0 ? i <= end : i >= end; i += inc) {
            if (++run.LoopPasses > FormLimits().MaxLoopPasses)
                throw EFormError(Where() + "more than " + std::to_string(FormLimits().MaxLoopPasses) +
                                 " loop passes in one build");
            SetVar(var, std::to_string(i));
            FControlFlags = 0;
            RunChildren(cfBreak | cfContinue);
            // A continue needs nothing here: it has already cut the pass short, and its flag is
            // cleared at the start of the next one.
            if (FControlFlags & cfBreak) {
                FControlFlags = 0;
                break;
            }
        }
    } else if (Is("break")) {
        MarkUpTo(cfBreak, {"select", "for"});
    } else if (Is("continue")) {
        // Climbs to the nearest case or for. Inside a case it ends just that case, and the select
        // moves on to its next child.
        MarkUpTo(cfContinue, {"case", "for"});
    } else if (Is("form-title")) {
        std::string title;
        // Text directly inside is joined without separators; other child elements are neither run
        // nor sent.
        for (auto& child : FCommandList)
            if (auto* t = dynamic_cast<TQV_FormText*>(child.get()))
                title += TrimCtl(t->FText);
        std::vector<std::string> attribs = FAttribs;
        attribs.push_back("title=" + title);
        Output("form-title", attribs);
        FForm->FDynamicFrame->QVFormsEndElement("form-title");
    } else {
        Output(FCommand, FAttribs);
        // Zero means no early stop: after a break inside a plain element the rest of that element
        // is still sent, and its end follows. The enclosing if or for stops afterwards.
        RunChildren(0);
        FForm->FDynamicFrame->QVFormsEndElement(FCommand);
    }
}

// ---- Parser -----------------------------------------------------------------------

class TQV_FormParser : public TXmlParser {
public:
    TQV_FormParser(TQV_Form* form, TQV_FormCommand* current, std::shared_ptr<const std::string> file)
        : FCurrentForm(form), FCurrentCommand(current), FFile(std::move(file))
    {
    }

    bool RootReplaced() const { return FRootReplaced; }

protected:
    void Attribute(const std::string& name, const std::string& value) override
    {
        FTempAttributes.push_back("@" + name + "=" + value);
    }
    void StartElement(const std::string& name, const TXmlAttributes&) override
    {
        if (Depth() > FormLimits().MaxNesting)
            throw EFormError(*FFile + ": line " + std::to_string(CurrentLine()) + ": elements nested deeper than " +
                             std::to_string(FormLimits().MaxNesting));
        std::vector<std::string> attribs;
        // Takes over what Attribute collected for this element and leaves the list empty for the
        // next one.
        attribs.swap(FTempAttributes);
        const long line = CurrentLine();
        if (XmlSameName(name, "form")) {
            // A form element becomes the root wherever it stands. The former root moves to
            // FRetiredRoots instead of being destroyed, since a running Execute may be inside it.
            auto root = std::make_unique<TQV_FormCommand>(FCurrentForm, nullptr, FFile, line, name, std::move(attribs));
            FCurrentCommand = root.get();
            if (FCurrentForm->FFormRoot)
                FCurrentForm->FRetiredRoots.push_back(std::move(FCurrentForm->FFormRoot));
            FCurrentForm->FFormRoot = std::move(root);
            FRootReplaced = true;
            return;
        }
        std::unique_ptr<TQV_FormCommand> cmd;
        if (XmlSameName(name, "include"))
            cmd = std::make_unique<TQV_IncludeCommand>(FCurrentForm, FCurrentCommand, FFile, line, name,
                                                       std::move(attribs));
        else
            cmd = std::make_unique<TQV_FormCommand>(FCurrentForm, FCurrentCommand, FFile, line, name,
                                                    std::move(attribs));
        TQV_FormCommand* raw = cmd.get();
        Adopt(std::move(cmd));
        FCurrentCommand = raw;
    }
    void EndElement(const std::string& name) override
    {
        // The root stays current after its form element ends, so a sibling that follows is added
        // to it.
        if (XmlSameName(name, "form") || !FCurrentCommand)
            return;
        FCurrentCommand = FCurrentCommand->FOwner;
    }
    void CharData(const std::string& text) override
    {
        std::string t = TrimCtl(text);
        if (t.empty())
            return;
        auto node = std::make_unique<TQV_FormText>(FCurrentForm, FCurrentCommand, FFile, CurrentLine());
        node->FText = std::move(t);
        Adopt(std::move(node));
    }

private:
    void Adopt(std::unique_ptr<TQV_FormOpcode> node)
    {
        // Without a current command, as in a file whose top element is not a form, a command is
        // kept in FOrphans so that its children can point to it; loose text is dropped. Execute
        // starts at FFormRoot and does not reach the orphans.
        if (FCurrentCommand)
            FCurrentCommand->FCommandList.push_back(std::move(node));
        else if (auto* c = dynamic_cast<TQV_FormCommand*>(node.get())) {
            node.release();
            FCurrentForm->FOrphans.emplace_back(c);
        }
    }

    std::vector<std::string> FTempAttributes;
    TQV_Form* FCurrentForm;
    TQV_FormCommand* FCurrentCommand;
    std::shared_ptr<const std::string> FFile;
    bool FRootReplaced = false;
};

// ---- The program ------------------------------------------------------------------

TQV_Form::TQV_Form(TFormPathResolver resolver) : FResolver(std::move(resolver)) {}

// A missing file is logged and leaves no root, so Execute sends nothing. A file that cannot be
// read or parsed sets FLoadError, which Execute throws.
TQV_Form::TQV_Form(const std::string& formId, TFormPathResolver resolver) : FResolver(std::move(resolver))
{
    FFileName = FResolver(formId);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FFileName, ec)) {
        TQVLogger::Log("form template not found: " + FFileName);
        return;
    }
    try {
        ParseInto(ReadFormFile(FFileName), FFileName, nullptr);
    } catch (const EFormError& e) {
        FLoadError = e.what();
    }
}

std::unique_ptr<TQV_Form> TQV_Form::FromText(const std::string& text, const std::string& name,
                                             TFormPathResolver resolver)
{
    std::unique_ptr<TQV_Form> form(new TQV_Form(std::move(resolver)));
    form->FFileName = name;
    try {
        if (text.size() > FormLimits().MaxFileBytes)
            throw EFormError(name + ": larger than " + std::to_string(FormLimits().MaxFileBytes) + " bytes");
        form->ParseInto(text, name, nullptr);
    } catch (const EFormError& e) {
        form->FLoadError = e.what();
    }
    return form;
}

TQV_Form::~TQV_Form() = default;

// Parses text under into, or as the form itself when into is null. The caller should pass an into
// with an empty list, as a failed parse clears the whole list before the error is thrown.
void TQV_Form::ParseInto(const std::string& text, const std::string& fileName, TQV_FormCommand* into)
{
    if (const size_t at = text.find("<!ENTITY"); at != std::string::npos)
        throw EFormError(fileName + ": " + LineColumnAt(text, at) + ": entity declarations are not allowed");
    auto file = std::make_shared<const std::string>(fileName);
    TQV_FormParser parser(this, into, file);
    // Bytes that are not valid UTF-8 and come without a named encoding are read as windows-1252,
    // where a lone 0xE9 is a letter.
    if (text.find("encoding=") == std::string::npos && !ValidUtf8(text))
        parser.SetDefaultEncoding("windows-1252");
    // Marks where the roots retired by this file begin. With 1 retired before and a form element
    // in this file, the old root lands at index 1; on failure it moves back from there and the
    // list is cut to 1 again.
    const size_t retired = FRetiredRoots.size();
    bool ok = false;
    std::string error;
    try {
        ok = parser.Parse(text);
        if (!ok)
            error = fileName + ": " + parser.LastError();
    } catch (const EFormError& e) {
        error = e.what();
    }
    if (ok)
        return;
    // Nothing of a broken file stays: the receiving element loses what was parsed,
    // and a root the file replaced comes back.
    if (into) {
        into->FCommandList.clear();
        if (parser.RootReplaced() && FRetiredRoots.size() > retired) {
            FFormRoot = std::move(FRetiredRoots[retired]);
            FRetiredRoots.resize(retired);
        }
    } else {
        FFormRoot.reset();
        FOrphans.clear();
        FRetiredRoots.resize(retired);
    }
    throw EFormError(error);
}

bool TQV_IncludeCommand::HasTemplate() const
{
    // 10 is the length of "@template=". An empty template attribute counts as present, so such an
    // include does not fall back to plan.
    return std::any_of(FAttribs.begin(), FAttribs.end(), [](const std::string& a) {
        return a.size() >= 10 && XmlSameName(std::string_view(a).substr(0, 10), "@template=");
    });
}

namespace {

// A plan item without text comes as a field with an empty description, which a page
// would leave out: the amount columns of a budget would have nothing to type into.
// Without the description the field is made with an empty label.
void KeepUnlabelledPlanFields(TQV_FormCommand& command)
{
    for (const auto& child : command.FCommandList) {
        auto* c = dynamic_cast<TQV_FormCommand*>(child.get());
        if (!c)
            continue;
        // The whole entry has to match "@description=", so a description with text stays.
        if (c->Is("FIELD"))
            c->FAttribs.erase(std::remove_if(c->FAttribs.begin(), c->FAttribs.end(),
                                             [](const std::string& a) { return XmlSameName(a, "@description="); }),
                              c->FAttribs.end());
        KeepUnlabelledPlanFields(*c);
    }
}

}  // namespace

// Without this override a copied include would be a plain TQV_FormCommand and be sent out as an
// element. The cached name goes along with the children it describes.
std::unique_ptr<TQV_FormOpcode> TQV_IncludeCommand::Clone(TQV_FormCommand* owner) const
{
    auto copy = std::make_unique<TQV_IncludeCommand>(FForm, owner, FFile, FLine, FCommand, FAttribs);
    CloneChildrenInto(*copy);
    copy->FCachedFormName = FCachedFormName;
    return copy;
}

void TQV_IncludeCommand::Load(const std::string& id, const std::string& path)
{
    if (HasTemplate()) {
        if (id == FCachedFormName)
            return;
        FCommandList.clear();
        if (!id.empty()) {
            TQV_Form::Run& run = *FForm->FRun;
            if (auto it = run.Parsed.find(path); it != run.Parsed.end()) {
                it->second->CloneChildrenInto(*this);
            } else {
                const size_t roots = FForm->FRetiredRoots.size();
                FForm->ParseInto(ReadFormFile(path), path, this);
                // A template that brings its own form root is parsed again each time,
                // as it replaces the root each time.
                if (FForm->FRetiredRoots.size() == roots) {
                    // Copied before the children run, so nested includes in the prototype have not
                    // loaded anything yet. The prototype has its own nodes, and a later change of
                    // this include's list leaves it alone.
                    auto prototype = std::make_shared<TQV_FormCommand>(FForm, nullptr, FFile, FLine, FCommand, FAttribs);
                    CloneChildrenInto(*prototype);
                    run.Parsed.emplace(path, std::move(prototype));
                }
            }
        }
        FCachedFormName = id;
        return;
    }
    const std::string plan = Eval(Attr("plan"));
    if (plan == FCachedFormName)
        return;
    FCommandList.clear();
    if (!plan.empty() && !XmlSameName(plan, "none")) {
        try {
            // Called for its check of the name; the path it returns is not used.
            PlanFilePath(plan);
        } catch (const EPlanFileError&) {
            throw EFormError(Where() + "plan name refused: \"" + plan + "\"");
        }
        // A plan that does not turn into a form leaves the include empty; the rest
        // of the form still builds.
        std::string text;
        try {
            TPlanFormGenerator().GenerateForm(plan, text);
            if (!text.empty()) {
                FForm->ParseInto(text, "plan " + plan, this);
                KeepUnlabelledPlanFields(*this);
            }
        } catch (const std::exception& e) {
            FCommandList.clear();
            TQVLogger::Log(Where() + "plan \"" + plan + "\" gives no form: " + e.what());
        }
    }
    // Set after a failed generation too, so the same plan is not tried again until the name
    // changes.
    FCachedFormName = plan;
}

void TQV_IncludeCommand::Execute()
{
    TQV_Form::Run& run = *FForm->FRun;
    if (++run.Includes > FormLimits().MaxIncludes)
        throw EFormError(Where() + "more than " + std::to_string(FormLimits().MaxIncludes) +
                         " templates included in one build");
    std::string id, path;
    if (HasTemplate()) {
        id = Eval(Attr("template"));
        if (!id.empty()) {
            if (!IsSafeFormName(id))
                throw EFormError(Where() + "template name refused: \"" + id + "\"");
            path = FForm->FResolver(id);
            // Searches the templates being run now, not those already finished: one template may
            // be included twice side by side, but not inside itself.
            if (std::find(run.IncludeStack.begin(), run.IncludeStack.end(), path) != run.IncludeStack.end())
                throw EFormError(Where() + "template \"" + id + "\" includes itself");
            // The stack starts with the form's own path. With a limit of 3, say, sizes 1 to 3 pass
            // and a size of 4 throws.
            if (int(run.IncludeStack.size()) > FormLimits().MaxIncludeDepth)
                throw EFormError(Where() + "includes nested deeper than " +
                                 std::to_string(FormLimits().MaxIncludeDepth));
        }
    }
    Load(id, path);
    // Pushed after Load, so an error in Load leaves the stack as it was. From here Pop removes the
    // entry, also when a child throws.
    run.IncludeStack.push_back(path);
    struct Pop {
        std::vector<std::string>& s;
        ~Pop() { s.pop_back(); }
    } pop{run.IncludeStack};
    // A break in the included template also marks the owners of this include, so a for around the
    // include acts on it.
    RunChildren(0);
}

void TQV_Form::Execute(IQVFormReceiver& frame)
{
    if (!FLoadError.empty())
        throw EFormError(FLoadError);
    if (!FFormRoot)
        return;
    // A nested Execute on the same form goes on with the outer call's Run, so its counters and
    // include stack still apply.
    const bool outer = FRun == nullptr;
    Run run;
    if (outer) {
        FRun = &run;
        run.IncludeStack.push_back(FFileName);
    }
    FDynamicFrame = &frame;
    // Declared after run and so destroyed before it, also on an exception: FRun is reset while run
    // still exists. The retired roots are freed by the outermost call alone, as the tree being
    // walked may be among them.
    struct End {
        TQV_Form* f;
        bool outer;
        ~End()
        {
            if (outer) {
                f->FRun = nullptr;
                f->FRetiredRoots.clear();
            }
        }
    } end{this, outer};
    // Hold the root: a "form" element met in an include may replace it meanwhile.
    TQV_FormCommand* root = FFormRoot.get();
    root->Execute();
}

}  // namespace qv
