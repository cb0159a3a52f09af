// The open event's documents: loading, new, saving with locks, person lists, dropped
// files, recent files and the automatic copies.

#include "app/mainform.h"
#include "app/mainform_hosts.h"
#include "app/shellseams.h"
#include "app/shellsync.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/uil.h"
#include "core/replacefile.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/widgets/msgdlg.h"
#include "event/eventcontainer.h"
#include "event/eventdata.h"
#include "event/eventfiles.h"
#include "event/eventservices.h"
#include "event/eventsync.h"
#include "event/eventxml.h"
#include "event/roledata.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"
#include "ui/picturereader.h"

#include <QApplication>
#include <QProgressDialog>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace qv {

namespace {

bool ShellFileExists(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && fs::is_regular_file(name, ec);
}

std::string ShellFolderOf(const std::string& name) { return fs::path(name).parent_path().string(); }

// Letting go of a lock never stops the work at hand: a container that has become
// unreadable meanwhile only leaves a line in the log.
void ReleaseEventFileLock(const std::string& name)
{
    try {
        if (!RemoveEventFileLock(name))
            TQVLogger::Log("the lock of " + name + " was not removed");
    } catch (const std::exception& e) {
        TQVLogger::Log("the lock of " + name + " was not removed: " + e.what());
    }
}

// Save-as makes name the open document: a container takes the lock in its own entries,
// an XML event file gets its lock file.
// Locks, the open event's name and the recent files go by one spelling of each file, so
// that opening the open event again by another path keeps its lock.
std::string CanonicalEventName(const std::string& name)
{
    if (name.empty() || IsOnlineEventName(name, false))
        return name;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(name, ec), ec);
    return ec || p.empty() ? name : p.string();
}

bool LockSavedEvent(const std::string& name)
{
    if (!IsExtendedEventFile(name))
        return CreateEventFileLock(name);
    TDBEventFile db;
    db.SetQVEventFileName(name);
    TEventLockInfo holder;
    return db.AcquireLock(holder);
}

} // namespace

void TQVMainForm::SetELoadedEventFileName(const std::string& name)
{
    FCurrentEventFileName = name;
    FSystemData->SetField("SYS_EVENTFILENAME", name);
}

std::string TQVMainForm::GetEventFileName() const
{
    if (!FCurrentEventFileName.empty())
        return FCurrentEventFileName;
    return GetUILText("UI_LABELS", "NEW_EVENT_FILENAME", "NewEvent.qve");
}

std::string TQVMainForm::GetEQVEBrowseDir() const
{
    const std::string dir = FSystemData->GetField("QVE_BROWSEDIR", "");
    std::error_code ec;
    if (!dir.empty() && fs::is_directory(dir, ec))
        return dir;
    return FSystemData->GetField("QVE_DATADIR", GetUserDataFolder(""));
}

bool TQVMainForm::CheckEventFileLock(const std::string& name)
{
    TEventLockInfo info;
    if (!GetEventFileLock(name, info))
        return true;
    if (FDialogs->YesNo("REMOVEFILELOCK", {name, info.User, info.Host, info.Time}) != mrYes)
        return false;
    try {
        return RemoveEventFileLock(name, true);
    } catch (const EDBEventFile& e) {
        // A container on read-only media keeps the lock; it opens read-only.
        if (!e.Unwritable())
            throw;
    }
    return true;
}

// Asks about pending changes. False when the caller must stop: cancelled, or the save
// chosen did not take place.
bool TQVMainForm::SaveChangesFirst()
{
    if (!GetEModified())
        return true;
    switch (FDialogs->YesNoCancel("SAVE_CHANGES", {})) {
    case mrCancel: return false;
    case mrYes:
        SaveEvent();
        return !GetEModified();
    default: return true;
    }
}

bool TQVMainForm::SettleUnsentChanges()
{
    constexpr int kUnsentWaitMs = 15000;
    if (!FOnline || !FOnline->IsOnline())
        return true;
    for (;;) {
        if (!FOnline->HasUnsentChanges())
            return true;
        {
            QProgressDialog progress(QString::fromStdString(GetUILText("UI_LABELS", "SENDING_CHANGES",
                                                                       "Sending the changes to the online service...")),
                                     QString(), 0, 0, this);
            progress.setWindowModality(Qt::WindowModal);
            progress.setMinimumDuration(500);
            FOnline->SendUnsentChanges(kUnsentWaitMs, [&] {
                progress.setValue(0);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                return true;
            });
        }
        if (!FOnline->HasUnsentChanges())
            return true;
        switch (FDialogs->YesNoCancel("UNSENT_CHANGES", {FOnline->UnsentChangesText()})) {
        case mrYes: continue; // try again
        case mrNo: {
            const std::string before = FCurrentEventFileName;
            SaveEventAs();
            if (FCurrentEventFileName == before)
                continue; // not saved: ask again
            FOnline->DiscardUnsentChanges(false); // they are in the file now
            return true;
        }
        default: FOnline->DiscardUnsentChanges(true); return true;
        }
    }
}

bool TQVMainForm::ReleaseEditors()
{
    if (!ReleaseEditorGuest(false))
        return false;
    IQVRoleHost* roles = GetRoleHost();
    return !roles || roles->ReleaseRoleForm();
}

bool TQVMainForm::SettleDataWindows()
{
    return !FWindowHosts || FWindowHosts->SettlePageWindows();
}

bool TQVMainForm::ReadDocument(const std::string& name, std::string& text, std::string& cardText)
{
    TEventDocument doc;
    if (!ReadEventFile(name, doc))
        return false;
    text = std::move(doc.Text);
    cardText = std::move(doc.CardText);
    FReadFromContainer = doc.FromContainer;
    FReadFromAutoCopy = doc.FromAutoCopy;
    return true;
}

bool TQVMainForm::LoadEventFile(const std::string& name, bool asTemplate)
{
    if (!ShellFileExists(name))
        return false;
    // A container is only read until its event has been accepted, so one refused as
    // damaged stays as it was; its lock is taken after that.
    const bool container = IsExtendedEventFile(name);
    bool ownLock = false;
    if (!asTemplate) {
        try {
            if (!CheckEventFileLock(name))
                return false;
            ownLock = !container && CreateEventFileLock(name);
        } catch (const std::exception& e) {
            ShowError(e.what());
            return false;
        }
        if (!ownLock && !container)
            ShowLockNotWritten(name);
    }

    // The new event is read beside the open one; the open one goes only once the new
    // one is complete, so a failed read keeps the open event, its name and its lock.
    // The opening is declared first: a failure frees the half-read event only once the
    // open event, its roles and its online state are back.
    TEventOpening opening;
    std::unique_ptr<TQV_Event> next;
    std::string cardText;
    bool fromContainer = false;
    bool readOnly = false;
    FLoading = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        std::string text;
        if (!ReadDocument(name, text, cardText))
            throw std::runtime_error("cannot read " + name);
        fromContainer = FReadFromContainer;
        // Each event gives its first group the first group colour.
        ResetGroupHueCounter();
        try {
            next = LoadEventFromMemory(text, name);
        } catch (const std::exception&) {
            // A newer automatic copy that does not read: the regularly saved copy.
            TEventDocument saved;
            if (!FReadFromAutoCopy || !ReadSavedEventCopy(name, saved))
                throw;
            next = LoadEventFromMemory(saved.Text, name);
        }
        next->MigrateIDs();
        if (container && !asTemplate) {
            TEventLockInfo holder;
            switch (LockEventContainer(name, holder)) {
            case TContainerLock::InUse:
                throw EDBEventFile(name + ": in use by " + holder.User + " on " + holder.Host);
            case TContainerLock::Unwritable: readOnly = true; break;
            case TContainerLock::Locked: break;
            }
        }
    } catch (const std::exception& e) {
        opening.Abandon();
        next.reset();
        FLoading = false;
        QApplication::restoreOverrideCursor();
        if (ownLock && name != FCurrentEventFileName)
            ReleaseEventFileLock(name);
        // The lock check took the open container's own lock for a stale one; the
        // container stays open, so it is locked again.
        if (container && !asTemplate && name == FCurrentEventFileName && !FReadOnlyDocument) {
            try {
                TEventLockInfo holder;
                LockEventContainer(name, holder);
            } catch (const std::exception& again) {
                TQVLogger::Log("the lock of " + name + " was not taken again: " + again.what());
            }
        }
        ShowError(e.what());
        return false;
    }

    // A file event replaces an online one: the service is left first.
    if (FOnline)
        FOnline->SetOnline(false);
    if (IQVRESTModule* rest = GetRESTModule())
        rest->SetERESTOnline(false);
    opening.Commit();
    ClearEventTrees(*this);
    // The old event is freed while loading is set, no longer the open one. An event
    // without roles of its own starts from the shipped ones.
    FOpenEvent = next.get();
    FEventData = std::move(next);
    if (FRoleConfig && !FRoleConfig->EventReadBroughtRoles())
        FRoleConfig->ResetRoleAndImageConfig();
    if (FRoleConfig)
        FRoleConfig->UpdateRoleTranslations();
    FExtendedFormat = fromContainer;
    FReadOnlyDocument = readOnly;
    FAutoSaveError.clear();
    FCardText = std::move(cardText);
    if (fromContainer && CardSlot().ReadContainerCards) {
        CardSlot().ReadContainerCards(FCardText);
        PublishCardLists(*FLocalData);
    }
    SetELoadedEventFileName(name);
    FLoading = false;

    NotifyGuestListChange(true);
    NotifySeatListChange(true);
    FOpenEvent->SetModified(false);
    UpdateCaption();
    FListeners.Send(TListenerKind::RoleList, TListNotice::RoleListChange);
    FListeners.Send(TListenerKind::RoleImageList, TListNotice::RoleImageListChange);
    QApplication::restoreOverrideCursor();
    StartAutoSaveTimer();
    UpdateActions();
    if (readOnly)
        ShowLockNotWritten(name);
    return true;
}

void TQVMainForm::ShowLockNotWritten(const std::string& name)
{
    ShowError(GetUILText("UI_LABELS", "LOCK_NOT_WRITTEN", "The lock file of the event could not be written.") + "\n" +
              name);
}

void TQVMainForm::OpenEventFile(const std::string& requested)
{
    // Every road here (command line, last file, recent files, drops, the open command)
    // ends in a message, never in an exception.
    try {
        if (!ReleaseEditors() || !SettleDataWindows() || !SaveChangesFirst() || !SettleUnsentChanges())
            return;
        const std::string name = CanonicalEventName(requested);
        const std::string previous = CanonicalEventName(FCurrentEventFileName);
        const bool previousLocked = !FReadOnlyDocument;
        QApplication::processEvents();
        // The open event keeps its lock until the new one has opened.
        if (LoadEventFile(name, false)) {
            if (!previous.empty() && previous != name && previousLocked)
                ReleaseEventFileLock(previous);
            SetELoadedEventFileName(name);
            AddToRecentFiles(name);
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    UpdateActions();
}

std::string TQVMainForm::NewEventTemplatePath() const
{
    const std::string templ = FSystemData->GetField("SYS_NEWEVENTFILENAME", "");
    if (templ.empty())
        return {};
    if (templ != "default_event.qve")
        return GetTemplatePath(templ);
    return LanguageFilePath([](const std::string& code) { return GetTemplatePath("default_event_" + code + ".qve"); });
}

void TQVMainForm::NewEvent()
{
    if (!ReleaseEditors() || !SettleDataWindows() || !SaveChangesFirst() || !SettleUnsentChanges())
        return;
    const std::string previous = FCurrentEventFileName;
    const bool previousLocked = !FReadOnlyDocument;
    const std::string path = NewEventTemplatePath();
    if (ShellFileExists(path)) {
        // The template is read beside the open event, which stays when it does not read.
        if (!LoadEventFile(path, true))
            return;
        FLoading = true;
        FOpenEvent->SetModified(false);
    } else {
        FLoading = true;
        ResetGroupHueCounter();
        FEventData = std::make_unique<TQV_Event>();
        FOpenEvent = FEventData.get();
        FLoading = false;
        NotifyGuestListChange(true);
        FOpenEvent->SetModified(false);
    }
    if (previousLocked)
        ReleaseEventFileLock(previous);
    FExtendedFormat = false;
    FReadOnlyDocument = false;
    FAutoSaveError.clear();
    FCardText.clear();
    SetELoadedEventFileName("");
    UpdateCaption();
    FLoading = false;
    NotifySeatListChange(false);
    StartAutoSaveTimer();
}

void TQVMainForm::LoadEvent()
{
    if (!ReleaseEditors())
        return;
    std::string file;
    const std::string filter = GetUILText("FILE_FILTERS", "EVENT_FILES_LOAD", "Quorvel Event (*.qve)|*.qve");
    if (!FDialogs->OpenFileName(filter, "qve", GetEQVEBrowseDir(), file))
        return;
    FSystemData->SetField("QVE_BROWSEDIR", ShellFolderOf(file));
    OpenEventFile(file);
}

std::string TQVMainForm::WriteDocument()
{
    return EventToXML(*FEventData);
}

void TQVMainForm::SaveEvent()
{
    const std::string name = FCurrentEventFileName;
    if (name.empty() || IsOnlineEventName(name, true) || !ShellFileExists(name) || FReadOnlyDocument) {
        SaveEventAs();
        return;
    }
    const std::string text = WriteDocument();
    if (IsExtendedEventFile(name)) {
        SaveEventDatabase(name, text, ContainerCardText(FCardText));
        FExtendedFormat = true;
    } else {
        const std::string err = SaveEventData(name, text);
        if (!err.empty()) {
            ShowError(err);
            return;  // still modified: closing asks again
        }
        FExtendedFormat = false;
    }
    SetEModified(false);
}

void TQVMainForm::SaveEventAs()
{
    const std::string filter = GetUILText("FILE_FILTERS", "EVENT_FILES_SAVE", "Quorvel Event (*.qve)|*.qve");
    const std::string proposed =
        FCurrentEventFileName.empty() || IsOnlineEventName(FCurrentEventFileName, false)
            ? GetUILText("UI_LABELS", "NEW_EVENT_FILENAME", "NewEvent.qve")
            : fs::path(FCurrentEventFileName).filename().string();
    std::string file;
    if (!FDialogs->SaveFileName(filter, "qve", FSystemData->GetField("QVE_DATADIR", GetUserDataFolder("")), proposed,
                                file))
        return;
    FSystemData->SetField("QVE_DATADIR", ShellFolderOf(file));
    file = CanonicalEventName(file);
    // An event another run has open is not written over unless the planner says so, as
    // when opening it.
    if (file != FCurrentEventFileName && ShellFileExists(file)) {
        try {
            if (!CheckEventFileLock(file))
                return;
        } catch (const std::exception& e) {
            ShowError(e.what());
            return;
        }
    }
    const std::string text = WriteDocument();
    if (IsExtendedEventFile(file)) {
        SaveEventDatabase(file, text, ContainerCardText(FCardText));
        FExtendedFormat = true;
    } else {
        const std::string err = SaveEventData(file, text);
        if (!err.empty()) {
            ShowError(err);
            return;
        }
        FExtendedFormat = false;
    }
    if (FCurrentEventFileName != file && !FReadOnlyDocument)
        ReleaseEventFileLock(FCurrentEventFileName);
    FReadOnlyDocument = false;
    SetELoadedEventFileName(file);
    // The event is saved: a recent list that cannot be written is told afterwards and
    // keeps neither the lock nor the saved state from being recorded.
    std::string recentError;
    try {
        AddToRecentFiles(file);
    } catch (const std::exception& e) {
        recentError = e.what();
    }
    if (!LockSavedEvent(file))
        ShowError(GetUILText("UI_LABELS", "LOCK_NOT_WRITTEN", "The lock file of the event could not be written.") +
                  "\n" + file);
    SetEModified(false);
    UpdateCaption();
    if (!recentError.empty())
        ShowError(recentError);
}

void TQVMainForm::LoadPersonListCommand()
{
    const std::string filter =
        GetUILText("FILE_FILTERS", "ADDRESS_FILES", "Person Address Database (*.qva)") + "|*.qva";
    std::string file;
    if (!FDialogs->OpenFileName(filter, "qva", FSystemData->GetField("QVA_DATADIR", GetUserDataFolder("")), file))
        return;
    FSystemData->SetField("QVA_DATADIR", ShellFolderOf(file));
    LoadPersonList(file);
}

bool TQVMainForm::LoadPersonList(const std::string& name)
{
    if (!ReleaseEditors())
        return false;
    try {
        // The guests go only once the file has been read.
        FEventData->GetGuestList().LoadData(name, true);
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
    NotifyGuestListChange(true);
    SetEModified(true);
    return true;
}

void TQVMainForm::AutoLoadEventFile()
{
    const std::string name(TrimView(FSystemData->GetField("SYS_EVENTFILENAME", "")));
    if (!name.empty())
        OpenEventFile(name);
    FSystemData->SetField("SYS_EVENTFILENAME", FCurrentEventFileName);
}

bool TQVMainForm::LoadServerEvent(const TGUID& requested, bool choose)
{
    TGUID guid = requested;
    // As every road that replaces the open event: the editors, the data windows, the
    // unsaved changes and what waits for the service are settled first.
    const bool settled = std::exchange(FOpenEventSettled, false);
    if ((!settled && (!ReleaseEditors() || !SettleDataWindows() || !SaveChangesFirst() || !SettleUnsentChanges())) ||
        !ServerEventSelection() || !ServerEventSelection()(guid, choose))
        return false;

    // As with files, the online event is read beside the open one, which stays with its
    // name and lock when the load fails.
    TEventOpening opening(IsOnlineEventName(FCurrentEventFileName, false));
    std::unique_ptr<TQV_Event> next;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FLoading = true;
    try {
        // Each event gives its first group the first group colour.
        ResetGroupHueCounter();
        next = LoadEventFromServer(guid);
    } catch (const std::exception& e) {
        opening.Abandon();
        FLoading = false;
        QApplication::restoreOverrideCursor();
        ShowError(e.what());
        return false;
    }
    opening.Commit();
    const std::string previous = FCurrentEventFileName;
    // The trees point into the event that goes now; it goes as an event no longer open.
    ClearEventTrees(*this);
    FOpenEvent = next.get();
    FEventData = std::move(next);
    FLoading = false;
    // The file event is closed: its lock goes. The new event lives in the service.
    if (!FReadOnlyDocument)
        ReleaseEventFileLock(previous);
    FReadOnlyDocument = false;
    FAutoSaveError.clear();
    if (IQVRESTModule* rest = GetRESTModule()) {
        rest->SetERESTOnline(true);
        // Going offline stopped the poll the read started: it runs again for this event.
        if (IQVEventSyncModule* sync = GetEventSyncModule(); sync && rest->GetERESTOnline()) {
            TQV_Event* polled = FOpenEvent;
            sync->StartPollTimer(kEventPollIntervalMs, [polled] { PollTimerTick(polled); });
        }
    }
    FExtendedFormat = false;
    FCardText.clear();

    const std::string name = "QVDB://" + GUIDToRESTString(FOpenEvent->EGUID());
    FSystemData->SetField("SYS_AUTOLOADRESTEVENT", name);
    SetELoadedEventFileName(name);
    if (FRoleConfig)
        FRoleConfig->UpdateRoleTranslations();
    StartAutoSaveTimer();
    NotifyGuestListChange(false);
    NotifySeatListChange(false);
    FOpenEvent->SetModified(false);
    UpdateCaption();
    FListeners.Send(TListenerKind::RoleList, TListNotice::RoleListChange);
    FListeners.Send(TListenerKind::RoleImageList, TListNotice::RoleImageListChange);
    QApplication::restoreOverrideCursor();
    UpdateActions();
    return true;
}

bool TQVMainForm::AutoLoadServerEvent()
{
    const std::string text(TrimView(FSystemData->GetField("SYS_AUTOLOADRESTEVENT", "")));
    TGUID guid;
    if (text.size() >= 7 && UpperAscii(text.substr(0, 7)) == "QVDB://")
        guid = RESTStringToGUIDOrEmpty(text.substr(7));
    if (!FOnline)
        return false;
    const std::string url = FSystemData->GetField("DB_SERVICE_URL", "");
    if (!url.empty())
        FOnline->GoOnline(url);
    // Only an event that opened keeps the last event file from being tried.
    return FOnline->IsOnline() && LoadServerEvent(guid, false);
}

void TQVMainForm::DropFiles(const std::vector<std::string>& files)
{
    if (files.size() != 1)
        return;
    const std::string& f = files.front();
    if (UpperAscii(fs::path(f).extension().string()) != ".QVE" || IsOnlineEventName(f, true) || !IsEventFile(f))
        return;
    OpenEventFile(f);
}

std::vector<std::string> TQVMainForm::RecentFiles() const
{
    const int32_t n = std::max(0, FSystemData->GetFieldAsInteger("MAX_RECENT_FILES_COUNT", 4));
    std::vector<std::string> list;
    for (int32_t i = 0; i < n; ++i)
        list.push_back(FUserSettings->ReadString("Recent Files", "Recent" + std::to_string(i), ""));
    return list;
}

void TQVMainForm::AddToRecentFiles(const std::string& name)
{
    if (name.empty())
        return;
    const int32_t n = std::max(0, FSystemData->GetFieldAsInteger("MAX_RECENT_FILES_COUNT", 4));
    std::vector<std::string> list;
    for (int32_t i = 0; i <= n; ++i)
        list.push_back(FUserSettings->ReadString("Recent Files", "Recent" + std::to_string(i), ""));
    list = AddToRecentList(std::move(list), name, n);
    for (int32_t i = 0; i < n; ++i)
        FUserSettings->WriteString("Recent Files", "Recent" + std::to_string(i), list[size_t(i)]);
}

void TQVMainForm::OpenRecentFile(const std::string& name)
{
    // The open asks about pending changes itself: one question, not two.
    OpenEventFile(name);
    if (FCurrentEventFileName == name)
        AddToRecentFiles(name);
}

// ---- automatic copies --------------------------------------------------------------------

void TQVMainForm::StartAutoSaveTimer()
{
    FAutoSaveTimer.stop();
    const int32_t ms = AutoSaveIntervalMs(ReadAutoSaveSettings(*FSystemData));
    if (ms > 0)
        FAutoSaveTimer.start(ms);
}

std::string TQVMainForm::GetAutoSaveFileName() const
{
    const TAutoSaveSettings s = ReadAutoSaveSettings(*FSystemData);
    const std::string dataDir = FSystemData->GetField("QVE_DATADIR", GetUserDataFolder(""));
    const std::string sub = GetUILTextMultiline("UI_LABELS", "AUTOSAVE_FILEMASK", "Quorvel Auto-Save");
    std::string base, eventFolder;
    if (IsOnlineEventName(FCurrentEventFileName, false)) {
        // An online event has no folder: its copies go to the data folder under its GUID.
        base = GUIDToString(FEventData ? FEventData->EGUID() : TGUID{});
    } else {
        const fs::path p(GetEventFileName());
        base = p.stem().string();
        eventFolder = p.parent_path().string();
    }
    const std::string folder = AutoSaveFolder(s, eventFolder, dataDir, sub);
    return JoinPath(folder, base + "-" + std::to_string(NextAutoSaveNumber(folder, base, s.Copies)) + ".qve");
}

void TQVMainForm::DoAutoSave()
{
    if (!FEventData || !FEventData->IsModified() || !FEventData->GetAutoSaveModified())
        return;
    try {
        const std::string text = WriteDocument();
        if (FExtendedFormat && !FReadOnlyDocument && IsExtendedEventFile(FCurrentEventFileName)) {
            TDBEventFile db;
            db.SetQVEventFileName(FCurrentEventFileName);
            db.UpdateAutoSaveEventData(text);
        }
        const std::string name = GetAutoSaveFileName();
        const fs::path folder = fs::path(name).parent_path();
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw std::runtime_error(folder.string() + ": " + ec.message());
        if (!ReplaceFileContents(name, text))
            throw std::runtime_error(name + ": " + std::strerror(errno));
        RemoveStaleReplacements(name);
    } catch (const std::exception& e) {
        // A copy that failed is tried again at the next tick; the same failure is
        // reported once, not at every tick.
        if (FAutoSaveError != e.what()) {
            FAutoSaveError = e.what();
            ShowError(FAutoSaveError);
        }
        return;
    }
    FAutoSaveError.clear();
    FEventData->SetAutoSaveModified(false);
}

IQVImagePtr TQVMainForm::LoadImage(const std::string& fileName, const std::string& subFolder)
{
    if (fileName.empty())
        return nullptr;
    // Names come from event files: only inside the picture folders.
    const bool inside = !IsFullPath(fileName) && fileName.find("..") == std::string::npos;
    std::string name = fileName;
    if (inside && (!FExtendedFormat || IsInImagesFolder(name, subFolder))) {
        const std::string path = GetImagePath(name, subFolder);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            try {
                if (IQVImagePtr image = LoadImageFile(path))
                    return image;
            } catch (const std::exception& e) {
                TQVLogger::Log(path + ": " + e.what());
            }
        }
    }
    if (FExtendedFormat && !FCurrentEventFileName.empty()) {
        try {
            TDBEventFile container;
            container.SetQVEventFileName(FCurrentEventFileName);
            std::string bytes;
            if (container.FileExists("binfiles", fileName) && container.ReadBinaryData(bytes, fileName)) {
                const TPictureRead read = ReadPictureData(QByteArray::fromStdString(bytes));
                if (!read.Refusal.empty())
                    NotePictureRefused(fileName, read.Refusal);
                return BitmapFromQImage(read.Image);
            }
        } catch (const std::exception& e) {
            TQVLogger::Log(std::string("picture ") + fileName + " not read from the container: " + e.what());
        }
    }
    if (!inside)
        TQVLogger::Log("picture name \"" + fileName + "\" refused: not inside the picture folders");
    return nullptr;
}

} // namespace qv
