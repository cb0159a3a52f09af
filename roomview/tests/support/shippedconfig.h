#pragma once
// The main window's named fields as the program reads them, for tests: the shipped
// program configuration (value sets, the label field choices) and a local data set.
// Registered as the core's main form while it lives.

#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/services.h"

namespace qv::testing {

class TShippedConfigMainForm : public IQVMainForm {
public:
    explicit TShippedConfigMainForm(TGenericDataSet& local);
    ~TShippedConfigMainForm() override;
    // "VALUESET.X" from "Value Sets", "LOCAL.X" from the local data, plain names
    // from the caller's record.
    void GetFieldValue(const std::string& name, const TGenericDataSet* def, std::string& value,
                       bool& found) const override;
    const TGenericDataSet* ImportData() const override { return nullptr; }
    const TGenericDataSet* LocalData() const override { return &FLocal; }
    const TCustomIniFile* ProgramConfig() const override { return &FConfig; }

private:
    TGenericDataSet& FLocal;
    TUTF8IniFile FConfig;
    IQVMainForm* FPrevious = nullptr;
};

} // namespace qv::testing
