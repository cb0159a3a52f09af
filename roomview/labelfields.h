#pragma once
// The data fields an info label may name, and the translation of a label's text
// between the internal field names it stores and the display names the label
// editor shows.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/types.h"

namespace qv {

// Context name ("GUEST.") -> its field names, contexts in the order they were added.
class TLabelFieldDict {
public:
    // Adds an empty list for a new context; an existing one is left alone.
    void AddContext(const std::string& ctxt);
    // Appends to an existing context; unknown contexts are ignored.
    void AddField(const std::string& ctxt, const std::string& field);
    // The context's fields; a missing context is created empty.
    const std::vector<std::string>& GetFields(const std::string& ctxt);
    const std::vector<std::string>& Contexts() const { return FOrder; }
    void Clear();

private:
    std::vector<std::string> FOrder;
    std::map<std::string, std::vector<std::string>> FFields;
};

using TLabelNameMap = std::map<std::string, std::string>;

// Process-wide choices, filled by InitLabelFieldDict.
TLabelFieldDict& LabelFieldDict();
const TLabelNameMap& LabelFieldToDisplay();
const TLabelNameMap& LabelFieldFromDisplay();

// Refills the choices from a comma list: an entry ending in "." starts a context,
// any other entry is a field of the current one (fields before the first context are
// dropped). displayName gives each entry's display name.
void InitLabelFieldDict(const std::string& commaList,
                        const std::function<std::string(const std::string&)>& displayName);
// The same from "Value Sets"/"LABELFIELDS_CHOICE" of the program configuration, with
// the display names of the language's "DATA_TEXT".
void InitLabelFieldDict();

// Replaces the names inside brackets through map (names not found stay), quoting a
// result that holds a blank; text outside brackets and inside double quotes is copied.
std::string TranslateLabelText(const std::string& text, const TLabelNameMap& map);

// The text the field menu inserts for a context and field (display names).
std::string LabelFieldInsertText(const std::string& ctxtDisplay, const std::string& fieldDisplay);

// Whether the field menu offers a context for a label on an object of this type:
// seats name their own guest and seat, everything else lists them.
bool LabelContextOffered(TObjectType ownerType, const std::string& ctxt);

// The label font size typed: 1 to 500, else 12.
int LabelFontSizeFromText(const std::string& text);

} // namespace qv
