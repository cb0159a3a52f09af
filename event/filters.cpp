/*
 * Decides which guests or seats a filter lets through, and puts guests in a sorter's order.
 * TQV_FilterSet reads XML definitions through TQV_FilterParser, which builds one tree of commands
 * and conditions per filter and indexes filters and sorters by id. An evaluation stores the guest,
 * seat and record in the filter, sets its result to true and executes the tree; the conditions
 * reached can turn the result false, while break and continue travel upwards as flags on the
 * owning commands. Attribute values of commands go through EvaluateScriptValue, which resolves
 * field references, translations and small functions.
 */
#include "event/filters.h"

#include "core/dataset.h"
#include "core/logger.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/guests.h"
#include "model/seats.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>

namespace qv {

namespace {

void ReadMainFormField(const std::string& name, const TGenericDataSet* record, std::string& value, bool& found)
{
    // Both outputs are reset first, so a missing record or an unreadable name leaves an empty
    // value and found false, not the caller's old contents.
    value.clear();
    found = false;
    if (IQVMainForm* mf = CoreServices().MainForm) {
        mf->GetFieldValue(name, record, value, found);
        return;
    }
    // Without a main form just the record can answer: "NAME" and ".NAME" both read its field NAME,
    // while a name with a dot further in, such as "X.NAME", is not found.
    size_t dot = name.find('.');
    if (record && (dot == std::string::npos || dot == 0))
        value = record->GetField(dot == 0 ? name.substr(1) : name, found);
}

void WriteMainFormField(const std::string& name, TGenericDataSet* record, const std::string& value)
{
    if (IQVMainForm* mf = CoreServices().MainForm)
        mf->SetFieldValue(name, record, value);
    else if (record) {
        // Follows the same naming rule as the reader above; a qualified name has no target here
        // and the value is dropped.
        size_t dot = name.find('.');
        if (dot == std::string::npos || dot == 0)
            record->SetField(dot == 0 ? name.substr(1) : name, value);
    }
}

} // namespace

// Trailing blanks do not count, leading ones do.
bool FilterValuesEqual(const std::string& a, const std::string& b) { return SameAsciiNoCase(TrimRightView(a), TrimRightView(b)); }

bool FilterValueIn(const std::string& list, const std::string& item)
{
    // Compares by full Unicode case folding, so "STRASSE" matches an entry "straße". The item is
    // taken as it is, without trimming.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(item);
    for (const std::string& entry : CommaTextToList(list))
        if (icu::UnicodeString::fromUTF8(entry).caseCompare(u, U_FOLD_CASE_DEFAULT) == 0)
            return true;
    return false;
}

// ---- tree nodes -------------------------------------------------------------------

TQV_FilterOpcode::TQV_FilterOpcode(TQV_Filter* filter, TQV_FilterCommand* owner) : FFilter(filter), FOwner(owner)
{
    // The new node enters itself in its owner's list, which is why the parser can create a
    // condition and drop the pointer. The root has no owner and is held by the filter.
    if (owner)
        owner->FCommandList.emplace_back(this);
}

TQV_FilterCommand::TQV_FilterCommand(TQV_Filter* filter, TQV_FilterCommand* owner, std::string command,
                                     TXmlAttributes attribs)
    : TQV_FilterOpcode(filter, owner), FCommand(std::move(command)), FAttribs(std::move(attribs))
{
}

void TQV_FilterCommand::RunChildren(uint8_t stopOn)
{
    // The tree is reused for each guest or seat. A flag left by the previous run would end this
    // loop after its first child.
    FControlFlags = cfNone;
    for (auto& child : FCommandList) {
        child->Execute();
        // Children report through this command's flags, not through a return value: RaiseFlag has
        // set them here before the child returns.
        if (FControlFlags & stopOn)
            return;
    }
}

// Marks this command and its owners up to and including the first one named in stopAt, or up to
// the root when none matches. For select > case > if > break, the flag reaches the if, the case
// and the select; commands above the select are not marked and carry on.
void TQV_FilterCommand::RaiseFlag(uint8_t flag, std::initializer_list<const char*> stopAt)
{
    FControlFlags |= flag;
    for (TQV_FilterCommand* c = FOwner; c; c = c->FOwner) {
        c->FControlFlags |= flag;
        for (const char* name : stopAt)
            if (SameAsciiNoCase(c->FCommand, name))
                return;
    }
}

bool TQV_FilterCommand::TestCondition() const
{
    std::string l = FFilter->EvaluateValue(Attrib("lvalue"));
    std::string r = FFilter->EvaluateValue(Attrib("rvalue"));
    std::string op = Attrib("operator");
    if (op == "!=" || op == "<>")
        return !FilterValuesEqual(l, r);
    // The list stands on the left here: lvalue "A,B" with rvalue "b" holds. In a sel-condition the
    // list is on the right of the operator.
    if (op == "*=")
        return FilterValueIn(l, r);
    if (op == "!*=")
        return !FilterValueIn(l, r);
    // Equality also serves a missing or unknown operator.
    return FilterValuesEqual(l, r);
}

void TQV_FilterCommand::Execute()
{
    if (SameAsciiNoCase(FCommand, "root")) {
        RunChildren(cfNone);
    } else if (SameAsciiNoCase(FCommand, "select")) {
        FControlFlags = cfNone;
        for (auto& child : FCommandList) {
            child->Execute();
            // Only a break ends the select. A case that finishes normally or by continue lets the
            // following cases be tested, so several cases with a matching value can run.
            if (FControlFlags & cfBreak) {
                FControlFlags &= uint8_t(~cfBreak);
                return;
            }
        }
    } else if (SameAsciiNoCase(FCommand, "case")) {
        FControlFlags = cfNone;
        // An exact comparison: letter case and trailing blanks count, unlike in TestCondition. The
        // select's value is evaluated again for each case, so a "set" in an earlier case can
        // change which later case matches.
        if (FOwner && FFilter->EvaluateValue(FOwner->Attrib("value")) == FFilter->EvaluateValue(Attrib("value")))
            RunChildren(cfBreak | cfContinue);
    } else if (SameAsciiNoCase(FCommand, "if")) {
        FControlFlags = cfNone;
        if (TestCondition())
            RunChildren(cfBreak | cfContinue);
    } else if (SameAsciiNoCase(FCommand, "break")) {
        RaiseFlag(cfBreak, {"select", "for", "QV_Export"});
    } else if (SameAsciiNoCase(FCommand, "continue")) {
        RaiseFlag(cfContinue, {"case", "for"});
    } else if (SameAsciiNoCase(FCommand, "set")) {
        // The name in "var" is used literally, the value is evaluated first. The write goes to the
        // record of the current evaluation, where later commands of the same run can read it.
        WriteMainFormField(Attrib("var"), FFilter->FDataSet, FFilter->EvaluateValue(Attrib("value")));
    } else {
        // Any other name is a plain group whose children run in order; this includes the "FILTER"
        // root of each tree.
        RunChildren(cfBreak | cfContinue);
    }
}

TQV_FilterCondition::TQV_FilterCondition(TQV_Filter* filter, TQV_FilterCommand* owner, const std::string& condition)
    : TQV_FilterOpcode(filter, owner)
{
    SetCondition(condition);
}

void TQV_FilterCondition::SetCondition(const std::string& condition)
{
    static const std::pair<const char*, TConditionOp> words[] = {
        {"ANY", coAny},         {"SEATED", coSeated},          {"!SEATED", coNotSeated},
        {"CONFIRMED", coConfirmed}, {"!CONFIRMED", coNotConfirmed}, {"CANCELLED", coCancelled}};
    FFieldName.clear();
    FFieldValue.clear();
    FOperator = coAny;
    // The words must match the whole text, with exact letter case. Text that is neither a word nor
    // holds a usable operator stays coAny, which excludes nobody.
    for (auto [word, op] : words)
        if (condition == word) {
            FOperator = op;
            return;
        }
    // The table's order decides, not the position in the text. "!*=" has to come before "*=", or
    // "STATE!*=A,B" would be split into the field "STATE!" and the opposite test.
    static const std::pair<const char*, TConditionOp> ops[] = {
        {"!=", coNotEqual}, {"!*=", coNotIn}, {"*=", coIn}, {"<>", coNotEqual}, {"==", coEqual}};
    for (auto [text, op] : ops) {
        size_t p = condition.find(text);
        // The field name must not be empty.
        if (p != std::string::npos && p >= 1) {
            FOperator = op;
            // Neither side is trimmed, so blanks around the operator become part of the field name
            // and the value.
            FFieldName = condition.substr(0, p);
            FFieldValue = condition.substr(p + std::char_traits<char>::length(text));
            return;
        }
    }
}

void TQV_FilterCondition::Execute()
{
    TQV_Filter& f = *FFilter;
    // The conditions reached in a run are joined by "and": after the first that fails, the others
    // have nothing left to change.
    if (!f.FCurrentResult)
        return;
    bool flag = true;
    // The value from the definition is compared literally; it does not pass through EvaluateValue.
    // For the list operators it is the list and the field's content is the item.
    auto compare = [&](const std::string& value) {
        switch (FOperator) {
        case coEqual: return FilterValuesEqual(value, FFieldValue);
        case coNotEqual: return !FilterValuesEqual(value, FFieldValue);
        case coIn: return FilterValueIn(FFieldValue, value);
        case coNotIn: return !FilterValueIn(FFieldValue, value);
        default: return true;
        }
    };
    if (f.FSeat) {
        bool occupied = f.FSeat->IsOccupied();
        switch (FOperator) {
        case coEqual:
        case coNotEqual:
        case coIn:
        case coNotIn:
            // A free seat is compared by its own fields. For an occupied seat the field test is
            // left to the guest block below, as EvaluateSeatFilter has set the seat's guest.
            if (!occupied)
                flag = compare(f.FSeat->GetFieldValue(FFieldName));
            break;
        case coSeated: flag = occupied; break;
        case coNotSeated: flag = !occupied; break;
        default: break;
        }
    }
    if (f.FGuest) {
        const TQV_Guest& g = *f.FGuest;
        switch (FOperator) {
        case coAny: break;
        case coEqual:
        case coNotEqual:
        case coIn:
        // Joined with the seat's outcome, so for an occupied seat both blocks must agree.
        case coNotIn: flag = flag && compare(g.GetFieldValue(FFieldName)); break;
        case coSeated: flag = flag && g.GetSeat() != nullptr; break;
        case coNotSeated: flag = flag && g.GetSeat() == nullptr; break;
        case coConfirmed: flag = flag && g.GetGuestState() == csConfirmed; break;
        // Stands for the unconfirmed state alone: a cancelled guest meets neither CONFIRMED nor
        // !CONFIRMED.
        case coNotConfirmed: flag = flag && g.GetGuestState() == csUnconfirmed; break;
        case coCancelled: flag = flag && g.GetGuestState() == csCancelled; break;
        default: flag = false; break;
        }
    }
    f.FCurrentResult = f.FCurrentResult && flag;
}

// ---- the filter -------------------------------------------------------------------

TQV_Filter::TQV_Filter(std::string id, std::string type, TXmlAttributes rootattribs)
    : FFilterRoot(std::make_unique<TQV_FilterCommand>(this, nullptr, "FILTER", std::move(rootattribs))),
      FFilterID(std::move(id)), FFilterType(std::move(type))
{
}

bool TQV_Filter::Run()
{
    // Starting from true, a filter without conditions, or whose conditions sit in branches that do
    // not run, lets everything pass. Result, flags and current guest live in the filter, so one
    // filter object handles one evaluation at a time.
    FCurrentResult = true;
    FFilterRoot->Execute();
    return FCurrentResult;
}

bool TQV_Filter::EvaluateFilter(const TGenericDataSet& dataset, const TQV_Guest* guest)
{
    // Clears what an earlier seat evaluation left, or the conditions would test that seat together
    // with this guest.
    FSeat = nullptr;
    // "set" commands write into the guest's own record.
    FDataSet = const_cast<TGenericDataSet*>(&dataset);
    FGuest = const_cast<TQV_Guest*>(guest);
    return Run();
}

bool TQV_Filter::EvaluateSeatFilter(const TQV_Seat* seat)
{
    FSeat = const_cast<TQV_Seat*>(seat);
    FGuest = seat ? seat->GetGuest() : nullptr;
    // A free seat has neither guest nor record; field references in attributes are then read with
    // a null record.
    FDataSet = FGuest ? FGuest->GetDataset() : nullptr;
    return Run();
}

std::string TQV_Filter::EvaluateValue(const std::string& text)
{
    // A field that is not found counts as empty text, since the found flag is not passed on.
    return EvaluateScriptValue(text, "GUESTDATA.", [this](const std::string& name) {
        std::string value;
        bool found = false;
        ReadMainFormField(name, FDataSet, value, found);
        return value;
    });
}

namespace {

using TScriptFieldReader = std::function<std::string(const std::string&)>;

// The first character selects the form: "$" translates, "#" gives empty text, "=" calls a
// function, "@" reads a field, and anything else is returned literally. nesting counts the indexes
// within indexes and bounds the recursion.
std::string EvaluateScriptValueAt(std::string_view text, std::string_view prefix, const TScriptFieldReader& readField,
                                  int nesting)
{
    // The prefix is optional in a reference: with "GUESTDATA.", both "@GUESTDATA.NAME" and "@NAME"
    // ask for NAME.
    auto read = [&](std::string_view name) {
        if (name.size() >= prefix.size() && SameAsciiNoCase(name.substr(0, prefix.size()), prefix))
            name.remove_prefix(prefix.size());
        return readField(std::string(name));
    };
    // "$$x" translates the translation of x: a loop, as a value may hold any number of them.
    size_t dollars = 0;
    while (dollars < text.size() && text[dollars] == '$')
        ++dollars;
    if (dollars > 0) {
        // The rest no longer starts with "$", so this recursion goes one level deep. It follows
        // the usual rules: "$@STATE" translates the content of the field STATE. The nesting count
        // is passed on, so a "$" in an index does not reset the limit.
        std::string key = EvaluateScriptValueAt(text.substr(dollars), prefix, readField, nesting);
        for (size_t i = 0; i < dollars; ++i)
            key = GetUILText("DATA_TEXT", key, key);
        return key;
    }
    // The text between prefix and the last character; empty when there is none.
    auto inner = [&](size_t prefixlen) {
        return text.size() > prefixlen + 1 ? text.substr(prefixlen, text.size() - prefixlen - 1) : std::string_view();
    };
    if (text.empty() || text[0] == '#')
        return "";
    if (text[0] == '=') {
        // The argument is a bare field name without "@": for "=count(LIST)" the field LIST is
        // read, and the content "a,b,c" gives "3".
        if (text.starts_with("=count("))
            return std::to_string(CommaTextToList(read(inner(7))).size());
        if (text.starts_with("=concat(")) {
            std::string_view args = inner(8);
            size_t comma = args.find(',');
            if (comma == std::string_view::npos)
                return "ERROR: " + std::string(text);
            // Splits at the first comma and joins both parts literally, without evaluating them:
            // "=concat(a,b,c)" gives "ab,c".
            return std::string(args.substr(0, comma)) + std::string(args.substr(comma + 1));
        }
        return "";
    }
    if (text[0] == '@') {
        std::string_view ref = text.substr(1);
        size_t bracket = ref.find('[');
        std::string_view index;
        if (bracket != std::string_view::npos && bracket > 0) {
            // Runs from the first "[" to just before the last character, so inner brackets stay in
            // the index: "@LIST[@POS[1]]" has the index "@POS[1]". With "@LIST[]" the index is
            // empty and the whole field is returned.
            index = ref.size() > bracket + 2 ? ref.substr(bracket + 1, ref.size() - bracket - 2) : std::string_view();
            ref = ref.substr(0, bracket);
        }
        std::string value = read(ref);
        if (index.empty())
            return value;
        if (nesting >= kMaxScriptIndexNesting) {
            TQVLogger::Log("script value: indexes nested deeper than " + std::to_string(kMaxScriptIndexNesting) +
                           " levels, answered empty");
            return "";
        }
        std::string n = EvaluateScriptValueAt(index, prefix, readField, nesting + 1);
        int32_t i = 0;
        auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), i);
        // The index must be a number to its last character; "2x" or empty text becomes 0, which
        // selects nothing.
        if (ec != std::errc() || ptr != n.data() + n.size())
            i = 0;
        std::vector<std::string> items = CommaTextToList(value);
        // Positions count from 1: "a,b,c" with index 2 gives "b". Zero, negative numbers and
        // positions past the end give empty text.
        return i >= 1 && size_t(i) <= items.size() ? items[size_t(i - 1)] : std::string();
    }
    return std::string(text);
}

} // namespace

std::string EvaluateScriptValue(const std::string& text, std::string_view prefix, const TScriptFieldReader& readField)
{
    return EvaluateScriptValueAt(text, prefix, readField, 0);
}

void ReadScriptField(const std::string& name, const TGenericDataSet* record, std::string& value, bool& found)
{
    ReadMainFormField(name, record, value, found);
}

void WriteScriptField(const std::string& name, TGenericDataSet* record, const std::string& value)
{
    WriteMainFormField(name, record, value);
}

// ---- sorter -----------------------------------------------------------------------

void TQV_Sorter::DoSort(std::vector<TQV_Guest*>& guests, const std::string& locale) const
{
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
    std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(loc, err));
    // Raised before the list is touched, so the guests keep their order on failure.
    if (U_FAILURE(err) || !coll)
        throw std::runtime_error("no collator for locale \"" + locale + "\"");
    // Letter case is a tertiary difference: secondary strength ignores it.
    coll->setStrength(icu::Collator::SECONDARY);

    // Turns a text into ICU's binary sort key, whose plain byte comparison gives the collation
    // order. The first call only asks for the length, the second fills the buffer. This way the
    // collator runs once per text and not at each comparison.
    auto sortKey = [&](const std::string& s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        std::string key(size_t(coll->getSortKey(u, nullptr, 0)), '\0');
        coll->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        return key;
    };
    struct TEntry {
        std::string Field, Key;
        TQV_Guest* Guest;
    };
    std::vector<TEntry> entries;
    entries.reserve(guests.size());
    for (TQV_Guest* g : guests)
        entries.push_back({sortKey(g->GetFieldValue(FSortByFieldName)), sortKey(g->EKey()), g});
    // Any negative order sorts descending; zero counts as ascending.
    int8_t order = FSortOrder < 0 ? -1 : 1;
    std::sort(entries.begin(), entries.end(), [order](const TEntry& a, const TEntry& b) {
        int c = a.Field.compare(b.Field);
        if (c != 0)
            return order > 0 ? c < 0 : c > 0;
        // Equal fields are ordered by EKey, ascending in both directions: with order -1, C/1, B/2
        // and B/1 end up as C/1, B/1, B/2. Guests equal in both have no fixed order, as std::sort
        // is not stable.
        return a.Key < b.Key;
    });
    for (size_t i = 0; i < entries.size(); ++i)
        guests[i] = entries[i].Guest;
}

// ---- the set and its reader -------------------------------------------------------

class TQV_FilterParser : public TXmlParser {
public:
    explicit TQV_FilterParser(TQV_FilterSet& set) : FFilters(set) {}

    std::string Error;

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        // Each level of a filter is a level of recursion when it runs.
        if (Depth() > TQV_FilterSet::kMaxDepth) {
            // Kept apart from the parser's own message; the readers of the set prefer this text
            // when it is filled.
            Error = "line " + std::to_string(CurrentLine()) + ": <" + name + "> nested deeper than " +
                    std::to_string(TQV_FilterSet::kMaxDepth) + " levels";
            Stop();
            return;
        }
        if (XmlSameName(name, "QV_FILTERS"))
            return;
        if (XmlSameName(name, "FILTER")) {
            auto f = std::make_unique<TQV_Filter>(attrs.Value("id"), attrs.Value("type"), attrs);
            FCurrentFilter = f.get();
            FCurrentCommand = &f->Root();
            // The first definition of an id stays the one found by name; a later duplicate is
            // stored but not indexed. The index must be filled before the move in the next step,
            // which leaves f empty.
            FFilters.FFilterIndex.emplace(UpperAscii(f->FilterID()), f.get());
            FFilters.FFilters.push_back(std::move(f));
        } else if (XmlSameName(name, "SORTER")) {
            int32_t order = 1;
            std::string o = attrs.Value("order", "1");
            // Text that is no number leaves order at 1, thus ascending.
            std::from_chars(o.data(), o.data() + o.size(), order);
            auto s = std::make_unique<TQV_Sorter>(attrs.Value("id"), attrs.Value("type"), attrs.Value("fieldname"),
                                                  int8_t(order));
            FCurrentSorter = s.get();
            FFilters.FSorterIndex.emplace(UpperAscii(s->SorterID()), s.get());
            FFilters.FSorters.push_back(std::move(s));
        } else if (XmlSameName(name, "sel-condition")) {
            // A condition does not become the current command, so following elements stay its
            // siblings. EndElement matches this by not moving up at its end tag.
            if (FCurrentCommand)
                new TQV_FilterCondition(FCurrentFilter, FCurrentCommand, attrs.Value("value"));
            else
                TQVLogger::Log("filters: sel-condition \"" + attrs.Value("value") + "\" outside a filter ignored");
        } else if (FCurrentCommand) {
            // Descends into the new command; its end tag returns to the owner.
            FCurrentCommand = new TQV_FilterCommand(FCurrentFilter, FCurrentCommand, name, attrs);
        }
    }

    void EndElement(const std::string& name) override
    {
        if (XmlSameName(name, "FILTER")) {
            // With no current command, elements between two filters are not added to the filter
            // just closed.
            FCurrentFilter = nullptr;
            FCurrentCommand = nullptr;
        } else if (XmlSameName(name, "SORTER")) {
            FCurrentSorter = nullptr;
        } else if (XmlSameName(name, "sel-condition") || XmlSameName(name, "QV_FILTERS")) {
        } else if (FCurrentCommand && FCurrentCommand->Owner()) {
            // The owner test keeps the position at the filter's root, which has no owner to return
            // to.
            FCurrentCommand = FCurrentCommand->Owner();
        }
    }

    void CharData(const std::string&) override {}

private:
    TQV_FilterSet& FFilters;
    TQV_Filter* FCurrentFilter = nullptr;
    TQV_Sorter* FCurrentSorter = nullptr;
    TQV_FilterCommand* FCurrentCommand = nullptr;
};

TQV_FilterSet::TQV_FilterSet(const std::string& filename)
{
    TQV_FilterParser parser(*this);
    try {
        parser.LoadFromFile(filename);
    } catch (const EXmlFileError& e) {
        throw EXmlFileError("cannot read the filter definitions \"" + filename + "\": " + e.what());
    }
    if (!parser.Execute())
        throw EXmlFileError("filter definitions \"" + filename + "\", " +
                            (parser.Error.empty() ? parser.LastError() : parser.Error));
}

void TQV_FilterSet::ReadText(const std::string& text, const std::string& sourcename)
{
    // Adds to the definitions already in the set. Those read before an error stay there when the
    // exception is raised.
    TQV_FilterParser parser(*this);
    if (!parser.Parse(text))
        throw EXmlFileError("filter definitions \"" + sourcename + "\", " +
                            (parser.Error.empty() ? parser.LastError() : parser.Error));
}

TQV_Filter* TQV_FilterSet::GetFilter(const std::string& filterid) const
{
    // An unknown id gives null, which the caller has to test. The pointer belongs to the set and
    // is valid no longer than the set.
    auto it = FFilterIndex.find(UpperAscii(filterid));
    return it == FFilterIndex.end() ? nullptr : it->second;
}

TQV_Sorter* TQV_FilterSet::GetSorter(const std::string& sorterid) const
{
    auto it = FSorterIndex.find(UpperAscii(sorterid));
    return it == FSorterIndex.end() ? nullptr : it->second;
}

} // namespace qv
