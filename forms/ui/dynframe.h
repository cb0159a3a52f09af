#pragma once
// The form frame: runs a form template, builds pages (tabs of the own page
// control, each in a scroll area), texts and fields, and edits a private copy
// of the bound data until it is applied.

#include "core/dataset.h"
#include "forms/fieldbase.h"
#include "forms/formtemplate.h"
#include "forms/pagelayout.h"
#include "ui/dialogs/dynamicframe.h"

#include <QAction>
#include <QPointer>

#include "drawing/canvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;

namespace qv {

class TFlatPageControl;
class TdynamicFrame;
struct TFormPageData;

// A field with controls; made by type code through the field factory.
class TFormField : public TFormFieldBase {
public:
    using TFormFieldBase::TFormFieldBase;
    // Creates the controls at pos inside parent; answers the size they take.
    virtual TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) = 0;
    virtual QWidget* Control() const = 0;
    virtual QWidget* Label() const { return nullptr; }
    // Refills the choices from the field's value set (the combo kinds).
    virtual void UpdateOptions() {}
    // New properties from the host (the track bar takes new limits).
    virtual void SetFieldProperties(const std::vector<std::string>&) {}
    // A field whose id lists several ids recomputes itself from them; true when
    // that counts as a change of the form.
    virtual bool RefreshFromDependents() { return false; }
    // A grid field makes its columns; a column answers its grid.
    virtual TFormField* AddGridColumn(const std::string&, const std::vector<std::string>&) { return nullptr; }
    virtual TFormField* GridOwner() const { return nullptr; }
    // The value set an OPTIONS element named ("$" and all), for refills.
    void SetChoiceSet(const std::string& set) { FChoiceSet = set; }
    const std::string& ChoiceSet() const { return FChoiceSet; }
    // Takes the focus when the control can; false otherwise.
    virtual bool SetFocus();

private:
    std::string FChoiceSet;
};

// The paint procedure of a render-area field: draws into area on the canvas.
using TRenderProc = std::function<void(IQVCanvas& canvas, const TQVRect& area)>;
// A host that supplies render procedures hands this to SetOnGetRenderProc.
class IQVFormRenderProvider : public IQVRenderProcProvider {
public:
    virtual TRenderProc GetRenderProc(const std::string& id) = 0;
};

struct TFieldCreateParams {
    TdynamicFrame* frame;
    std::string id;
    TFormFieldType type;
    int width;
    int labelWidth;
    std::string desc;
    std::vector<std::string> attribs;
};
// Makes the field of a type code, or none for a type nobody made yet.
using TFormFieldFactory = std::function<std::unique_ptr<TFormField>(const TFieldCreateParams&)>;
void RegisterFormFieldKind(TFormFieldType type, TFormFieldFactory factory);
// The simple kinds: text, password, block, check, label, button, folder.
void RegisterSimpleFields();
// Registers the frame factory the prompt dialogs use, and the simple fields.
void RegisterDynamicForms();

class TdynamicFrame : public IQVDynamicFrame, public IQVFormReceiver, public IQVFieldHost {
public:
    explicit TdynamicFrame(QWidget* owner = nullptr);
    ~TdynamicFrame() override;

    // IQVDynamicFrame
    bool GetFormEnabled() override { return fenabled; }
    void SetCustomActions(const QList<QAction*>& actions) override { FCustomActions = actions; }
    void SetExternalCustomActions(const QList<QAction*>& actions) override { FExternalCustomActions = actions; }
    void SetOnGetRenderProc(IQVRenderProcProvider* provider) override { FRenderProvider = provider; }
    void SetPageTabsAsButtons(bool buttons) override;
    void SetPageParentBackground(bool) override {}
    TGenericDataSet* localdata() override { return &FLocal; }
    QPoint FPopupPos() override { return FPopup; }
    std::string FFormCaption() override { return FCaption; }
    QSize FConstraintsMin() override { return FMinSize; }
    QSize FConstraintsMax() override { return {}; }
    void LoadForm2(const std::string& formId) override;
    // A template given as text (name stands for the file in errors).
    void LoadFormText(const std::string& text, const std::string& name);
    // Asked for from inside a field's event action, the rebuild runs once the
    // action has returned (and then binds the data again).
    void BuildForm() override;
    void FitSize() override;
    void SetDataSet(TGenericDataSet* dataset) override;
    void UpdateFields() override;
    void Activate() override;
    // Fields keep their distances to the anchored edges of their page from now on;
    // the frame's minimum size becomes the largest of its pages'.
    void ApplyAnchors() override;
    void updatefield(const std::string& fid, bool ignoreModify) override;

    // IQVFormReceiver
    void QVFormsStartElement(const std::string& name, const std::vector<std::string>& attribs) override;
    void QVFormsEndElement(const std::string& name) override;
    void QVFormsCharData(const std::string& text) override;

    // IQVFieldHost
    TGenericDataSet& FormLocalData() override { return FLocal; }
    void UpdateField(const std::string& id, bool ignoreModify) override { updatefield(id, ignoreModify); }
    TGenericDataSet* ExternalDataset() override { return FCurrentDataSet; }
    void FieldChanged(TFormFieldBase& field) override;
    bool RunAction(const std::string& name, const std::string& eventField) override;
    TFormFieldBase* GetField(const std::string& id) override;
    TFieldUpdateMap& FieldUpdateMap() override { return FUpdateMap; }
    TPageUpdateMap& PageUpdateMap() override { return FPageUpdateMap; }
    TFormulaNetwork& Formulas() override { return FFormulas; }
    bool FormEnabled() const override { return fenabled; }
    bool InUpdate() const override { return FInUpdate; }

    QAction* FindAction(const std::string& name) const;
    QAction* ApplyDataAction() const { return FApply; }
    QAction* RevertDataAction() const { return FRevert; }
    QAction* ClearDataAction() const { return FClear; }
    // Yes applies, No reverts, Cancel stays; true when the form may be left.
    bool LeaveFormCheck(const std::string& msgid);
    bool IsModified() const { return FModified; }
    void SetModified(bool modified);
    // The caller put the record back after an apply that did not take: what the form
    // shows stays, as edits against the record as it now is.
    void KeepEditsAfterRevert();
    void SetFormEnabled(bool enabled);
    bool ShowPage(const std::string& id);
    void ShowTab(const std::string& id, bool show);
    void EnableTab(const std::string& id, bool enable);
    void UpdateFieldOptions(const std::string& fid);
    void SetFormFieldProperties(const std::string& id, const std::vector<std::string>& properties);
    TRenderProc GetRenderProc(const std::string& id) const;
    // Run when the field is left for another control of the window: a value failing
    // the field's check turns it red and warns.
    void ValidateField(TFormFieldBase& field);
    // Runs a control's handler; a rebuild, close or free asked for meanwhile
    // waits until the outermost handler has returned.
    void RunHandler(const std::function<void()>& handler);
    bool InHandler() const { return FHandlerDepth > 0; }
    // Frees the frame, or, from inside a handler, once it has returned.
    void Release();
    // Closes the frame's window, or, from inside a handler, once it has returned.
    void CloseWindow();
    QAction* ApplyDisableInputAction() const { return FApplyD; }
    QAction* RevertDisableInputAction() const { return FRevertD; }
    // "pages", "buttons" or "flat-buttons"; other texts keep the style.
    void SetTabStyle(const std::string& style);
    bool MultiLineTabs() const { return FMultiLineTabs; }
    const std::string& FrameName() const { return FFrameName; }
    bool UseDisabledTextColor() const { return FUseDisabledTextColor; }
    std::vector<std::string> FieldIds() const;  // in form order
    QWidget* CurrentParent();  // the panel that new items of the template go to
    const std::string& CurrentEventField() const { return FCurrentEventField; }
    TFlatPageControl* PageControl() const { return PageControl1; }
    QSize MaxSize() const { return FMaxSize; }
    const std::string& BuildError() const { return FBuildError; }

    // The key of the object the form edits (a guest's or group's GUID text); a
    // picker never offers it for itself. Empty for none.
    std::string UserDataKey;
    // While a list view's "@drop-event" command runs: the row that arrived, which the
    // command may fill. None otherwise.
    TGenericDataSet* CurrentDropRow = nullptr;

    // The answers of the questions the frame asks; tests replace them.
    std::function<bool()> ConfirmClear;
    std::function<int(const std::string& msgid)> AskLeave;  // mrYes / mrNo / mrCancel
    std::function<void(const std::string& msgid, const std::string& arg)> Warn;
    std::function<int(const std::string& msgid, const std::string& arg)> AskOkCancel;  // mrOk / mrCancel
    std::function<std::string(const std::string& title, const std::string& start)> BrowseFolder;
    std::function<void()> OnApplyData, OnRevertData;
    // The fields the last Apply wrote back (read in OnApplyData).
    const std::vector<std::string>& AppliedFields() const { return FApplied; }

private:
    friend struct TFormPageData;
    void ClearForm();
    void ResolveFormulas();
    TFormPageData* CurrentTarget();
    void ApplyData();
    void RevertData();
    void ClearData();
    void UpdateActions();
    void UpdateTabLook();
    void RunPending();
    TFormPageData* FindPage(const std::string& id) const;
    std::vector<TFormField*> AllFields() const;
    std::vector<TFormPageData*> AllLevels() const;

    std::unique_ptr<TQV_Form> FXmlForm;
    std::string FFrameName;
    std::string FCaption;
    TGenericDataSet FLocal;
    // The record as it was bound: apply writes back only the fields that differ from it.
    TGenericDataSet FBound;
    std::vector<std::string> FApplied;
    TGenericDataSet* FCurrentDataSet = nullptr;
    TFieldUpdateMap FUpdateMap;
    TPageUpdateMap FPageUpdateMap;
    TFormulaNetwork FFormulas;
    TFlatPageControl* PageControl1 = nullptr;
    std::vector<std::unique_ptr<TFormPageData>> FPages;
    std::unique_ptr<TFormPageData> FFormLevel;
    std::unique_ptr<TFormPageData> FBottomPanel;
    TFormPageData* FCurrentPage = nullptr;
    TFormField* FCurrentField = nullptr;
    TLayoutFont FCurrentFont;
    TLayoutMargins FMargins{8, 8, 8, 8};
    QList<QAction*> FCustomActions, FExternalCustomActions;
    IQVRenderProcProvider* FRenderProvider = nullptr;
    QAction* FApply;
    QAction* FRevert;
    QAction* FClear;
    QAction* FApplyD;
    QAction* FRevertD;
    std::vector<TFormField*> FColumns;  // grid columns, owned by their grids
    TLayoutPoint FLabelPos;             // where the next LABEL element goes
    std::string FTabStyle = "pages";
    bool FMultiLineTabs = false;
    bool FFreePending = false;
    bool FClosePending = false;
    bool FUseDisabledTextColor = false;
    QPoint FPopup;
    QSize FMinSize;
    QSize FMaxSize;
    bool fenabled = true;
    bool FModified = false;
    bool FInUpdate = false;
    int FHandlerDepth = 0;
    bool FRebuildPending = false;
    std::string FCurrentEventField;
    std::string FBuildError;
};

}  // namespace qv
