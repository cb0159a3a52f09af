/*
 * Translates between field type codes and their template names, and builds the "value|display"
 * entries that choice fields offer. TFormOptions collects entries one at a time, while
 * ValueSetChoices makes a whole list from a stored value set, following references to files and
 * fields through EvaluateFormValue. Display texts that need translating come from the language
 * section DATA_TEXT.
 */
#include "forms/fieldtypes.h"

#include "core/texts.h"
#include "core/uil.h"
#include "forms/formtemplate.h"
#include "platform/xmlparser.h"

#include <algorithm>

namespace qv {

namespace {

// Indexed by TFormFieldType, so the order has to follow the enum: index 8 is both fftCombo and
// "COMBO". One entry too few would leave a null pointer at the end.
const char* const kTypeNames[kFormFieldTypeCount] = {
    "",           "PASSWORD",   "BLOCK",      "NUMERIC",       "AMOUNT",    "MONEY",          "DATE",
    "TIME",       "COMBO",      "CHECK",      "MULTICHECK",    "BUTTON",    "BITBUTTON",      "IMAGELIST",
    "GUESTLIST",  "RELATIONGRID", "IMAGECOMBO", "LABEL",       "RADIO",     "LISTBOX",        "LISTVIEW",
    "DBLISTVIEW", "IMPORTGRID", "GRID",       "GUESTCOMBO",    "GROUPCOMBO", "EDITCOMBO",     "RENDERAREA",
    "TRACKBAR",   "ROLELIST",   "ROLECOMBO",  "PROGRESS",      "FIELDSEL",  "FIELDMAP",       "PLACEHOLDERMAP",
    "TICKETSEL",  "FILEPATH",   "COLOR",      "TRANSFER",      "CONDITIONGRID", "HIDDEN"};

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

std::string DisplayOf(const std::string& entry)
{
    const size_t bar = entry.find('|');
    return bar == std::string::npos ? entry : entry.substr(bar + 1);
}

// Sorts by display text with ASCII letters folded; entries with equal texts keep their order.
void SortEntries(std::vector<std::string>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return UpperAscii(DisplayOf(a)) < UpperAscii(DisplayOf(b));
    });
}

}  // namespace

TFormFieldType StrToFieldType(const std::string& text)
{
    if (text.empty())
        return fftText;
    // Starts at 1 because index 0 is the empty name of fftText.
    for (int i = 1; i < kFormFieldTypeCount; ++i)
        if (XmlSameName(text, kTypeNames[i]))
            return static_cast<TFormFieldType>(i);
    return fftText;
}

const char* FieldTypeName(TFormFieldType type)
{
    return type >= 0 && type < kFormFieldTypeCount ? kTypeNames[type] : "";
}

int FieldLabelWidth(TFormFieldType type, int labelWidth)
{
    return type == fftLabel || type == fftListBox || type == fftListView || type == fftDBListView ? 0 : labelWidth;
}

void TFormOptions::AddOption(const std::string& value, const std::string& display)
{
    // A ready entry brings its own text, so display is ignored.
    if (value.find('|') != std::string::npos) {
        FEntries.push_back(value);
        return;
    }
    std::string text;
    if (!display.empty() && display[0] == '$')
        text = GetUILText("DATA_TEXT", display.substr(1), display.substr(1));
    else if (!display.empty())
        text = display;
    else
        text = GetUILText("DATA_TEXT", value, value);
    if (!text.empty())
        FEntries.push_back(value + "|" + text);
}

void TFormOptions::SortByDisplay() { SortEntries(FEntries); }

std::string OptionChoiceValue(const std::string& choice, const std::string& group, const std::string& groupTitle)
{
    if (group.empty())
        return choice;
    // Group "G", title "T" and choice "a" give "G/T?a"; without a title the result is "G?a".
    return group + (groupTitle.empty() ? "" : "/" + groupTitle) + "?" + choice;
}

std::vector<std::string> ValueSetChoices(const std::string& choiceSet, bool sorted)
{
    std::string name = choiceSet;
    const bool translated = !name.empty() && name[0] == '$';
    if (translated)
        name.erase(0, 1);
    // ReadFormField hands back a value set's text even though it reports the name as not found.
    std::string text = name.empty() ? std::string() : ReadFormField("VALUESET." + name, nullptr);
    if (!text.empty() && text[0] == '%')
        text = EvaluateFormValue(text);
    std::vector<std::string> items = CommaTextToList(text);
    if (text.find('@') != std::string::npos) {
        std::vector<std::string> collected;
        // Walks backwards so that erasing an item leaves the indexes still to visit unchanged.
        // With "A,@x,B" and x holding "B,C", "@x" goes, B is already there and C is added: A, B,
        // C. With several references the last one's values come first, and values fetched this way
        // are not expanded again.
        for (size_t i = items.size(); i-- > 0;) {
            if (items[i].empty() || items[i][0] != '@')
                continue;
            const std::string ref = items[i];
            items.erase(items.begin() + std::ptrdiff_t(i));
            for (const std::string& e : CommaTextToList(EvaluateFormValue(ref)))
                if (std::find(items.begin(), items.end(), e) == items.end() &&
                    std::find(collected.begin(), collected.end(), e) == collected.end())
                    collected.push_back(e);
        }
        items.insert(items.end(), collected.begin(), collected.end());
    }
    std::vector<std::string> choices;
    for (const std::string& entry : items) {
        // Skipping blank entries also guarantees that entry[0] below exists.
        if (Trim(entry).empty())
            continue;
        if (entry.find('|') != std::string::npos)
            choices.push_back(entry);
        else if (translated)
            choices.push_back(entry + "|" + GetUILText("DATA_TEXT", entry, entry));
        else if (entry[0] == '$')
            choices.push_back(entry + "|" + GetUILText("DATA_TEXT", entry.substr(1), entry.substr(1)));
        else
            choices.push_back(entry + "|" + entry);
    }
    if (sorted)
        SortEntries(choices);
    return choices;
}

}  // namespace qv
