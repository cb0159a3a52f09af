#pragma once
// Tool windows that float or dock into the main window's left dock site or its page
// control, with a translucent preview of where a dragged window will land. Qt sees no
// drag on a window manager's title bar, so floating windows carry a caption bar of
// ours and every drag goes through TMyDockManager.

#include "ui/controls/dockzones.h"

#include <QFrame>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSplitter;
class QToolButton;

namespace qv {

class TMyDockManager;
class TDockableForm;

namespace Internal {
// The grabber of a docked window and the title bar of a floating one.
class TDockCaption : public QWidget {
    Q_OBJECT
public:
    explicit TDockCaption(TDockableForm* form);
    QToolButton* CloseButton() const { return FClose; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    TDockableForm* FForm;
    QToolButton* FClose;
    QPoint FPressPos;
    bool FPressed = false;
    bool FDragging = false;
};
} // namespace Internal

// The preview: frameless, on top, translucent, and input passes through it.
class TAlphaBlendForm : public QWidget {
    Q_OBJECT
public:
    TAlphaBlendForm();
    static QColor PreviewColor() { return QColor(96, 111, 151); }
    static constexpr int PreviewAlpha = 100; // of 255
};

// Lives exactly as long as one dock drag; its preview goes with it.
class TDragDockObjectEx_AlphaBlend : public QObject {
    Q_OBJECT
public:
    explicit TDragDockObjectEx_AlphaBlend(TDockableForm* control);
    ~TDragDockObjectEx_AlphaBlend() override;
    TDockableForm* Control() const { return FControl; }
    QRect DockRect; // screen coordinates
    bool GetEraseWhenMoving() const { return false; }
    void DrawDragDockImage(); // shows the preview at DockRect
    void HideDragDockImage();
    TAlphaBlendForm* Preview() const { return FForm.get(); }

private:
    QPointer<TDockableForm> FControl;
    std::unique_ptr<TAlphaBlendForm> FForm;
};

class TDockableForm : public QWidget {
    Q_OBJECT
public:
    TDockableForm(const std::string& id, const QString& caption, TMyDockManager* manager);
    ~TDockableForm() override;

    std::string Id() const { return FId; }
    QWidget* ClientArea() const { return FClient; }
    Internal::TDockCaption* CaptionBar() const { return FCaption; }
    TMyDockManager* Manager() const { return FManager; }

    // The zone under a client point and, in dockRect, the screen rectangle a window
    // docked there would take; alNone refuses the drop.
    virtual TAlign CalcDockZoneRect(QRect& dockRect, QPoint mousePos);
    // False hides the close button while docked.
    virtual bool CanCloseForm() const { return true; }
    // Asked before the page holding the window is left; false keeps the page.
    virtual bool LeaveFormCheck() { return true; }

    // Whether dragged may dock at the screen point; sets dockRect when it may.
    bool FormDockOver(QObject* dragged, QPoint globalPos, QRect& dockRect);
    // Closing only hides (and hides an emptied dock site).
    void FormClose();

    bool IsFloating() const { return isWindow(); }
    QWidget* HostDockSite() const; // the dock site or page control, or none

protected:
    void closeEvent(QCloseEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    friend class TMyDockManager;
    void UpdateCaption();
    std::string FId;
    TMyDockManager* FManager;
    Internal::TDockCaption* FCaption;
    QWidget* FClient;
};

// The left dock site: windows stacked top to bottom, never nested.
class TDockSitePanel : public QFrame {
    Q_OBJECT
public:
    explicit TDockSitePanel(QWidget* parent = nullptr);
    ~TDockSitePanel() override;
    TAlign ComputeDockingRect(QRect& dockRect, QPoint mousePos);
    TAlign DockEdge(QPoint mousePos) const { return GetDockEdge(mousePos.y(), height()); }
    // alTop puts the window first, anything else last.
    void DockForm(TDockableForm* form, TAlign align);
    int VisibleDockClientCount() const;
    std::vector<TDockableForm*> DockClients() const;
    QSplitter* Splitter() const { return FSplitter; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSplitter* FSplitter;
};

// The main area's page control: only the current tab's page can be dragged out, a
// click on another tab only selects it, a double click does nothing.
class TQVPageControl : public QTabWidget {
    Q_OBJECT
public:
    TQVPageControl(TMyDockManager* manager, QWidget* parent = nullptr);
    ~TQVPageControl() override;
    void DockForm(TDockableForm* form);
    bool DockSite() const { return FDockSite; }
    std::vector<TDockableForm*> DockClients() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMyDockManager* FManager;
    bool FDockSite = true;
    bool FDragging = false;
    int FPressIndex = -1;
    QPoint FPressPos;
};

class TMyDockManager : public QObject {
    Q_OBJECT
public:
    explicit TMyDockManager(QObject* parent = nullptr);
    ~TMyDockManager() override;

    void SetLeftSite(TDockSitePanel* site) { FLeftSite = site; }
    void SetPageControl(TQVPageControl* pages) { FPages = pages; }
    TDockSitePanel* LeftSite() const { return FLeftSite; }
    TQVPageControl* PageControl() const { return FPages; }
    const std::vector<TDockableForm*>& Forms() const { return FForms; }
    TDockableForm* FindForm(const std::string& id) const;

    // The shell's rules: may this window dock there? Called before a zone is offered.
    std::function<bool(TDockableForm* dragged, QWidget* target)> OnAllowDock;
    // After a window joined the page control (the shell orders the tabs).
    std::function<void(TDockableForm* form)> OnPageDocked;
    // The close button of a docked window's grabber; true when the shell handled it.
    std::function<bool(TDockableForm* form)> OnCloseClick;
    // On: while the left site shows no window, a window dragged within 10 pixels of
    // the site's place may dock there, into a third of the width beside it.
    bool DockOverEmptySite = false;
    // A widget any window may be dragged over without docking there: the preview
    // covers it and a drop leaves the window where it was.
    void AddInertSite(QWidget* site) { FInertSites.emplace_back(site); }

    // One dock drag; positions are global.
    void BeginDrag(TDockableForm* form, QPoint globalPos);
    void DragMove(QPoint globalPos);
    void EndDrag(QPoint globalPos);
    void CancelDrag();
    TDragDockObjectEx_AlphaBlend* DragObject() const { return FDrag.get(); }

    void Float(TDockableForm* form, const QRect& screenRect);
    void DockInto(TDockableForm* form, QWidget* site, TAlign align);

    // Shows or hides the left site with its splitter handle; hiding waits until at
    // most one visible window remains there.
    void ShowDockPanel(TDockSitePanel* panel, bool makeVisible, TDockableForm* client);

    // Line-based UTF-8 text of where every window is; RestoreLayout refuses a damaged
    // text as a whole (the layout stays as it was) and answers false.
    std::string SaveLayout() const;
    bool RestoreLayout(const std::string& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TDockableForm;
    void Register(TDockableForm* form);
    void Unregister(TDockableForm* form);
    void Undock(TDockableForm* form);
    // The target under the point and the rectangle it offers; none when refused.
    QWidget* FindTarget(QPoint globalPos, QRect& dockRect, TAlign& align);

    std::vector<TDockableForm*> FForms;
    QPointer<TDockSitePanel> FLeftSite;
    QPointer<TQVPageControl> FPages;
    std::vector<QPointer<QWidget>> FInertSites;
    std::unique_ptr<TDragDockObjectEx_AlphaBlend> FDrag;
    QPoint FGrabOffset;
    QPointer<QWidget> FTarget;
    TAlign FTargetAlign = TAlign::alNone;
};

} // namespace qv
