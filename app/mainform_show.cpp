// Showing the main window: placement, the first event and the automatic loading.

#include "app/mainform.h"
#include "app/splash.h"
#include "app/windowplace.h"
#include "core/inifiles.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "ui/dialogs/dropfiles.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include <filesystem>

namespace qv {

// Keeps the list of tool window makers and brings the main window up for the first time. FormShow
// runs once through a fixed order: it restores the placement, creates the tool windows, opens a
// first event, optionally loads another one automatically, then starts auto-save and file
// dropping. The steps share FSystemData, where SYS_EVENTFILENAME carries the last event's name
// across the start.
std::vector<TToolWindowFactory>& ToolWindowFactories()
{
    static std::vector<TToolWindowFactory> list;
    return list;
}

void TQVMainForm::FormShow()
{
    if (FExiting)
        return;
    TSavedWindowPos saved;
    // A value missing from the settings leaves its optional empty, so PlaceMainWindow can tell
    // "never saved" from a saved 0.
    auto readPos = [&](const char* key, std::optional<int>& v) {
        if (FUserSettings->ValueExists("WindowPos", key))
            v = FUserSettings->ReadInteger("WindowPos", key, 0);
    };
    readPos("Left", saved.Left);
    readPos("Top", saved.Top);
    readPos("Width", saved.Width);
    readPos("Height", saved.Height);
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryArea = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    std::vector<QRect> monitors;
    for (QScreen* s : QGuiApplication::screens())
        monitors.push_back(s->availableGeometry());
    setGeometry(PlaceMainWindow(saved, primaryArea, monitors, primaryArea));

    CreateToolWindows();

    // Read before anything is loaded, because the template branch puts this name back and the
    // branch without automatic loading falls back to it.
    const std::string remembered = FSystemData->GetField("SYS_EVENTFILENAME", "");
    const std::string path = NewEventTemplatePath();
    if (FOnline)
        FOnline->SetOnline(true);
    std::error_code ec;
    // The event named on the command line opens whether or not a template exists.
    const std::string arg = CommandLine.isEmpty() ? std::string() : CommandLine.front().toStdString();
    if (!arg.empty() && std::filesystem::is_regular_file(arg, ec)) {
        OpenEventFile(std::filesystem::absolute(arg, ec).string());
        UpdateCaption();
    } else if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
        LoadEventFile(path, true);
        if (FOpenEvent)
            FOpenEvent->SetModified(false);
        // The template is only a starting point: its name is cleared so that it doesn't count as
        // the loaded file, and the remembered name goes back into the field.
        SetELoadedEventFileName("");
        FSystemData->SetField("SYS_EVENTFILENAME", remembered);
        UpdateCaption();
    }

    ShowStartupStage("STARTUP_STAGE9");
    if (FSystemData->GetFieldAsBoolean("SYS_AUTOLOADEVENT", false)) {
        // The program starts even when the service or the last file fails.
        bool loaded = false;
        try {
            loaded = AutoLoadServerEvent();
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
        // An exception leaves loaded false, so a failing service leads here just as an event that
        // was not found does.
        if (!loaded)
            AutoLoadEventFile();
    } else {
        FSystemData->SetField("SYS_EVENTFILENAME", FCurrentEventFileName.empty() ? remembered : FCurrentEventFileName);
    }
    delete Splash();
    StartAutoSaveTimer();

    FDropTarget = std::make_unique<TDropFilesTarget>();
    FDropTarget->OnDropFiles = [this](TDropFilesTarget*, const TDropFilesInfo& info) {
        try {
            DropFiles(info.FFiles);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    };
    // The handler is set before the target is attached, so a drop finds it in place.
    FDropTarget->SetTargetControl(this);
    UpdateActions();

    // A service user who works at the box office starts in ticketing.
    if (FOnline && FOnline->HasUser() && UpperAscii(FOnline->UserField("Startmode")) == "TICKETING")
        if (QAction* ticketing = FindAction("TICKETING"))
            ticketing->trigger();
}

} // namespace qv
