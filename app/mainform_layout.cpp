// The main window's regions and docking rules, its work areas and tool windows, and
// the language switch that reaches every window.

#include "app/dbexplorer.h"
#include "app/docktabs.h"
#include "app/laterwindows.h"
#include "app/mainform.h"
#include "app/mainform_hosts.h"
#include "app/shellseams.h"
#include "core/uil.h"
#include "core/widgets/logform.h"
#include "event/eventdata.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "model/roomgroup.h"
#include "roomview/labeleditor.h"
#include "roomview/tableview.h"
#include "roomview/tbeditor.h"
#include "roomview/tblibrary.h"
#include "seating/ui/relationmatrix.h"
#include "seating/ui/seattree.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/dockform.h"
#include "ui/controls/panels.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// Docked windows sit on a page of the page control; the page's first control.
TDockableForm* FormOnPage(const TQVPageControl* pages, int index)
{
    // Gives null for a missing page control, for index -1 (what Qt reports as current when there
    // are no pages), for an index past the end, and for a page that is not a dockable form.
    // Callers therefore need only one null test.
    return pages && index >= 0 ? qobject_cast<TDockableForm*>(pages->widget(index)) : nullptr;
}

// Null when there is no event, when its room list is not a TRoomList, or when the list is empty.
// ShowFirstRoomView accepts that null, so the work-area commands pass the result straight on.
TQV_Group* FirstRoomGroup(TQV_Event* event)
{
    auto* rooms = event ? dynamic_cast<TRoomList*>(event->GetRoomList()) : nullptr;
    return rooms && rooms->GetCount() > 0 ? rooms->GetRoomGroup(0) : nullptr;
}

// A work-area command: drawing held for its whole run, resumed however it ends.
class TUpdateLock {
public:
    // Locks may nest because the form counts them. EVENT_EDITORExecute takes the count to 1 and
    // the ShowGuestGroupTree it calls takes it to 2; the inner release leaves 1, so drawing stays
    // off until the outer one ends.
    explicit TUpdateLock(TQVMainForm& form) : FForm(form) { FForm.LockUpdate(); }
    ~TUpdateLock() { FForm.UnlockUpdate(); }
    // A copy would release the same lock a second time in its destructor, so copying is ruled out.
    TUpdateLock(const TUpdateLock&) = delete;
    TUpdateLock& operator=(const TUpdateLock&) = delete;

private:
    TQVMainForm& FForm;
};

} // namespace

// ---- regions --------------------------------------------------------------------------

void TQVMainForm::BuildRegions()
{
    // Must come before the page control, which takes the manager in its constructor.
    FDockManager = new TMyDockManager(this);
    FCentral = new QWidget(this);
    FCentral->setObjectName("Central");
    auto* outer = new QVBoxLayout(FCentral);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    MainArea = new QWidget(FCentral);
    MainArea->setObjectName("MainArea");
    auto* main = new QVBoxLayout(MainArea);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    Panel2 = new QWidget(MainArea);
    Panel2->setObjectName("Panel2");
    // The height matches the tabs: 2 pixels of top margin, 26 of tab height from the style sheet
    // and a 1-pixel border above and below make 30. Change these values together.
    Panel2->setFixedHeight(30);
    auto* p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 2, 0, 0);
    TabControl1 = new TActionTabControl(Panel2);
    TabControl1->setObjectName("TabControl1");
    TabControl1->setExpanding(false);
    TabControl1->setDrawBase(false);
    QFont tabFont("Tahoma");
    tabFont.setPixelSize(17);
    TabControl1->setFont(tabFont);
    TabControl1->setStyleSheet("QTabBar { background: rgb(226,226,240); }"
                               "QTabBar::tab { height: 26px; padding: 0 12px; border: 1px solid rgb(160,160,180);"
                               " background: palette(button); }"
                               "QTabBar::tab:selected { background: white; }"
                               "QTabBar::tab:hover:!selected { background: rgb(216,234,249); }");
    // The tabs start blank, but their positions already matter: the work-area commands select 0
    // for event data, 1 for the room designer, 2 for the guest editor and 3 for guest placement.
    for (int i = 0; i < 4; ++i)
        TabControl1->addTab(QString());
    TabControl1->installEventFilter(this);
    p2->addWidget(TabControl1);

    VSplitterLeft = new QSplitter(Qt::Horizontal, MainArea);
    VSplitterLeft->setObjectName("VSplitterLeft");
    VSplitterLeft->setHandleWidth(5);
    LeftDockSite = new TDockSitePanel(VSplitterLeft);
    PageControl1 = new TQVPageControl(FDockManager, VSplitterLeft);
    PageControl1->setObjectName("PageControl1");
    // The order fixes the splitter indexes: 0 is the left site and 1 the pages. ShowLeftSiteWindow
    // depends on it when it reads and sets the sizes.
    VSplitterLeft->addWidget(LeftDockSite);
    VSplitterLeft->addWidget(PageControl1);
    VSplitterLeft->setStretchFactor(1, 1);
    QFont pageFont("Tahoma");
    pageFont.setPixelSize(13);
    PageControl1->setFont(pageFont);
    PageControl1->tabBar()->setExpanding(false);
    // Without this Qt sends the tab row no drag events, and pages could not be switched by
    // dragging over their tabs.
    PageControl1->tabBar()->setAcceptDrops(true);
    PageControl1->tabBar()->installEventFilter(this);
    PageControl1->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    UpdatePageTabColors();
    connect(PageControl1->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // popup() returns at once, so the context stored by PageControl1ContextPopup must stay in
        // place until a menu action reads it.
        if (QMenu* m = PageControl1ContextPopup(pos))
            m->popup(PageControl1->tabBar()->mapToGlobal(pos));
    });
    // Qt also sends this signal when code changes the page. The work-area commands raise
    // FInPageChange while they do so; otherwise the handler would trigger the command that is
    // already running.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        if (!FInPageChange)
            PageControl1Change();
    });

    main->addWidget(Panel2);
    main->addWidget(VSplitterLeft, 1);
    TicketArea = new QWidget(FCentral);
    TicketArea->setObjectName("TicketArea");
    auto* ticket = new QVBoxLayout(TicketArea);
    ticket->setContentsMargins(0, 0, 0, 0);
    // Both areas sit in one layout with equal stretch, and a hidden widget takes no room there, so
    // the main area fills the window until the ticket area is shown.
    TicketArea->hide();
    outer->addWidget(MainArea, 1);
    outer->addWidget(TicketArea, 1);
    setCentralWidget(FCentral);

    FDockManager->SetLeftSite(LeftDockSite);
    FDockManager->SetPageControl(PageControl1);
    FDockManager->DockOverEmptySite = true;
    FDockManager->OnAllowDock = [this](TDockableForm* dragged, QWidget* target) { return AllowDock(dragged, target); };
    FDockManager->OnPageDocked = [this](TDockableForm* form) { OrderDockedTab(form); };
    FDockManager->OnCloseClick = [this](TDockableForm* form) {
        // The commands carry the check marks of these two windows.
        const char* command = form->Id() == "GUESTTREE" ? "WINDOW_GUESTLIST"
                              : form->Id() == "TABLE_LIBRARY" ? "WINDOW_LIBRARY"
                                                              : nullptr;
        // This window has no command in the list above, so it is answered before the test that
        // returns false for the others.
        if (form->Id() == "SEGMENT_LIBRARY")
            return true;
        if (!command)
            return false;
        if (QAction* a = FindAction(command)) {
            // For a checkable action, trigger() flips the mark and then signals. Starting from a
            // cleared mark, the first trigger turns it on and runs the command; if the mark is
            // still on afterwards, the second turns it off and runs the command again, which
            // leaves window and mark both off.
            a->setChecked(false);
            a->trigger();
            if (a->isChecked()) // triggering toggles it back on: hide it for good
                a->trigger();
        }
        return true;
    };
    // Nothing is docked yet, so the left site starts collapsed.
    FDockManager->ShowDockPanel(LeftDockSite, false, nullptr);
    FWindowHosts = std::make_unique<TMainFormWindowHosts>(*this);
    // The commands may not exist yet at this point; in that case nothing is handed over here.
    if (FCommands)
        Commands().SetWindows(FWindowHosts.get());
}

void TQVMainForm::UpdatePageTabColors()
{
    if (!PageControl1)
        return;
    // The tab row paints itself (PaintPageTabs); the sheet only sizes the tabs.
    PageControl1->tabBar()->setStyleSheet("QTabBar::tab { padding: 3px 10px; }");
    PageControl1->tabBar()->update();
}

void TQVMainForm::LockUpdate()
{
    // Just the step from 0 to 1 switches drawing off; further locks only raise the count.
    if (FUpdateLocks++ == 0)
        setUpdatesEnabled(false);
}

void TQVMainForm::UnlockUpdate()
{
    // An unlock without a matching lock is ignored, so the count cannot drop below zero. Drawing
    // resumes on the step from 1 to 0.
    if (FUpdateLocks > 0 && --FUpdateLocks == 0) {
        setUpdatesEnabled(true);
        update();
        // The search covers children at every depth. Hidden ones are skipped, since they paint
        // themselves when they are next shown.
        for (QWidget* w : findChildren<QWidget*>())
            if (w->isVisible())
                w->update();
    }
}

// ---- docking rules --------------------------------------------------------------------

bool TQVMainForm::AllowDock(TDockableForm* dragged, QWidget* target) const
{
    if (!dragged)
        return false;
    // The left site takes these two windows and no others.
    if (target == LeftDockSite)
        return dragged->Id() == "GUESTTREE" || dragged->Id() == "TABLE_LIBRARY";
    // A window docked elsewhere has to be floated first. The table library dragged straight from
    // the left site is neither floating nor hosted by the page control, so it is refused; once
    // floating, it is accepted.
    if (target == PageControl1)
        return dragged->Id() != "GUESTTREE" && (dragged->IsFloating() || dragged->HostDockSite() == PageControl1);
    return true;
}

// Runs after the dock manager has put a form on a page. It prepares the tab and then moves it to
// the place its kind has among the tabs already there.
void TQVMainForm::OrderDockedTab(TDockableForm* form)
{
    const int at = PageControl1->indexOf(form);
    if (at < 0)
        return;
    // A tab shows its window's caption, so the window needs no caption bar of its own.
    form->CaptionBar()->setVisible(false);
    PageControl1->setTabText(at, form->windowTitle());
    // Docking the same form again must not stack filters, so the old one is taken off first. The
    // filter is what lets eventFilterLayout see later title changes and copy them to the tab.
    form->removeEventFilter(this);
    form->installEventFilter(this);
    // The form itself is left out, so the position is counted as if its tab had been taken from
    // the row. That is also how moveTab counts: with three tabs and the form at 2, the list holds
    // two kinds, position 0 moves the tab to the front and position 2 leaves it where it is.
    std::vector<TDockTabKind> kinds;
    for (int i = 0; i < PageControl1->count(); ++i)
        if (i != at) {
            TDockableForm* f = FormOnPage(PageControl1, i);
            kinds.push_back(f ? DockTabKindOfId(f->Id()) : TDockTabKind::Other);
        }
    const size_t pos = DockTabPosition(kinds, DockTabKindOfId(form->Id()));
    if (pos < size_t(PageControl1->count()) && int(pos) != at) {
        // Moving a tab can change the current index and so raise the page-change signal, which
        // must not start a work area here.
        FInPageChange = true;
        PageControl1->tabBar()->moveTab(at, int(pos));
        FInPageChange = false;
    }
}

TDockableForm* TQVMainForm::ActivePageForm() const
{
    return PageControl1 ? FormOnPage(PageControl1, PageControl1->currentIndex()) : nullptr;
}

// Returning true swallows the event before the watched widget sees it, false lets it through.
// Title changes are only copied, so they go on to their window.
bool TQVMainForm::eventFilterLayout(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange && PageControl1)
        if (auto* form = qobject_cast<TDockableForm*>(watched))
            if (const int i = PageControl1->indexOf(form); i >= 0)
                PageControl1->setTabText(i, form->windowTitle());
    if (PageControl1 && watched == PageControl1->tabBar()) {
        QTabBar* bar = PageControl1->tabBar();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            // The tests run from left to right, so PageControl1Changing is asked only for a left
            // press on a tab other than the current one. Right clicks and presses beside the tabs
            // go through without a question.
            const int i = bar->tabAt(me->position().toPoint());
            // A refused page leave keeps the page: the press never reaches the bar.
            return me->button() == Qt::LeftButton && i >= 0 && i != bar->currentIndex() && !PageControl1Changing();
        }
        case QEvent::Paint: {
            QPainter painter(bar);
            PaintPageTabs(*bar, painter, ColorMapColor(), {});
            return true;
        }
        case QEvent::DragEnter:
            // Qt sends drag-move events only to a widget that has accepted the drag on entry, so
            // this has to be accepted even though nothing can be dropped here.
            static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
            return true;
        case QEvent::DragMove:
            PageControl1DragOver(static_cast<QDragMoveEvent*>(event)->position().toPoint());
            // Nothing is dropped on the tab row itself.
            static_cast<QDragMoveEvent*>(event)->ignore();
            return true;
        default: break;
        }
    }
    if (TabControl1 && watched == TabControl1 && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const int i = TabControl1->tabAt(me->position().toPoint());
        if (i >= 0 && i != TabControl1->currentIndex()) {
            // Leaving by a work tab is checked only when the active page is the guest editor, the
            // planner, the budget or the event data. From another page, such as a room view, the
            // press goes through unasked.
            const TDockTabKind k = ActivePageForm() ? DockTabKindOfId(ActivePageForm()->Id()) : TDockTabKind::Other;
            const bool checked = k == TDockTabKind::GuestEditor || k == TDockTabKind::Planner ||
                                 k == TDockTabKind::Budget || k == TDockTabKind::EventData;
            return checked && !PageControl1Changing();
        }
    }
    return false;
}

void TQVMainForm::PageControl1DragOver(const QPoint& tabBarPos)
{
    const int i = PageControl1->tabBar()->tabAt(tabBarPos);
    // Drag moves arrive in a stream. Once the page under the pointer is current, the rest of them
    // stop here, so the work area is not started again for each one.
    if (i < 0 || i == PageControl1->currentIndex())
        return;
    // The signal is held back so that the new page can be drawn first. The handler is then called
    // by hand, once, after the repaint.
    FInPageChange = true;
    PageControl1->setCurrentIndex(i);
    FInPageChange = false;
    PageControl1->repaint();
    PageControl1Change();
}

QMenu* TQVMainForm::PageControl1ContextPopup(const QPoint& tabBarPos)
{
    // Clears what an earlier popup left behind, so that a menu for a plain page does not act on a
    // table view or report chosen before.
    ClearContext();
    int i = PageControl1->tabBar()->tabAt(tabBarPos);
    // A click beside the tabs counts as a click on the current page.
    if (i < 0)
        i = PageControl1->currentIndex();
    TDockableForm* form = FormOnPage(PageControl1, i);
    if (auto* view = qobject_cast<TTableView*>(form)) {
        FContextTableView = view;
        return FRoomTabPopupMenu;
    }
    // The form test guards against a report view whose Form() is null matching a page that is not
    // a dockable form.
    for (IQVReportView* rv : FReportViews)
        if (form && rv->Form() == form) {
            FContextReportView = rv;
            return FReportTabPopupMenu;
        }
    return FPageControlPopupMenu;
}

void TQVMainForm::ClearContext()
{
    FContextTableView = nullptr;
    FContextReportView = nullptr;
    FContextAction = nullptr;
}

// ---- tool windows ---------------------------------------------------------------------

TDockableForm* TQVMainForm::ToolWindow(const std::string& id) const
{
    // Null before BuildRegions has made the dock manager, and for an id it does not find. The
    // typed getters below also give null when the window found is of another class.
    return FDockManager ? FDockManager->FindForm(id) : nullptr;
}

TFormLibrary* TQVMainForm::TableLibraryWindow() const { return qobject_cast<TFormLibrary*>(ToolWindow("TABLE_LIBRARY")); }

TFormRelationMatrix* TQVMainForm::RelationMatrix() const
{
    return qobject_cast<TFormRelationMatrix*>(ToolWindow("RELATION_MATRIX"));
}

TFormSeatTree* TQVMainForm::SeatTree() const { return qobject_cast<TFormSeatTree*>(ToolWindow("SEATTREE")); }

void TQVMainForm::CreateToolWindows()
{
    // The relation matrix is added right below, so the list is no longer empty after the first run
    // and a second call does nothing.
    if (!FToolWindows.empty())
        return;
    FToolWindows.push_back(std::make_unique<TFormRelationMatrix>(FDockManager));
    // The getter finds the window through the dock manager, so the constructor must already have
    // registered it; otherwise this would call through null.
    RelationMatrix()->hide();
    for (const TToolWindowFactory& f : ToolWindowFactories())
        if (f.Create && f.Name == "GUESTTREE")
            f.Create(*this);
    // A factory for this id takes precedence. The hosts build their own guest trees only if none
    // produced the window.
    if (!ToolWindow("GUESTTREE"))
        FWindowHosts->CreateGuestTrees();
    auto library = std::make_unique<TFormLibrary>(TLibraryKind::Tables, *FTableLibrary, FDockManager);
    library->resize(200, 300);
    // The library goes to the bottom of the site, so the guest tree has to be made before it.
    FDockManager->DockInto(library.get(), LeftDockSite, TAlign::alBottom);
    // Moving empties the local pointer, so the docking above has to come first.
    FToolWindows.push_back(std::move(library));
    FWindowHosts->CreatePageWindows();
    for (const TToolWindowFactory& f : ToolWindowFactories())
        if (f.Create && f.Name != "GUESTTREE")
            f.Create(*this);
}

void TQVMainForm::DestroyWindows()
{
    // Pages that go now activate no work area.
    FInPageChange = true;
    // These pointers can refer to room panes and report views deleted further down, so they are
    // dropped first.
    ClearContext();
    FreeTableEditorForm();
    FreeColorPickerForm();
    FOwnedReportViews.clear();
    // This list holds plain pointers, and PageControl1Change walks it. With the page-change flag
    // raised, the signal cannot lead there while owned views are already gone but their pointers
    // are still listed.
    FReportViews.clear();
    FTicketWindow.reset();
    FMailingWindow.reset();
    FRoleManager.reset();
    FRoleImagesWindow.reset();
    // The card designer is a window of this one: it goes while the program's objects
    // it shows are still there.
    if (CardDesignerWindowMaker())
        if (QWidget* designer = CardDesignerWindowMaker()(false); designer && designer->parent() == this)
            delete designer;
    if (FWindowHosts)
        FWindowHosts->FreeWindows();
    // Panes unbind from their rooms while the rooms still exist.
    const std::vector<TTableView*> panes = std::move(FTableViews);
    // A moved-from vector has no promised content, so it is cleared explicitly. The loop then runs
    // over the local list, and a pane that touches the member while being destroyed cannot disturb
    // it.
    FTableViews.clear();
    for (TTableView* pane : panes)
        delete pane;
    FToolWindows.clear();
    // The status bar listens to the lists, which go with the main window's members.
    delete findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
}

void TQVMainForm::ShowLeftSiteWindow(TDockableForm* form, bool visible, bool lastVisibleWidth)
{
    if (!form)
        return;
    // Read before the visibility changes, because the splitter hands out space anew when a child
    // is shown or hidden.
    auto sizes = VSplitterLeft->sizes();
    const bool inSite = form->HostDockSite() == LeftDockSite;
    // A window being shown brings its own width, but at least 100: one 60 wide gets 100, one 200
    // wide keeps 200.
    if (visible && inSite)
        sizes[0] = std::max(100, form->width());
    form->setVisible(visible);
    // A window outside the left site has no bearing on the splitter, so it is only shown and
    // raised, or hidden.
    if (!inSite) {
        if (visible)
            form->raise();
        return;
    }
    // Stays -1 if no docked window is visible, which collapses the site below.
    int width = -1;
    std::vector<TDockableForm*> clients = LeftDockSite->DockClients();
    if (lastVisibleWidth)
        std::reverse(clients.begin(), clients.end());
    // isVisibleTo tells whether a window would show if the site were shown. Plain isVisible would
    // be false for each of them while the site itself is still hidden.
    for (TDockableForm* f : clients)
        if (f->isVisibleTo(LeftDockSite)) {
            width = std::max(sizes[0], 1);
            break;
        }
    if (width < 0) {
        FDockManager->ShowDockPanel(LeftDockSite, false, nullptr);
        return;
    }
    LeftDockSite->show();
    // Handle 1 is the one between the left site and the pages; Qt keeps handle 0 hidden.
    VSplitterLeft->handle(1)->show();
    // The pages get what the left site leaves. If the library is hidden at sizes 250 and 750 while
    // the guest tree stays, the width is 250 and the pages keep 750.
    const int total = sizes[0] + sizes[1];
    VSplitterLeft->setSizes({width, std::max(0, total - width)});
}

void TQVMainForm::ShowGuestGroupTree(bool visible)
{
    TUpdateLock lock(*this);
    ShowLeftSiteWindow(ToolWindow("GUESTTREE"), visible, true);
}

void TQVMainForm::ShowTableLibrary(bool visible) { ShowLeftSiteWindow(TableLibraryWindow(), visible, false); }

namespace {
// A page window made on first request; a hide request for one that does not exist
// does nothing.
void ShowPageWindow(TQVMainForm& form, const char* id, bool visible, bool activate)
{
    TDockableForm* w = form.ToolWindow(id);
    if (!w) {
        if (!visible)
            return;
        // The window is looked up again after the factories have run. If none of them serves this
        // id, or the one that does produces nothing, the request ends without effect.
        for (const TToolWindowFactory& f : ToolWindowFactories())
            if (f.Create && f.Name == id)
                f.Create(form);
        w = form.ToolWindow(id);
        if (!w)
            return;
    }
    auto* pages = qobject_cast<TQVPageControl*>(w->HostDockSite());
    if (pages) {
        const int i = pages->indexOf(w);
        // The tab has a visibility of its own, apart from the window's, so both are set. Selecting
        // the page raises the page-change signal, and PageControl1Change runs unless the caller
        // has raised FInPageChange.
        pages->setTabVisible(i, visible);
        if (visible && activate)
            pages->setCurrentIndex(i);
    }
    w->setVisible(visible);
    // A docked window is reached by its tab; only one outside the page control needs bringing to
    // the front.
    if (visible && !pages)
        w->raise();
}
} // namespace

void TQVMainForm::ShowSeatTree(bool visible)
{
    if (!SeatTree()) {
        if (!visible)
            return;
        // Made here and not by a factory, so it has to exist before ShowPageWindow looks it up.
        // The size is set once, on creation, and a later show keeps whatever size it has by then.
        FToolWindows.push_back(std::make_unique<TFormSeatTree>(FDockManager));
        SeatTree()->resize(320, 420);
    }
    ShowPageWindow(*this, "SEATTREE", visible, false);
}

void TQVMainForm::ShowGuestTree2(bool visible) { ShowPageWindow(*this, "GUESTTREE2", visible, false); }
void TQVMainForm::ShowQuickEntry(bool visible) { ShowPageWindow(*this, "QUICKENTRY", visible, false); }

void TQVMainForm::ShowDatabaseExplorer(bool visible)
{
    // Without a maker, or when the maker returns null, nothing is stored, and ShowPageWindow falls
    // back on the factories.
    if (!ToolWindow("DBEXPLORER") && visible && DatabaseExplorerMaker())
        if (std::unique_ptr<TDockableForm> w = DatabaseExplorerMaker()(*FDockManager))
            FToolWindows.push_back(std::move(w));
    ShowPageWindow(*this, "DBEXPLORER", visible, true);
}

void TQVMainForm::ShowRelationMatrix(bool visible)
{
    if (TFormRelationMatrix* m = RelationMatrix()) {
        // Only a floating matrix that is too narrow is enlarged: at 150 wide it becomes 640 by
        // 480, at 300 it keeps its size.
        if (visible && m->IsFloating() && m->width() < 200)
            m->resize(640, 480);
        ShowPageWindow(*this, "RELATION_MATRIX", visible, true);
    }
}

// The qualifier picks the free function. Without it the name would resolve to this method, which
// would call itself forever.
void TQVMainForm::ShowTableDesigner(bool show) { qv::ShowTableDesigner(show); }

// Looks at the group's first view only. The result is false when there is no group or view, when
// the view is not a TTableView, or when it is not on the page control, for example because it
// floats.
bool TQVMainForm::ShowFirstRoomView(TQV_Group* group)
{
    if (!group || group->GetViewCount() == 0)
        return false;
    auto* view = dynamic_cast<TTableView*>(group->GetView(0));
    const int i = view ? PageControl1->indexOf(view) : -1;
    if (i < 0)
        return false;
    PageControl1->setTabVisible(i, true);
    view->show();
    PageControl1->setCurrentIndex(i);
    return true;
}

// ---- work areas -----------------------------------------------------------------------

void TQVMainForm::SetViewMode(TViewmode mode)
{
    // Stored before the event is looked up, so the form remembers the mode even when no event is
    // open.
    FRoomViewMode = mode;
    if (auto* rooms = FOpenEvent ? dynamic_cast<TRoomList*>(FOpenEvent->GetRoomList()) : nullptr)
        for (int32_t r = 0; r < rooms->GetCount(); ++r)
            if (TQV_Group* g = rooms->GetRoomGroup(r))
                for (int32_t v = 0; v < g->GetViewCount(); ++v)
                    if (auto* view = dynamic_cast<TTableView*>(g->GetView(v))) {
                        view->SetViewmode(mode);
                        view->update();
                    }
}

namespace {
// A missing or undocked window is ignored, so a work-area command still sets up everything else
// when its page cannot be shown.
void ActivateFormPage(TQVPageControl* pages, TDockableForm* form)
{
    const int i = form ? pages->indexOf(form) : -1;
    if (i < 0)
        return;
    pages->setTabVisible(i, true);
    form->show();
    pages->setCurrentIndex(i);
}

void SelectWorkTab(TActionTabControl* tabs, int i)
{
    if (tabs && tabs->currentIndex() != i)
        tabs->setCurrentIndex(i);
}
} // namespace

void TQVMainForm::EVENT_EDITORExecute()
{
    TUpdateLock lock(*this);
    // Selecting the page below would signal PageControl1Change, which triggers the command for the
    // event data page and so would lead back here. The flag stays raised until the layout is
    // finished.
    FInPageChange = true;
    SetViewMode(vmGuestMode);
    ShowTableLibrary(true);
    ShowGuestGroupTree(true);
    ActivateFormPage(PageControl1, ToolWindow("EVENTFORM"));
    SelectWorkTab(TabControl1, 0);
    FInPageChange = false;
}

void TQVMainForm::ROOM_DESIGNERExecute()
{
    // Checked before the lock and the flag, so a refusal leaves the current work area untouched.
    if (!IsUserAuthorized("Auth_room_modify"))
        return;
    TUpdateLock lock(*this);
    FInPageChange = true;
    SetViewMode(vmRoomDesigner);
    ShowGuestGroupTree(false);
    ShowTableLibrary(true);
    // A room view that is already active stays; otherwise the first view of the first room is
    // brought up.
    if (!qobject_cast<TTableView*>(ActivePageForm()))
        ShowFirstRoomView(FirstRoomGroup(FOpenEvent));
    SelectWorkTab(TabControl1, 1);
    FInPageChange = false;
}

void TQVMainForm::GUEST_EDITORExecute()
{
    TUpdateLock lock(*this);
    FInPageChange = true;
    SetViewMode(vmGuestMode);
    ShowTableLibrary(false);
    ShowGuestGroupTree(true);
    ActivateFormPage(PageControl1, ToolWindow("GUESTEDITOR"));
    SelectWorkTab(TabControl1, 2);
    FInPageChange = false;
}

// Keeps or brings up a room view as the room designer does, but with guest mode, the guest tree
// shown and the table library hidden.
void TQVMainForm::GUEST_PLACEMENTExecute()
{
    TUpdateLock lock(*this);
    FInPageChange = true;
    SelectWorkTab(TabControl1, 3);
    SetViewMode(vmGuestMode);
    ShowTableLibrary(false);
    ShowGuestGroupTree(true);
    if (!qobject_cast<TTableView*>(ActivePageForm()))
        ShowFirstRoomView(FirstRoomGroup(FOpenEvent));
    FInPageChange = false;
}

// Switches no page and selects no work tab, so unlike its neighbours it does not need the
// page-change flag.
void TQVMainForm::GUEST_TREELIST2Execute()
{
    TUpdateLock lock(*this);
    SetViewMode(vmGuestMode);
    ShowTableLibrary(false);
    ShowGuestGroupTree(true);
}

void TQVMainForm::PageControl1Change()
{
    TDockableForm* form = ActivePageForm();
    if (!form)
        return;
    auto run = [this](const char* name) {
        // An unknown or disabled command is skipped, so the page still changes but the layout
        // around it stays as it was.
        if (QAction* a = FindAction(name); a && a->isEnabled())
            a->trigger();
    };
    for (IQVReportView* rv : FReportViews)
        if (rv->Form() == form) {
            // A widget that has grabbed the mouse would go on receiving the mouse input while the
            // report runs, so the grab is released. A drag in progress in the dock manager keeps
            // its grab.
            if (QWidget* grabber = QWidget::mouseGrabber(); grabber && !FDockManager->DragObject())
                grabber->releaseMouse();
            rv->ExecuteReport();
            return;
        }
    switch (DockTabKindOfId(form->Id())) {
    case TDockTabKind::EventData: run("EVENT_EDITOR"); break;
    case TDockTabKind::GuestEditor: run("GUEST_EDITOR"); break;
    case TDockTabKind::GuestTree2: run("GUEST_TREELIST2"); break;
    case TDockTabKind::QuickEntry: run("GUEST_QUICKENTRY"); break;
    case TDockTabKind::Planner: run("EVENT_PLAN"); break;
    case TDockTabKind::Budget: run("EVENT_BUDGET"); break;
    case TDockTabKind::RoomView: {
        QAction* placement = FindAction("GUEST_PLACEMENT");
        // Brings the enabled states up to date first, since the choice below depends on whether
        // guest placement is available.
        UpdateActions();
        if (placement && placement->isEnabled()) {
            // In the room designer (work tab 1) changing to another room stays in the designer.
            // From any other work tab, say 0, the change starts guest placement.
            if (TabControl1->currentIndex() != 1)
                placement->trigger();
        } else {
            // With guest placement unavailable a room page can only belong to the designer, so its
            // work tab is selected before the command runs.
            SelectWorkTab(TabControl1, 1);
            run("ROOM_DESIGNER");
        }
        break;
    }
    default: break;
    }
}

// ---- the language ---------------------------------------------------------------------

void TQVMainForm::ApplyLanguage()
{
    TranslateColorPickerCaptions();
    // Actions are translated before the menu is set up again, so the menu finds them in the new
    // language already.
    TranslateActionList(FActions);
    if (FExecMode == qvemNormal)
        InitializeMainMenu();
    else
        InitializeTicketMainMenu();
    if (TabControl1)
        TabControl1->UpdateTabs();
    if (FRoleConfig)
        FRoleConfig->UpdateUIL();
    // Windows that have not been made yet are skipped here and in the steps that follow. The
    // window hosts further down are used without such a test, so BuildRegions must have run
    // before.
    if (TFormRelationMatrix* m = RelationMatrix())
        m->UpdateFormUIL();
    if (TFormSeatTree* s = SeatTree())
        s->UpdateFormUIL();
    if (TFormLibrary* l = TableLibraryWindow())
        l->UpdateFormUIL();
    if (auto* explorer = qobject_cast<TFormDBExplorer*>(ToolWindow("DBEXPLORER")))
        explorer->UpdateFormUIL();
    // Room views are reached through the open event's groups, not through the page control, so
    // floating ones are translated too.
    if (auto* rooms = FOpenEvent ? dynamic_cast<TRoomList*>(FOpenEvent->GetRoomList()) : nullptr)
        for (int32_t r = 0; r < rooms->GetCount(); ++r)
            if (TQV_Group* g = rooms->GetRoomGroup(r))
                g->UpdateViewUIL();
    for (IQVReportView* rv : FReportViews)
        rv->UpdateFormUIL();
    for (IQVTicketWindow* t : {FTicketWindow.get(), FMailingWindow.get()})
        if (t)
            t->UpdateFormUIL();
    if (TFormTableEditor* editor = TableEditorForm())
        editor->UpdateFormUIL();
    FWindowHosts->ApplyLanguage();
    LabelEditor().ApplyLanguage();
    // Sent after the windows handled above have switched, so a listener finds them in the new
    // language.
    emit LanguageApplied();
    if (LeftDockSite)
        LeftDockSite->update();
    // Card field captions follow the language.
    if (CardFieldListsInit())
        CardFieldListsInit()();
    // Caption and action states come last, once the texts around them have been replaced.
    UpdateCaption();
    UpdateActions();
}

} // namespace qv
