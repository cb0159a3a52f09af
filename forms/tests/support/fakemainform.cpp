/*
 * Serves named field access from data sets in memory, where "SET.FIELD" picks the set and the
 * field, and set names ignore case. Each instance puts back the main form it found, so nested
 * instances must end in reverse order. The recorder below turns the calls of a running form into
 * strings that tests can compare.
 */
#include "fakemainform.h"

#include "core/texts.h"

namespace qv::test {

// Set fills FSets, which is declared before FLocal and therefore already built here. FPrevious
// reads the old main form before the body replaces it.
TFakeMainForm::TFakeMainForm() : FLocal(&Set("LOCAL")), FPrevious(CoreServices().MainForm)
{
    CoreServices().MainForm = this;
}

TFakeMainForm::~TFakeMainForm() { CoreServices().MainForm = FPrevious; }

TGenericDataSet& TFakeMainForm::Set(const std::string& name)
{
    auto& slot = FSets[UpperAscii(name)];
    if (!slot)
        slot = std::make_unique<TGenericDataSet>();
    // The map holds pointers, so this reference stays valid when more sets are added.
    return *slot;
}

// The set stays the caller's and must outlive its use here. Find looks here first, so it hides an
// own set of the same name.
void TFakeMainForm::Attach(const std::string& name, TGenericDataSet* set) { FAttached[UpperAscii(name)] = set; }

TGenericDataSet* TFakeMainForm::Find(const std::string& name) const
{
    if (auto at = FAttached.find(UpperAscii(name)); at != FAttached.end())
        return at->second;
    auto it = FSets.find(UpperAscii(name));
    return it == FSets.end() ? nullptr : it->second.get();
}

void TFakeMainForm::GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset,
                                  std::string& value, bool& found) const
{
    found = false;
    value.clear();
    // Only the first dot splits. Without a dot, or with a leading one as in ".CITY", the default
    // set is asked.
    const size_t dot = fieldname.find('.');
    const TGenericDataSet* set = defaultdataset;
    std::string field = fieldname;
    if (dot != std::string::npos) {
        if (dot > 0)
            set = Find(fieldname.substr(0, dot));
        field = fieldname.substr(dot + 1);
    }
    if (set)
        value = set->GetField(field, found);
    // The shell answers value-set keys without calling them found.
    if (dot != std::string::npos && fieldname.compare(0, dot, "VALUESET") == 0)
        found = false;
}

void TFakeMainForm::SetFieldValue(const std::string& fieldname, TGenericDataSet* defaultdataset,
                                  const std::string& value)
{
    const size_t dot = fieldname.find('.');
    TGenericDataSet* set = defaultdataset;
    std::string field = fieldname;
    if (dot != std::string::npos) {
        if (dot > 0)
            set = Find(fieldname.substr(0, dot));
        field = fieldname.substr(dot + 1);
    }
    // With an unknown set name the value is dropped silently.
    if (set)
        set->SetField(field, value);
}

void TRecordingReceiver::QVFormsStartElement(const std::string& name, const std::vector<std::string>& attribs)
{
    std::string s = "<" + name;
    for (const std::string& a : attribs)
        s += " " + a;
    Calls.push_back(s + ">");
}

std::string TRecordingReceiver::Joined() const
{
    std::string s;
    for (const std::string& c : Calls)
        s += (s.empty() ? "" : " ") + c;
    return s;
}

}  // namespace qv::test
