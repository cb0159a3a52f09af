#pragma once
// The guest editor: one guest of the open event in the form "GUESTDATA", read-only
// until editing is switched on; docked as a page of the main window or, as
// TModalGuestForm1, a modal dialog. The guest is held by its GUID and looked up in
// the open event's guest list each time, so a guest freed meanwhile is never read.

#include "core/dataset.h"
#include "event/eventservices.h"
#include "ui/controls/dockform.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QMenu;

namespace qv {

class TdynamicFrame;
class TQV_Guest;

class TGuestForm1 : public TDockableForm, public IQVListListener {
    Q_OBJECT
public:
    // The docked editor: made docked into the manager's page control (when it has one).
    explicit TGuestForm1(TMyDockManager* manager);
    ~TGuestForm1() override;

    // Shows guest (none: no guest) with the editing state asked for; false when the
    // user cancelled the question about unsaved edits (then nothing changed).
    bool SetGuest(TQV_Guest* guest, bool bEnableForm);
    // The guest shown; none when there is none or it has left the guest list.
    TQV_Guest* Guest() const;
    bool InEditMode() const;
    bool IsModified() const;
    void UpdateFormUIL();
    void UpdateFormColors() {}
    // The page-leave check: the editor may let go of its guest (then shows it again).
    bool GuestLeaveFormCheck();
    bool LeaveFormCheck() override { return GuestLeaveFormCheck(); }

    TAlign CalcDockZoneRect(QRect& dockRect, QPoint mousePos) override;
    void ListNotice(TListNotice notice) override;

    TdynamicFrame* Frame() const { return fdynform; }
    QAction* Action(const std::string& name) const;
    QMenu* PopupMenu() const { return GuestFormPopupMenu; }

    // The custom actions of the form.
    void BUILD_NAMEExecute();
    void ROLE_UPDATEExecute();
    void IMAGESEL_UPDATEExecute();
    void CALC_AGEExecute();
    void DEFAULTINGExecute();
    void ESCORT_UPDATEExecute();
    void ESCORTLINK_UPDATEExecute();
    void MODIFYBUTTONExecute();
    bool MODIFYBUTTONUpdate();

    std::string FCaptionID = "GUESTDATA";
    // The question about unsaved edits (mrYes, mrNo, else cancelled); tests answer it.
    std::function<int(const std::string& promptId)> AskApply;

protected:
    // The modal dialog sets itself up on its own.
    struct TModalTag {};
    TGuestForm1(TModalTag, QWidget* dialog);
    void BuildFrame(QWidget* parent);
    void BindGuest(TQV_Guest* guest);
    virtual void DynamicFormApplyData();
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

    TdynamicFrame* fdynform = nullptr;
    QMenu* GuestFormPopupMenu = nullptr;
    std::vector<QAction*> GuestFormActions;
    QWidget* FModalHost = nullptr;  // the dialog of the modal editor
    QTimer FIdleUpdate;
    TGUID FGuestKey;
    TQV_Guest* FGuest = nullptr;  // only read after FGuestKey was found in the list

private:
    void CreateActions();
    void UpdateActionStates();
    void ApplyWindowColor();
    void FitUndockedSize();
    TGenericDataSet& Local();
    void SetLocal(const std::string& field, const std::string& value, bool internal);
};

// The same editor as a modal dialog: applying closes it with OK, reverting with Cancel.
class TModalGuestForm1 : public TGuestForm1 {
    Q_OBJECT
public:
    TModalGuestForm1();
    ~TModalGuestForm1() override;
    // Shows the guest with editing on, modally; true when it ended with OK.
    bool Execute(TQV_Guest* guest);
    QDialog* Dialog() const { return FDialog; }

protected:
    void DynamicFormApplyData() override;
    void DynamicFormRevertData();

private:
    QDialog* FDialog;
};

// The main window's editor and its calls; each does nothing without the editor.
TGuestForm1* CreateGuestEditor(TMyDockManager* manager);
TGuestForm1* GuestEditor();
TModalGuestForm1& ModalGuestEditor();
bool EditGuestModal(TQV_Guest* guest);
TQV_Guest* GuestEditorGuest();
bool GuestEditorEnabled();
// Lets go of the guest; force drops unsaved edits without asking.
bool GuestEditorRelease(bool force);
void GuestEditorShow(TQV_Guest* guest);
// The editor's page is being left: false keeps the page (unsaved edits kept).
bool GuestEditorLeaveCheck();
// Frees the editors and the quick-entry window (before the main window goes).
void FreeGuestWindows();

}  // namespace qv
