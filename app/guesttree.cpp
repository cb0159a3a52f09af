/*
 * Runs two dockable windows, each holding a guest tree frame, and links their trees to the main
 * window through two small adapters. CreateGuestTreeWindows installs the main form and the
 * adapters before it builds a window, because the constructors already ask the main form for
 * colours; FreeGuestTreeWindows deletes the windows before withdrawing them. Commands arrive by
 * name in Execute and IsEnabled and are passed on to the frame's actions. Closing hides a window
 * and keeps its tree alive.
 */
#include "app/guesttree.h"

#include "app/guesttreeframe.h"
#include "app/guesttreehost.h"
#include "core/uil.h"
#include "ui/controls/qvtrees.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

QPointer<TFormGuestTree> gGuestTree;
QPointer<TFormGuestTree2> gGuestTree2;

// The pair of trees a guest drop moves nodes in.
class TGuestTreePair : public IQVGuestTreeHost {
public:
    IQVGuestTreeView* GetFirstGuestTreeView() override
    {
        // Looked up at each call, so no tree of a deleted window is handed out; without the window
        // the answer is null.
        return gGuestTree ? gGuestTree->GuestTreeviewFrame->TreeView() : nullptr;
    }
    IQVGuestTreeView* GetSecondGuestTreeView() override
    {
        return gGuestTree2 ? gGuestTree2->GuestTreeviewFrame->TreeView() : nullptr;
    }
};
TGuestTreePair gPair;

// The tree frame base's calls, answered by the guest trees' main window.
class TGuestTreeFrameHost : public IQVTreeFrameHost {
public:
    // Calls are forwarded to whichever main form is set at that moment, so one must be set before
    // a frame uses this host.
    QColor WindowColor() const override { return GuestTreeMainForm().WindowColor(); }
    QColor ToolbarColor() const override { return GuestTreeMainForm().ToolbarColor(); }
    void ForgetContext() override { GuestTreeMainForm().ForgetContext(); }
    void TranslateActionList(const std::vector<QAction*>& actions) override
    {
        GuestTreeMainForm().TranslateActionList(actions);
    }
    const TQV_FilterSet* FilterSet() const override { return GuestTreeMainForm().FilterSet(); }
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override
    {
        return GuestTreeMainForm().MenuDefinition(id);
    }
};
TGuestTreeFrameHost gFrameHost;

} // namespace

TFormGuestTree::TFormGuestTree(TMyDockManager* manager)
    : TFormGuestTree(manager, "GUESTTREE", new TGuestTreeviewFrame)
{
    // This window's tree selects whole rows.
    GuestTreeviewFrame->TreeView()->setAllColumnsShowFocus(true);
    // Without a manager or a left dock site the window stays undocked.
    if (TDockSitePanel* left = manager ? manager->LeftSite() : nullptr)
        left->DockForm(this, TAlign::alBottom);
}

TFormGuestTree::TFormGuestTree(TMyDockManager* manager, const std::string& id, TGuestTreeviewFrame* frame)
    : TDockableForm(id, QString::fromStdString(GetUILText("FORM_CAPTIONS", id, id)), manager), GuestTreeviewFrame(frame)
{
    // The id doubles as the key of the caption text and as the fallback when no text is found.
    // UpdateFormUIL reads the caption again by it.
    FCaptionID = id;
    resize(293, 341);
    setFont(GuestTreeFont());
    frame->setFont(GuestTreeFont());
    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    // From here on the client area owns the frame and deletes it with the window.
    frame->setParent(ClientArea());
    lay->addWidget(frame);
    frame->Create();
    UpdateFormColors();
    // The frame is also the context object, so the connection ends with it.
    if (QAction* a = frame->FindFrameAction("PERSONLIST_SHOWFILTER"))
        connect(a, &QAction::triggered, frame, [frame] { frame->UpdateFilter(); });
}

TFormGuestTree::~TFormGuestTree() = default;

void TFormGuestTree::FormClose()
{
    // A closed window goes hidden to the bottom of the left dock site, never to a page.
    if (TDockSitePanel* left = Manager() ? Manager()->LeftSite() : nullptr)
        left->DockForm(this, TAlign::alBottom);
    // Hiding comes after docking, so the window ends up hidden whatever docking does to it.
    hide();
}

void TFormGuestTree::closeEvent(QCloseEvent* event)
{
    // Keeps Qt from closing the window itself; FormClose puts it away instead.
    event->ignore();
    FormClose();
}

void TFormGuestTree::UpdateFormUIL()
{
    GuestTreeviewFrame->UpdateFormUIL();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
}

void TFormGuestTree::UpdateFormColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, GuestTreeMainForm().WindowColor());
    setPalette(pal);
    setAutoFillBackground(true);
    GuestTreeviewFrame->UpdateFormColors();
}

// An item view paints its rows on the viewport, so that is the widget to redraw.
void TFormGuestTree::Update() { GuestTreeviewFrame->TreeView()->viewport()->update(); }

// SEATGUEST goes straight to the frame with its sender and without a check of its state. Other
// commands refresh the action states first, because those may be out of date, and trigger what is
// enabled; an unknown name does nothing.
void TFormGuestTree::Execute(const std::string& command, QAction* sender)
{
    if (command == "SEATGUEST") {
        GuestTreeviewFrame->SEATGUESTExecute(sender);
        return;
    }
    if (QAction* a = GuestTreeviewFrame->FindFrameAction(command)) {
        GuestTreeviewFrame->UpdateActions();
        if (a->isEnabled())
            a->trigger();
    }
}

bool TFormGuestTree::IsEnabled(const std::string& command)
{
    // Refreshes the states like Execute before reading one. An unknown command counts as disabled.
    QAction* a = GuestTreeviewFrame->FindFrameAction(command);
    if (!a)
        return false;
    GuestTreeviewFrame->UpdateActions();
    return a->isEnabled();
}

TFormGuestTree2::TFormGuestTree2(TMyDockManager* manager)
    : TFormGuestTree(manager, "GUESTTREE2", new TGuestTreeviewFrame2)
{
    if (QAction* a = GuestTreeviewFrame->FindFrameAction("FINDGUESTSEAT"))
        a->setVisible(true);
    // Moves this window to a page of the main window, while the first tree goes to the left dock
    // site.
    if (TQVPageControl* pages = manager ? manager->PageControl() : nullptr)
        pages->DockForm(this);
}

void TFormGuestTree2::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    GuestTreeviewFrame->UpdateFormUIL();
}

TFormGuestTree* GuestTreeWindow() { return gGuestTree.data(); }
TFormGuestTree2* GuestTreeWindow2() { return gGuestTree2.data(); }

std::vector<TGuestTreeviewFrame*> GuestTreeFrames()
{
    std::vector<TGuestTreeviewFrame*> out;
    // The cast gives both entries one type, which the braced list needs. The first tree comes
    // first, and missing windows are skipped.
    for (TFormGuestTree* w : {gGuestTree.data(), static_cast<TFormGuestTree*>(gGuestTree2.data())})
        if (w && w->GuestTreeviewFrame)
            out.push_back(w->GuestTreeviewFrame);
    return out;
}

void CreateGuestTreeWindows(TMyDockManager* manager, IQVGuestTreeMainForm* mainForm)
{
    SetGuestTreeMainForm(mainForm);
    SetTreeFrameHost(&gFrameHost);
    SetGuestTreeHost(&gPair);
    // On a repeated call the windows are kept, while the main form and hosts above are set anew.
    if (!gGuestTree)
        gGuestTree = new TFormGuestTree(manager);
    ShowGuestTree2(manager);
}

TFormGuestTree2* ShowGuestTree2(TMyDockManager* manager)
{
    // An existing window is returned as it is, and the manager is then ignored.
    if (!gGuestTree2)
        gGuestTree2 = new TFormGuestTree2(manager);
    return gGuestTree2.data();
}

void FreeGuestTreeWindows()
{
    // The windows go first, so the hosts and the main form are still there while they are torn
    // down. The frame host forwards to the main form, which is therefore withdrawn last.
    delete gGuestTree2.data();
    delete gGuestTree.data();
    SetGuestTreeHost(nullptr);
    SetTreeFrameHost(nullptr);
    SetGuestTreeMainForm(nullptr);
}

} // namespace qv
