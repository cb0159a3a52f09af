#pragma once
// The two dockable guest tree windows. The main window makes both when it is first
// shown and addresses the first for all guest commands; the windows forward those to
// their frames. Closing a window hides it in the left dock site.

#include "ui/controls/dockform.h"

#include <string>
#include <vector>

class QAction;

namespace qv {

class IQVGuestTreeMainForm;
class TGuestTreeviewFrame;

class TFormGuestTree : public TDockableForm {
    Q_OBJECT
public:
    explicit TFormGuestTree(TMyDockManager* manager);
    ~TFormGuestTree() override;

    TGuestTreeviewFrame* GuestTreeviewFrame = nullptr;
    std::string FCaptionID = "GUESTTREE";

    void FormClose();
    virtual void UpdateFormUIL();
    void UpdateFormColors();
    // Repaints the tree (no refill).
    void Update();
    // The frame's command of that name ("REMOVEPERSON", "SEATGUEST" ...): run it, or
    // run its update handler and answer whether it is enabled.
    void Execute(const std::string& command, QAction* sender = nullptr);
    bool IsEnabled(const std::string& command);
    TAlign CalcDockZoneRect(QRect&, QPoint) override { return TAlign::alNone; }

protected:
    TFormGuestTree(TMyDockManager* manager, const std::string& id, TGuestTreeviewFrame* frame);
    void closeEvent(QCloseEvent* event) override;
};

class TFormGuestTree2 : public TFormGuestTree {
    Q_OBJECT
public:
    explicit TFormGuestTree2(TMyDockManager* manager);
    void UpdateFormUIL() override;
};

// The windows while they exist.
TFormGuestTree* GuestTreeWindow();
TFormGuestTree2* GuestTreeWindow2();
// The frames of the windows that exist, the first window's first.
std::vector<TGuestTreeviewFrame*> GuestTreeFrames();
// Makes the first window (docked at the bottom of the left dock site) and the second
// (a page of the page control), registers both as the program's guest tree pair and
// the main window's calls. Called by the main window when it is first shown.
void CreateGuestTreeWindows(TMyDockManager* manager, IQVGuestTreeMainForm* mainForm);
// Makes the second window again when it was freed (its window command).
TFormGuestTree2* ShowGuestTree2(TMyDockManager* manager);
// Frees both windows and forgets the registrations; before the main window goes.
void FreeGuestTreeWindows();

} // namespace qv
