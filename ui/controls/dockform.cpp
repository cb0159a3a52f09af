/*
 * Moves tool windows by mouse between floating, a stacked left panel and a tab control. A press on
 * a caption or on the current tab becomes a drag once it passes the drag distance; the manager
 * then seeks a target at each move, shows a translucent preview and docks or floats the window on
 * release. The sites parent their windows while docked but release them before being destroyed
 * themselves. The manager keeps plain pointers in stacking order, so windows register on
 * construction and unregister on destruction. The same docking calls rebuild an arrangement saved
 * as text.
 */
#include "ui/controls/dockform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace qv {

namespace {
// Right and Bottom are exclusive, so the size is the plain difference: Left 0 and Right 100 give a
// width of 100, where a QRect built from the two corner points would give 101.
QRect ToScreen(const QWidget* w, const TDockRect& r)
{
    const QPoint tl = w->mapToGlobal(QPoint(r.Left, r.Top));
    const QPoint br = w->mapToGlobal(QPoint(r.Right, r.Bottom));
    return QRect(tl, QSize(br.x() - tl.x(), br.y() - tl.y()));
}
} // namespace

// ---- caption bar

namespace Internal {

TDockCaption::TDockCaption(TDockableForm* form) : QWidget(form), FForm(form)
{
    FClose = new QToolButton(this);
    FClose->setAutoRaise(true);
    FClose->setText(QStringLiteral("×"));
    FClose->setFixedSize(16, 16);
    // The manager is read at click time because it may have been destroyed since. For a docked
    // window OnCloseClick can take over the close by returning true; a floating window goes
    // straight to FormClose.
    connect(FClose, &QToolButton::clicked, form, [form] {
        TMyDockManager* m = form->Manager();
        if (m && m->OnCloseClick && !form->IsFloating() && m->OnCloseClick(form))
            return;
        form->FormClose();
    });
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 1, 2, 1);
    lay->addStretch(1);
    lay->addWidget(FClose);
    setFocusPolicy(Qt::ClickFocus);
}

QSize TDockCaption::sizeHint() const
{
    return QSize(80, 19);
}

void TDockCaption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool floating = FForm->IsFloating();
    if (!floating) {
        // The grabber of a docked window: a flat bar with the caption in white.
        p.fillRect(rect(), QColor(122, 122, 163));
        p.setPen(Qt::white);
        // The 22 pixels left free on the right keep a long title clear of the 16 pixel close
        // button and its margin.
        p.drawText(rect().adjusted(2, 2, -22, 0), Qt::AlignTop | Qt::AlignLeft, FForm->windowTitle());
        return;
    }
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, floating ? QColor(64, 80, 120) : QColor(200, 205, 215));
    g.setColorAt(1, floating ? QColor(110, 125, 160) : QColor(230, 232, 238));
    p.fillRect(rect(), g);
    p.setPen(floating ? Qt::white : Qt::black);
    p.drawText(rect().adjusted(6, 0, -22, 0), Qt::AlignVCenter | Qt::AlignLeft, FForm->windowTitle());
}

void TDockCaption::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        FPressed = true;
        FPressPos = e->globalPosition().toPoint();
    }
}

void TDockCaption::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint g = e->globalPosition().toPoint();
    if (!FPressed)
        return;
    // The drag starts at the press position, not the current one, so the window keeps the point by
    // which it was grabbed even though the mouse has already moved by the drag distance.
    if (!FDragging && (g - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
        FDragging = true;
        FForm->Manager()->BeginDrag(FForm, FPressPos);
    }
    if (FDragging)
        FForm->Manager()->DragMove(g);
}

void TDockCaption::mouseReleaseEvent(QMouseEvent* e)
{
    const bool wasDragging = FDragging;
    // Both flags are cleared before EndDrag, which may reparent the window: an UngrabMouse event
    // arriving then must not be taken for an interrupted drag.
    FPressed = FDragging = false;
    if (wasDragging && e->button() == Qt::LeftButton)
        FForm->Manager()->EndDrag(e->globalPosition().toPoint());
}

bool TDockCaption::event(QEvent* e)
{
    // Losing the mouse grab in mid-drag means that no release will arrive here, so the drag is
    // given up and the preview removed.
    if (e->type() == QEvent::UngrabMouse && FDragging) {
        FPressed = FDragging = false;
        FForm->Manager()->CancelDrag();
    }
    return QWidget::event(e);
}

} // namespace Internal

// ---- preview and drag object

TAlphaBlendForm::TAlphaBlendForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("DockPreview"));
    // The preview lies right under the mouse during a drag, so it must neither take mouse events
    // nor activate itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PreviewColor());
    setPalette(pal);
    setWindowOpacity(PreviewAlpha / 255.0);
}

TDragDockObjectEx_AlphaBlend::TDragDockObjectEx_AlphaBlend(TDockableForm* control)
    : FControl(control), FForm(std::make_unique<TAlphaBlendForm>())
{
}

TDragDockObjectEx_AlphaBlend::~TDragDockObjectEx_AlphaBlend() = default;

void TDragDockObjectEx_AlphaBlend::DrawDragDockImage()
{
    // The geometry is set before the first show, so the preview does not appear at a stale place;
    // later calls just move it.
    FForm->setGeometry(DockRect);
    if (!FForm->isVisible())
        FForm->show();
}

void TDragDockObjectEx_AlphaBlend::HideDragDockImage()
{
    FForm->hide();
}

// ---- dockable window

TDockableForm::TDockableForm(const std::string& id, const QString& caption, TMyDockManager* manager)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), FId(id), FManager(manager)
{
    setObjectName(QString::fromStdString(id));
    setWindowTitle(caption);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);
    FCaption = new Internal::TDockCaption(this);
    FClient = new QWidget(this);
    lay->addWidget(FCaption);
    lay->addWidget(FClient, 1);
    // The manager must exist here. Registering puts the window last in the list, which makes it
    // the topmost candidate for a drop.
    manager->Register(this);
    UpdateCaption();
}

TDockableForm::~TDockableForm()
{
    // The pointer is null when the manager was destroyed first; otherwise the manager must forget
    // this window, and end a drag of it, before it is gone.
    if (FManager)
        FManager->Unregister(this);
}

// Takes the mouse in this window's coordinates and gives the zone's rectangle in screen
// coordinates. With alNone dockRect stays as it was.
TAlign TDockableForm::CalcDockZoneRect(QRect& dockRect, QPoint mousePos)
{
    TDockRect r;
    const TAlign a = CalcDockZone(width(), height(), mousePos.x(), mousePos.y(), r);
    if (a != TAlign::alNone)
        dockRect = ToScreen(this, r);
    return a;
}

// Accepts dockable windows only, and changes dockRect only when it returns true.
bool TDockableForm::FormDockOver(QObject* dragged, QPoint globalPos, QRect& dockRect)
{
    if (!qobject_cast<TDockableForm*>(dragged))
        return false;
    QRect r = dockRect;
    if (CalcDockZoneRect(r, mapFromGlobal(globalPos)) == TAlign::alNone)
        return false;
    dockRect = r;
    return true;
}

QWidget* TDockableForm::HostDockSite() const
{
    // Walks up the whole parent chain because Qt puts a splitter or a page stack between the
    // window and its site. A window without a site gives nullptr.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<TDockSitePanel*>(p) || qobject_cast<TQVPageControl*>(p))
            return p;
    return nullptr;
}

void TDockableForm::FormClose()
{
    // The panel is asked to close before this window is hidden, so the window still counts as
    // visible. A count of 1 means it is the last one and the panel collapses; with 2 another
    // window remains and the panel stays. Hiding first would shift the count by one and close the
    // panel over the remaining window.
    auto* panel = qobject_cast<TDockSitePanel*>(HostDockSite());
    if (panel && FManager)
        FManager->ShowDockPanel(panel, false, nullptr);
    // The page stays in the tab control with its tab hidden, so it keeps its position.
    if (auto* pages = qobject_cast<TQVPageControl*>(HostDockSite())) {
        const int i = pages->indexOf(this);
        if (i >= 0)
            pages->setTabVisible(i, false);
    }
    hide();
}

void TDockableForm::closeEvent(QCloseEvent* e)
{
    // Never freed by closing: the window is only hidden. The close is accepted, so that
    // closing everything (the program ending) is not refused by it.
    FormClose();
    e->accept();
}

void TDockableForm::hideEvent(QHideEvent* e)
{
    // A window hidden in mid-drag can't be dropped. EndDrag clears the drag object before it
    // docks, so the hiding caused by reparenting does not get here.
    if (FManager && FManager->DragObject() && FManager->DragObject()->Control() == this)
        FManager->CancelDrag();
    QWidget::hideEvent(e);
}

// Must run after each change of host, since the result depends on the parent chain. Among the
// pages the tab already shows the title, so the caption bar is hidden there.
void TDockableForm::UpdateCaption()
{
    auto* host = HostDockSite();
    FCaption->setVisible(!qobject_cast<TQVPageControl*>(host));
    FCaption->CloseButton()->setVisible(IsFloating() || CanCloseForm());
    FCaption->update();
}

// ---- left dock site

TDockSitePanel::TDockSitePanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("LeftDockSite"));
    // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setChildrenCollapsible(false);
    lay->addWidget(FSplitter);
}

// Docked windows belong to whoever made them, not to the site they sit in.
TDockSitePanel::~TDockSitePanel()
{
    // Qt deletes the remaining children after this body, so each window is unparented here.
    // DockClients returns a copy, which taking windows out of the splitter does not disturb.
    for (auto* f : DockClients()) {
        f->hide();
        f->setParent(nullptr);
    }
}

void TDockSitePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(backgroundRole()));
}

TAlign TDockSitePanel::ComputeDockingRect(QRect& dockRect, QPoint mousePos)
{
    TDockRect r;
    const TAlign a = ComputeDockingZone(width(), height(), mousePos.x(), mousePos.y(), r);
    if (a != TAlign::alNone)
        dockRect = ToScreen(this, r);
    return a;
}

// Puts the window first for alTop and last for any other alignment, alNone and alClient included.
// Changing the window flags hides a widget, hence the show at the end.
void TDockSitePanel::DockForm(TDockableForm* form, TAlign align)
{
    form->setParent(nullptr);
    form->setWindowFlags(Qt::Widget);
    if (align == TAlign::alTop)
        FSplitter->insertWidget(0, form);
    else
        FSplitter->addWidget(form);
    form->show();
}

int TDockSitePanel::VisibleDockClientCount() const
{
    int n = 0;
    // Visibility is asked relative to the panel, so windows still count while the panel or the
    // main window is itself hidden.
    for (auto* f : DockClients())
        n += f->isVisibleTo(const_cast<TDockSitePanel*>(this)) ? 1 : 0;
    return n;
}

// Returns the windows in splitter order, top to bottom; SaveLayout relies on this to pair them
// with the splitter sizes.
std::vector<TDockableForm*> TDockSitePanel::DockClients() const
{
    std::vector<TDockableForm*> out;
    for (int i = 0; i < FSplitter->count(); ++i)
        if (auto* f = qobject_cast<TDockableForm*>(FSplitter->widget(i)))
            out.push_back(f);
    return out;
}

// ---- page control

TQVPageControl::TQVPageControl(TMyDockManager* manager, QWidget* parent) : QTabWidget(parent), FManager(manager)
{
    setObjectName(QStringLiteral("PageControl"));
    tabBar()->installEventFilter(this);
    // Qt's own tab reordering would react to the same mouse moves as the drag in eventFilter.
    tabBar()->setMovable(false);
}

TQVPageControl::~TQVPageControl()
{
    for (auto* f : DockClients()) {
        // removeTab takes the page out without deleting it. The index is looked up anew each time
        // because the tabs after a removed one move down.
        removeTab(indexOf(f));
        f->hide();
        f->setParent(nullptr);
    }
}

// Adds the window as the last tab and makes it current. OnPageDocked runs once the tab exists, and
// also for each page that RestoreLayout brings back.
void TQVPageControl::DockForm(TDockableForm* form)
{
    form->setParent(nullptr);
    form->setWindowFlags(Qt::Widget);
    const int i = addTab(form, form->windowTitle());
    setTabVisible(i, true);
    setCurrentIndex(i);
    if (FManager && FManager->OnPageDocked)
        FManager->OnPageDocked(form);
}

std::vector<TDockableForm*> TQVPageControl::DockClients() const
{
    std::vector<TDockableForm*> out;
    for (int i = 0; i < count(); ++i)
        if (auto* f = qobject_cast<TDockableForm*>(widget(i)))
            out.push_back(f);
    return out;
}

// Watches the tab bar before it handles its own events; returning true keeps an event from it.
bool TQVPageControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != tabBar())
        return QTabWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            // This runs before the tab bar switches pages, so currentIndex is still the old page.
            // With page 0 current, a press on tab 1 leaves FPressIndex at -1 and merely selects
            // the tab; a second press on it can start a drag.
            const int i = tabBar()->tabAt(me->position().toPoint());
            if (i >= 0)
                FDockSite = (i == currentIndex());
            FPressIndex = FDockSite ? i : -1;
            FPressPos = me->globalPosition().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint g = me->globalPosition().toPoint();
        if (!(me->buttons() & Qt::LeftButton) || FPressIndex < 0 || !FDockSite)
            return false;
        if (!FDragging && (g - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
            auto* form = qobject_cast<TDockableForm*>(widget(FPressIndex));
            if (!form)
                return false;
            FDragging = true;
            FManager->BeginDrag(form, FPressPos);
        }
        if (FDragging)
            FManager->DragMove(g);
        // Once dragging, moves are kept from the tab bar; before that they pass through.
        return FDragging;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const bool wasDragging = FDragging;
        // The state is reset before EndDrag, which may remove this very tab and make the
        // remembered index meaningless.
        FDragging = false;
        FPressIndex = -1;
        if (wasDragging)
            FManager->EndDrag(me->globalPosition().toPoint());
        FDockSite = true;
        return wasDragging;
    }
    default:
        return false;
    }
}

// ---- manager

TMyDockManager::TMyDockManager(QObject* parent) : QObject(parent) {}

TMyDockManager::~TMyDockManager()
{
    // The windows may outlive the manager. Clearing their back pointers stops their destructors
    // and close handling from calling into it.
    FDrag.reset();
    for (auto* f : FForms)
        f->FManager = nullptr;
}

void TMyDockManager::Register(TDockableForm* form)
{
    FForms.push_back(form);
}

void TMyDockManager::Unregister(TDockableForm* form)
{
    // The drag object refers to the window, so the drag has to end before the window goes.
    if (FDrag && FDrag->Control() == form)
        CancelDrag();
    std::erase(FForms, form);
}

TDockableForm* TMyDockManager::FindForm(const std::string& id) const
{
    for (auto* f : FForms)
        if (f->Id() == id)
            return f;
    return nullptr;
}

void TMyDockManager::BeginDrag(TDockableForm* form, QPoint globalPos)
{
    // A drag object already given is replaced by a new one for this window.
    FDrag.reset();
    FDrag = std::make_unique<TDragDockObjectEx_AlphaBlend>(form);
    // Kept so that a free drop preserves the grip: a press at (510, 305) on a window at (500, 300)
    // gives (10, 5), and a release at (800, 600) floats it at (790, 595).
    FGrabOffset = globalPos - form->mapToGlobal(QPoint(0, 0));
    FTarget = nullptr;
    FTargetAlign = TAlign::alNone;
    // Filtering the whole application catches Escape whichever widget has the focus. CancelDrag
    // removes the filter again.
    qApp->installEventFilter(this);
}

// Tries the candidates from front to back and returns the first one under the mouse, with its
// preview rectangle and alignment. A refusal returns nullptr instead of trying what lies behind,
// so a drop there floats the window.
QWidget* TMyDockManager::FindTarget(QPoint g, QRect& dockRect, TAlign& align)
{
    TDockableForm* dragged = FDrag ? FDrag->Control() : nullptr;
    auto allowed = [&](QWidget* target) { return !OnAllowDock || OnAllowDock(dragged, target); };
    // Accepts a null pointer as not being under the mouse, which covers sites that were not set or
    // have been destroyed.
    auto under = [&](QWidget* w) {
        return w && w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(g);
    };
    // Floating windows lie above the main window; the last registered is topmost.
    for (auto it = FForms.rbegin(); it != FForms.rend(); ++it) {
        TDockableForm* f = *it;
        if (f == dragged || !f->IsFloating() || !under(f))
            continue;
        // A floating window that refuses the drop still covers the sites behind it, so the search
        // ends here.
        if (!allowed(f) || !f->FormDockOver(dragged, g, dockRect))
            return nullptr;
        align = f->CalcDockZoneRect(dockRect, f->mapFromGlobal(g));
        return f;
    }
    // A hidden, empty site has no area of its own: its place at the left edge stands in.
    if (DockOverEmptySite && FLeftSite && FLeftSite->VisibleDockClientCount() == 0 && FLeftSite->parentWidget() &&
        FLeftSite->parentWidget()->isVisible()) {
        QWidget* outer = FLeftSite->parentWidget();
        const QPoint origin = outer->mapToGlobal(QPoint(0, 0));
        // The strip reaches 10 pixels to either side of the left edge: with the edge at x 200 it
        // covers 190 to 209. The preview uses the same extent function that ShowDockPanel uses to
        // open the panel.
        if (QRect(origin.x() - 10, origin.y(), 20, outer->height()).contains(g)) {
            if (!allowed(FLeftSite))
                return nullptr;
            dockRect = QRect(origin, QSize(DockPanelExtent(outer->width()), outer->height()));
            align = TAlign::alClient;
            return FLeftSite.data();
        }
    }
    // The left site's halves decide over the whole site: its windows are never
    // nested, so a window docked there is no target of its own.
    if (under(FLeftSite)) {
        if (!allowed(FLeftSite))
            return nullptr;
        align = FLeftSite->ComputeDockingRect(dockRect, FLeftSite->mapFromGlobal(g));
        return align == TAlign::alNone ? nullptr : FLeftSite.data();
    }
    // These sites show a preview without asking OnAllowDock, but EndDrag does nothing on them.
    // They come before the pages and so win where the two overlap.
    for (const QPointer<QWidget>& site : FInertSites)
        if (under(site)) {
            dockRect = QRect(site->mapToGlobal(QPoint(0, 0)), site->size());
            align = TAlign::alClient;
            return site.data();
        }
    if (under(FPages)) {
        if (!allowed(FPages))
            return nullptr;
        dockRect = QRect(FPages->mapToGlobal(QPoint(0, 0)), FPages->size());
        align = TAlign::alClient;
        return FPages.data();
    }
    return nullptr;
}

void TMyDockManager::DragMove(QPoint g)
{
    if (!FDrag)
        return;
    // The search works on a copy, so the stored rectangle changes only when there is a target.
    QRect r = FDrag->DockRect;
    TAlign a = TAlign::alNone;
    FTarget = FindTarget(g, r, a);
    FTargetAlign = a;
    if (FTarget) {
        FDrag->DockRect = r;
        FDrag->DrawDragDockImage();
    } else {
        FDrag->HideDragDockImage();
    }
}

void TMyDockManager::EndDrag(QPoint g)
{
    if (!FDrag)
        return;
    // Looks once more at the release point, since the last move may have been elsewhere. The
    // results are then copied, because CancelDrag destroys the drag object and clears the target.
    DragMove(g);
    TDockableForm* form = FDrag->Control();
    const QRect rect = FDrag->DockRect;
    QWidget* target = FTarget;
    const TAlign align = FTargetAlign;
    CancelDrag();
    // A drop on an inert site leaves the window where it was.
    if (!form || (target && std::find(FInertSites.begin(), FInertSites.end(), target) != FInertSites.end()))
        return;
    if (auto* f = qobject_cast<TDockableForm*>(target)) {
        // Never nested: onto a docked window joins its panel, else floats at the preview.
        if (auto* panel = qobject_cast<TDockSitePanel*>(f->HostDockSite()))
            DockInto(form, panel, TAlign::alNone);
        else
            Float(form, rect);
    } else if (target) {
        // Dropping a tab on its own page control gives alClient and changes nothing. In the left
        // site the top and bottom halves give other alignments, so a window dropped on its own
        // site is docked anew and changes its place.
        if (target != form->HostDockSite() || align != TAlign::alClient)
            DockInto(form, target, align);
    } else {
        Float(form, QRect(g - FGrabOffset, form->size()));
    }
}

// The common end of a drag, whether dropped or given up. Calling it without a drag is harmless.
void TMyDockManager::CancelDrag()
{
    qApp->removeEventFilter(this);
    FDrag.reset();
    FTarget = nullptr;
}

bool TMyDockManager::eventFilter(QObject* watched, QEvent* event)
{
    // The caption or tab bar may still think it is dragging after this; its later DragMove and
    // EndDrag calls return at once because FDrag is empty. The key is consumed so that nothing
    // else reacts to it.
    if (FDrag && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        CancelDrag();
        return true;
    }
    if (FDrag && event->type() == QEvent::ApplicationDeactivate)
        CancelDrag();
    return QObject::eventFilter(watched, event);
}

void TMyDockManager::Undock(TDockableForm* form)
{
    // The host is read first because it is found through the parents, which are cut below.
    // Removing the last window also collapses the left panel.
    QWidget* host = form->HostDockSite();
    if (auto* pages = qobject_cast<TQVPageControl*>(host)) {
        const int i = pages->indexOf(form);
        if (i >= 0)
            pages->removeTab(i);
    }
    form->setParent(nullptr);
    if (auto* panel = qobject_cast<TDockSitePanel*>(host))
        if (panel->DockClients().empty())
            ShowDockPanel(panel, false, nullptr);
}

void TMyDockManager::Float(TDockableForm* form, const QRect& screenRect)
{
    if (!form->IsFloating())
        Undock(form);
    form->setParent(nullptr);
    // Changing the flags hides the window, so geometry and show must follow.
    form->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    form->setGeometry(screenRect);
    form->show();
    form->raise();
    // The last one raised is found first when something is dropped.
    std::erase(FForms, form);
    // FindTarget walks this list backwards, so moving the window to the end matches its raised
    // position on screen.
    FForms.push_back(form);
    form->UpdateCaption();
}

void TMyDockManager::DockInto(TDockableForm* form, QWidget* site, TAlign align)
{
    // Undocks even when the window already sits in this site, which is how it changes its position
    // there. If it was the only window the panel collapses here, and ShowDockPanel opens it again.
    Undock(form);
    if (auto* panel = qobject_cast<TDockSitePanel*>(site)) {
        panel->DockForm(form, align);
        ShowDockPanel(panel, true, form);
    } else if (auto* pages = qobject_cast<TQVPageControl*>(site)) {
        pages->DockForm(form);
    }
    form->UpdateCaption();
}

// Opens or collapses a panel. Its space and handle are managed only if its parent is a splitter;
// otherwise it is merely shown or hidden.
void TMyDockManager::ShowDockPanel(TDockSitePanel* panel, bool makeVisible, TDockableForm* client)
{
    auto* outer = qobject_cast<QSplitter*>(panel->parentWidget());
    const int idx = outer ? outer->indexOf(panel) : -1;
    if (!makeVisible) {
        // The window being closed is still counted, so more than one means that another still
        // needs the panel.
        if (panel->VisibleDockClientCount() > 1)
            return;
        if (outer && idx >= 0) {
            QList<int> sizes = outer->sizes();
            sizes[idx] = 0;
            outer->setSizes(sizes);
            // Qt's handle i lies before pane i, so the handle after the panel is idx + 1; the last
            // pane has none.
            if (idx + 1 < outer->count())
                outer->handle(idx + 1)->hide();
        }
        panel->hide();
        return;
    }
    panel->show();
    if (outer && idx >= 0) {
        if (idx + 1 < outer->count())
            outer->handle(idx + 1)->show();
        QList<int> sizes = outer->sizes();
        int total = 0;
        for (int s : sizes)
            total += s;
        // A third of the main window's client width (left site) or height (bottom site).
        const int want =
            DockPanelExtent(outer->orientation() == Qt::Horizontal ? outer->width() : outer->height());
        // Only a panel without any width is given one, so a width set by the user survives. In a
        // splitter of two panes sized 0 and 900, an extent of 300 gives 300 and 600; the neighbour
        // never goes below 0.
        if (sizes[idx] == 0 && sizes.size() > 1) {
            const int other = idx == 0 ? 1 : 0;
            sizes[idx] = want;
            sizes[other] = std::max(0, total - want);
            outer->setSizes(sizes);
        }
    }
    if (client)
        client->show();
}

// ---- layout text

namespace {
// RestoreLayout compares the first line with this exactly and refuses text with any other header.
const char* const LayoutHeader = "QVDOCKLAYOUT 1";

// One line of saved layout: nine tab-separated fields in the order site, id, zone, order, visible,
// width, height, x, y. Windows are rebuilt in the sequence of the lines.
struct TLayoutLine {
    std::string Site; // left, pages, float
    std::string Id;
    int Zone = 0;
    int Order = 0;
    int Visible = 0;
    int W = 0, H = 0, X = 0, Y = 0;
};

bool ParseInt(const std::string& s, int& v)
{
    // Nine characters at most keep the value within int, 999999999 being the largest, so std::stoi
    // can't throw. A lone minus, a plus sign and blanks are refused, and v is then left alone.
    if (s.empty() || s.size() > 9)
        return false;
    size_t i = (s[0] == '-') ? 1 : 0;
    if (i == s.size())
        return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    v = std::stoi(s);
    return true;
}
} // namespace

std::string TMyDockManager::SaveLayout() const
{
    std::ostringstream out;
    out << LayoutHeader << "\n";
    auto line = [&](const char* site, TDockableForm* f, TAlign zone, int order, int w, int h) {
        const QRect g = f->geometry();
        // isHidden tells whether the window itself was hidden, so a shown window is saved as
        // visible even while its main window is not on screen. A position is written for floating
        // windows only.
        out << site << '\t' << f->Id() << '\t' << int(zone) << '\t' << order << '\t'
            << (f->isHidden() ? 0 : 1) << '\t' << w
            << '\t' << h << '\t' << (f->IsFloating() ? g.x() : 0) << '\t' << (f->IsFloating() ? g.y() : 0) << '\n';
    };
    std::set<TDockableForm*> seen;
    if (FLeftSite) {
        const auto sizes = FLeftSite->Splitter()->sizes();
        int order = 0;
        for (auto* f : FLeftSite->DockClients()) {
            // For a docked window the height is its share of the splitter, and value gives 0
            // should the list be shorter.
            line("left", f, TAlign::alLeft, order, 0, sizes.value(order));
            ++order;
            seen.insert(f);
        }
    }
    if (FPages) {
        int order = 0;
        for (auto* f : FPages->DockClients()) {
            // The visibility of the tab is saved, not that of the window, because Qt hides each
            // page that is not current.
            const int i = FPages->indexOf(f);
            out << "pages" << '\t' << f->Id() << '\t' << int(TAlign::alClient) << '\t' << order++ << '\t'
                << (FPages->isTabVisible(i) ? 1 : 0) << "\t0\t0\t0\t0\n";
            seen.insert(f);
        }
    }
    std::vector<TDockableForm*> floating;
    for (auto* f : FForms)
        if (!seen.count(f))
            floating.push_back(f);
    // Sorting by id keeps the text the same whatever order the windows were last raised in.
    std::sort(floating.begin(), floating.end(), [](auto* a, auto* b) { return a->Id() < b->Id(); });
    int order = 0;
    for (auto* f : floating)
        line("float", f, TAlign::alNone, order++, f->width(), f->height());
    return out.str();
}

// Reads and checks all lines before it touches a window, so a false result leaves the arrangement
// as it was. Windows that the text does not name are not moved.
bool TMyDockManager::RestoreLayout(const std::string& text)
{
    std::istringstream in(text);
    std::string l;
    if (!std::getline(in, l) || l != LayoutHeader)
        return false;
    std::vector<TLayoutLine> lines;
    std::set<std::string> ids;
    while (std::getline(in, l)) {
        if (l.empty())
            continue;
        std::vector<std::string> f;
        std::stringstream ls(l);
        std::string part;
        while (std::getline(ls, part, '\t'))
            f.push_back(part);
        TLayoutLine d;
        if (f.size() != 9)
            return false;
        d.Site = f[0];
        d.Id = f[1];
        // Refuses unknown sites, ids without a registered window and an id named twice.
        if ((d.Site != "left" && d.Site != "pages" && d.Site != "float") || !FindForm(d.Id) || !ids.insert(d.Id).second)
            return false;
        if (!ParseInt(f[2], d.Zone) || !ParseInt(f[3], d.Order) || !ParseInt(f[4], d.Visible) ||
            !ParseInt(f[5], d.W) || !ParseInt(f[6], d.H) || !ParseInt(f[7], d.X) || !ParseInt(f[8], d.Y))
            return false;
        // Sizes must not be negative, but X and Y may be: a screen left of or above the primary
        // one has negative coordinates.
        if (d.Visible < 0 || d.Visible > 1 || d.W < 0 || d.H < 0 || (d.Site == "left" && !FLeftSite) ||
            (d.Site == "pages" && !FPages))
            return false;
        lines.push_back(d);
    }
    // Valid as a whole: now rebuild the sites in their saved order.
    for (const auto& d : lines)
        Undock(FindForm(d.Id));
    // Each window named was undocked first, so appending them one by one gives the saved sequence,
    // and the heights gathered here match it.
    QList<int> leftSizes;
    for (const auto& d : lines) {
        TDockableForm* f = FindForm(d.Id);
        if (d.Site == "left") {
            FLeftSite->DockForm(f, TAlign::alBottom);
            leftSizes.append(d.H);
            // DockForm always shows the window, so the saved visibility has to be set after it;
            // the same holds for the tab below.
            f->setVisible(d.Visible);
        } else if (d.Site == "pages") {
            FPages->DockForm(f);
            FPages->setTabVisible(FPages->indexOf(f), d.Visible);
        } else {
            // Float is not used because it would show and raise the window, while a hidden one has
            // to stay hidden.
            f->setParent(nullptr);
            f->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
            f->setGeometry(d.X, d.Y, d.W, d.H);
            f->setVisible(d.Visible);
        }
        f->UpdateCaption();
    }
    // The heights are applied last, when the splitter has all its panes.
    if (FLeftSite && !leftSizes.isEmpty())
        FLeftSite->Splitter()->setSizes(leftSizes);
    return true;
}

} // namespace qv
