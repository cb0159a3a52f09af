#pragma once
// Field type codes of form templates and the choice lists of fields.

#include <string>
#include <vector>

namespace qv {

enum TFormFieldType {
    fftText, fftPassword, fftBlock, fftNumeric, fftAmount, fftMoney, fftDate, fftTime, fftCombo, fftCheck,
    fftMultiCheck, fftButton, fftBitButton, fftImageList, fftGuestList, fftRelationGrid, fftImageCombo, fftLabel,
    fftRadio, fftListBox, fftListView, fftDBListView, fftImportGrid, fftGrid, fftGuestCombo, fftGroupCombo,
    fftEditCombo, fftRenderArea, fftTrackbar, fftRoleList, fftRoleCombo, fftProgress, fftFieldSel, fftFieldMap,
    fftPlaceholderMap, fftTicketSel, fftFilePath, fftColorPicker, fftTransferButtons, fftConditionGrid, fftHidden
};
constexpr int kFormFieldTypeCount = fftHidden + 1;

// The template name of a type ignoring case; any other text, "" included, is fftText.
TFormFieldType StrToFieldType(const std::string& text);
// The template name of a code ("" for fftText, which has none).
const char* FieldTypeName(TFormFieldType type);

// Types for which a FIELD element makes no field at all.
inline bool FieldTypeMakesNothing(TFormFieldType t) { return t == fftBitButton || t == fftProgress; }
// Label width a field of that type is given (LABEL and the list kinds get none).
int FieldLabelWidth(TFormFieldType type, int labelWidth);

// A field's choices: "value|display" entries in the order added.
class TFormOptions {
public:
    // A value holding "|" is taken as it is; otherwise the display text is
    // display ("$KEY" the language text of KEY), or the language text of value.
    // A choice whose display text is empty is not added.
    void AddOption(const std::string& value, const std::string& display);
    void SortByDisplay();
    const std::vector<std::string>& Entries() const { return FEntries; }
    void Clear() { FEntries.clear(); }

private:
    std::vector<std::string> FEntries;
};

// The value of an OPTION element: group "/" title "?" choice, group "?" choice, or the choice.
std::string OptionChoiceValue(const std::string& choice, const std::string& group, const std::string& groupTitle);

// The choices of a value set ("$NAME" translates the display texts), as
// "value|display" entries ready for AddOption; sorted by display when asked.
std::vector<std::string> ValueSetChoices(const std::string& choiceSet, bool sorted);

}  // namespace qv
