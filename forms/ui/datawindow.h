#pragma once
// The event data, plan and budget windows: dockable tool windows that show the open
// event's own record and its plan record as data forms. They live as long as the main
// window; closing one docks it back into the main window's page control.

#include "ui/controls/dockform.h"

#include <QColor>
#include <QSize>

#include <string>
#include <vector>

class QAction;

namespace qv {

class TdynamicFrame;
class TGenericDataSet;
class TQV_Event;

// What the data windows need of the main window.
class IQVDataWindowHost {
public:
    virtual ~IQVDataWindowHost() = default;
    virtual QColor DataFormColor() = 0;
    // The open event, none while there is none.
    virtual TQV_Event* DataWindowEvent() = 0;
    // The plan record the plan and budget windows share; none without an event.
    virtual TGenericDataSet* DataWindowPlanData() = 0;
    // The event queues itself for the online service where its values change; the
    // host only marks the document modified.
    virtual void MarkEventModified() = 0;
    // Rebuilds the guest editor's form, keeping its guest and its editing state.
    virtual void RebuildGuestForm() = 0;
};

// The desktop measures an undocked size is made of.
struct TWindowMetrics {
    int BorderX = 1;
    int BorderY = 1;
    int SmallCaption = 17;
};
TWindowMetrics StyleWindowMetrics();
// The size of a floating data window around a frame whose largest page is frameMax.
QSize UndockedDataWindowSize(QSize frameMax, const TWindowMetrics& metrics);

class TDataWindow : public TDockableForm {
    Q_OBJECT
public:
    TDataWindow(const std::string& id, const std::string& formId, std::string leaveQuestion, TMyDockManager* manager,
                IQVDataWindowHost& host, const TWindowMetrics& metrics);
    ~TDataWindow() override;

    TdynamicFrame* Frame() const { return fdynform; }
    const std::string& CaptionID() const { return FCaptionID; }
    QSize UndockedSize() const { return FUndockedSize; }
    const std::vector<QAction*>& FormActions() const { return FActions; }

    // Asks the window's question when its form holds unapplied edits; false keeps
    // the user on the window.
    bool LeaveFormCheck() override;
    // A new language: template read again, rebuilt, bound again; unapplied edits
    // are carried over the rebuild.
    void UpdateFormUIL();
    virtual void UpdateFormColors() {}
    // Floating or docked elsewhere: back into the page control.
    void DockBack();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    virtual TGenericDataSet* BoundDataSet() = 0;
    // Every window's apply marks the document modified.
    void AfterApply() { FHost.MarkEventModified(); }
    // Rebuild and refit; false when the template builds no page.
    bool RebuildFrame();
    void Bind();
    void RestoreEdits(const TGenericDataSet& edits);

    IQVDataWindowHost& FHost;
    std::vector<QAction*> FActions;

private:
    std::string FCaptionID;
    std::string FLeaveQuestion;
    TWindowMetrics FMetrics;
    TdynamicFrame* fdynform = nullptr;
    QSize FUndockedSize;
};

class TPlanDataWindow : public TDataWindow {
    Q_OBJECT
public:
    using TDataWindow::TDataWindow;
    void SetEventPlan(TGenericDataSet* plan);
    // Rebuilt and refitted; shown only when the form has a page.
    void BuildForm();
    void UpdatePlan();
    void UpdateFormColors() override;

protected:
    TGenericDataSet* BoundDataSet() override { return FPlan; }

private:
    TGenericDataSet* FPlan = nullptr;
};

class TPlannerForm1 : public TPlanDataWindow {
    Q_OBJECT
public:
    TPlannerForm1(TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics = StyleWindowMetrics());
};

class TBudgetForm1 : public TPlanDataWindow {
    Q_OBJECT
public:
    TBudgetForm1(TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics = StyleWindowMetrics());
};

class TEventForm1 : public TDataWindow {
    Q_OBJECT
public:
    TEventForm1(TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics = StyleWindowMetrics());
    void SetEvent(TQV_Event* event);
    // The windows REBUILD_PLANFORM and REBUILD_BUDGETFORM act on.
    void SetPlanWindows(TPlanDataWindow* plan, TPlanDataWindow* budget);

    void REBUILD_GUESTFORMExecute();
    void REBUILD_PLANFORMExecute();
    void REBUILD_BUDGETFORMExecute();

protected:
    TGenericDataSet* BoundDataSet() override;

private:
    void RebuildPlanWindow(TPlanDataWindow* window);
    TQV_Event* FEvent = nullptr;
    QPointer<TPlanDataWindow> FPlanWindow, FBudgetWindow;
};

struct TDataWindows {
    TEventForm1* Event = nullptr;
    TPlannerForm1* Planner = nullptr;
    TBudgetForm1* Budget = nullptr;
};
// The three windows, docked into the manager's page control and wired together; the
// caller frees them.
TDataWindows CreateDataWindows(TMyDockManager* manager, IQVDataWindowHost& host,
                               const TWindowMetrics& metrics = StyleWindowMetrics());

} // namespace qv
