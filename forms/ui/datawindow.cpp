#include "forms/ui/datawindow.h"

#include "core/dataset.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "forms/ui/dynframe.h"
#include "ui/controls/panels.h"

#include <QAction>

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

TWindowMetrics StyleWindowMetrics()
{
    TWindowMetrics m;
    QStyle* style = QApplication::style();
    if (!style)
        return m;
    m.BorderX = m.BorderY = std::max(1, style->pixelMetric(QStyle::PM_DockWidgetFrameWidth));
    QStyleOptionTitleBar opt;
    opt.titleBarFlags = Qt::Tool;
    m.SmallCaption = std::max(1, style->pixelMetric(QStyle::PM_TitleBarHeight, &opt));
    return m;
}

QSize UndockedDataWindowSize(QSize frameMax, const TWindowMetrics& metrics)
{
    return {2 * metrics.BorderX + frameMax.width() + 10,
            2 * metrics.BorderY + frameMax.height() + metrics.SmallCaption + 10};
}

// ---- TDataWindow -------------------------------------------------------------------------

TDataWindow::TDataWindow(const std::string& id, const std::string& formId, std::string leaveQuestion,
                         TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics)
    : TDockableForm(id, QString::fromStdString(formId), manager),
      FHost(host),
      FCaptionID(formId),
      FLeaveQuestion(std::move(leaveQuestion)),
      FMetrics(metrics)
{
    // The caption bar's button closes through us: these windows never disappear.
    QToolButton* close = CaptionBar()->CloseButton();
    close->disconnect();
    connect(close, &QToolButton::clicked, this, [this] { DockBack(); });

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    fdynform = new TdynamicFrame(ClientArea());
    lay->addWidget(fdynform);
    fdynform->OnApplyData = [this] { AfterApply(); };
    fdynform->LoadForm2(FCaptionID);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    if (manager && manager->PageControl())
        manager->DockInto(this, manager->PageControl(), TAlign::alNone);
}

TDataWindow::~TDataWindow() = default;

bool TDataWindow::RebuildFrame()
{
    QList<QAction*> custom;
    for (QAction* a : FActions)
        custom.append(a);
    fdynform->SetCustomActions(custom);
    // Controls made inside a shown window stay hidden unless their frame is shown anew.
    fdynform->hide();
    try {
        fdynform->BuildForm();
    } catch (const std::exception&) {
        // The frame keeps its error (BuildError) and stays empty; the window stays usable.
    }
    fdynform->FitSize();
    fdynform->show();
    FUndockedSize = UndockedDataWindowSize(fdynform->MaxSize(), FMetrics);
    return fdynform->PageControl() && fdynform->PageControl()->count() > 0;
}

void TDataWindow::Bind() { fdynform->SetDataSet(BoundDataSet()); }

void TDataWindow::RestoreEdits(const TGenericDataSet& edits)
{
    TGenericDataSet& local = fdynform->FormLocalData();
    bool changed = false;
    for (const std::string& f : edits.GetFieldList()) {
        const std::string v = edits.GetField(f);
        if (local.GetField(f) == v)
            continue;
        local.SetField(f, v);
        fdynform->updatefield(f, false);
        changed = true;
    }
    if (changed)
        fdynform->SetModified(true);
}

bool TDataWindow::LeaveFormCheck() { return fdynform->LeaveFormCheck(FLeaveQuestion); }

void TDataWindow::UpdateFormUIL()
{
    // The edits the user has not applied yet survive the rebuild in the new language.
    TGenericDataSet edits;
    const bool keep = fdynform->IsModified();
    if (keep)
        edits.Assign(&fdynform->FormLocalData());
    fdynform->LoadForm2(FCaptionID);
    RebuildFrame();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    Bind();
    if (keep)
        RestoreEdits(edits);
}

void TDataWindow::DockBack()
{
    TMyDockManager* manager = Manager();
    if (manager && manager->PageControl()) {
        manager->DockInto(this, manager->PageControl(), TAlign::alNone);
        show();
    }
}

void TDataWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    DockBack();
}

bool TDataWindow::event(QEvent* e)
{
    // The dock manager floats a window at its docked size; ours take their own once
    // it has placed them.
    if (e->type() == QEvent::ParentChange && isWindow() && FUndockedSize.isValid())
        QTimer::singleShot(0, this, [this] {
            if (isWindow())
                resize(FUndockedSize);
        });
    return TDockableForm::event(e);
}

// ---- plan and budget --------------------------------------------------------------------

void TPlanDataWindow::SetEventPlan(TGenericDataSet* plan)
{
    FPlan = plan;
    Bind();
}

void TPlanDataWindow::BuildForm()
{
    const bool pages = RebuildFrame();
    if (auto* pc = qobject_cast<TQVPageControl*>(HostDockSite()); pc && pc->indexOf(this) >= 0) {
        // Docked, the page control shows the window when its page is current: shown here
        // while another page is, it would paint over that page.
        pc->setTabVisible(pc->indexOf(this), pages);
        if (!pages)
            setVisible(false);
        return;
    }
    setVisible(pages);
}

void TPlanDataWindow::UpdatePlan()
{
    BuildForm();
    Bind();
}

void TPlanDataWindow::UpdateFormColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FHost.DataFormColor());
    setPalette(pal);
    setAutoFillBackground(true);
}

TPlannerForm1::TPlannerForm1(TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics)
    : TPlanDataWindow("PLANNERFORM", "EVENTPLAN", "PLANDATA_MODIFIED_APPLY", manager, host, metrics)
{
    UpdateFormColors();
    RebuildFrame();
}

TBudgetForm1::TBudgetForm1(TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics)
    : TPlanDataWindow("BUDGETFORM", "EVENTBUDGET", "BUDGETDATA_MODIFIED_APPLY", manager, host, metrics)
{
    UpdateFormColors();
    RebuildFrame();
}

// ---- event data -------------------------------------------------------------------------

TEventForm1::TEventForm1(TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics)
    : TDataWindow("EVENTFORM", "EVENTDATA", "EVENTDATA_MODIFIED_APPLY", manager, host, metrics)
{
    auto add = [this](const char* name, void (TEventForm1::*handler)()) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        FActions.push_back(a);
    };
    add("REBUILD_GUESTFORM", &TEventForm1::REBUILD_GUESTFORMExecute);
    add("REBUILD_PLANFORM", &TEventForm1::REBUILD_PLANFORMExecute);
    add("REBUILD_BUDGETFORM", &TEventForm1::REBUILD_BUDGETFORMExecute);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, host.DataFormColor());
    setPalette(pal);
    setAutoFillBackground(true);
    RebuildFrame();
    show();
}

void TEventForm1::SetEvent(TQV_Event* event)
{
    FEvent = event;
    Bind();
}

void TEventForm1::SetPlanWindows(TPlanDataWindow* plan, TPlanDataWindow* budget)
{
    FPlanWindow = plan;
    FBudgetWindow = budget;
}

TGenericDataSet* TEventForm1::BoundDataSet()
{
    // A language rebuild binds whatever event the main window holds now.
    if (TQV_Event* open = FHost.DataWindowEvent())
        FEvent = open;
    return FEvent;
}

void TEventForm1::REBUILD_GUESTFORMExecute() { FHost.RebuildGuestForm(); }

void TEventForm1::RebuildPlanWindow(TPlanDataWindow* window)
{
    FHost.MarkEventModified();
    if (!window)
        return;
    // Pending edits of that window are stored before its form goes.
    if (window->Frame()->IsModified())
        window->Frame()->ApplyDataAction()->trigger();
    window->BuildForm();
    window->SetEventPlan(FHost.DataWindowPlanData());
}

void TEventForm1::REBUILD_PLANFORMExecute() { RebuildPlanWindow(FPlanWindow); }

void TEventForm1::REBUILD_BUDGETFORMExecute() { RebuildPlanWindow(FBudgetWindow); }

TDataWindows CreateDataWindows(TMyDockManager* manager, IQVDataWindowHost& host, const TWindowMetrics& metrics)
{
    TDataWindows w;
    w.Event = new TEventForm1(manager, host, metrics);
    w.Planner = new TPlannerForm1(manager, host, metrics);
    w.Budget = new TBudgetForm1(manager, host, metrics);
    w.Event->SetPlanWindows(w.Planner, w.Budget);
    return w;
}

} // namespace qv
