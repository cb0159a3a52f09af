#pragma once
// The toolkit-free part of a form field: its template attributes, choices,
// conditions and dependants, and what happens when its value changes. The
// window side adds the controls.

#include "forms/conditions.h"
#include "forms/fieldtypes.h"

#include <memory>
#include <string>
#include <vector>

namespace qv {

class TFormFieldBase;
class TGenericDataSet;

// The frame as its fields see it.
class IQVFieldHost : public IQVConditionHost {
public:
    // The data set the form edits a copy of; none while nothing is bound.
    virtual TGenericDataSet* ExternalDataset() = 0;
    // Refresh of the id across the form, the modified flag and validation colouring.
    virtual void FieldChanged(TFormFieldBase& field) = 0;
    // Runs the named action with CurrentEventField set to eventField; false when
    // the form knows no such action.
    virtual bool RunAction(const std::string& name, const std::string& eventField) = 0;
    virtual TFormFieldBase* GetField(const std::string& id) = 0;
    virtual TFieldUpdateMap& FieldUpdateMap() = 0;
    virtual TPageUpdateMap& PageUpdateMap() = 0;
    virtual TFormulaNetwork& Formulas() = 0;
    virtual bool FormEnabled() const = 0;
    // True while the form puts values into its fields (binding a record, refreshing
    // a field): what a control reports meanwhile is no edit.
    virtual bool InUpdate() const = 0;
};

// "@name=value" entries as the template language hands them over.
std::string FormAttribute(const std::vector<std::string>& attribs, const std::string& name);
bool HasFormAttribute(const std::vector<std::string>& attribs, const std::string& name);

// Whether a non-empty value is a list of e-mail addresses separated by ";" or ",".
// Linear in the length of the value, whatever its size.
bool IsEmailAddressList(const std::string& value);

class TFormFieldBase : public IQVDependentField {
public:
    TFormFieldBase(IQVFieldHost& host, std::string id, TFormFieldType type, int width, int labelWidth,
                   std::string desc, const std::vector<std::string>& attribs);
    ~TFormFieldBase() override;
    TFormFieldBase(const TFormFieldBase&) = delete;
    TFormFieldBase& operator=(const TFormFieldBase&) = delete;

    virtual std::string GetData() const = 0;
    virtual void SetData(const std::string& value) = 0;
    void UpdateVisibility() override;
    virtual void UpdateFormula() {}
    virtual void UpdateError() {}
    virtual void SetVisible(bool) {}
    virtual void UpdateControlState() {}

    void UpdateEnabled() override;
    void SetEnabled(bool enabled);
    bool Enabled() const { return fenabled; }
    // Input is taken only when the field and its form are enabled.
    bool Editable() const { return fenabled && FHost.FormEnabled(); }
    void SetError(bool error);
    bool Error() const { return ferror; }
    bool HasEnableConditions() const { return FEnableConditions != nullptr; }

    void AddUpdateDep(const std::string& id);
    void UpdateDependencies();
    // The change handler every control of the field calls; it does nothing while the
    // form puts values into its fields.
    void ControlChange();
    // True when the value passes the field's validation ("@validate").
    bool ValidateValue(const std::string& value) const;

    TFormOptions& Options() { return foptions; }
    const std::string& Id() const { return fid; }
    TFormFieldType Type() const { return FType; }
    IQVFieldHost& Host() const { return FHost; }
    TFieldFormula* Formula() const { return FFormula.get(); }

    std::string fevent;
    int fanchors;
    int fwidth;
    int fheight = 0;
    int flwidth;
    bool flwordwrap = false;
    int fmaxlength = 0;
    std::string fdesc;
    bool fvalidateEmail = false;
    bool freadonly = false;
    bool fapplyimmediate = false;
    bool FIgnoreModify = false;
    std::string FFontName;
    std::string FFontSize;
    std::vector<std::string> FXORFields;
    std::vector<std::string> FUpdateDeps;

protected:
    IQVFieldHost& FHost;
    std::string fid;
    TFormFieldType FType;
    bool fenabled = true;
    bool ferror = false;
    TFormOptions foptions;
    std::unique_ptr<TFieldFormula> FFormula;
    std::unique_ptr<TFieldConditions> FEnableConditions;
    std::unique_ptr<TFieldConditions> FVisibleConditions;
};

}  // namespace qv
