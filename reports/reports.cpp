/*
 * Turns a template's XML into a tree of commands and runs the tree against the report data,
 * sending elements, attributes and text to the layout engine. ParseReportText builds the tree; Run
 * executes its root, and the nodes get values through Evaluate and write through Output. Loops
 * keep the current room, table and guest in FRun, where the commands inside them find them.
 * ProduceGvx wraps one run in an engine document and returns its GVX text, from which Execute and
 * OutputToPDF make their results; OutputToPrinter prints the lines that Execute returns.
 */
#include "reports/reports.h"

#include "core/dataset.h"
#include "core/format.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/rooms.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "platform/mustache.h"
#include "platform/xmlparser.h"
#include "reports/export.h"
#include "reports/layoutdll.h"
#include "reports/reportcmds.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace qv {

namespace {

// Orders two texts without regard to ASCII case. If one is the beginning of the other, the shorter
// comes first.
int CompareAsciiNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = static_cast<unsigned char>(LowerAsciiChar(a[i])), y = static_cast<unsigned char>(LowerAsciiChar(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The cast matters: where char is signed, the bytes of UTF-8 letters are negative and would pass
// for blanks. An empty text counts as blank.
bool IsBlank(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Literal markup is handed to the engine as markup: the reader's decoded text and
// attribute values are escaped again, or "Fish &amp; Chips" would become "&" that the
// engine refuses.
std::string EscapeMarkup(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Builds the command tree while the XML is read. FCurrentCommand is the node that receives
// children: a start tag descends into the new command and an end tag climbs back to its owner. The
// owner's FCommandList owns the nodes, so the pointers kept here are only borrowed.
class TQV_DocumentParser : public TXmlParser {
public:
    TQV_DocumentParser(TQV_Document* document, TQV_DocCommand* current, TPlaceCardLayout* placecards)
        : FCurrentDocument(document), FCurrentCommand(current), FCurrentPlaceCards(placecards)
    {
    }

    std::string Error;

protected:
    void Attribute(const std::string& name, const std::string& value) override
    {
        // Attributes are collected here until StartElement takes them. An XML name cannot contain
        // "=", so the first one in the line always separates name from value.
        FTempAttributes.push_back(name + "=" + value);
    }

    void StartElement(const std::string& name, const TXmlAttributes&) override
    {
        // Taken before any of the early returns, or the attributes of a skipped element would turn
        // up on the next one.
        std::vector<std::string> attribs = std::move(FTempAttributes);
        FTempAttributes.clear();
        // Sorting makes the order of attributes sent to the engine independent of the order in the
        // template.
        std::stable_sort(attribs.begin(), attribs.end(),
                         [](const std::string& a, const std::string& b) { return CompareAsciiNoCase(a, b) < 0; });
        // The tree is run and destroyed by recursion, so its depth has to be bounded. The message
        // is kept in Error, and ParseReportText throws it once the parser has stopped.
        if (Depth() > TQV_Document::kMaxDepth) {
            Error = "line " + std::to_string(CurrentLine()) + ": <" + name + "> nested deeper than " +
                    std::to_string(TQV_Document::kMaxDepth) + " levels";
            Stop();
            return;
        }
        // Inside QV_XML no commands are made. Tags are written back as text, so that a tag b with
        // class "x" is stored with its attribute and a line break after it, and names such as
        // "for" have no meaning there.
        if (bInXML) {
            std::string& w = FCurrentXML->FWriter;
            w += "<" + name + " ";
            for (const std::string& line : attribs) {
                const size_t eq = line.find('=');
                w += line.substr(0, eq) + "=\"" + EscapeMarkup(std::string_view(line).substr(eq + 1)) + "\" ";
            }
            w += ">\n";
            return;
        }
        const long line = CurrentLine();
        // An included template's own root is only its wrapper.
        if (XmlSameName(name, "QV_REPORT") && FTop && Depth() == 1)
            return;
        // Only the main template gets here: an include starts with a current command, and a card
        // layout has its own owner for the roots.
        if (XmlSameName(name, "QV_REPORT") && !FCurrentPlaceCards && !FCurrentCommand) {
            FCurrentDocument->FDocRoot = std::make_unique<TQV_DocCommand>(FCurrentDocument, std::move(attribs), name,
                                                                          nullptr, line);
            FCurrentCommand = FCurrentDocument->FDocRoot.get();
            return;
        }
        if (XmlSameName(name, "QV_PLACECARDS"))
            return;
        if (XmlSameName(name, "QV_PLACECARD")) {
            // Each card is a root without an owner, and the layout takes it over. The raw pointer
            // is fetched before the move, since the unique_ptr is empty afterwards.
            if (FCurrentPlaceCards) {
                auto card = std::make_unique<TQV_DocCommand>(FCurrentDocument, std::move(attribs), name, nullptr, line);
                FCurrentCommand = card.get();
                AddPlaceCard(*FCurrentPlaceCards, std::move(card));
            }
            return;
        }
        if (!FCurrentCommand)
            return; // not attached anywhere: never executed
        if (XmlSameName(name, "QV_XML")) {
            auto xml = std::make_unique<TQV_DocXML>(FCurrentDocument, FCurrentCommand);
            FCurrentXML = xml.get();
            FCurrentCommand->FCommandList.push_back(std::move(xml));
            // From here on, tags and text go to FCurrentXML until the closing QV_XML tag.
            // FCurrentCommand does not move, so the end tag has nothing to climb back from.
            bInXML = true;
            return;
        }
        std::unique_ptr<TQV_DocCommand> cmd;
        if (XmlSameName(name, "include")) {
            auto inc = std::make_unique<reports::TQV_IncludeCommand>(FCurrentDocument, std::move(attribs), name,
                                                            FCurrentCommand, line);
            cmd = std::move(inc);
        } else {
            cmd = std::make_unique<TQV_DocCommand>(FCurrentDocument, std::move(attribs), name, FCurrentCommand, line);
        }
        // The pointer is taken before ownership moves into the list, and the new command then
        // becomes the parent of what follows.
        TQV_DocCommand* raw = cmd.get();
        FCurrentCommand->FCommandList.push_back(std::move(cmd));
        FCurrentCommand = raw;
    }

    void EndElement(const std::string& name) override
    {
        if (bInXML) {
            if (XmlSameName(name, "QV_XML")) {
                FCurrentXML = nullptr;
                bInXML = false;
            } else {
                FCurrentXML->FWriter += "</" + name + ">";
            }
            return;
        }
        // An include's wrapper never became a command, and the document's root has no owner to
        // return to, so both end tags leave the current command alone.
        if (XmlSameName(name, "QV_REPORT") &&
            ((FTop && Depth() == 1) || FCurrentCommand == FCurrentDocument->FDocRoot.get()))
            return;
        if (XmlSameName(name, "QV_PLACECARDS"))
            return;
        if (XmlSameName(name, "QV_PLACECARD")) {
            // Between two cards there is no current command, so stray elements and text there are
            // dropped.
            if (FCurrentPlaceCards)
                FCurrentCommand = nullptr;
            return;
        }
        // Never climbs above the command the parse started from, so an included text cannot add
        // nodes to its includer's surroundings.
        if (FCurrentCommand && FCurrentCommand != FTop)
            FCurrentCommand = FCurrentCommand->FOwner;
    }

    void CharData(const std::string& text) override
    {
        if (bInXML) {
            FCurrentXML->FWriter += EscapeMarkup(text);
            return;
        }
        // Indentation between tags is dropped, but a text with any visible character is kept
        // whole, outer blanks included.
        if (!FCurrentCommand || IsBlank(text))
            return;
        FCurrentCommand->FCommandList.push_back(std::make_unique<TQV_DocText>(FCurrentDocument, text, FCurrentCommand));
    }

public:
    // Must be called before Parse. For an include it records the include command, for a main
    // template null; that is how the tag handlers tell an include's wrapper from a real root.
    void MarkTop() { FTop = FCurrentCommand; }

private:
    std::vector<std::string> FTempAttributes;
    TQV_Document* FCurrentDocument;
    TQV_DocCommand* FCurrentCommand;
    TPlaceCardLayout* FCurrentPlaceCards;
    TQV_DocXML* FCurrentXML = nullptr;
    TQV_DocCommand* FTop = nullptr;
    bool bInXML = false;
};

// Counts the command itself too, so an include in the main template has depth 1.
int IncludeDepthOf(const TQV_DocCommand* cmd)
{
    int depth = 0;
    for (const TQV_DocCommand* c = cmd; c; c = c->FOwner)
        if (dynamic_cast<const reports::TQV_IncludeCommand*>(c))
            ++depth;
    return depth;
}

// The binding as the default output.
class TDllOutput : public IQVReportOutput {
public:
    explicit TDllOutput(TVIRidaruDLL& dll) : FDll(dll) {}
    void StartElement(uint32_t doc, const std::string& name) override { FDll.rpt_startelement(doc, name); }
    void EndElement(uint32_t doc, const std::string& name) override { FDll.rpt_endelement(doc, name); }
    void SetAttribute(uint32_t doc, const std::string& name, const std::string& value) override
    {
        FDll.rpt_setattribute(doc, name, value);
    }
    void PrintText(uint32_t doc, const std::string& text) override { FDll.rpt_printtext(doc, text); }
    void PrintXml(uint32_t doc, const std::string& text) override { FDll.rpt_printxml(doc, text); }

private:
    // Only borrowed, so the binding has to outlive this output.
    TVIRidaruDLL& FDll;
};

// Null when no event is open or the open one is of another type; the room and guest loops then run
// zero times.
TQV_Event* EventOf() { return dynamic_cast<TQV_Event*>(OpenEvent()); }


} // namespace

// ---------------------------------------------------------------------------------
// Reading templates

std::string ReadTemplateFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EReportTemplateError("The template \"" + fileName + "\" cannot be opened");
    // The file is read as raw bytes, because finding its encoding is left to DecodeTemplateText.
    std::stringstream bytes;
    bytes << in.rdbuf();
    return DecodeTemplateText(bytes.str());
}

// Accepts a bare file name only. "cards.xml" passes; "sub/cards.xml", "c:cards.xml" and any name
// containing ".." do not, nor does an empty one.
bool IsPlainTemplateName(const std::string& name)
{
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos)
        return false;
    return !std::filesystem::path(name).is_absolute();
}

// Adds the parsed nodes to the document, to an include command or to a card layout, depending on
// which is passed. After an error the nodes read so far stay attached, so a caller that goes on
// using the tree has to clear them, as the include command does.
void ParseReportText(TQV_Document* document, const std::string& text, const std::string& source,
                     TQV_DocCommand* current, TPlaceCardLayout* placecards)
{
    TQV_DocumentParser parser(document, current, placecards);
    parser.MarkTop();
    const bool ok = parser.Parse(text);
    // Checked before the reader's own result, so that too deep a nesting is reported by its own
    // message.
    if (!parser.Error.empty())
        throw EReportTemplateError(source + ": " + parser.Error);
    if (!ok)
        throw EReportTemplateError(source + ": " + parser.LastError());
}

// ---------------------------------------------------------------------------------
// Nodes

TQV_DocOpcode::TQV_DocOpcode(TQV_Document* document, TQV_DocCommand* owner) : FDocument(document), FOwner(owner) {}

// The returned pointer is owned by the owner's list, or by the caller when there is no owner. Only
// in that second case may the caller delete it.
TQV_DocCommand* TQV_DocCommand::Create(TQV_Document* document, std::vector<std::string> attribs, std::string name,
                                       TQV_DocCommand* owner, long line)
{
    auto cmd = std::make_unique<TQV_DocCommand>(document, std::move(attribs), std::move(name), owner, line);
    TQV_DocCommand* raw = cmd.get();
    if (owner)
        owner->FCommandList.push_back(std::move(cmd));
    else
        cmd.release(); // the caller owns an unowned command
    return raw;
}

TQV_DocCommand::TQV_DocCommand(TQV_Document* document, std::vector<std::string> attribs, std::string name,
                               TQV_DocCommand* owner, long line)
    : TQV_DocOpcode(document, owner), FCommand(std::move(name)), FAttribs(std::move(attribs)), FLine(line)
{
}

// Returns the raw text, not evaluated, of the first attribute with that name. A missing attribute
// and an empty one both give an empty text; the present flag tells them apart.
std::string TQV_DocCommand::Attr(const std::string& name, bool* present) const
{
    for (const std::string& line : FAttribs) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameAsciiNoCase(std::string_view(line).substr(0, eq), name)) {
            if (present)
                *present = true;
            return line.substr(eq + 1);
        }
    }
    if (present)
        *present = false;
    return {};
}

// Evaluated anew at each call, so the same attribute can give another value in the next turn of a
// loop.
std::string TQV_DocCommand::Eval(const std::string& name) { return FDocument->Evaluate(Attr(name), this); }

bool TQV_DocCommand::Is(const char* name) const { return SameAsciiNoCase(FCommand, name); }

// Runs the children in order and stops after the one that raised a flag in stopOn. A break or
// continue deep inside marks each command on its way up, so every RunChildren on that way stops by
// looking at its own flags alone.
void TQV_DocCommand::RunChildren(uint32_t dochandle, uint8_t stopOn)
{
    // The flags of an earlier pass are cleared first, or a loop body that was left once would stop
    // after its first child from then on.
    FControlFlags = cfNone;
    for (const auto& child : FCommandList) {
        child->Execute(dochandle);
        if (FControlFlags & stopOn)
            break;
    }
}

// Marks this command and its owners up to and including the nearest for, select or QV_REPORT. That
// one ends its loop or its list of cases; for the report's root it means the rest of the template
// is not run.
void TQV_DocCommand::SetBreak()
{
    for (TQV_DocCommand* c = this; c; c = c->FOwner) {
        c->FControlFlags |= cfBreak;
        if (c->Is("QV_REPORT") || c->Is("select") || c->Is("for"))
            return;
    }
}

// Marks the owners up to the nearest case or for. In a for the remaining children are skipped and
// the next turn begins; in a case only the rest of that case is skipped.
void TQV_DocCommand::SetContinue()
{
    for (TQV_DocCommand* c = this; c; c = c->FOwner) {
        c->FControlFlags |= cfContinue;
        if (c != this && (c->Is("case") || c->Is("for")))
            return;
    }
}

// Passes a tag on to the engine with its attributes evaluated and its children run between start
// and end. The end tag is sent after a break or continue as well, so the engine's elements stay
// balanced.
void TQV_DocCommand::ExecuteElement(uint32_t dochandle)
{
    IQVReportOutput& out = FDocument->Output();
    out.StartElement(dochandle, FCommand);
    for (const std::string& line : FAttribs) {
        const size_t eq = line.find('=');
        out.SetAttribute(dochandle, ToEngineName(line.substr(0, eq)),
                         FDocument->Evaluate(line.substr(eq + 1), this));
    }
    if (!FCommandList.empty())
        RunChildren(dochandle, cfBreak | cfContinue);
    out.EndElement(dochandle, FCommand);
}

namespace {

// Accepts a whole decimal number with blanks around it. On empty text, trailing characters or
// overflow it returns false and leaves v alone, so callers set their default beforehand.
bool ToInt64(const std::string& t, int64_t& v)
{
    const std::string s(TrimView(t));
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtoll reports overflow only through errno and never resets it, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long r = std::strtoll(s.c_str(), &end, 10);
    if (!end || *end != '\0' || errno == ERANGE)
        return false;
    v = static_cast<int64_t>(r);
    return true;
}

// The shortest decimal text of a sum in units of 1/10000, in the user's locale.
std::string CurrencyUnitsToText(int64_t units)
{
    const bool neg = units < 0;
    // Negating the smallest 64-bit value would overflow, so one is added before the sign changes
    // and again afterwards in unsigned arithmetic.
    const uint64_t u = neg ? static_cast<uint64_t>(-(units + 1)) + 1 : static_cast<uint64_t>(units);
    std::string text = std::to_string(u / 10000);
    std::string frac = std::to_string(u % 10000);
    // The leading zeros carry the place value: 20500 units leave a remainder of 500, padded to
    // "0500" and trimmed to "05", which gives "2.05".
    frac.insert(0, 4 - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty())
        text += "." + frac;  // a stored value: read back in fixed form
    return neg ? "-" + text : text;
}

} // namespace

// Counts from start to end with both ends included: 1 to 10 by 4 runs with 1, 5 and 9, and 5 to 1
// by -2 with 5, 3 and 1. An unreadable start or end counts as 0 and an unreadable increment as 1,
// while an increment of 0 runs nothing.
void TQV_DocCommand::RunFor(uint32_t dochandle)
{
    int64_t counter = 0, end = 0, step = 1;
    ToInt64(Eval("start"), counter);
    ToInt64(Eval("end"), end);
    if (!ToInt64(Eval("increment"), step))
        step = 1;
    const std::string var = Attr("var");
    if (step == 0)
        return;
    while (step > 0 ? counter <= end : counter >= end) {
        FDocument->CountStep(*this);
        // The counter is written to the data set before each turn. The loop counts with its own
        // variable, so a body that changes the field does not change the number of turns.
        if (!var.empty())
            FDocument->DefaultDataSet()->SetField(var, std::to_string(counter));
        RunChildren(dochandle, cfBreak | cfContinue);
        // The break ends here. Clearing the flag keeps it from being seen again by whatever looks
        // at this command next.
        if (FControlFlags & cfBreak) {
            FControlFlags = cfNone;
            break;
        }
        FControlFlags = cfNone;
        // Counting on past the 64-bit range ends the loop instead of wrapping.
        if ((step > 0 && counter > INT64_MAX - step) || (step < 0 && counter < INT64_MIN - step))
            break;
        counter += step;
    }
}

// Repeats the children for each room, table or guest and publishes the current one in FRun. The
// contexts are cleared or set back after each turn. If a command throws they stay as they are, and
// the next Run starts with a fresh state.
void TQV_DocCommand::RunForEach(uint32_t dochandle)
{
    TReportRunState& run = FDocument->FRun;
    const std::string select = UpperAscii(Eval("select"));
    TQV_Event* event = EventOf();
    if (select == "ROOM") {
        TRoomList* rooms = event ? EventRooms(event) : nullptr;
        for (int32_t i = 0; rooms && i < rooms->GetCount(); ++i) {
            FDocument->CountStep(*this);
            TQV_Group* room = rooms->GetRoomGroup(i);
            run.FCurrentContextObject = room;
            run.FCurrentRoomContext = room;
            // The id is the room's index, as in "ROOM_0". PrintObjectPicture sends it to the
            // engine as the name of the object to draw.
            run.FCurrentRoomContextId = "ROOM_" + std::to_string(i);
            run.FCurrentContextObjectId = run.FCurrentRoomContextId;
            RunChildren(dochandle, cfBreak | cfContinue);
            run.FCurrentRoomContext = nullptr;
            run.FCurrentContextObject = nullptr;
            run.FCurrentRoomContextId.clear();
            run.FCurrentContextObjectId.clear();
        }
        return;
    }
    if (select == "TABLE") {
        // Tables are listed only inside a room loop, as the room context is what supplies them.
        if (!run.FCurrentRoomContext)
            return;
        TQV_Object* room = run.FCurrentRoomContext;
        TQV_ObjectList tables;
        room->GetTables(tables);
        // The indices are sorted and not the tables, so that each table keeps its original index
        // for its id.
        std::vector<size_t> order(tables.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (SameAsciiNoCase(Eval("sorted"), "true")) {
            std::vector<std::string> keys;
            for (TQV_Object* t : tables)
                keys.push_back(LocaleSortKey(t->GetTableSortID()));
            // Tables with equal keys stay in the room's own order.
            std::stable_sort(order.begin(), order.end(),
                             [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
        }
        for (size_t i : order) {
            FDocument->CountStep(*this);
            run.FCurrentContextObject = tables[i];
            run.FCurrentTableContext = tables[i];
            // Uses the table's place in the room's list and not its place in the sorted output:
            // the first one printed may be "ROOM_0:TABLE_3".
            run.FCurrentTableContextId = run.FCurrentRoomContextId + ":TABLE_" + std::to_string(i);
            run.FCurrentContextObjectId = run.FCurrentTableContextId;
            RunChildren(dochandle, cfBreak | cfContinue);
            run.FCurrentTableContext = nullptr;
            run.FCurrentTableContextId.clear();
            // After a table the room is the current object again, so commands that follow the
            // table loop inside the room loop still have their room.
            run.FCurrentContextObject = room;
            run.FCurrentContextObjectId = run.FCurrentRoomContextId;
        }
        return;
    }
    if (select == "GUEST" && event) {
        TGuestList& guests = event->GetGuestList();
        for (int32_t i = 0; i < guests.GetCount(); ++i) {
            FDocument->CountStep(*this);
            run.FCurrentContextGuest = guests.GetGuest(i);
            RunChildren(dochandle, cfBreak | cfContinue);
            run.FCurrentContextGuest = nullptr;
        }
    }
}

// Adds to a variable that is stored as text. An amount that cannot be read as a number is passed
// over with the default of 0.
void TQV_DocCommand::RunAdd()
{
    const std::string var = Attr("var");
    const double a = StoredTextToCurrency(FDocument->Evaluate("@" + var, this), 0);
    const double b = StoredTextToCurrency(Eval("value"), 0);
    // Each amount is rounded to units of 1/10000 before adding, so the sum is exact: 0.1 and 0.2
    // are 1000 and 2000 units, and the result is stored as "0.3".
    const auto units = [](double v) { return static_cast<int64_t>(std::llround(v * 10000.0)); };
    FDocument->SetField(var, CurrencyUnitsToText(units(a) + units(b)));
}

// Decides what a tag means. Control flow comes first, then the report commands, and any name left
// over goes to the engine as an element, which is how ordinary layout tags pass through.
void TQV_DocCommand::Execute(uint32_t dochandle)
{
    FDocHandle = dochandle;
    TQV_Document& doc = *FDocument;
    if (Is("root")) {
        for (const auto& child : FCommandList)
            child->Execute(dochandle);
        return;
    }
    if (Is("for-each")) {
        RunForEach(dochandle);
        return;
    }
    if (Is("select")) {
        FControlFlags = cfNone;
        // The select compares nothing itself; each case does that. Matching cases all run until
        // one of them executes a break, so a template that wants only one needs a break in each
        // case.
        for (const auto& child : FCommandList) {
            child->Execute(dochandle);
            if (FControlFlags & cfBreak) {
                // Only the break is taken off, since it was meant for this select and must not end
                // what surrounds it.
                FControlFlags &= static_cast<uint8_t>(~cfBreak);
                break;
            }
        }
        return;
    }
    if (Is("case")) {
        // The owner's value is evaluated again for each case, so a case that changes the variable
        // affects the cases after it.
        if (FOwner && FOwner->Eval("value") == Eval("value"))
            RunChildren(dochandle, cfBreak | cfContinue);
        return;
    }
    if (Is("if")) {
        const bool same = SameAsciiNoCase(Eval("select"), Eval("value"));
        // With the operator "not" the children run when the two texts differ, otherwise when they
        // are equal. ASCII case is ignored in the texts but not in the operator.
        if (same != (Attr("operator") == "not"))
            RunChildren(dochandle, cfBreak | cfContinue);
        return;
    }
    if (Is("for")) {
        RunFor(dochandle);
        return;
    }
    if (Is("break")) {
        SetBreak();
        return;
    }
    if (Is("continue")) {
        SetContinue();
        return;
    }
    if (Is("set")) {
        doc.SetField(Attr("var"), Eval("value"));
        return;
    }
    if (Is("add")) {
        RunAdd();
        return;
    }
    if (ExecuteReportCommand(*this, dochandle))
        return;
    ExecuteElement(dochandle);
}

TQV_DocText::TQV_DocText(TQV_Document* document, std::string text, TQV_DocCommand* owner)
    : TQV_DocOpcode(document, owner), FText(std::move(text))
{
}

void TQV_DocText::Execute(uint32_t dochandle)
{
    FDocHandle = dochandle;
    FDocument->Output().PrintText(dochandle, FText);
}

TQV_DocXML::TQV_DocXML(TQV_Document* document, TQV_DocCommand* owner) : TQV_DocOpcode(document, owner) {}

void TQV_DocXML::Execute(uint32_t dochandle)
{
    FDocHandle = dochandle;
    // The collected markup goes out through PrintXml; PrintText would have it taken as plain text.
    FDocument->Output().PrintXml(dochandle, FWriter);
}

reports::TQV_IncludeCommand::TQV_IncludeCommand(TQV_Document* document, std::vector<std::string> attribs, std::string name,
                                       TQV_DocCommand* owner, long line)
    : TQV_DocCommand(document, std::move(attribs), std::move(name), owner, line)
{
}

// Loads the named template or generated plan as its own children, then runs them like an ordinary
// element. The children are kept until the name changes, so an include in a loop is parsed once as
// long as its name stays the same. A template takes precedence over a plan.
void reports::TQV_IncludeCommand::Execute(uint32_t dochandle)
{
    FDocHandle = dochandle;
    const std::string templ = Eval("template");
    const std::string plan = Eval("plan");
    const int depth = IncludeDepthOf(this);
    if (!templ.empty()) {
        if (templ != FCachedReportName) {
            // The old children and their name go before any check can fail, so a failed load never
            // leaves the cache naming content that is not there.
            ClearCommands();
            FCachedReportName.clear();
            if (!IsPlainTemplateName(templ))
                FDocument->Fail(*this, "the include name \"" + templ + "\" is not a plain file name");
            if (depth > TQV_Document::kMaxIncludeDepth)
                FDocument->Fail(*this, "includes nested deeper than " + std::to_string(TQV_Document::kMaxIncludeDepth) +
                                           " levels");
            // An enclosing include has already recorded its name when its children run, so a
            // template that leads back to itself, directly or through others, is found here before
            // it is read again.
            for (TQV_DocCommand* c = FOwner; c; c = c->FOwner)
                if (auto* inc = dynamic_cast<reports::TQV_IncludeCommand*>(c); inc && inc->FCachedReportName == templ)
                    FDocument->Fail(*this, "the include \"" + templ + "\" includes itself");
            const std::string path = GetInputFormPath(templ);
            try {
                ParseReportText(FDocument, ReadTemplateFile(path), path, this);
            } catch (...) {
                // Parsing may have added some nodes before it failed. They are removed, and the
                // error goes on to end the run.
                ClearCommands();
                throw;
            }
            ++FLoads;
            // Set only after a successful parse, so a template that failed is tried again the next
            // time.
            FCachedReportName = templ;
        }
    } else if (plan != FCachedReportName) {
        ClearCommands();
        if (!plan.empty() && !SameAsciiNoCase(plan, "none")) {
            try {
                std::string text = GeneratePlanReport(plan);
                // The plan's markup is a run of elements: one wrapper makes it a document.
                if (text.rfind("<?xml", 0) == 0)
                    text.erase(0, text.find("?>") == std::string::npos ? text.size() : text.find("?>") + 2);
                if (!text.empty())
                    ParseReportText(FDocument, "<QV_REPORT>" + text + "</QV_REPORT>", plan, this);
                ++FLoads;
            } catch (const std::exception& e) {
                // Unlike a template, a plan that cannot be read does not end the report: it is
                // logged, and the include runs without children.
                ClearCommands();
                TQVLogger::Log("Report: the plan \"" + plan + "\" could not be read: " + e.what());
            }
        }
        // Remembered even after a failure, so that a bad plan inside a loop is not generated and
        // logged again at every turn.
        FCachedReportName = plan;
    }
    ExecuteElement(dochandle);
}

// ---------------------------------------------------------------------------------
// The document

TQV_Document::TQV_Document(TGenericDataSet* reportData, const std::string& templateFile)
    : FReportData(reportData), FTemplateFile(templateFile)
{
    // Without data from the caller the document works on an empty set of its own. Data that was
    // passed in is only borrowed and must outlive the document.
    if (!FReportData) {
        FOwnData = std::make_unique<TGenericDataSet>();
        FReportData = FOwnData.get();
    }
    ParseReportText(this, ReadTemplateFile(templateFile), templateFile);
}

TQV_Document::TQV_Document(TQV_Report& report, const std::string& templateFile)
    : TQV_Document(&report.EReportdata(), templateFile)
{
}

TQV_Document::~TQV_Document() = default;

TVIRidaruDLL& TQV_Document::Binding() { return FDll ? *FDll : LayoutDLL(); }

// Gives the output set from outside if there is one, else a wrapper around the binding. The
// wrapper is made once and keeps its binding, so another binding set after the first call would
// not reach it.
IQVReportOutput& TQV_Document::Output()
{
    if (FOutput)
        return *FOutput;
    if (!FDllOutput)
        FDllOutput = std::make_unique<TDllOutput>(Binding());
    return *FDllOutput;
}

// Computes a value expression and turns its errors into ones that name the command. Without a
// command the error is passed on unchanged.
std::string TQV_Document::Evaluate(const std::string& text, const TQV_DocCommand* where)
{
    // A long chain of "$" or "@...[" prefixes would recurse once per character.
    size_t chain = 0;
    while (chain < text.size() && text[chain] == '$')
        ++chain;
    // The brackets are counted over the whole text, nested or not, which is a cheap upper bound
    // for the depth.
    if (chain > kMaxPrefixChain ||
        static_cast<size_t>(std::count(text.begin(), text.end(), '[')) > static_cast<size_t>(kMaxPrefixChain)) {
        if (where)
            Fail(*where, "a value expression nests deeper than " + std::to_string(kMaxPrefixChain) + " levels");
        throw EReportTemplateError("a value expression nests too deep");
    }
    try {
        return EvaluateExpression(*this, text);
    } catch (const EReportTemplateError& e) {
        if (where)
            Fail(*where, e.what());  // named by its element and line
        throw;
    }
}

// One budget serves all loops of a run, nested ones included: 100 turns with 100 inner turns each
// use 10100 steps. This ends a template whose loops would take practically forever.
void TQV_Document::CountStep(const TQV_DocCommand& where)
{
    if (++FSteps > kMaxRunSteps)
        Fail(where, "the report ran more than " + std::to_string(kMaxRunSteps) + " loop steps");
}

void TQV_Document::Fail(const TQV_DocCommand& where, const std::string& what) const
{
    throw EReportTemplateError(FTemplateFile + ": <" + where.FCommand + "> at line " + std::to_string(where.FLine) +
                               ": " + what);
}

// Writes a variable through the main form when there is one. Without it, plain names and names
// with the REPORTDATA prefix go to the report data, and names with any other prefix are ignored.
void TQV_Document::SetField(const std::string& var, const std::string& value)
{
    if (IQVMainForm* mf = CoreServices().MainForm)
        mf->SetFieldValue(var, FReportData, value);
    else if (var.find('.') == std::string::npos)
        FReportData->SetField(var, value);
    else if (UpperAscii(var).rfind("REPORTDATA.", 0) == 0)
        FReportData->SetField(var.substr(11), value);
}

// Starts with fresh counters and contexts, then executes the tree into the given engine document.
// Resetting here and not at the end leaves the guest lists readable after the run, for TellLeftOut
// and GuestPrinted.
void TQV_Document::Run(uint32_t dochandle)
{
    FSteps = 0;
    FRun = TReportRunState();
    // Read again on the run's first barcode: the settings may have changed since the last run.
    FBarcodeDataTemplate.reset();
    FailedGuests.clear();
    GuestSheets.clear();
    FCardSheet = 0;
    // The template's counters and variables live in the report's settings while it runs;
    // they are the run's own: the settings, kept with the event and sent to the online
    // service, are as they were after the run, a failed one too.
    struct TKeepSettings {
        TGenericDataSet& Data;
        std::vector<std::pair<std::string, std::string>> Fields;
        ~TKeepSettings()
        {
            // Names are compared in upper case, so "Count" and "COUNT" are one field. Changed
            // fields get their old value back first, and then the fields that the run added are
            // removed.
            std::set<std::string> kept;
            for (const auto& [name, value] : Fields) {
                kept.insert(UpperAscii(name));
                if (Data.GetField(name) != value)
                    Data.SetField(name, value);
            }
            for (const std::string& name : Data.GetFieldList())
                if (!kept.count(UpperAscii(name)))
                    Data.RemoveField(name);
        }
    } keep{*FReportData, {}};
    // The copy has to be complete before the first command runs, since the destructor removes
    // every field that is not in it.
    for (const std::string& name : FReportData->GetFieldList())
        keep.Fields.emplace_back(name, FReportData->GetField(name));
    if (FDocRoot)
        FDocRoot->Execute(dochandle);
}

// True only if the guest has a sheet and all of the guest's sheets were printed. Sheets count from
// 0 and pages from 1: a guest on sheets 1 and 2 needs pages 2 and 3, so printing pages 1 to 2
// gives false.
bool TQV_Document::GuestPrinted(const TQV_Guest* guest) const
{
    bool placed = false;
    for (const auto& [g, sheet] : GuestSheets) {
        if (g != guest)
            continue;
        if (sheet + 1 < PrintedFrom || sheet + 1 > PrintedTo)
            return false;
        placed = true;
    }
    return placed;
}

// Lays the report out in a temporary engine document and returns the GVX text. The engine is asked
// twice, first without a buffer for the size and then with one for the text.
std::string TQV_Document::ProduceGvx()
{
    TVIRidaruDLL& dll = Binding();
    const uint32_t handle = dll.doc_create("qvdoc", "GVX");
    if (handle == 0)
        throw EReportTemplateError("The layout engine could not create the report: " + dll.geterror());
    // The engine document goes on every exit, a failing command's too.
    struct TGuard {
        TVIRidaruDLL& Dll;
        uint32_t Handle;
        ~TGuard() { Dll.doc_destroy(Handle); }
    } guard{dll, handle};
    dll.doc_setencoding(handle, "UTF-8");
    Run(handle);
    int32_t size = 0;
    // The size query answers "buffer too small" with the size; only no size is a failure.
    dll.doc_output2buf(handle, nullptr, size);
    if (size <= 0)
        throw EReportTemplateError("The layout engine could not lay out the report: " + dll.geterror());
    std::string buffer(static_cast<size_t>(size), '\0');
    dll.doc_output2buf(handle, buffer.data(), size);
    // The answer repeats errors of the run the report tolerates: the filled buffer tells.
    if (buffer[0] == '\0')
        throw EReportTemplateError("The layout engine could not lay out the report: " + dll.geterror());
    // The second call may report another size. It can only shorten the text, never grow it past
    // what the buffer holds.
    buffer.resize(std::min(buffer.size(), static_cast<size_t>(std::max(size, 0))));
    if (const size_t nul = buffer.find('\0'); nul != std::string::npos)
        buffer.resize(nul);
    return buffer;
}

namespace {

// The whole GVX text of the last run, for a developer, in a file only the user can read.
void WriteDebugGvx(const std::string& text)
{
    const std::filesystem::path file = std::filesystem::path(GetUserAppDataFolder()) / "report-debug.gvx";
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The mode given here applies only to a new file, so the permissions are set once more below
    // for one that already existed. A symbolic link in its place is not followed. Any failure just
    // means that no debug file is written.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    size_t done = 0;
    // write may take only part of the text, so the rest is offered again until all is written or
    // an error stops it.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// The pages of a GVX text: each ends with an "EP" line.
size_t GvxPageCount(const std::string& gvx)
{
    size_t pages = 0;
    // The line must be exactly "EP"; the comparison adds 1 or 0.
    for (std::string_view line : SplitLines(gvx))
        pages += line == "EP";
    return pages;
}

[[noreturn]] void FailNothingToPrint()
{
    throw EReportTemplateError(
        GetUILText("PROMPT_TEXTS", "REPORT_NOTHING_TO_PRINT", "There is nothing to print: the report has no pages."));
}

// A guest's name as a message lists it: a very long one is cut (at a character).
std::string ListedName(const std::string& name)
{
    constexpr size_t kMax = 60;
    if (name.size() <= kMax)
        return name;
    size_t cut = kMax;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
    // character starts. After one ASCII letter followed by two-byte letters, byte 60 lies inside a
    // character and the cut falls at 59.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + "\u2026";
}

} // namespace

// Logs the pictures that were not found and passes the message on if a notice is installed.
// OutputToPrinter calls it a second time, for pictures missed while the pages were drawn.
void TQV_Document::TellMissingPictures() const
{
    const std::vector<std::string> pictures = TakeMissingPictures();
    if (pictures.empty())
        return;
    std::string names;
    for (const std::string& p : pictures)
        names += (names.empty() ? "\"" : ", \"") + p + "\"";
    TQVLogger::Log("Report: pictures not found: " + names);
    if (ReportLeftOutNotice())
        ReportLeftOutNotice()(Format(GetUILText("PROMPT_TEXTS", "REPORT_PICTURE_MISSING",
                                                "The report's pictures %s were not found and are left out."),
                                     names));
}

// Reports what the run had to leave out. The log gets only the number of guests, while their names
// appear in the message for the user.
void TQV_Document::TellLeftOut() const
{
    TellMissingPictures();
    if (FailedGuests.empty())
        return;
    std::vector<TQV_Guest*> guests;
    // A guest can fail on several cards but is counted and named once, in the order of the first
    // failure.
    for (TQV_Guest* g : FailedGuests)
        if (std::find(guests.begin(), guests.end(), g) == guests.end())
            guests.push_back(g);
    constexpr size_t kListed = 10;
    std::string names;
    for (size_t i = 0; i < std::min(guests.size(), kListed); ++i)
        names += (i ? ", " : "") + ListedName(guests[i]->GetGuestName());
    // With 14 guests the first ten are named and " (+4)" follows.
    if (guests.size() > kListed)
        names += " (+" + std::to_string(guests.size() - kListed) + ")";
    const std::string text = Format(GetUILText("PROMPT_TEXTS", "REPORT_NO_CODE",
                                               "No code could be made for %d guests; their cards have none: %s"),
                                    static_cast<int>(guests.size()), names);
    TQVLogger::Log("Report: " + std::to_string(guests.size()) + " guests without a code");
    if (ReportLeftOutNotice())
        ReportLeftOutNotice()(text);
}

// Runs the report and returns its GVX text line by line, for a page view to load. A report without
// pages is no error here; OutputToPrinter checks that for itself.
std::vector<std::string> TQV_Document::Execute()
{
    // Pictures handed to the engine during the run are released after it, on every exit.
    struct TClear {
        TVIRidaruDLL& Dll;
        ~TClear() { Dll.clearimages(); }
    } clear{Binding()};
    // The result is dropped on purpose: names left from earlier work must not be reported as
    // missing from this run.
    TakeMissingPictures();
    const std::string text = ProduceGvx();
    std::vector<std::string> lines;
    for (std::string_view line : SplitLines(text))
        lines.emplace_back(line);
    // The log gets counts only: the GVX text holds guests' names and ticket ids.
    TQVLogger::Log("Report: " + std::to_string(lines.size()) + " GVX lines, " +
                   std::to_string(std::count(lines.begin(), lines.end(), "EP")) + " pages");
    if (const char* debug = std::getenv("QV_DEBUG_REPORT_GVX"); debug && std::string(debug) == "1")
        WriteDebugGvx(text);
    TellLeftOut();
    return lines;
}

// Goes through two engine documents: the first yields the GVX text, the second reads it back and
// writes the PDF. Guards destroy the second document before the pictures are released, as
// destructors run in reverse order.
void TQV_Document::OutputToPDF(const std::string& fileName)
{
    TVIRidaruDLL& dll = Binding();
    struct TClear {
        TVIRidaruDLL& Dll;
        ~TClear() { Dll.clearimages(); }
    } clear{dll};
    TakeMissingPictures();
    const std::string gvx = ProduceGvx();
    // Checked before the PDF document is made, so a report without pages does not touch the target
    // file.
    if (GvxPageCount(gvx) == 0)
        FailNothingToPrint();
    const uint32_t handle = dll.doc_create("qvpdfdoc", "PDF");
    if (handle == 0)
        throw EReportTemplateError("The layout engine could not create the PDF document: " + dll.geterror());
    struct TGuard {
        TVIRidaruDLL& Dll;
        uint32_t Handle;
        ~TGuard() { Dll.doc_destroy(Handle); }
    } guard{dll, handle};
    dll.doc_setencoding(handle, "UTF-8");
    if (dll.doc_appendgvx(handle, gvx) != 0)
        throw EReportTemplateError("The layout engine could not read the report's pages: " + dll.geterror());
    if (dll.doc_output2file(handle, fileName) != 0)
        throw EReportTemplateError("The layout engine could not write \"" + fileName + "\": " + dll.geterror());
    TellLeftOut();
}

// The function that shows messages about things left out. It is empty until one is assigned, so
// callers test it before calling.
std::function<void(const std::string& message)>& ReportLeftOutNotice()
{
    static std::function<void(const std::string&)> notice;
    return notice;
}

// Holds the factories for the page view and the printer. Both have to be set before
// OutputToPrinter is called, which throws otherwise.
TReportPrinting& ReportPrinting()
{
    static TReportPrinting printing;
    return printing;
}

// Runs the report, lets the printer's setup choose the pages and prints them. It returns false
// when the setup does not go through, before any print job has begun, and throws when there is
// nothing to print.
bool TQV_Document::OutputToPrinter(bool silent, TPrinterOrientationOverride orientation)
{
    TReportPrinting& p = ReportPrinting();
    if (!p.MakeView || !p.MakePrinter)
        throw EReportTemplateError("Printing is not available");
    std::unique_ptr<IQVReportPageView> view = p.MakeView();
    view->Load(Execute());
    std::unique_ptr<IQVReportPrinter> printer = p.MakePrinter();
    const int pages = view->PageCount();
    if (pages <= 0)
        FailNothingToPrint();
    int from = 1, to = pages;
    // The setup starts from this orientation, so it is set beforehand: the override if there is
    // one, else that of the pages, with 1 for landscape.
    printer->SetOrientation(orientation == poDefault ? view->PageOrientation() : (orientation == poLandscape ? 1 : 0));
    if (!printer->Setup(silent, pages, from, to))
        return false;
    // The setup may hand back a range outside the report, so it is cut to the pages that exist.
    from = std::max(from, 1);
    to = std::min(to, pages);
    // The range is kept as it was after the cut, because GuestPrinted later compares the guests'
    // sheets with it.
    PrintedFrom = from;
    PrintedTo = to;
    printer->BeginDoc();
    for (int page = from; page <= to; ++page) {
        view->OutputPage(page - 1, *printer);
        // A new page is begun only between two pages; after the last one it would add an empty
        // sheet.
        if (page < to)
            printer->NewPage();
    }
    printer->EndDoc();
    // The printed pages read their picture files as they are drawn.
    TellMissingPictures();
    TQVLogger::Log("Report: printed pages " + std::to_string(from) + " to " + std::to_string(to) + " of " +
                   std::to_string(pages));
    return true;
}

// Installs the maker through which other code creates report documents without knowing
// TQV_Document. The constructor already parses the template, so a faulty one shows up here, is
// logged and gives null, which callers must expect.
void RegisterReportDocuments()
{
    ReportDocumentMaker() = [](const std::string& templatePath, TQV_Report& report) -> std::unique_ptr<IQVReportDocument> {
        try {
            return std::make_unique<TQV_Document>(report, templatePath);
        } catch (const std::exception& e) {
            // The report's first run tells the user.
            TQVLogger::Log(std::string("Report: ") + e.what());
            return nullptr;
        }
    };
}

} // namespace qv
