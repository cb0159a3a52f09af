/*
 * Adapts stock Qt widgets by handling a few events and passing the rest to the base class. The
 * button and image setters store a value and call update(), and paintEvent() later reads what was
 * stored. Tabs and buttons copy caption and enabled state from a QAction when it is attached;
 * UpdateTabs() refreshes the tabs afterwards, while the small action box repaints on the action's
 * changed signal. Callbacks for scrolling, page changes and drags are optional and skipped when
 * empty. Image lists are held by plain pointer, so their owner must keep them alive while set.
 */
#include "ui/controls/panels.h"

#include "drawing/graphics.h"
#include "ui/gdiplus.h"
#include "ui/imagelist.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>

#include <stdexcept>

namespace qv {

TchdXPPanel::TchdXPPanel(QWidget* parent) : QFrame(parent)
{
    // Qt no longer erases the background before paintEvent(), so the fill there must cover the
    // whole rectangle or old pixels stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TchdXPPanel::paintEvent(QPaintEvent* e)
{
    {
        // The inner block ends this painter before QFrame opens its own; Qt allows only one active
        // painter on a widget.
        QPainter p(this);
        p.fillRect(rect(), palette().color(backgroundRole()));
    }
    QFrame::paintEvent(e);
}

// ---- scroll box

TQVScrollBox::TQVScrollBox(QWidget* parent) : QScrollArea(parent)
{
    // valueChanged also fires when code moves the bar, so the callback is not limited to scrolling
    // by the user.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (OnScrollNotify)
            OnScrollNotify(Qt::Vertical);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (OnScrollNotify)
            OnScrollNotify(Qt::Horizontal);
    });
}

bool TQVScrollBox::focusNextPrevChild(bool next)
{
    // Bringing the newly focused child into view is done by QScrollArea's override, so going
    // straight to QFrame's moves the focus and leaves the scroll position alone.
    if (EnableScrollInView)
        return QScrollArea::focusNextPrevChild(next);
    return QFrame::focusNextPrevChild(next); // without scrolling the child into view
}

// ---- status bar

TQVColoredStatusBar::TQVColoredStatusBar(QWidget* parent) : QStatusBar(parent) {}

void TQVColoredStatusBar::paintEvent(QPaintEvent* e)
{
    {
        // Filled first and closed by the block, so that the base class can then paint the message
        // over it with its own painter.
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
    }
    QStatusBar::paintEvent(e);
}

// ---- page control

TFlatPageControl::TFlatPageControl(QWidget* parent) : QTabWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setDocumentMode(true); // the pages take the frame's few pixels too
    // Clicks on tabs go to the tab bar, a child widget, so a change can only be refused by
    // filtering its events.
    tabBar()->installEventFilter(this);
}

// Asks OnChanging whether the target page may be shown. FTargetIndex is set only while the handler
// runs: with page 0 open and tab 2 clicked, GetTargetIndex() gives 2 inside the handler and -1
// afterwards. Without a handler the change is allowed. A setCurrentIndex() call made elsewhere
// does not pass through here.
bool TFlatPageControl::AllowChange(int target)
{
    // tabAt() gives -1 for a press beside the tabs; that and a press on the current tab change no
    // page, so the handler is not asked.
    if (target < 0 || target == currentIndex())
        return true;
    FTargetIndex = target;
    bool allow = true;
    if (OnChanging)
        OnChanging(allow);
    FTargetIndex = -1;
    return allow;
}

bool TFlatPageControl::eventFilter(QObject* obj, QEvent* e)
{
    if (obj == tabBar() && e->type() == QEvent::MouseButtonPress) {
        const int target = tabBar()->tabAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        // Swallowing the press keeps the tab bar from ever seeing it, so the current page stays.
        if (!AllowChange(target))
            return true;
    }
    if (obj == tabBar() && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Arrow keys take the same path as clicks through AllowChange(); returning true stops the
        // tab bar from moving a second time by itself.
        if (ke->key() == Qt::Key_Left || ke->key() == Qt::Key_Right) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QTabWidget::eventFilter(obj, e);
}

void TFlatPageControl::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
        const int step = e->key() == Qt::Key_Left ? -1 : 1;
        int i = currentIndex() + step;
        // Steps over hidden tabs: with tab 1 of three hidden, Right on tab 0 tries 1 and lands on
        // 2. Running past either end leaves the page unchanged.
        while (i >= 0 && i < count() && !isTabVisible(i))
            i += step;
        if (i >= 0 && i < count() && AllowChange(i))
            setCurrentIndex(i);
        // The arrow counts as used even when the change was refused or there was no further tab.
        return;
    }
    QTabWidget::keyPressEvent(e);
}

// ---- action tabs

TActionTabControl::TActionTabControl(QWidget* parent) : QTabBar(parent)
{
    // Listens for clicks rather than for a change of tab, so clicking the current tab runs its
    // action again. The index can be -1 or beyond FActions, and a deleted action leaves a null
    // QPointer, hence the checks.
    connect(this, &QTabBar::tabBarClicked, this, [this](int i) {
        if (i >= 0 && i < int(FActions.size()) && FActions[size_t(i)] && FActions[size_t(i)]->isEnabled())
            FActions[size_t(i)]->trigger();
    });
}

// The tab must exist before an action is bound to it. A null action unbinds the tab and leaves its
// caption and state as they were.
void TActionTabControl::SetTabAction(int tab, QAction* action)
{
    if (tab < 0 || tab >= count())
        throw std::out_of_range("TActionTabControl: no tab " + std::to_string(tab));
    // The list grows only when needed and new slots are null: binding tab 2 of three first gives
    // null, null, action.
    if (int(FActions.size()) < count())
        FActions.resize(size_t(count()));
    FActions[size_t(tab)] = action;
    if (action) {
        setTabText(tab, action->text());
        setTabEnabled(tab, action->isEnabled());
        setTabVisible(tab, action->isVisible());
        action->setProperty("qvTab", tab);
    }
    update();
}

// The limit is the length of the action list, not count(): a tab added after the last
// SetTabAction() call throws too. An action deleted meanwhile comes back as null.
QAction* TActionTabControl::GetTabAction(int index) const
{
    if (index < 0 || index >= int(FActions.size()))
        throw std::out_of_range("TActionTabControl: index " + std::to_string(index) + " out of range");
    return FActions[size_t(index)];
}

// Call this after actions have changed, since the tabs do not listen to them.
void TActionTabControl::UpdateTabs()
{
    for (int i = 0; i < count() && i < int(FActions.size()); ++i) {
        QAction* a = FActions[size_t(i)];
        if (!a)
            continue;
        setTabText(i, a->text());
        setTabEnabled(i, a->isEnabled());
        setTabVisible(i, a->isVisible());
    }
    update();
}

// ---- image button

TDrawButton::TDrawButton(QWidget* parent) : QPushButton(parent) {}

void TDrawButton::SetImages(TImageList* images)
{
    FImages = images;
    update();
}

void TDrawButton::SetImageIndex(int index)
{
    FImageIndex = index;
    update();
}

void TDrawButton::SetShowCaption(bool show)
{
    FShowCaption = show;
    update();
}

// Caption and enabled state are copied once here, whereas the image index is read from the action
// at each paint.
void TDrawButton::SetAction(QAction* action)
{
    FAction = action;
    if (action) {
        setText(action->text());
        setEnabled(action->isEnabled());
        connect(this, &QPushButton::clicked, action, &QAction::trigger);
    }
    update();
}

// An attached action without a numeric "ImageIndex" gives -1, meaning no picture; FImageIndex is
// not used as a fallback then. It counts again once the action has been deleted, as the QPointer
// turns null.
int TDrawButton::DrawnImageIndex() const
{
    if (FAction) {
        bool ok = false;
        const int i = FAction->property("ImageIndex").toInt(&ok);
        return ok ? i : -1;
    }
    return FImageIndex;
}

void TDrawButton::enterEvent(QEnterEvent* e)
{
    FMouseInControl = true;
    update();
    QPushButton::enterEvent(e);
}

void TDrawButton::leaveEvent(QEvent* e)
{
    FMouseInControl = false;
    update();
    QPushButton::leaveEvent(e);
}

void TDrawButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Hover is added from the flag kept by the enter and leave events, so the style draws its
    // hover look from that.
    if (FMouseInControl)
        opt.state |= QStyle::State_MouseOver;
    // Only the bevel comes from the style; picture and caption are placed by hand below.
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    int offset = 0;
    if (FImages) {
        const int index = DrawnImageIndex();
        if (index >= 0 && index < FImages->Count())
            FImages->Draw(p, content.left() + 2, content.top() + 2, index, isEnabled());
        // The picture's room is kept even when no picture is drawn, so captions of buttons with
        // the same list line up. A 16 pixel wide image gives offset 18, and the text starts 20
        // pixels into the content.
        offset = FImages->Width() + 2;
    }
    if (FShowCaption) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(QRect(content.left() + offset + 2, content.top() + 2, content.width() - offset - 2,
                         content.height() - 2),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect fr;
        fr.initFrom(this);
        fr.rect = content;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
    }
}

// ---- flat combo box

TFlatComboBox::TFlatComboBox(QWidget* parent) : QComboBox(parent)
{
    // The disabled colours are left out, so a disabled box keeps its palette's look.
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            pal.setColor(group, role, Qt::black);
    setPalette(pal);
}

// ---- image display

TImageListDisplay::TImageListDisplay(QWidget* parent) : QWidget(parent) {}

void TImageListDisplay::SetImages(TQVImageList* images)
{
    FImages = images;
    // The control takes the size of one image; if it is resized later, painting stretches the
    // image to fit. A null list leaves the size alone.
    if (images)
        resize(images->Width(), images->Height());
    update();
}

void TImageListDisplay::SetImageIndex(int index)
{
    FImageIndex = index;
    update();
}

void TImageListDisplay::paintEvent(QPaintEvent*)
{
    if (!FImages || FImageIndex < 0 || FImageIndex >= FImages->Count())
        return;
    QPainter p(this);
    IQVCanvasPtr canvas = CreateCanvasOnPainter(p);
    FImages->Draw(canvas, FImageIndex, 0, 0, width(), height(), TFilterState::fsSelected);
}

// ---- drag list view

TDragListViewEx::TDragListViewEx(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setDragEnabled(true);
}

// The base class is not called, so Qt starts no drag of its own; the handler has to start one if
// it wants it.
void TDragListViewEx::startDrag(Qt::DropActions)
{
    if (OnStartDrag)
        OnStartDrag(this);
}

QItemSelectionModel::SelectionFlags TDragListViewEx::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const
{
    if (state() == QAbstractItemView::DraggingState)
        return QItemSelectionModel::NoUpdate;
    return QTreeWidget::selectionCommand(index, event);
}

void TDragListViewEx::dragMoveEvent(QDragMoveEvent* e)
{
    // No item lights up as a drop target.
    QTreeWidget::dragMoveEvent(e);
    setDropIndicatorShown(false);
}

void TDragListViewEx::showEvent(QShowEvent* e)
{
    // Only the first column shows a picture: sub-item images go when the window is made.
    if (!FCreated) {
        // Runs on the first show only and for top-level rows only, so icons set on other columns
        // afterwards stay.
        FCreated = true;
        for (int i = 0; i < topLevelItemCount(); ++i)
            for (int c = 1; c < columnCount(); ++c)
                topLevelItem(i)->setIcon(c, QIcon());
    }
    QTreeWidget::showEvent(e);
}

void TDragListViewEx::SetColoredHeader(bool b)
{
    FColoredHeader = b;
    ApplyHeader();
}

void TDragListViewEx::SetHeaderColor(const QColor& c)
{
    FHeaderColor = c;
    ApplyHeader();
}

void TDragListViewEx::SetHeaderTextColor(const QColor& c)
{
    FHeaderTextColor = c;
    ApplyHeader();
}

// Rebuilds the whole style sheet from the stored colours. An empty sheet gives the header back to
// the normal style, and colours set while the option is off wait in their fields. The initial
// background (220, 226, 236) is written as #dce2ec.
void TDragListViewEx::ApplyHeader()
{
    if (!FColoredHeader) {
        header()->setStyleSheet(QString());
        return;
    }
    header()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: 0; "
                                           "padding: 3px; } QHeaderView { background-color: %1; }")
                                .arg(FHeaderColor.name(), FHeaderTextColor.name()));
}

// ---- action paint box

TActionPaintBox::TActionPaintBox(QAction* action, QWidget* parent) : QWidget(parent), FAction(action)
{
    // A 16 pixel icon with a margin of 2 on each side.
    setFixedSize(20, 20);
    // With this box as the receiver, the connection ends when either the box or the action is
    // destroyed.
    if (action)
        connect(action, &QAction::changed, this, qOverload<>(&QWidget::update));
}

void TActionPaintBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(backgroundRole()));
    if (!FAction)
        return;
    const QIcon icon = FAction->icon();
    const QPixmap pm = icon.pixmap(QSize(16, 16), FAction->isEnabled() ? QIcon::Normal : QIcon::Disabled);
    p.drawPixmap(2, 2, pm);
}

} // namespace qv
