#pragma once
// What the prompt dialogs need of the dynamic forms: the run-time form control built
// from a form template. The dynamic forms register a factory at start-up.

#include <QAction>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include <functional>
#include <string>

namespace qv {

class TGenericDataSet;

// Supplies drawing procedures for custom-drawn fields; defined by the dynamic forms.
class IQVRenderProcProvider {
public:
    virtual ~IQVRenderProcProvider() = default;
};

class IQVDynamicFrame : public QWidget {
public:
    using QWidget::QWidget;

    virtual bool GetFormEnabled() = 0;
    // FCustomActions and FExternalCustomActions: the lists custom buttons bind to.
    virtual void SetCustomActions(const QList<QAction*>& actions) = 0;
    virtual void SetExternalCustomActions(const QList<QAction*>& actions) = 0;
    virtual void SetOnGetRenderProc(IQVRenderProcProvider* provider) = 0;
    // PageControl1: tabs shown as buttons, parent background drawn or not.
    virtual void SetPageTabsAsButtons(bool buttons) = 0;
    virtual void SetPageParentBackground(bool draw) = 0;
    virtual TGenericDataSet* localdata() = 0;  // owned by the frame
    virtual QPoint FPopupPos() = 0;           // in the active window's client coordinates
    virtual std::string FFormCaption() = 0;
    virtual QSize FConstraintsMin() = 0;
    virtual QSize FConstraintsMax() = 0;

    virtual void LoadForm2(const std::string& templateName) = 0;
    virtual void BuildForm() = 0;
    virtual void FitSize() = 0;
    virtual void SetDataSet(TGenericDataSet* dataset) = 0;
    virtual void UpdateFields() = 0;
    virtual void Activate() = 0;
    virtual void ApplyAnchors() = 0;
    virtual void updatefield(const std::string& name, bool flag) = 0;
};

// Makes a new, empty frame owned by `owner`.
using TDynamicFrameFactory = std::function<IQVDynamicFrame*(QWidget* owner)>;
void SetDynamicFrameFactory(TDynamicFrameFactory factory);
IQVDynamicFrame* CreateDynamicFrame(QWidget* owner);  // nullptr without a factory

}  // namespace qv
