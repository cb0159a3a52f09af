/*
 * Turns the name of a choice set into the "value|display" entries of a combo. A prefix on the name
 * picks the source: the registered service object, a value file or the value sets. What is found
 * passes through a local option list, whose entries are returned. The service pointer is shared by
 * all calls, so it has to be set before a service list is asked for.
 */
#include "forms/choicesets.h"

#include "forms/fieldtypes.h"
#include "forms/formtemplate.h"

#include "core/texts.h"
#include "core/uil.h"

#include <algorithm>

namespace qv {

namespace {
IQVTemplateLists* gLists = nullptr;
}  // namespace

void SetTemplateLists(IQVTemplateLists* lists) { gLists = lists; }

std::vector<std::string> ChoiceSetEntries(const std::string& set, bool editCombo)
{
    TFormOptions options;
    // With no object registered, or an unknown list name, entries stays empty and no option is
    // added.
    if (!editCombo && set.rfind("@API:", 0) == 0) {
        const std::string list = set.substr(5);
        std::vector<std::string> entries;
        if (gLists && list == "MAIL_TEMPLATES")
            entries = gLists->MailTemplateOptions();
        else if (gLists && list == "DOCX_TEMPLATES")
            entries = gLists->DocxTemplateOptions();
        for (const std::string& e : entries) {
            // "id.type=name": the value is the id with its type, the name is shown.
            const size_t eq = e.find('=');
            // "7.mail=Offer" becomes "7.mail|Offer"; text without "=" serves as both value and
            // name.
            options.AddOption(eq == std::string::npos ? e + "|" + e : e.substr(0, eq) + "|" + e.substr(eq + 1), "");
        }
        options.SortByDisplay();
        return options.Entries();
    }
    std::string name = set;
    const bool translated = !name.empty() && name[0] == '$';
    if (translated)
        name.erase(0, 1);
    std::vector<std::string> items;
    if (name.empty())
        return {};
    if (!editCombo && name[0] == '%') {
        // One entry per line; the file name is checked by the value-file reader.
        try {
            items = CommaTextToList(EvaluateFormValue(name));
        } catch (const EFormError&) {
            return {};
        }
    } else {
        for (const std::string& c : ValueSetChoices((translated ? "$" : "") + name, false))
            options.AddOption(c, "");
        return options.Entries();
    }
    for (const std::string& entry : items) {
        if (std::string(TrimView(entry)).empty())
            continue;
        options.AddOption(entry, translated ? "" : entry);
    }
    return options.Entries();
}

}  // namespace qv
