#pragma once
// A stand-in for the main window's named field access: data sets by name, with
// "LOCAL" as the local data. Registered as the core's main form while it lives.

#include "core/dataset.h"
#include "core/services.h"
#include "forms/formtemplate.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class TFakeMainForm : public IQVMainForm {
public:
    TFakeMainForm();
    ~TFakeMainForm() override;

    TGenericDataSet& Set(const std::string& name);  // made on first use
    // Answers name with a data set of the caller's (the open event's record, say).
    void Attach(const std::string& name, TGenericDataSet* set);
    void GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset, std::string& value,
                       bool& found) const override;
    void SetFieldValue(const std::string& fieldname, TGenericDataSet* defaultdataset,
                       const std::string& value) override;
    const TGenericDataSet* ImportData() const override { return nullptr; }
    const TGenericDataSet* LocalData() const override { return FLocal; }
    const TCustomIniFile* ProgramConfig() const override { return nullptr; }

private:
    TGenericDataSet* Find(const std::string& name) const;
    std::map<std::string, std::unique_ptr<TGenericDataSet>> FSets;
    std::map<std::string, TGenericDataSet*> FAttached;
    TGenericDataSet* FLocal;
    IQVMainForm* FPrevious;
};

// Writes each receiver call as one line: "<name @a=1>", "text", "</name>".
class TRecordingReceiver : public IQVFormReceiver {
public:
    void QVFormsStartElement(const std::string& name, const std::vector<std::string>& attribs) override;
    void QVFormsEndElement(const std::string& name) override { Calls.push_back("</" + name + ">"); }
    void QVFormsCharData(const std::string& text) override { Calls.push_back(text); }
    std::string Joined() const;  // the calls separated by blanks
    std::vector<std::string> Calls;
};

}  // namespace qv::test
