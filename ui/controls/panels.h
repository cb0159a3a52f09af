#pragma once
// Small subclasses of the platform's controls, each changing one or two behaviours:
// panels, scroll box, status bar, page and tab controls bound to actions, image
// buttons, flat combo boxes, an image display and the drag list view.

#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QAction;

namespace qv {

class TImageList;
class TQVImageList;

// Opaque: paints its own background, none of its parent's.
class TchdXPPanel : public QFrame {
    Q_OBJECT
public:
    explicit TchdXPPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

class TQVScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TQVScrollBox(QWidget* parent = nullptr);
    // Off: a focused child is not scrolled into view (floor plans keep their place).
    bool EnableScrollInView = true;
    // After every scroll, with the bar that moved.
    std::function<void(Qt::Orientation)> OnScrollNotify;

protected:
    bool focusNextPrevChild(bool next) override;
};

class TQVColoredStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TQVColoredStatusBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Reports the page about to be shown while OnChanging runs.
class TFlatPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TFlatPageControl(QWidget* parent = nullptr);
    int GetTargetIndex() const { return FTargetIndex; }
    std::function<void(bool& allowChange)> OnChanging;

protected:
    bool eventFilter(QObject*, QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    bool AllowChange(int target);
    int FTargetIndex = -1;
};

// Each tab shows an action's caption, enabled and visible state; a click runs it.
class TActionTabControl : public QTabBar {
    Q_OBJECT
public:
    explicit TActionTabControl(QWidget* parent = nullptr);
    void SetTabAction(int tab, QAction* action);
    // std::out_of_range outside the list.
    QAction* GetTabAction(int index) const;
    // A tab without an action is left as it is.
    void UpdateTabs();

private:
    std::vector<QPointer<QAction>> FActions;
};

// A push button drawing an image of a list and, optionally, its caption.
class TDrawButton : public QPushButton {
    Q_OBJECT
public:
    explicit TDrawButton(QWidget* parent = nullptr);
    TImageList* Images() const { return FImages; }
    void SetImages(TImageList* images);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool show);
    // With an action, the action's image index (its property "ImageIndex") is drawn.
    void SetAction(QAction* action);
    int DrawnImageIndex() const;
    bool AutoSize = false; // stored only

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    TImageList* FImages = nullptr;
    int FImageIndex = -1;
    bool FShowCaption = true;
    bool FMouseInControl = false;
    QPointer<QAction> FAction;
};

// Text always black, whatever the colour scheme.
class TFlatComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TFlatComboBox(QWidget* parent = nullptr);
};

// One image of a list, scaled into the whole control.
class TImageListDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TImageListDisplay(QWidget* parent = nullptr);
    TQVImageList* Images() const { return FImages; }
    void SetImages(TQVImageList* images);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TQVImageList* FImages = nullptr;
    int FImageIndex = 0;
};

// The libraries' list: the selection holds still while dragging, no drop highlight,
// a drag start only fires OnStartDrag; optionally a coloured header.
class TDragListViewEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit TDragListViewEx(QWidget* parent = nullptr);
    bool ColoredHeader() const { return FColoredHeader; }
    void SetColoredHeader(bool b);
    QColor HeaderColor() const { return FHeaderColor; }
    void SetHeaderColor(const QColor& c);
    QColor HeaderTextColor() const { return FHeaderTextColor; }
    void SetHeaderTextColor(const QColor& c);
    std::function<void(TDragListViewEx*)> OnStartDrag;

protected:
    void startDrag(Qt::DropActions) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void ApplyHeader();
    bool FCreated = false;
    bool FColoredHeader = false;
    QColor FHeaderColor = QColor(220, 226, 236);
    QColor FHeaderTextColor = Qt::black;
};

// The colour icon in front of a colour picker: the action's image at (2, 2), greyed
// when the action is disabled.
class TActionPaintBox : public QWidget {
    Q_OBJECT
public:
    TActionPaintBox(QAction* action, QWidget* parent = nullptr);
    QAction* Action() const { return FAction; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<QAction> FAction;
};

} // namespace qv
