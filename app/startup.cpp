/*
 * Starts the program, connects its parts and runs the event loop. RunProgram shows the splash,
 * registers the subsystems, builds and shows the main window, then waits in exec until that window
 * reports that it has closed. RegisterMainForm hands the window, or adapters around it, to the
 * other layers, and UnregisterMainForm withdraws them. The two static adapters ask MainForm() at
 * each call instead of keeping a pointer, so they can answer with defaults while there is no main
 * window.
 */
#include "app/startup.h"
#include "app/dbexplorer.h"
#include "app/guestwindowshost.h"

#include "app/mainform.h"
#include "app/shellsync.h"
#include "app/splash.h"
#include "app/testhook.h"
#include "app/tipoftheday.h"
#include "core/logger.h"
#include "core/services.h"
#include "core/uil.h"
#include "core/widgets/logform.h"
#include "core/widgets/msgdlg.h"
#include "core/widgets/uilaction.h"
#include "drawing/graphics.h"
#include "event/guestrecords.h"
#include "event/nameanalysis.h"
#include "event/reportlist.h"
#include "event/roledata.h"
#include "event/roleticketxml.h"
#include "model/tablelibrary.h"
#include "event/tickets.h"
#include "model/groupelements.h"
#include "roomview/roomviewhost.h"
#include "roomview/tableview.h"
#include "event/ui/roomactions.h"
#include "seating/seating.h"
#include "seating/ui/progressdialog.h"
#include "seating/ui/seatinguihost.h"
#include "core/paths.h"
#include "event/filters.h"
#include "ui/controls/menus.h"
#include "forms/ui/dynframe.h"
#include "model/modelhost.h"
#include "ui/controls/controlservices.h"
#include "ui/gdiplus.h"

#include <QApplication>
#include <QTimer>

#include <memory>

namespace qv {

// Entries must be in before RegisterProgramServices runs, which calls them last, in the order they
// were added.
std::vector<std::function<void()>>& LaterSubsystemRegistrations()
{
    static std::vector<std::function<void()>> registrations;
    return registrations;
}

void RegisterProgramServices()
{
    InitGraphicsFactory();
    InitDrawingObjects();
    // Without them the room files read no tables, seats or decoration.
    RegisterGroupElements();
    RegisterGuestRecords();
    RegisterNameAnalysis();
    RegisterEventFileParts();
    RegisterTicketing();
    RegisterRoleAndTicketXml();
    RegisterRoomSeating();
    RegisterDynamicForms();
    RegisterRoomActions();
    RegisterDatabaseExplorer();
    // The loop walks the vector itself, so a registration must not add another one: growth would
    // invalidate the iteration.
    for (const auto& r : LaterSubsystemRegistrations())
        r();
}

namespace {

// The room view's calls: the table grouping choice is the main window's own.
class TShellRoomViewMainForm : public TQVDefaultRoomViewMainForm {
public:
    bool AutoGroupTables() override { return MainForm() ? MainForm()->AutoGroupTables() : false; }
    IQVSeatingProgress* SeatingProgress() override { return &SeatingProgressWindow(); }
    bool SelectImagePath(std::string& filename) override
    {
        return MainForm() ? MainForm()->SelectImagePath(filename, "") : TQVDefaultRoomViewMainForm::SelectImagePath(filename);
    }
    IQVObjectLibrary* TableLibrary() override;
    // The panes' registry, docking, mode and printing flag are the main window's.
    void AddTableView(IQVTableView* view) override
    {
        if (MainForm())
            MainForm()->AddTableView(dynamic_cast<TTableView*>(view));
    }
    void RemoveTableView(IQVTableView* view) override
    {
        if (MainForm())
            MainForm()->RemoveTableView(dynamic_cast<TTableView*>(view));
    }
    TMyDockManager* DockManager() override { return MainForm() ? &MainForm()->DockManager() : nullptr; }
    TViewmode CurrentRoomViewMode() override { return MainForm() ? MainForm()->RoomViewMode() : vmGuestMode; }
    void UpdateRoomLists() override
    {
        if (MainForm())
            MainForm()->UpdateRoomLists();
    }
    bool IsPrinting() override { return MainForm() ? MainForm()->IsPrinting() : TQVDefaultRoomViewMainForm::IsPrinting(); }
    void SetPrinting(bool on) override
    {
        // The base class is told as well, because IsPrinting answers from there when no main
        // window exists.
        TQVDefaultRoomViewMainForm::SetPrinting(on);
        if (MainForm())
            MainForm()->SetPrinting(on);
    }
    const TQV_MenuItem* MenuDefinition(const std::string& id) override
    {
        return MainForm() ? MainForm()->MenuList().GetItemById(id) : TQVDefaultRoomViewMainForm::MenuDefinition(id);
    }
    void SetSystemField(const std::string& name, const std::string& value) override
    {
        if (MainForm())
            MainForm()->SystemData().SetField(name, value);
    }
};
TShellRoomViewMainForm gRoomViewMainForm;

IQVObjectLibrary* TShellRoomViewMainForm::TableLibrary() { return MainForm() ? MainForm()->TableLibrary() : nullptr; }

// The seating windows' calls: colours, settings and texts are the main window's; the
// filter and menu definitions are read from the shipped files on first use.
class TShellSeatingUIHost : public IQVSeatingUIHost {
public:
    QColor FormBackgroundColor() const override { return MainForm() ? MainForm()->ColorMapColor() : QColor(Qt::white); }
    const TQV_FilterSet* FilterSet() const override
    {
        // The empty set goes in first: if loading throws, the second assignment never happens and
        // the empty set stays. The pointer is then no longer null, so the file is tried only once
        // and the caller gets a set either way.
        if (!FFilters) {
            FFilters = std::make_unique<TQV_FilterSet>();
            try {
                FFilters = std::make_unique<TQV_FilterSet>(GetInstallConfigPath("filters.xml"));
            } catch (const std::exception&) {
                // Without the file the seating windows offer no filters.
            }
        }
        return FFilters.get();
    }
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override
    {
        // The same pattern as in FilterSet: after a failed load an empty list remains for the
        // lookup below.
        if (!FMenus) {
            FMenus = std::make_unique<TQV_MenuList>();
            try {
                FMenus = std::make_unique<TQV_MenuList>(GetInstallConfigPath("menus.xml"));
            } catch (const std::exception&) {
                // Without the file the seating windows have empty tool bars and menus.
            }
        }
        return FMenus->GetItemById(id);
    }
    // Null without a main window, so the result must be tested.
    TCustomIniFile* UserSettings() override { return MainForm() ? &MainForm()->UserSettings() : nullptr; }
    void ForgetContext() override
    {
        if (MainForm())
            MainForm()->ClearContext();
    }
    void TranslateActionList(const std::vector<QAction*>& actions) override
    {
        if (MainForm())
            MainForm()->TranslateActionList(actions);
        else
            IQVSeatingUIHost::TranslateActionList(actions);
    }
    // Without a main window there is no guest tree to select in.
    bool GuestTreeVisible() const override { return MainForm() && GuestWindowsHost().GuestTreeVisible(); }
    bool SelectingFromList() const override { return MainForm() && MainForm()->FSelectFromList; }
    void SetSelectFromGrid(bool on) override
    {
        if (MainForm())
            MainForm()->FSelectFromGrid = on;
    }
    void SelectGuestInTree(TQV_Guest* guest) override
    {
        if (MainForm())
            GuestWindowsHost().SelectGuestInTree(guest);
    }

private:
    // Filled on first use by const methods, hence mutable.
    mutable std::unique_ptr<TQV_FilterSet> FFilters;
    mutable std::unique_ptr<TQV_MenuList> FMenus;
};
TShellSeatingUIHost gSeatingUIHost;
// Unlike the two adapters above, it is bound to one main window, so it is made and dropped with
// the registration.
std::unique_ptr<TShellSyncHost> gShellSyncHost;

} // namespace

// The form must outlive its registration, since these calls pass out pointers to it and to its
// role image lists. Each of them has its counterpart in UnregisterMainForm, so a new host belongs
// in both.
void RegisterMainForm(TQVMainForm* form)
{
    SetRoomViewMainForm(&gRoomViewMainForm);
    SetSeatingUIHost(&gSeatingUIHost);
    SetRoleHost(&form->RoleImageLists());
    CoreServices().MainForm = form;
    SetModelHost(form);
    SetLanguageFieldHost(form);
    SetLanguageActionHost(form);
    SetControlsHost(form);
    SetEventFileSource(form);
    InstallLogConsole(form);
    SetMessageDialogOwner(form, QColor(Qt::white));
    gShellSyncHost = std::make_unique<TShellSyncHost>(*form);
    SetEventSyncHost(gShellSyncHost.get());
}

void UnregisterMainForm()
{
    // The pointer is withdrawn before the object is deleted, so no call can reach a host that is
    // gone.
    SetEventSyncHost(nullptr);
    gShellSyncHost.reset();
    SetRoomViewMainForm(nullptr);
    SetSeatingUIHost(nullptr);
    SetRoleHost(nullptr);
    SetMessageDialogOwner(nullptr);
    InstallLogConsole(nullptr);
    SetEventFileSource(nullptr);
    SetControlsHost(nullptr);
    SetLanguageActionHost(nullptr);
    SetLanguageFieldHost(nullptr);
    SetModelHost(nullptr);
    CoreServices().MainForm = nullptr;
}

namespace {

// The last net under every event handler: an exception that slipped out of one is
// logged and shown once the event is over, and the program goes on.
class TQVApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Qt passes events through here on their way to the receiver. Exceptions must not travel up
    // through Qt's own event loop, so they end here; false tells Qt that the event was not
    // handled.
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ReportEscaped(e.what());
        } catch (...) {
            ReportEscaped("unknown error");
        }
        return false;
    }

private:
    static void ReportEscaped(const std::string& what)
    {
        TQVLogger::Log("error in an event handler: " + what);
        // A zero timer fires from the event loop, after the current event. The text is captured by
        // value because the exception object is gone by then, and the main window is looked up
        // only then, since it may have gone too.
        QTimer::singleShot(0, [what] {
            if (TQVMainForm* form = MainForm())
                form->ShowError(what);
        });
    }
};

} // namespace

int RunProgram(int argc, char** argv)
{
    TQVApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QApplication::setApplicationDisplayName("Quorvel");

    // May be null, so each use below is tested. It is declared outside the main window's block and
    // outlives that window.
    std::unique_ptr<TTestHook> hook = TTestHook::FromEnvironment();
    // The splash constructor also sets the program folder layers, so it has to come before the
    // registrations and the main window.
    auto splash = new TSplash();
    splash->show();
    splash->repaint();
    if (hook)
        hook->SplashShown(*splash);

    RegisterProgramServices();
    int rc = 0;
    {
        // The enclosing block ends the main window's life before the language files are freed
        // below.
        auto form = std::make_unique<TQVMainForm>(hook ? hook->CreateDialogs() : nullptr);
        // The program ends when its main window has closed, not when the last window
        // went: the main window closes the others first, and no window left over may
        // keep a process alive that has let go of its event.
        QApplication::setQuitOnLastWindowClosed(false);
        // exit(0) makes the exec call below return 0, which becomes the program's result.
        QObject::connect(form.get(), &TQVMainForm::Closed, &app, [] { QApplication::exit(0); });
        QStringList args = QApplication::arguments();
        args.removeFirst();
        form->CommandLine = args;
        form->show();
        // FormShow is called directly, outside notify, so its exceptions need a handler here; the
        // window stays and the start goes on.
        try {
            form->FormShow();
        } catch (const std::exception& e) {
            form->ShowError(e.what());
        }
        if (hook)
            hook->Start(*form);
        ShowTipOfTheDayDialog(form->UserSettings(), form->SystemData(), form.get());
        // The window may already have closed by now. An exit requested before exec has no effect,
        // so entering the loop then would mean waiting for a Closed signal that has passed.
        if (form->isVisible())
            rc = QApplication::exec();
        if (hook)
            hook->Finish(*form);
    }
    // Asks Splash() instead of using the local pointer: had the window been deleted earlier, this
    // gives null, and deleting null does nothing.
    delete Splash();
    FreeLanguageFiles();
    return rc;
}

} // namespace qv
