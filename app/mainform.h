#pragma once
// TQVMainForm: the one main window and the application context every subsystem
// reaches: settings and field access, the modified flag and the list notices, actions,
// the open event with its file, lock and automatic copies.

#include "app/autosave.h"
#include "app/laterwindows.h"
#include "app/onlinemodule.h"
#include "app/roleimages.h"
#include "app/shelldialogs.h"
#include "core/dataset.h"
#include "core/logger.h"
#include "core/services.h"
#include "core/uil.h"
#include "core/widgets/uilaction.h"
#include "event/eventservices.h"
#include "model/eventhost.h"
#include "ui/controls/controlservices.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <set>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;

namespace qv {

class TCustomIniFile;
class TNamedImageList;
class TQV_Event;
class TQV_MenuList;
class TRoleConfig;
class TQV_Defaulter;
class TQV_FilterSet;
class TQV_Filter;
class TQV_Sorter;
class TQVToolbar;
class TTruetypeFontMap;
class TTableLibrary;
class TQVImageList2;
class TGroupStateImageList;
class TDropFilesTarget;
class TActionTabControl;
class TDockableForm;
class TMyDockManager;
class TDockSitePanel;
class TFormLibrary;
class TFormRelationMatrix;
class TFormSeatTree;
class TMainFormWindowHosts;
class TQVPageControl;
class TQV_Group;
class TTableView;
class QVContextAction;
class IQVReportView;
class IQVTicketWindow;
class TSecretStore;
class IQV_RESTObject;
struct TDropFilesInfo;

class TQVMainForm;
class TMainFormCommands;
class TQV_Role;

// A window of a later subsystem that the main window makes when it is shown (the
// relation matrix, guest trees, table library, event data, quick entry, seat tree,
// guest editor, planner and budget), in the order registered.
struct TToolWindowFactory {
    std::string Name;
    std::function<void(TQVMainForm& mainForm)> Create;
};
std::vector<TToolWindowFactory>& ToolWindowFactories();
// The system configuration dialog of a later subsystem, run modally by SYSCONFIG; it
// saves its sections and reloads the settings itself.
std::function<void(TQVMainForm& mainForm)>& SystemConfigurationDialog();
// Windows that take the main window's colour, called by ApplyColors.
std::vector<std::function<void()>>& ColorFollowers();

// Puts name first in the recent list read with n + 1 entries; returns the first n.
std::vector<std::string> AddToRecentList(std::vector<std::string> entries, const std::string& name, int32_t n);

class TQVMainForm : public QMainWindow,
                    public IQVMainForm,
                    public IQVEventHost,
                    public IQVEventMainForm,
                    public IQVControlsHost,
                    public IQVLanguageField,
                    public IQVLanguageActionHost,
                    public IQVEventFileSource {
    Q_OBJECT
public:
    // Runs FormCreate: builds every process-wide object. dialogs answers the shell's
    // questions (the real dialogs when none).
    explicit TQVMainForm(std::unique_ptr<IQVShellDialogs> dialogs = nullptr);
    ~TQVMainForm() override;

    // ---- start-up and closing ----
    void FormShow();
    // FormCloseQuery; true when the window may close.
    bool FormCloseQuery();
    void FormClose();
    // Closes every other shown window of the program, each asking about its own unsaved
    // work; false when one stays open.
    bool CloseOtherWindows();
    QStringList CommandLine;  // the program's arguments after its name

    // ---- settings (system data and the settings files) ----
    TGenericDataSet& SystemData() { return *FSystemData; }
    TGenericDataSet& LocalDataSet() { return *FLocalData; }
    TCustomIniFile& UserSettings() { return *FUserSettings; }
    TCustomIniFile& ProgramConfiguration() { return *FProgramConfig; }
    TSecretStore& Secrets() { return *FSecrets; }
    std::string GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset, bool& found) const;
    bool SetFieldValueChecked(const std::string& fieldname, TGenericDataSet* defaultdataset, const std::string& value);
    TGenericDataSet* GetDataSetByName(const std::string& name) const;
    void InitSystemFields();
    void LoadSystemSettings();
    void SaveSystemSettings();
    void SystemSettingChanged(const std::string& fieldname);
    float GetSeatScaleFactor() const { return FSeatScaleFactor; }
    // Attaches SystemSettingChanged while the system configuration dialog runs.
    void SYSCONFIGExecute();
    // The picture dialogs; the file name is set also when cancelled.
    bool SelectImagePath(std::string& fileName, const std::string& lastFolder);
    bool SelectImagePathMulti(const std::string& lastFolder, std::vector<std::string>& fileNames);
    // The window's own colours from the colour setting; ApplyColors also recolours the
    // windows that follow the main window's colour.
    void UpdateFormColors();
    void ApplyColors();
    // The banner: the hand cursor over its hot spot, whose click opens the partner's link.
    void Image1MouseMove(const QPoint& pos);
    void Image1Click(const QPoint& pos);
    const std::string& PartnerId() const { return FPartnerId; }

    // ---- the application context ----
    bool GetEModified() const;
    void BeginListUpdate() { FListeners.BeginListUpdate(); }
    void EndListUpdate() { FListeners.EndListUpdate(); }
    bool AutoGroupTables();
    bool UseNewShapes() const { return true; }
    std::string GetCardFilePath(const std::string& name) const;
    std::string GetEUserID() const { return FOnline && FOnline->HasUser() ? FOnline->UserId() : std::string(); }
    QAction* AddNamedAction(const std::string& name, std::function<void()> execute,
                            std::function<bool()> enabled = {});
    const std::vector<QAction*>& Actions() const { return FActions; }
    void TranslateActionList(const std::vector<QAction*>& actions);
    void TranslateAction(QAction* action);
    void UpdateActions();
    // The enabled state of one command, judged now.
    void UpdateAction(QAction* action);
    void UpdateCaption();
    bool FExiting = false;
    bool FLoading = false;
    // While set, resetting the role configuration does nothing (an old event going
    // after the new one's roles were read).
    // The command that loads an online event settled the open one before going online.
    bool FOpenEventSettled = false;
    bool FSyncing = false;
    bool FInImport = false;
    // While the quick-entry grid or the relation matrix selects a guest in the guest tree
    // (FSelectFromGrid), and while the guest tree selects a row of the quick-entry grid
    // (FSelectFromList), the other side does not select back.
    bool FSelectFromGrid = false;
    bool FSelectFromList = false;

    // ---- event documents ----
    TQV_Event* Event() { return FEventData.get(); }
    // The guest filters and sorters of "filters.xml"; none for an unknown id.
    TQV_Filter* GetFilter(const std::string& id) const;
    TQV_Sorter* GetSorter(const std::string& id) const;
    std::string GetELoadedEventFileName() const { return FCurrentEventFileName; }
    void SetELoadedEventFileName(const std::string& name);
    std::string GetEventFileName() const override;
    std::string GetEQVEBrowseDir() const;
    bool CheckEventFileLock(const std::string& name);
    bool LoadEventFile(const std::string& name, bool asTemplate);
    void OpenEventFile(const std::string& name);
    void NewEvent();
    // The configured new-event template, in the user's language or else in English; empty when none.
    std::string NewEventTemplatePath() const;
    void LoadEvent();
    void SaveEvent();
    void SaveEventAs();
    void LoadPersonListCommand();
    bool LoadPersonList(const std::string& name);
    void AutoLoadEventFile();
    // Replaces the open event by the online event the server event selection chooses;
    // false when it declined or the load failed, and the open event stays.
    bool LoadServerEvent(const TGUID& guid, bool choose);
    // The last online event, when automatic loading is on and the service is reached;
    // true when one was opened.
    bool AutoLoadServerEvent();
    void AddToRecentFiles(const std::string& name);
    std::vector<std::string> RecentFiles() const;
    void OpenRecentFile(const std::string& name);
    void DropFiles(const std::vector<std::string>& files);
    bool ExtendedFormat() const { return FExtendedFormat; }
    bool ReadOnlyDocument() const { return FReadOnlyDocument; }
    // A picture for the event's objects: from the picture folder of subFolder, or from
    // the open container's stored pictures. Names outside the picture folders are
    // never opened. None when no picture loads.
    IQVImagePtr LoadImage(const std::string& fileName, const std::string& subFolder);

    // ---- automatic copies ----
    void StartAutoSaveTimer();
    void DoAutoSave();
    std::string GetAutoSaveFileName() const;
    QTimer& AutoSaveTimer() { return FAutoSaveTimer; }

    // ---- IQVMainForm ----
    void GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset, std::string& value,
                       bool& found) const override;
    const TGenericDataSet* ImportData() const override { return FImportData.get(); }
    const TGenericDataSet* LocalData() const override { return FLocalData.get(); }
    const TCustomIniFile* ProgramConfig() const override { return FProgramConfig.get(); }
    void SetFieldValue(const std::string& fieldname, TGenericDataSet* defaultdataset,
                       const std::string& value) override;

    // ---- IQVModelHost / IQVEventHost ----
    void NotifySeatListChange(bool bForce) override;
    void MarkRoomModified(TRoom* room) override;
    TGUID GetEventGUID() const override;
    void PromptInfo(const std::string& promptId) override;
    uint64_t GetLastModified() const override;
    // Address entries dropped on the guest tree become guests of the open event.
    void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries) override;
    IQVEvent* GetOpenEvent() override;
    bool IsLoading() const override { return FLoading; }
    bool IsSyncing() const override { return FSyncing; }
    bool IsInImport() const override { return FInImport; }
    void SetEModified(bool flag) override;
    const TGenericDataSet* GetSystemData() const override { return FSystemData.get(); }
    IQVUser* GetCurrentUser() override { return CurrentUser(); }
    bool IsUserAuthorized(const std::string& right) override;
    IQVRoleConfig* GetRoleConfig() override;
    IQVDefaulter* GetDefaulter() override;
    IQVGuestPrompts* GetGuestPrompts() override;
    int32_t RoleImageIndexFromGUIDString(const std::string& text) override;
    TQVSize GetRoleImageSize() override;
    void DrawRoleImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y, bool greyed) override;
    int32_t GetBlinkCounter() override;
    float GetSeatDistance() override { return FSeatDistance; }
    void NotifyGuestListChange(bool force) override;
    void UpdateGuestTrees() override;
    void UpdateSeatTree() override;
    bool HasQuickEntry() override;
    void UpdateQuickEntryGuest(TQV_Guest* guest) override;
    bool HasRelationMatrix() override;
    void UpdateRelationMatrix() override;
    void RepaintRoleManager() override {}
    TQV_Guest* GetEditorGuest() override;
    bool EditorFormEnabled() override;
    bool ReleaseEditorGuest(bool force) override;
    void ShowEditorGuest(TQV_Guest* guest) override;
    std::string GetMailTestReceiver() override;
    std::string GetDefaultMailTemplateID(const TQV_Guest* guest) override;

    // ---- IQVEventMainForm ----
    void SetOpenEvent(TQV_Event* event) override;
    void ResetRoleConfig() override;
    TQVListenerLists& Listeners() override { return FListeners; }
    IQVFilter* RoomFilter() override;
    void UpdateGuestScores() override;
    bool PromptOkCancel(const std::string& promptId, std::initializer_list<TFormatArg> args) override;

    // ---- IQVControlsHost / IQVLanguageActionHost ----
    QAction* FindAction(const std::string& name) override;
    const IQVMenuRoleConfig* GetRoleConfig() const override;
    void SeatRoleItemClick(QObject* item) override;
    TImageList* ActionImages() override;
    TImageList* LargeActionImages() override;
    TImageList* SmallRoleImages() override;
    QColor ColorMapColor() const override;
    const TTruetypeFontMap* FontMap() const override { return FFontMap.get(); }
    QObject* ActionOwner() override { return this; }
    void AddAction(QAction* action) override;
    void LanguageChangeExecute(TUILAction* sender) override;
    void LanguageChangeUpdate(TUILAction* sender) override;

    // ---- IQVLanguageField ----
    std::string ReadLanguageField() const override;
    void WriteLanguageField(const std::string& code) override;

    IQVShellDialogs& Dialogs() { return *FDialogs; }
    // The online-service module; none when no address is configured or nothing made one.
    IQVOnlineModule* OnlineModule() { return FOnline.get(); }
    bool IsOnline() const { return FOnline && FOnline->IsOnline(); }
    // The user settings are the online module's server-kept store.
    bool UsesServerSettings() const { return FLocalUserSettings != nullptr; }

    // ---- image lists, the table library, pop-up menus ----
    TShellRoleImages& RoleImageLists() { return *FRoleImages; }
    TNamedImageList& StateImages() { return *FStateImages; }
    TNamedImageList& StatusBarImages() { return *FStatusBarImages; }
    TNamedImageList& DBDragImages() { return *FDBDragImages; }
    TQVImageList2* RelMatrixImages() { return FRelMatrixImages.get(); }
    TGroupStateImageList* GroupStateImages() { return FGroupStateImages.get(); }
    TQVImageList2* DBExplorerImages() { return FDBExplorerImages.get(); }
    TTableLibrary* TableLibrary() { return FTableLibrary.get(); }
    // The pop-up menus of the room and report tabs and of the page control.
    QMenu* RoomTabPopupMenu() { return FRoomTabPopupMenu; }
    QMenu* ReportTabPopupMenu() { return FReportTabPopupMenu; }
    QMenu* PageControlPopupMenu() { return FPageControlPopupMenu; }

    // ---- regions, work areas, docking, views and menus (mainform_layout.cpp,
    // mainform_views.cpp, mainform_menus.cpp) ----
    TMyDockManager& DockManager() { return *FDockManager; }
    TQVPageControl* PageControl1 = nullptr;
    TDockSitePanel* LeftDockSite = nullptr;
    TActionTabControl* TabControl1 = nullptr;
    QWidget* MainArea = nullptr;
    QWidget* TicketArea = nullptr;
    QWidget* Panel2 = nullptr;
    // Suspends and resumes drawing around rearrangements (nested calls count).
    void LockUpdate();
    void UnlockUpdate();
    // Work areas and tool windows.
    void EVENT_EDITORExecute();
    void ROOM_DESIGNERExecute();
    void GUEST_EDITORExecute();
    void GUEST_PLACEMENTExecute();
    void GUEST_TREELIST2Execute();
    void ShowGuestGroupTree(bool visible);
    void ShowTableLibrary(bool visible);
    void ShowSeatTree(bool visible);
    void ShowGuestTree2(bool visible);
    void ShowQuickEntry(bool visible);
    void ShowDatabaseExplorer(bool visible);
    void ShowRelationMatrix(bool visible);
    void ShowTableDesigner(bool show);
    void ShowRoleManager(bool visible);
    bool ShowFirstRoomView(TQV_Group* group);
    void ShowRoomInDesigner(TQV_Group* room);
    void SetViewMode(TViewmode mode);
    TViewmode RoomViewMode() const { return FRoomViewMode; }
    // Retranslates the menus, the actions and every open window.
    void ApplyLanguage();
    // The page control: the check before another page becomes active, and the work
    // area following the page that did.
    bool PageControl1Changing();
    void PageControl1Change();
    // The window on a page: the page's first control.
    TDockableForm* ActivePageForm() const;
    // Tool windows, none until made; others by their dock id.
    TDockableForm* ToolWindow(const std::string& id) const;
    TFormLibrary* TableLibraryWindow() const;
    TFormRelationMatrix* RelationMatrix() const;
    TFormSeatTree* SeatTree() const;
    // Room and report views.
    void AddTableView(TTableView* view);
    void RemoveTableView(TTableView* view);
    const std::vector<TTableView*>& TableViews() const { return FTableViews; }
    TTableView* ActiveTableView() const;
    void UpdateRoomLists();
    bool GetEMultiRoomViews() const;
    IQVTableView* GetTableView() override;
    void SelectFirstRoom();
    void CloseRoomView(TTableView* view);
    void AddReportGvxView(IQVReportView* view);
    void RemoveReportGvxView(IQVReportView* view);
    const std::vector<IQVReportView*>& ReportViews() const { return FReportViews; }
    void UpdateReportLists();
    bool GetEMultiReportViews() const;
    IQVReportView* GetReportView();
    IQVReportView* GetFirstReportView() const;
    void SelectFirstReport();
    // The tab context (the last right click in the tab row) and the room context
    // action a room command runs for.
    TTableView* ContextTableView() const { return FContextTableView; }
    IQVReportView* ContextReportView() const { return FContextReportView; }
    QVContextAction* ContextAction() const { return FContextAction; }
    void ClearContext();
    void ExecuteRoomCommand(const std::string& command, QVContextAction* action);
    // Modes of work.
    TQVExecMode ExecMode() const { return FExecMode; }
    IQVTicketWindow* TicketWindow() const { return FTicketWindow.get(); }
    IQVTicketWindow* MailingWindow() const { return FMailingWindow.get(); }
    bool IsPrinting() const { return FIsPrinting; }
    void SetPrinting(bool on) { FIsPrinting = on; }
    bool GetEReallyVisible() const;
    // The menu bars from the definitions; the room submenus of the _SEL commands.
    void InitializeMainMenu();
    void InitializeTicketMainMenu();
    void FillSelSubmenu(const std::string& command, QMenu* menu);
    void SeatGuestSelUpdate(QMenu* menu);
    TQV_MenuList& MenuList() { return *FMenus; }
    TQV_Defaulter* Defaulter() { return FDefaulter.get(); }
    const TQV_FilterSet* FilterSet() const { return FFilters.get(); }
    // A context menu of the tab row for the tab at a tab-bar point.
    QMenu* PageControl1ContextPopup(const QPoint& tabBarPos);
    // Dragging anything over a tab makes it the active one.
    void PageControl1DragOver(const QPoint& tabBarPos);
    void RemoveAction(QAction* action);
    // The active tab in the colour of the colour map, the others white.
    void UpdatePageTabColors();

signals:
    // After ApplyLanguage retranslated the main window: other windows follow.
    void LanguageApplied();
    // The window has closed for good: the program ends.
    void Closed();

public:

    // ---- guest, room, table, group and filter commands; the status bar ----
    TMainFormCommands& Commands() { return *FCommands; }
    void ResetRoomFilter();
    void ApplyRoomFilter();
    void DestroyRole(TQV_Role* role);
    void LocateSeatOfGuest(TQV_Guest* guest);
    void DoFindGuestSeat(TQV_Guest* guest);
    // An error message box over the main window.
    void ShowError(const std::string& text);

    // ---- online-service commands and the logged-in user's rights (mainform_online.cpp) ----
    // The user logged in to the online service; none without one.
    IQVUser* CurrentUser();
    bool UserLoggedIn() const { return FOnline && FOnline->HasUser(); }
    // Both answer true while no one is logged in.
    bool CanModifyObject(IQV_RESTObject* object);
    bool CheckAuthorization(const std::string& right);
    // 0 the default category, 1 to 4 the categories A to D.
    bool HasAuthCategory(int category);
    // Commands bound to the service: refused while an address is set and no one is
    // logged in; with a user, the user's right (none asked for an empty name).
    bool ServiceCommandAllowed(const std::string& right);
    bool SelectServerEvent(TGUID& guid, bool choose);
    void SYNCFROMRESTExecute();
    void SYNCTORESTExecute();
    void SYNCRESTExecute();
    void ShowUserManager(bool visible);

    // ---- reports, cards, plans and budgets (mainform_reports.cpp) ----
    void ScanForPlans();
    void ScanForBudgets();
    void EVENT_PLANExecute();
    void EVENT_BUDGETExecute();
    // A seating run, an import or another long job is running: the model stays as it is.
    bool LongJobRunning() const;
    // The table wizard (ADDTABLE).
    void ADDTABLEExecute();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TMainFormCommands;
    void FormCreate();
    void CreateActions();
    void CreateOnlineActions();
    void CreateReportActions();
    void BuildMenus();
    void LoadProductCustomization();
    void LoadImageLists();
    void LoadTableLibrary();
    bool ReadDocument(const std::string& name, std::string& text, std::string& cardText);
    void ShowLockNotWritten(const std::string& name);
    bool SaveChangesFirst();
    // Online: what the service does not hold yet is sent, with a bounded wait; what
    // stays unsent is the user's to send again, save to a file or discard. False
    // keeps the event open (never so far: every answer settles it).
    bool SettleUnsentChanges();
    // The guest editor and the role manager let go of their records; false when the
    // user keeps pending edits there.
    bool ReleaseEditors();
    // Before the open event is replaced, the docked data windows settle their unapplied
    // edits as on closing; false when the user cancels.
    bool SettleDataWindows();
    void FinishEventSwap();
    std::string WriteDocument();
    void WriteAutoSaveCopy(const std::string& name);

    std::unique_ptr<IQVShellDialogs> FDialogs;
    std::unique_ptr<TGenericDataSet> FSystemData, FImportData, FLocalData, FExportData;
    std::unique_ptr<TCustomIniFile> FUserSettings, FProgramConfig, FDefaults;
    std::unique_ptr<TSecretStore> FSecrets;
    std::unique_ptr<IQVOnlineModule> FOnline;
    std::unique_ptr<TCustomIniFile> FLocalUserSettings;  // the fallback of a server-kept store
    std::unique_ptr<TQV_MenuList> FMenus;
    std::unique_ptr<TTruetypeFontMap> FFontMap;
    std::unique_ptr<TShellRoleImages> FRoleImages;  // made before the registrations
    // Pictures the picture reader refused: each named to the user once, those of one
    // moment in one box.
    std::set<std::string> FRefusedPictures;
    std::vector<std::string> FRefusedToName;
    std::unique_ptr<TNamedImageList> FActionImages, FLargeActionImages, FStatusBarImages, FStateImages,
        FDBDragImages;
    std::unique_ptr<TQVImageList2> FRelMatrixImages, FDBExplorerImages;
    std::unique_ptr<TGroupStateImageList> FGroupStateImages;
    std::unique_ptr<TTableLibrary> FTableLibrary;
    QMenu *FRoomTabPopupMenu = nullptr, *FReportTabPopupMenu = nullptr, *FPageControlPopupMenu = nullptr;
    QColor FFormColor = Qt::white;
    std::unique_ptr<TQV_Defaulter> FDefaulter;
    std::unique_ptr<TQV_FilterSet> FFilters;
    std::unique_ptr<TRoleConfig> FRoleConfig;  // one object for the program's life
    std::unique_ptr<TQV_Event> FEventData;
    TQV_Event* FOpenEvent = nullptr;  // normally FEventData; an online event registers itself
    TQVListenerLists FListeners;
    std::vector<QAction*> FActions;
    std::vector<std::pair<QAction*, std::function<bool()>>> FEnabledFns;
    std::unique_ptr<TDropFilesTarget> FDropTarget;
    QTimer FAutoSaveTimer;
    TQVToolbar* QVToolBar1 = nullptr;
    QLabel* Image1 = nullptr;
    TMainFormCommands* FCommands = nullptr;  // a child of the window

    std::string FCurrentEventFileName;
    std::string FPartnerId, FPartnerLink;
    QRect FBannerHotspot;
    bool FExtendedFormat = false;
    bool FReadFromContainer = false;
    bool FReadFromAutoCopy = false;
    std::string FCardText;  // the container's card text, written back on save
    // The open container cannot be written (read-only media, a full disk): it holds no
    // lock of ours, and saving asks for another place.
    bool FReadOnlyDocument = false;
    std::string FAutoSaveError;  // the failure of automatic copies last reported
    float FSeatScaleFactor = 0;
    float FSeatDistance = 0;

    // Regions, windows, views and modes (mainform_layout.cpp, mainform_views.cpp).
    void BuildRegions();
    void CreateLayoutActions();
    void CreateMenuActions();
    QAction* MenuAction(const std::string& name);
    void CreateToolWindows();
    void DestroyWindows();
    void ShowLeftSiteWindow(TDockableForm* form, bool visible, bool lastVisibleWidth);
    void OrderDockedTab(TDockableForm* form);
    bool AllowDock(TDockableForm* dragged, QWidget* target) const;
    void EnterTicketMode(TQVExecMode mode);
    bool eventFilterLayout(QObject* watched, QEvent* event);
    void LeaveTicketMode();
    QWidget* FCentral = nullptr;
    QSplitter* VSplitterLeft = nullptr;
    TMyDockManager* FDockManager = nullptr;
    std::unique_ptr<TMainFormWindowHosts> FWindowHosts;
    std::vector<std::unique_ptr<QWidget>> FToolWindows;  // made here, freed before the event
    std::vector<TTableView*> FTableViews;
    std::vector<IQVReportView*> FReportViews;
    std::vector<std::unique_ptr<IQVReportView>> FOwnedReportViews;
    std::unique_ptr<IQVTicketWindow> FTicketWindow, FMailingWindow;
    std::unique_ptr<QWidget> FRoleManager, FRoleImagesWindow;
    TTableView* FContextTableView = nullptr;
    IQVReportView* FContextReportView = nullptr;
    QVContextAction* FContextAction = nullptr;
    TViewmode FRoomViewMode = vmGuestMode;
    TQVExecMode FExecMode = qvemNormal;
    bool FIsPrinting = false;
    int FUpdateLocks = 0;
    bool FInPageChange = false;
};

// The one main window while it exists.
TQVMainForm* MainForm();

} // namespace qv
