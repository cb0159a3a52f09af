#pragma once
// Where a combo refills its choices from: the online service's template lists,
// a value file or a key of the program's "Value Sets".

#include <string>
#include <vector>

namespace qv {

// The online service's template lists: entries "id.type=name".
class IQVTemplateLists {
public:
    virtual ~IQVTemplateLists() = default;
    virtual std::vector<std::string> MailTemplateOptions() = 0;
    virtual std::vector<std::string> DocxTemplateOptions() = 0;
};
// Registered by the online service module; none unregisters. Not owned.
void SetTemplateLists(IQVTemplateLists* lists);

// The choices ("value|display") of a choice set: "@API:MAIL_TEMPLATES" and
// "@API:DOCX_TEMPLATES" (prefix as written) sorted by name; "$" translates;
// "%file" reads values/file (plain names only); else a "Value Sets" key.
// The edit combo knows neither service lists nor value files.
std::vector<std::string> ChoiceSetEntries(const std::string& set, bool editCombo);

}  // namespace qv
