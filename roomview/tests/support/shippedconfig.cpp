/*
 * Stands in as the core's main form for its lifetime, answering field lookups from an ini file and
 * a local data set, then puts the former form back; nested instances must end in reverse order.
 */
#include "shippedconfig.h"

#include <cstdlib>
#include <string>

namespace qv::testing {

namespace {
std::string ShippedConfigFile()
{
    // An unset or empty QV_DATA_DIR falls back to "data" under the working directory.
    const char* dir = std::getenv("QV_DATA_DIR");
    return std::string(dir && *dir ? dir : "data") + "/qvconfig.ini";
}
} // namespace

TShippedConfigMainForm::TShippedConfigMainForm(TGenericDataSet& local) : FLocal(local), FConfig(ShippedConfigFile())
{
    FPrevious = CoreServices().MainForm;
    CoreServices().MainForm = this;
}

TShippedConfigMainForm::~TShippedConfigMainForm() { CoreServices().MainForm = FPrevious; }

void TShippedConfigMainForm::GetFieldValue(const std::string& name, const TGenericDataSet* def, std::string& value,
                                           bool& found) const
{
    found = false;
    value.clear();
    if (name.rfind("VALUESET.", 0) == 0) {
        // "VALUESET.X" reads the key X; an empty value counts as not found.
        value = FConfig.ReadString("Value Sets", name.substr(9), "");
        found = !value.empty();
        return;
    }
    if (name.rfind("LOCAL.", 0) == 0) {
        value = FLocal.GetField(name.substr(6), found);
        return;
    }
    // A plain name or ".name" reads the caller's record; other data sets are unknown here.
    const size_t dot = name.find('.');
    // "Other.X" has its dot at 5, so it stays not found.
    if (def && (dot == std::string::npos || dot == 0))
        value = def->GetField(dot == 0 ? name.substr(1) : name, found);
}

} // namespace qv::testing
