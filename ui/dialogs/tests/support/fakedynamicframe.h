#pragma once
// A stand-in for the dynamic forms' frame in tests of the prompt dialogs and of
// dialogs built on them: records what the dialog asks and edits a local copy.

#include "core/dataset.h"
#include "ui/dialogs/dynamicframe.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace qv::testing {

class FakeDynamicFrame : public IQVDynamicFrame {
public:
    explicit FakeDynamicFrame(QWidget* owner);

    bool GetFormEnabled() override { return true; }
    void SetCustomActions(const QList<QAction*>& actions) override { CustomActions = actions; }
    void SetExternalCustomActions(const QList<QAction*>& actions) override { ExternalActions = actions; }
    void SetOnGetRenderProc(IQVRenderProcProvider* provider) override { RenderProvider = provider; }
    void SetPageTabsAsButtons(bool buttons) override { TabsAsButtons = buttons; }
    void SetPageParentBackground(bool draw) override { ParentBackground = draw; }
    TGenericDataSet* localdata() override { return &Local; }
    QPoint FPopupPos() override { return PopupPos; }
    std::string FFormCaption() override { return "Caption of " + Template; }
    QSize FConstraintsMin() override { return {}; }
    QSize FConstraintsMax() override { return {}; }
    void LoadForm2(const std::string& templateName) override { Template = templateName; }
    void BuildForm() override { Built = true; }
    void FitSize() override { resize(240, 120); }
    void SetDataSet(TGenericDataSet* dataset) override;
    void UpdateFields() override { ++FieldUpdates; }
    void Activate() override { Activated = true; }
    void ApplyAnchors() override { AnchorsApplied = true; }
    void updatefield(const std::string& name, bool) override { UpdatedFields.push_back(name); }

    // The action of the given name among the custom actions, or nullptr.
    QAction* CustomAction(const char* name) const;

    TGenericDataSet Local;
    TGenericDataSet* Caller = nullptr;
    QList<QAction*> CustomActions, ExternalActions;
    IQVRenderProcProvider* RenderProvider = nullptr;
    bool TabsAsButtons = false, ParentBackground = true, Built = false, Activated = false, AnchorsApplied = false;
    int FieldUpdates = 0;
    QPoint PopupPos;
    std::string Template;
    std::vector<std::string> UpdatedFields;
};

// Registers the fake as the frame factory; Last() is the frame made most recently.
void InstallFakeDynamicFrames();
FakeDynamicFrame* LastFakeDynamicFrame();

}  // namespace qv::testing
