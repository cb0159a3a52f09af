/*
 * Builds and runs the main window: start-up, settings, actions and menus, the services other
 * subsystems ask of it, and closing. The constructor installs the global hooks, then FormCreate
 * works in stages that use what earlier stages made, so their order matters. Actions made by
 * AddNamedAction run guarded and end in UpdateActions, which asks the enabled functions again.
 * Field names are resolved to the window's own data sets or the open event's. Loading and syncing
 * hold back change notices. Closing asks in FormCloseQuery, which may refuse, and only then does
 * FormClose release the lock and save the settings.
 */
#include "app/reportcommands.h"
#include "app/mainform.h"
#include "app/configform.h"
#include "app/importexport.h"
#include "app/mailconfigform.h"
#include "app/mainform_hosts.h"

#include "app/mainform_commands.h"
#include "app/guesttree.h"
#include "app/guesttreeframe.h"

#include "app/rolemanager.h"
#include "app/roomrender.h"
#include "app/shellhints.h"
#include "app/shellimport.h"
#include "app/shellseams.h"
#include "app/shellsettings.h"
#include "app/splash.h"
#include "app/startup.h"
#include "core/colornames.h"
#include "core/colors.h"
#include "core/fonts.h"
#include "core/format.h"
#include "core/inifiles.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/version.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/eventfiles.h"
#include "event/defaults.h"
#include "event/filters.h"
#include "event/guestimport.h"
#include "event/guestrecords.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "core/restmodule.h"
#include "model/roomgroup.h"
#include "event/ui/namedimages.h"
#include "drawing/graphics.h"
#include "model/scoretables.h"
#include "model/tablelibrary.h"
#include "roomview/labelfields.h"
#include "roomview/tblibrary.h"
#include "seating/seatdistances.h"
#include "seating/ui/seattree.h"
#include "seating/ui/seattreeframe.h"
#include "ui/controls/colorpicker.h"
#include "ui/imagelist.h"
#include "ui/picturereader.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/dialogs/dropfiles.h"
#include "ui/dialogs/prompts.h"
#include "ui/gdiplus.h"
#include "ui/namedimagelist.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace qv {

namespace {

// Set at the start of the constructor, so MainForm() already answers while FormCreate runs, and
// cleared in the destructor before the members go.
TQVMainForm* gMainForm = nullptr;

bool ShellSameText(const std::string& a, const std::string& b) { return UpperAscii(a) == UpperAscii(b); }

std::string ShellImageFileFilter()
{
    return GetUILText("FILE_FILTERS", "IMAGE_FILES",
                      "All Formats|*.jpg;*.jpeg;*.png;*.gif;*.bmp|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png|"
                      "GIF (*.gif)|*.gif|Bitmap (*.bmp)|*.bmp");
}

// LoadSystemSettings and SaveSystemSettings walk this same list, so a section added here is both
// read and written.
const char* const kSettingsSections[] = {"Settings", "Settings1", "Settings2", "Settings3",
                                         "MailConfig", "DocxConfig", "RoomPrinting"};

// The Groups choice: the settings file keeps what the dialog always wrote there, 0 for
// "Keep groups together" and 1 for "Groups may be split", while the seaters read a group
// cohesion, 3 and 0. A planner's file means what he chose; other values are cohesions.
constexpr const char* kGroupCohesion = "SYS_GROUP_COHESION_PREF";

// A stored "0" becomes cohesion "3" and a stored "1" becomes "0". The comparison ignores
// surrounding blanks, but other values, such as "2", are returned just as they were stored.
std::string GroupCohesionFromFile(const std::string& stored)
{
    const std::string_view v = TrimView(stored);
    return v == "0" ? "3" : v == "1" ? "0" : stored;
}

// The way back for the dialog's two choices: cohesion "3" is written as "0" and "0" as "1", so
// each reads back through GroupCohesionFromFile as it was.
std::string GroupCohesionToFile(const std::string& cohesion)
{
    const std::string_view v = TrimView(cohesion);
    return v == "3" ? "0" : v == "0" ? "1" : cohesion;
}

} // namespace

TQVMainForm* MainForm() { return gMainForm; }

// Puts name first and returns exactly n entries, filled up with empty strings when there are
// fewer, so readers of the list must skip empty ones. An entry that differs only in case is
// replaced by the new spelling: {a, b, c} with "B" and n = 3 gives {B, a, c}. An empty name only
// cuts the list to n and adds no filling.
std::vector<std::string> AddToRecentList(std::vector<std::string> entries, const std::string& name, int32_t n)
{
    if (name.empty())
        return std::vector<std::string>(entries.begin(), entries.begin() + std::min<size_t>(entries.size(), size_t(n)));
    auto it = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return ShellSameText(e, name); });
    if (it != entries.end())
        entries.erase(it);
    entries.insert(entries.begin(), name);
    entries.resize(size_t(std::max(0, n)));
    return entries;
}

// A null dialogs is replaced by the result of CreateShellDialogs; a caller's own object answers
// every box instead. The window pointer and the hooks are set before FormCreate, because start-up
// can already show messages or refuse pictures.
TQVMainForm::TQVMainForm(std::unique_ptr<IQVShellDialogs> dialogs)
    : FDialogs(dialogs ? std::move(dialogs) : CreateShellDialogs())
{
    gMainForm = this;
    // Boxes of windows below the main window take the main window's road.
    MessageRoad().Tell = [this](TMsgDlgType type, const std::string& text) {
        if (type == mtError)
            FDialogs->ErrorText(text);
        else if (type == mtWarning)
            FDialogs->WarningText(text);
        else
            FDialogs->InfoText(text);
    };
    MessageRoad().AskYesNo = [this](const std::string& id, const std::string& text) {
        return FDialogs->YesNoText(id, text);
    };
    PictureRefusedHook() = [this](const std::string& file, const std::string& why) {
        // insert reports whether the file is new, so a refused picture is named once in the
        // window's life, however often it is asked for again.
        if (!FRefusedPictures.insert(file).second)
            return;
        // Only the first refusal of a batch starts the timer. The others that come before the
        // event loop runs again join the same list, and the user gets one message instead of one
        // per picture.
        if (FRefusedToName.empty())
            QTimer::singleShot(0, this, [this] {
                std::string list;
                for (const std::string& line : FRefusedToName)
                    list += (list.empty() ? "" : "\n") + line;
                // Emptied before the box is shown: a message box runs its own event loop, and a
                // picture refused during it must find an empty list to start a new batch.
                FRefusedToName.clear();
                TellText(mtWarning, Format(PromptText("PICTURES_NOT_LOADED"), list));
            });
        FRefusedToName.push_back(fs::path(file).filename().string() + ": " + why);
    };
    FRoleImages = std::make_unique<TShellRoleImages>();
    // Read at the time of the call, not copied: FormCreate and LoadProductCustomization still
    // change the partner id after this line.
    FRoleImages->PartnerIdSource = [this] { return FPartnerId; };
    FRoleImages->OnDestroyRole = [this](TQV_Role& role) { DestroyRole(&role); };
    RegisterRoleWindows();
    RegisterMainForm(this);
    FormCreate();
}

TQVMainForm::~TQVMainForm()
{
    // The commands and the status bar listen to lists that go before the window's children.
    delete FCommands;
    FCommands = nullptr;
    // FormDestroy: the event goes while loading is set, so no change reaches anyone.
    DestroyWindows();
    FAutoSaveTimer.stop();
    FDropTarget.reset();
    FLoading = true;
    // Cleared before the event is destroyed, so code that asks for the open event during its
    // destruction gets none instead of a half-destroyed one.
    FOpenEvent = nullptr;
    FEventData.reset();
    FRoleConfig.reset();
    FLoading = false;
    // The hook captures this window and must not outlive it.
    LayoutEngineInitHook() = nullptr;
    UnregisterMainForm();
    // Only the window that is still the current one clears these hooks; a window made later has
    // put in its own, and they must stay.
    if (gMainForm == this) {
        gMainForm = nullptr;
        MessageRoad() = {};
        PictureRefusedHook() = nullptr;
    }
    // A server-kept store reads through to the local file: it goes first.
    FUserSettings.reset();
    FLocalUserSettings.reset();
}

// ---- FormCreate -------------------------------------------------------------------------

void TQVMainForm::FormCreate()
{
    setObjectName("QVMainForm");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Twice Qt's default of 10 pixels: a click with a little movement in it does not yet start a
    // drag.
    QApplication::setStartDragDistance(20);

    FSystemData = std::make_unique<TGenericDataSet>();
    FImportData = std::make_unique<TGenericDataSet>();
    FLocalData = std::make_unique<TGenericDataSet>();

    FUserSettings = std::make_unique<TUTF8IniFile>(GetUserConfigPath("qvuser.ini"));
    FSecrets = std::make_unique<TSecretStore>(GetUserConfigPath("qvsecrets.ini"));
    // The configuration is stacked, each TUTF8ConfigFile taking the previous one with it. The
    // partner id has to come from the first two files, because it names the third: the id "abc"
    // looks for qvconfig_abc.ini, and without such a file the stack stays at two.
    std::unique_ptr<TCustomIniFile> config = std::make_unique<TUTF8ConfigFile>(
        GetInstallConfigPath("qvproconfig.ini"), std::make_unique<TUTF8IniFile>(GetInstallConfigPath("qvconfig.ini")));
    FPartnerId = config->ReadString("Product Customization", "PartnerId", FPartnerId);
    const std::string partnerFile = GetInstallConfigPath("qvconfig_" + FPartnerId + ".ini");
    std::error_code ec;
    if (fs::is_regular_file(partnerFile, ec))
        config = std::make_unique<TUTF8ConfigFile>(partnerFile, std::move(config));
    FProgramConfig = std::move(config);

    FDefaults = std::make_unique<TUTF8IniFile>(GetInstallConfigPath("qvdefaults.ini"));
    FSystemData->LoadDefaults(*FDefaults, "SYSTEMDATA");
    InitSystemFields();
    // The language is set twice. This first time gives texts to the stages and messages of going
    // online; the second, after LoadSystemSettings, follows the language the user's settings may
    // have brought.
    SetUILanguage(FSystemData->GetField("LANGUAGE"));

    const std::string serviceUrl = FSystemData->GetField("DB_SERVICE_URL");
    if (!serviceUrl.empty() && OnlineModuleMaker()) {
        ShowStartupStage("STARTUP_STAGE8");
        FOnline = OnlineModuleMaker()();
        // Going online may fail: the local settings stay and start-up goes on.
        if (FOnline && FOnline->GoOnline(serviceUrl)) {
            // The online store is built on the local settings object, so that object moves to
            // FLocalUserSettings and stays alive behind it; moving the pointer leaves its address
            // unchanged. Without a store FUserSettings remains the local file.
            if (std::unique_ptr<TCustomIniFile> store = FOnline->SettingsStore(*FUserSettings, FOnline->UserGroup())) {
                FLocalUserSettings = std::move(FUserSettings);
                FUserSettings = std::move(store);
            }
        }
    }

    // Has to wait until the online step is over, since it reads FUserSettings, which may be the
    // service's store by now.
    LoadSystemSettings();
    SetUILanguage(FSystemData->GetField("LANGUAGE"));

    ShowStartupStage("STARTUP_STAGE1");
    // The user's colour name is tried first; the inner lookup supplies clBtnFace as its fallback,
    // and white stands behind that one.
    FFormColor = ToQColor(ColorNameToColorDef(FUserSettings->ReadString("Skin Settings", "DefaultBackgroundColor", "clBtnFace"),
                                              ColorNameToColorDef("clBtnFace", 0xFFFFFF)));
    UpdateFormColors();
    SetNameLabelColor(TQVColor(TextToColor(FSystemData->GetField("SYS_COLOR_NAMELABEL"), 128) | 0xFF000000u));
    if (CardFieldListsInit())
        CardFieldListsInit()();
    InitLabelFieldDict();

    ShowStartupStage("STARTUP_STAGE2");
    LoadImageLists();

    ShowStartupStage("STARTUP_STAGE3");
    ShowStartupStage("STARTUP_STAGE4");
    // The defaulting script (the partner's own when there is one) and the filters;
    // a file that does not read leaves an empty script or set and is logged.
    std::string defaulting = GetInstallConfigPath("defaulting.xml");
    const std::string partnerDefaulting = GetInstallConfigPath("defaulting_" + std::string(TrimView(FPartnerId)) + ".xml");
    if (!std::string(TrimView(FPartnerId)).empty() && fs::is_regular_file(partnerDefaulting, ec))
        defaulting = partnerDefaulting;
    try {
        FDefaulter = std::make_unique<TQV_Defaulter>(defaulting);
    } catch (const std::exception& e) {
        FDefaulter = std::make_unique<TQV_Defaulter>();
        TQVLogger::Log(e.what());
    }
    try {
        FFilters = std::make_unique<TQV_FilterSet>(GetInstallConfigPath("filters.xml"));
    } catch (const std::exception& e) {
        FFilters = std::make_unique<TQV_FilterSet>();
        TQVLogger::Log(e.what());
    }
    // The empty list comes first, so a menus.xml that throws leaves a usable object: BuildMenus
    // calls GetItemById on FMenus without testing it.
    FMenus = std::make_unique<TQV_MenuList>();
    try {
        FMenus = std::make_unique<TQV_MenuList>(GetInstallConfigPath("menus.xml"));
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("menus.xml: ") + e.what());
    }
    // The groups of actions are made before BuildMenus, which hands FActions to the tool bar and
    // the popup menus to pick from. TranslateActionList follows for the same reason: it reaches
    // only the actions already in the list.
    CreateActions();
    BuildRegions();
    CreateLayoutActions();
    CreateMenuActions();
    CreateOnlineActions();
    CreateReportActions();
    TranslateColorPickerCaptions();
    BuildMenus();
    TranslateActionList(FActions);
    InitializeMainMenu();
    for (const char* name : {"stat_guestnum.png", "stat_invited.png", "stat_canceled.png", "stat_unconfirmed.png",
                             "stat_confirmed.png", "stat_seated.png", "tv_stat_seats.png", "tv_stat_pos.png",
                             "tv_stat_size.png"})
        GetNamedImageIndex(*FStatusBarImages, name, "system");
    // The order fixes the indices the guest, ticket and mail state columns use; a
    // missing file is skipped.
    MakeImageList32Bit(FStateImages.get());
    // With every file present, personB is 0, guest_stat_0 to 15 are 1 to 16, tick_stat_0 to 8 are
    // 17 to 25, mail_stat_1 to 5 are 26 to 30 and letter_stat_3 is 31. tick_stat_9 stands at the
    // end as 32, since placing it beside its group would shift every index after it. New pictures
    // belong at the end too.
    GetNamedImageIndex(*FStateImages, "personB.png", "roles");
    for (int i = 0; i <= 15; ++i)
        GetNamedImageIndex(*FStateImages, "guest_stat_" + std::to_string(i) + ".png", "system");
    for (int i = 0; i <= 8; ++i)
        GetNamedImageIndex(*FStateImages, "tick_stat_" + std::to_string(i) + ".png", "system");
    for (int i = 1; i <= 5; ++i)
        GetNamedImageIndex(*FStateImages, "mail_stat_" + std::to_string(i) + ".png", "system");
    GetNamedImageIndex(*FStateImages, "letter_stat_3.png", "system");
    GetNamedImageIndex(*FStateImages, "tick_stat_9.png", "system");

    ShowStartupStage("STARTUP_STAGE5");
    FLocalData->SetField("GUESTDATA_FIELDS", GuestDatasetFields().GetFieldNames());
    ShowStartupStage("STARTUP_STAGE6");
    LoadTableLibrary();
    ShowStartupStage("STARTUP_STAGE7");
    FRoleConfig = std::make_unique<TRoleConfig>();
    FEventData = std::make_unique<TQV_Event>();
    // FEventData owns the event; FOpenEvent is the plain pointer the rest of the window works
    // with, and it may be null.
    FOpenEvent = FEventData.get();
    FExportData = std::make_unique<TGenericDataSet>();
    FExportData->LoadDefaults(*FDefaults, "EXPORTDATA");
    {
        const TUTF8IniFile columnMaps(GetInstallConfigPath("qvimport.map"));
        LoadImportSettings(*FUserSettings, columnMaps, *FImportData);
        LoadGroupImportSettings(*FUserSettings, columnMaps, *FImportData);
    }

    FFontMap = std::make_unique<TTruetypeFontMap>();
    FLocalData->SetField("SYS_AVAILABLE_FONTS", FFontMap->EFontNames());
    // The open event is passed as a function, not as a pointer, so whoever calls it later sees the
    // event open at that time.
    LayoutEngineInitHook() = [this](IQVLayoutEngineBinding& binding) {
        InitializeLayoutEngine(binding, [this] { return FOpenEvent; }, FFontMap.get());
    };
    InstallHintHandler(this);

    LoadProductCustomization();
    RemoveLeftoverReportMail();
    ScanForPlans();
    ScanForBudgets();
    if (CardSlot().ScanForCards) {
        CardSlot().ScanForCards(GetCardConfigPath(""), GetCardFilePath(""), FOnline != nullptr, FCardText);
        PublishCardLists(*FLocalData);
    }
    UpdateCaption();

    // The timer is stopped for the save and started again after it. The interval therefore counts
    // from the end of a save, and a slow save is not overtaken by the next tick.
    connect(&FAutoSaveTimer, &QTimer::timeout, this, [this] {
        FAutoSaveTimer.stop();
        DoAutoSave();
        StartAutoSaveTimer();
    });
}

void TQVMainForm::CreateActions()
{
    AddNamedAction("NEWEVENT", [this] { NewEvent(); });
    AddNamedAction("LOADEVENT", [this] { LoadEvent(); });
    AddNamedAction("SAVEEVENT", [this] { SaveEvent(); }, [this] { return GetEModified(); });
    AddNamedAction("SAVEEVENTAS", [this] { SaveEventAs(); });
    AddNamedAction("LOADPERSONLIST", [this] { LoadPersonListCommand(); });
    AddNamedAction("EXIT_ACTION", [this] { close(); });
    // FCommands is made only at the end of this function and is deleted first in the destructor.
    // This command and the two after it therefore look it up when they run and do nothing while it
    // is null.
    AddNamedAction("GUESTLISTCHANGE", [this] {
        if (FCommands)
            FCommands->GUESTLISTCHANGEExecute();
    });
    AddNamedAction("SEATLISTCHANGE", [this] {
        if (FCommands)
            FCommands->SEATLISTCHANGEExecute();
    });
    AddNamedAction("GUESTDATACHANGE", [this] {
        if (FCommands)
            FCommands->GUESTDATACHANGEExecute();
    });
    // Triggering it does nothing; what counts is its enabled state. The entries are tested one by
    // one because AddToRecentList fills a short list with empty strings, so a list that is not
    // empty may still hold no file.
    QAction* recent = AddNamedAction("RECENTFILES_SEL", [] {},
                                     [this] {
                                         auto l = RecentFiles();
                                         return std::any_of(l.begin(), l.end(), [](auto& s) { return !s.empty(); });
                                     });
    (void)recent;
    AddNamedAction("LANGUAGE", [] {});
    AddNamedAction("SYSCONFIG", [this] { SYSCONFIGExecute(); }, [] { return bool(SystemConfigurationDialog()); });
    CreateImportExportCommands(*this);
    // This slot and the next are filled only while empty, so a dialog registered before the window
    // was made is kept.
    if (!SystemConfigurationDialog())
        SystemConfigurationDialog() = [](TQVMainForm& form) { ShowConfigDialog(form); };
    // The slot does not belong to this window and may outlive it, so the main window is looked up
    // at each call instead of being captured; with none the answer is false, as on cancel.
    if (!MailConfigDialog())
        MailConfigDialog() = [] { return MainForm() && ShowMailConfigDialog(*MainForm()) == 1; };
    FCommands = new TMainFormCommands(*this);
}

// Makes an action that the window owns and that FindAction finds by its name. Triggering runs
// execute and then refreshes the states of all actions, also after an error. enabled is asked at
// each UpdateActions; without it that refresh leaves the action's state alone.
QAction* TQVMainForm::AddNamedAction(const std::string& name, std::function<void()> execute,
                                     std::function<bool()> enabled)
{
    auto* a = new QAction(QString::fromStdString(name), this);
    a->setObjectName(QString::fromStdString(name));
    connect(a, &QAction::triggered, this, [this, execute = std::move(execute)] {
        // Nothing throws out of a window handler: the error is shown instead.
        try {
            execute();
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
        UpdateActions();
    });
    FActions.push_back(a);
    if (enabled)
        FEnabledFns.emplace_back(a, std::move(enabled));
    // Adding the action to the window itself makes its shortcut work even when no menu or tool bar
    // holds it.
    addAction(a);
    return a;
}

void TQVMainForm::UpdateActions()
{
    // The tree windows' actions have no idle update of their own: their tool bars and the
    // commands forwarded to them would keep the states of the last menu shown.
    for (TGuestTreeviewFrame* frame : GuestTreeFrames())
        frame->UpdateActions();
    if (TFormSeatTree* seats = SeatTree(); seats && seats->SeatTreeviewFrame)
        seats->SeatTreeviewFrame->UpdateActions();
    // These functions run after every command, so they have to be quick and must not change
    // anything.
    for (auto& [a, fn] : FEnabledFns)
        a->setEnabled(fn());
    // A menu whose every entry is hidden (the online menu without a service) goes too.
    for (QAction* top : menuBar()->actions())
        if (QMenu* m = top->menu()) {
            const QList<QAction*> items = m->actions();
            // A menu without any entries stays visible. Separators do not count: one hidden entry
            // and a separator make the menu disappear.
            top->setVisible(items.isEmpty() || std::any_of(items.begin(), items.end(), [](QAction* a) {
                                return a->isVisible() && !a->isSeparator();
                            }));
        }
}

void TQVMainForm::BuildMenus()
{
    QVToolBar1 = new TQVToolbar(this);
    QVToolBar1->setObjectName("QVToolBar1");
    addToolBar(QVToolBar1);
    if (const TQV_MenuItem* tb = FMenus->GetItemById("MAINFORM_TOOLBAR"))
        tb->ConfigureToolbar(&FActions, QVToolBar1);
    const std::pair<QMenu**, const char*> popups[] = {{&FRoomTabPopupMenu, "ROOMTAB_CONTEXTMENU"},
                                                      {&FReportTabPopupMenu, "REPORTTAB_CONTEXTMENU"},
                                                      {&FPageControlPopupMenu, "PAGE_CONTEXTMENU"}};
    // The menus are made even when menus.xml does not define them, so the pointers are set and
    // such a menu is just empty.
    for (auto [menu, id] : popups) {
        *menu = new QMenu(this);
        (*menu)->setObjectName(id);
        if (const TQV_MenuItem* def = FMenus->GetItemById(id))
            ConfigurePopupMenu(def, &FActions, *menu);
    }
}

// ---- settings and field access -----------------------------------------------------------

void TQVMainForm::InitSystemFields()
{
    // Runs after the shipped defaults are loaded, so these values win over what the defaults file
    // says.
    FSystemData->SetField("LANGUAGE", GetDefaultUILanguage());
    FSystemData->SetField("SYS_USERAPPDATA", JoinPath(GetUserAppDataFolder(), "config"));
    FSystemData->SetField("PROGVERSION", QVBuildVersion());
    FSystemData->SetField("DB_SERVICE_URL", FProgramConfig->ReadString("DBSupport", "DB_SERVICE_URL", ""));
    // Passwords live in the per-user secret store only.
    for (const std::string& f : FSystemData->GetFieldList())
        if (IsSecretField(f))
            FSystemData->RemoveField(f);
}

void TQVMainForm::LoadSystemSettings()
{
    FSystemData->SetField("LANGUAGE", GetDefaultUILanguage());
    FSystemData->SetField("SYS_USERAPPDATA", JoinPath(GetUserAppDataFolder(), "config"));
    // The field is emptied before the sections are read, so an empty value afterwards means that
    // the settings held none. Then the earlier value returns untranslated, being a cohesion
    // already: a default of "3" stays "3", while a "0" from the file becomes "3" and a "1" becomes
    // "0".
    const std::string cohesion = FSystemData->GetField(kGroupCohesion);
    FSystemData->SetFieldInternal(kGroupCohesion, "");
    for (const char* section : kSettingsSections)
        FSystemData->LoadMappedEntries(*FUserSettings, section);
    const std::string stored = FSystemData->GetField(kGroupCohesion);
    FSystemData->SetFieldInternal(kGroupCohesion, stored.empty() ? cohesion : GroupCohesionFromFile(stored));
    // The sections just read may have brought password fields in; they are dropped before anything
    // uses the data set.
    for (const std::string& f : FSystemData->GetFieldList())
        if (IsSecretField(f))
            FSystemData->RemoveField(f);

    const int32_t width = SeatWidthFromText(FSystemData->GetField("SYS_SEATWIDTH", "60cm"), 60);
    // A seat of 60 cm is the unit. At 50 cm the factor is 1.2, and a distance of 150 becomes 180;
    // at 60 cm both stay as they are.
    FSeatScaleFactor = 60.0f / float(width);
    FSeatDistance = float(SeatDistanceFromText(FSystemData->GetField("SYS_SEATDISTANCE", "150cm"))) * FSeatScaleFactor;
    FSystemData->SetField("SYS_SEATWIDTH", std::to_string(width) + "cm");
    // The version and the service address come from the program and its configuration, so they are
    // set again over whatever the user's sections loaded.
    FSystemData->SetField("PROGVERSION", QVBuildVersion());
    FSystemData->SetField("DB_SERVICE_URL", FProgramConfig->ReadString("DBSupport", "DB_SERVICE_URL", ""));

    LoadScoreDeltaLimits(*FSystemData);
    LoadSeatingDistanceSettings(*FSystemData);
    MaxNameLabelWidth = FProgramConfig->ReadInteger("Room Settings", "MaxGuestLabelWidth", 90);
    const double labelFontSize = FProgramConfig->ReadFloat("Room Settings", "GuestLabelFontSize", 11.0);
    // The font is made anew only for a positive size that differs from the present one. Without a
    // graphics factory or an existing label font only the number is stored.
    if (labelFontSize > 0 && labelFontSize != NameLabelFontSize) {
        NameLabelFontSize = labelFontSize;
        if (const IQVGraphicsFactoryPtr f = GetGraphicsFactory(); f && NameLabelFont)
            NameLabelFont = f->CreateFont("Arial", float(labelFontSize), FontStyle::Regular, TQVGraphicsUnit::qvGuPixel);
    }

    std::vector<std::string> keys;
    FProgramConfig->ReadSection("GUESTDATA Datatypes", keys);
    FSystemData->SetField("SYS_ALLGUESTFIELDS", ListToCommaText(keys));
    if (MailTemplateReload())
        MailTemplateReload()();
}

void TQVMainForm::SaveSystemSettings()
{
    const std::string cohesion = FSystemData->GetField(kGroupCohesion);
    FSystemData->SetFieldInternal(kGroupCohesion, GroupCohesionToFile(cohesion));
    // The field holds the file's form only while the sections are written. The destructor puts the
    // cohesion back even when a write throws, so the seaters never go on with the file's numbers.
    // cohesion is declared before restore because restore keeps a reference to it.
    struct TRestore {
        TGenericDataSet& Data;
        const std::string& Value;
        ~TRestore() { Data.SetFieldInternal(kGroupCohesion, Value); }
    } restore{*FSystemData, cohesion};
    for (const char* section : kSettingsSections) {
        FSystemData->SaveMappedEntries(*FUserSettings, section);
        // A map naming a password writes an empty key for it: never leave one there.
        for (const std::string& item : CommaTextToList(FProgramConfig->ReadString("Save Maps", section, ""))) {
            // An item is "field=key" or only "field". "A=B" means that field A is stored under key
            // B; for "A" or "A=" the key has the field's own name, which the deletion below falls
            // back to.
            const size_t eq = item.find('=');
            const std::string field(TrimView(item.substr(0, eq)));
            if (!IsSecretField(field))
                continue;
            const std::string key = eq == std::string::npos ? "" : std::string(TrimView(item.substr(eq + 1)));
            FUserSettings->DeleteKey(section, key.empty() ? field : key);
        }
    }
    FUserSettings->UpdateFile();
}

// Brings the values derived from a changed setting up to date. The seat width comes first, because
// the distance is multiplied by its factor: a width of 120 cm gives 0.5, and a distance of 150
// becomes 75. The autosave timer is started anew whichever field changed.
void TQVMainForm::SystemSettingChanged(const std::string& fieldname)
{
    const std::string f = UpperAscii(fieldname);
    if (f == "SYS_SEATWIDTH") {
        const int32_t width = SeatWidthFromText(FSystemData->GetField("SYS_SEATWIDTH"), 100);
        FSeatScaleFactor = 60.0f / float(width);
        FSystemData->SetFieldInternal("SYS_SEATWIDTH", std::to_string(width) + "cm");
    }
    if (f == "SYS_SEATWIDTH" || f == "SYS_SEATDISTANCE")
        FSeatDistance =
            float(SeatDistanceFromText(FSystemData->GetField("SYS_SEATDISTANCE", "150cm"))) * FSeatScaleFactor;
    if (f == "SYS_INCLUDETITLE2INNAME" && FEventData)
        FEventData->GetGuestList().UpdateGuestNames();
    StartAutoSaveTimer();
}

// Names are matched without regard to ASCII case. The result belongs to the window or to the open
// event, so it must not be kept across a change of event. Null means an unknown name, an event
// name while no event is open, or EXPORTDATA before FormCreate has made it.
TGenericDataSet* TQVMainForm::GetDataSetByName(const std::string& name) const
{
    const std::string n = UpperAscii(name);
    if (n == "SYSTEM" || n == "SYSTEMDATA")
        return FSystemData.get();
    if (n == "EVENTDATA")
        return FOpenEvent;
    if (n == "EVENTPLAN" || n == "EVENTBUDGET")
        return FOpenEvent ? &FOpenEvent->GetEventPlanData() : nullptr;
    if (n == "LOCAL")
        return FLocalData.get();
    if (n == "IMPORTDATA")
        return FImportData.get();
    if (n == "EXPORTDATA")
        return FExportData.get();
    return nullptr;
}

// A name with a data set in it uses that set alone: if the set is unknown the result is empty, and
// the default is not tried. VALUESET names are answered from the program configuration and leave
// found false. Secret fields read as not found, whichever data set is meant.
std::string TQVMainForm::GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset,
                                       bool& found) const
{
    found = false;
    TQualifiedName q = SplitQualifiedName(fieldname);
    const TGenericDataSet* ds = defaultdataset;
    if (q.HasDataSet) {
        if (q.DataSet == "VALUESET")
            return FProgramConfig->ReadString("Value Sets", q.Field, "");
        ds = GetDataSetByName(q.DataSet);
    }
    if (!ds || IsSecretField(q.Field))
        return {};
    return ds->GetField(q.Field, found);
}

void TQVMainForm::GetFieldValue(const std::string& fieldname, const TGenericDataSet* defaultdataset,
                                std::string& value, bool& found) const
{
    value = GetFieldValue(fieldname, defaultdataset, found);
}

// False means that the name was refused: its data set is unknown, which includes VALUESET, or the
// field is a secret one. True does not promise a write, because an unqualified name without a
// default data set is accepted and nothing is stored.
bool TQVMainForm::SetFieldValueChecked(const std::string& fieldname, TGenericDataSet* defaultdataset,
                                       const std::string& value)
{
    TQualifiedName q = SplitQualifiedName(fieldname);
    TGenericDataSet* ds = defaultdataset;
    if (q.HasDataSet) {
        ds = GetDataSetByName(q.DataSet);
        if (!ds)
            return false;
    }
    if (IsSecretField(q.Field))
        return false;
    if (ds)
        ds->SetField(q.Field, value);
    return true;
}

void TQVMainForm::SetFieldValue(const std::string& fieldname, TGenericDataSet* defaultdataset,
                                const std::string& value)
{
    SetFieldValueChecked(fieldname, defaultdataset, value);
}

// FSystemData is null until FormCreate has made it; a call before that reads an empty code, and
// WriteLanguageField does nothing.
std::string TQVMainForm::ReadLanguageField() const { return FSystemData ? FSystemData->GetField("LANGUAGE") : ""; }

void TQVMainForm::WriteLanguageField(const std::string& code)
{
    if (FSystemData)
        FSystemData->SetField("LANGUAGE", code);
}

void TQVMainForm::LoadProductCustomization()
{
    SetProFolderName("pro");
    SetPartnerFolderName("pro");
    const std::string banner = FProgramConfig->ReadString("Product Customization", "BannerBitmap", "banner.jpg");
    FPartnerId = FProgramConfig->ReadString("Product Customization", "PartnerId", FPartnerId);
    FPartnerLink = FProgramConfig->ReadString("Product Customization", "PartnerLink", "");
    std::vector<std::string> b = CommaTextToList(FProgramConfig->ReadString("Product Customization", "BannerHotspot", ""));
    // A missing or unreadable number counts as 0: "12,x,100,30" gives the rectangle 12, 0, 100,
    // 30. An empty setting gives a rectangle without any area, which contains no point, so the
    // banner then has no place to click.
    auto num = [&](size_t i) {
        try {
            return i < b.size() ? std::stoi(std::string(TrimView(b[i]))) : 0;
        } catch (...) {
            return 0;
        }
    };
    FBannerHotspot = QRect(num(0), num(1), num(2), num(3));
    if (!FPartnerId.empty()) {
        FSystemData->SetField("CUST_PARTNER_ID", FPartnerId);
        SetPartnerFolderName(FPartnerId);
    }
    if (!banner.empty()) {
        QImage img(QString::fromStdString(GetImagePath(banner, "system")));
        if (!img.isNull()) {
            Image1 = new QLabel(this);
            Image1->setObjectName("Image1");
            Image1->setPixmap(QPixmap::fromImage(img));
            Image1->setFixedHeight(img.height());
            // Without tracking Qt reports mouse moves only while a button is held, and the hand
            // cursor over the hotspot would not appear.
            Image1->setMouseTracking(true);
            Image1->installEventFilter(this);
            setMenuWidget(nullptr);
        }
    }
}

void TQVMainForm::LoadImageLists()
{
    FRelMatrixImages = std::make_unique<TQVImageList2>(GetImagePath("relations.png", "system"), 16, 16);
    FGroupStateImages = std::make_unique<TGroupStateImageList>(GetImagePath("groupstates.png", "system"), 30, 20);
    FDBExplorerImages = std::make_unique<TQVImageList2>(GetImagePath("dbicons.png", "system"), 16, 16);
    // Image objects without their picture and print areas draw these, looked up by path.
    for (const char* name : {"missing_image.png", "printarea.png"}) {
        const std::string file = GetImagePath(name, "system");
        if (IQVImagePtr image = LoadImageFile(file))
            GlobalImageMap.AddImage(file, image);
    }
    FActionImages = std::make_unique<TNamedImageList>();
    FLargeActionImages = std::make_unique<TNamedImageList>();
    FLargeActionImages->SetSize(32, 32);
    FStatusBarImages = std::make_unique<TNamedImageList>();
    FStateImages = std::make_unique<TNamedImageList>();
    FDBDragImages = std::make_unique<TNamedImageList>();
    FDBDragImages->SetSize(32, 32);
    // The lists of FRoleImages can be used here because the constructor makes that object before
    // it calls FormCreate.
    for (TImageList* list : std::initializer_list<TImageList*>{
             FActionImages.get(), FLargeActionImages.get(), &FRoleImages->SmallRoleImages(), &FRoleImages->RoleImages(),
             &FRoleImages->LargeRoleImages(), &FRoleImages->TinyRoleImages(), FDBDragImages.get()})
        MakeImageList32Bit(list);
    GetNamedImageIndex(*FDBDragImages, "dbdrag0.png", "system");
    GetNamedImageIndex(*FDBDragImages, "dbdrag1.png", "system");
}

void TQVMainForm::LoadTableLibrary()
{
    FTableLibrary = std::make_unique<TTableLibrary>(QtThumbnailListFactory());
    // A library file that does not read is logged; the shipped and the user's objects
    // are read independently, and a user file that failed is never written over.
    for (const auto& [file, user] : {std::pair{GetInstallConfigPath("objects.xml"), false},
                                     std::pair{GetUserConfigPath("user_objects.xml"), true}}) {
        try {
            FTableLibrary->ReadTablesXML(file, user);
        } catch (const std::exception& e) {
            TQVLogger::Log(e.what());
        }
    }
}

// The static inside the function exists from the first call on, so a module can be registered
// before any window is made. The same holds for the two functions that follow.
std::function<std::unique_ptr<IQVOnlineModule>()>& OnlineModuleMaker()
{
    static std::function<std::unique_ptr<IQVOnlineModule>()> maker;
    return maker;
}

std::function<void(TQVMainForm&)>& SystemConfigurationDialog()
{
    static std::function<void(TQVMainForm&)> dialog;
    return dialog;
}

// ApplyColors calls the entries in list order and skips empty ones. An entry must stay callable
// for as long as it is in the list.
std::vector<std::function<void()>>& ColorFollowers()
{
    static std::vector<std::function<void()>> list;
    return list;
}

void TQVMainForm::SYSCONFIGExecute()
{
    if (!SystemConfigurationDialog())
        return;
    // The dialog's edits reach SystemSettingChanged, and only those: the values before
    // it ran are compared afterwards, whether it was confirmed or cancelled.
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& f : FSystemData->GetFieldList())
        before.emplace_back(f, FSystemData->GetField(f));
    SystemConfigurationDialog()(*this);
    // The field list is read again because the dialog may have added fields; one without an
    // earlier value counts as changed. A field the dialog removed is not reported.
    for (const std::string& f : FSystemData->GetFieldList()) {
        auto it = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.first == f; });
        if (it == before.end() || it->second != FSystemData->GetField(f))
            SystemSettingChanged(f);
    }
}

// fileName is overwritten on cancel too, so the caller must look at the result before using it.
bool TQVMainForm::SelectImagePath(std::string& fileName, const std::string& lastFolder)
{
    std::string chosen;
    const bool ok = FDialogs->OpenFileName(ShellImageFileFilter(), "", lastFolder, chosen);
    fileName = chosen;
    return ok;
}

// Unlike SelectImagePath this leaves the caller's list untouched on cancel, and on OK it adds to
// the names already there.
bool TQVMainForm::SelectImagePathMulti(const std::string& lastFolder, std::vector<std::string>& fileNames)
{
    std::vector<std::string> chosen;
    if (!FDialogs->OpenFileNames(ShellImageFileFilter(), lastFolder, chosen))
        return false;
    fileNames.insert(fileNames.end(), chosen.begin(), chosen.end());
    return true;
}

void TQVMainForm::UpdateFormColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FFormColor);
    setPalette(pal);
    // FormCreate calls this before BuildMenus has made the tool bar, so a missing one is passed
    // over.
    if (QVToolBar1) {
        QPalette tp = QVToolBar1->palette();
        tp.setColor(QPalette::Window, FFormColor);
        QVToolBar1->setPalette(tp);
    }
}

void TQVMainForm::ApplyColors()
{
    UpdateFormColors();
    // With no open event, or a room list of another class, the rooms are left out and the
    // followers below are still called.
    if (auto* rooms = FOpenEvent ? dynamic_cast<TRoomList*>(FOpenEvent->GetRoomList()) : nullptr)
        for (int32_t i = 0; i < rooms->GetCount(); ++i)
            if (TQV_Group* g = rooms->GetRoomGroup(i))
                g->UpdateViewColors();
    for (const auto& follower : ColorFollowers())
        if (follower)
            follower();
}

void TQVMainForm::Image1MouseMove(const QPoint& pos)
{
    setCursor(FBannerHotspot.contains(pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TQVMainForm::Image1Click(const QPoint& pos)
{
    if (FBannerHotspot.contains(pos) && !FPartnerLink.empty())
        QDesktopServices::openUrl(QUrl(QString::fromStdString(FPartnerLink)));
}

bool TQVMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The layout's filter is asked first and can take an event for itself. The banner's own
    // handling takes nothing: its events go on to the base class.
    if (eventFilterLayout(watched, event))
        return true;
    if (watched == Image1 && Image1) {
        if (event->type() == QEvent::MouseMove)
            Image1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::MouseButtonRelease)
            Image1Click(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- the application context --------------------------------------------------------------

bool TQVMainForm::GetEModified() const { return FOpenEvent && FOpenEvent->IsModified(); }

void TQVMainForm::SetEModified(bool flag)
{
    if (FLoading || !FOpenEvent)
        return;
    // Setting the state the event already has passes the flag to the autosave mark and renews the
    // time of change, but spares the caption and the actions, so repeated edits stay cheap. Only a
    // real change goes on to the lines below.
    if (flag == FOpenEvent->IsModified()) {
        FOpenEvent->SetAutoSaveModified(flag);
        FOpenEvent->SetLastModified();
        return;
    }
    FOpenEvent->SetModified(flag);
    UpdateCaption();
    UpdateActions();
}

void TQVMainForm::UpdateCaption()
{
    // Every change of the open event ends here: the windows follow a new one.
    if (FWindowHosts)
        FWindowHosts->FollowOpenEvent();
    std::string name = FCurrentEventFileName.empty() ? GetEventFileName() : FCurrentEventFileName;
    // Only the last part of the path is shown: "plans/gala.abc" appears as "gala.abc", with a star
    // behind it while there are unsaved changes.
    std::string title = "Quorvel - " + fs::path(name).filename().string();
    if (GetEModified())
        title += " *";
    setWindowTitle(QString::fromStdString(title));
}

void TQVMainForm::NotifySeatListChange(bool bForce)
{
    // Notices held back here are dropped, not queued, so whoever loads or syncs has to send a
    // forced one at the end if the windows are to follow.
    if (!bForce && (FLoading || FSyncing))
        return;
    FListeners.Send(TListenerKind::SeatList, TListNotice::SeatListChange);
}

// A room changed outside the room view (a seat's category, a print area): the event is
// to be saved, and online the room goes to the service.
void TQVMainForm::MarkRoomModified(TRoom* room)
{
    if (FLoading || FSyncing)
        return;
    if (IQVRESTModule* rest = GetRESTModule(); rest && room && rest->GetERESTOnline())
        rest->MarkModified(room);
    SetEModified(true);
}

void TQVMainForm::NotifyGuestListChange(bool force)
{
    // Guest notices are also held back during an import and inside a list update, where each
    // single guest would otherwise refresh every listener. These too are dropped unless forced.
    if (!force && (FLoading || FSyncing || FInImport || FListeners.InListUpdate()))
        return;
    qv::NotifyGuestListChange(FListeners, FOpenEvent, true);
}

TGUID TQVMainForm::GetEventGUID() const { return FOpenEvent ? FOpenEvent->EGUID() : TGUID{}; }

uint64_t TQVMainForm::GetLastModified() const { return FOpenEvent ? FOpenEvent->GetLastModified() : 0; }

IQVEvent* TQVMainForm::GetOpenEvent() { return FOpenEvent; }

// Changes the plain pointer only: ownership stays where it was, and the windows follow the new
// event when UpdateCaption is called.
void TQVMainForm::SetOpenEvent(TQV_Event* event) { FOpenEvent = event; }

// The qv:: is needed: without it the name would mean this method, which would call itself without
// end.
void TQVMainForm::PromptInfo(const std::string& promptId) { qv::PromptInfo(promptId); }

void TQVMainForm::ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries)
{
    if (!FOpenEvent || entries.empty())
        return;
    // A drop handler must not let the error out: the import took back what it did.
    try {
        qv::ImportDBEntries(*FOpenEvent, entries);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

bool TQVMainForm::PromptOkCancel(const std::string& promptId, std::initializer_list<TFormatArg> args)
{
    return qv::PromptOkCancel(promptId, args) == mrOk;
}

bool TQVMainForm::IsUserAuthorized(const std::string& right)
{
    // Without a logged-in user everything is allowed.
    return !(FOnline && FOnline->HasUser()) || FOnline->IsAuthorized(right);
}

// Answers -1 while there is no role configuration; DrawRoleImage takes a negative index as nothing
// to draw.
int32_t TQVMainForm::RoleImageIndexFromGUIDString(const std::string& text)
{
    return FRoleConfig ? FRoleConfig->GetRoleImageIndexByGUID(TextToGUID(text)) : -1;
}

IQVRoleConfig* TQVMainForm::GetRoleConfig() { return FRoleConfig.get(); }

TQVSize TQVMainForm::GetRoleImageSize()
{
    const TNamedImageList& list = FRoleImages->GPRoleImages();
    return {list.Width(), list.Height()};
}

void TQVMainForm::DrawRoleImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y, bool greyed)
{
    if (!cvs || index < 0)
        return;
    TNamedImageList& list = FRoleImages->GPRoleImages();
    QImage picture;
    // The grey copies are made once; a picture added after them draws in colour.
    if (greyed)
        picture = list.CreateDisabledImages().GetImage(index);
    if (picture.isNull())
        picture = list.GetImage(index);
    if (!picture.isNull())
        cvs->DrawImage(BitmapFromQImage(picture), x, y);
}

IQVDefaulter* TQVMainForm::GetDefaulter() { return FDefaulter.get(); }

TQV_Filter* TQVMainForm::GetFilter(const std::string& id) const { return FFilters ? FFilters->GetFilter(id) : nullptr; }

TQV_Sorter* TQVMainForm::GetSorter(const std::string& id) const { return FFilters ? FFilters->GetSorter(id) : nullptr; }

void TQVMainForm::ResetRoleConfig()
{
    if (FRoleConfig)
        FRoleConfig->ResetRoleAndImageConfig();
}

std::string TQVMainForm::GetMailTestReceiver() { return FSystemData->GetField("SYS_MAIL_TESTRECEIVER", ""); }

std::string TQVMainForm::GetDefaultMailTemplateID(const TQV_Guest* guest)
{
    return DefaultMailTemplateID() ? DefaultMailTemplateID()(guest) : std::string();
}

// A setting of 1 or 2 decides without asking; any other value asks. The two answers for all are
// stored as 1 or 2, so later calls no longer ask. Plain answers hold for this call alone, and a
// box closed without an answer counts as no.
bool TQVMainForm::AutoGroupTables()
{
    switch (FSystemData->GetFieldAsInteger("SYS_CREATETABLEGROUPS", 0)) {
    case 1: return true;
    case 2: return false;
    default: break;
    }
    switch (FDialogs->YesNoDontAsk("GROUPASTABLE")) {
    case mrYes: return true;
    case mrNo: return false;
    case mrYesToAll:
        FSystemData->SetField("SYS_CREATETABLEGROUPS", "1");
        return true;
    case mrNoToAll:
        FSystemData->SetField("SYS_CREATETABLEGROUPS", "2");
        return false;
    default: return false;
    }
}

// The user's own folder is used only when the location setting is 1 and a folder is given. If
// either is missing, the path lies in the per-user card folder.
std::string TQVMainForm::GetCardFilePath(const std::string& name) const
{
    const std::string user = FSystemData->GetField("SYS_FILEPATH_USER", "");
    if (FSystemData->GetField("SYS_APPDATALOCATION", "") == "1" && !user.empty())
        return JoinPath(user, name);
    return GetUserCardConfigPath(name);
}

// The window's own actions come first, so one of them hides an action of the same name in the
// table library's window. Null when neither has it.
QAction* TQVMainForm::FindAction(const std::string& name)
{
    for (QAction* a : FActions)
        if (ShellSameText(a->objectName().toStdString(), name))
            return a;
    if (const TFormLibrary* library = TableLibraryForm())
        return library->FindAction(name);
    return nullptr;
}

// Takes in an action made elsewhere; one already in the list is not added twice. If another object
// owns it, its destruction also removes it from here, so no dangling pointer stays in FActions.
void TQVMainForm::AddAction(QAction* action)
{
    if (std::find(FActions.begin(), FActions.end(), action) == FActions.end()) {
        FActions.push_back(action);
        // Windows that go first take their actions with them.
        if (action->parent() != this)
            connect(action, &QObject::destroyed, this, [this, action] {
                // Child windows are destroyed by the base class after this window's members are
                // gone, and their actions still signal then. The destructor has cleared MainForm()
                // by that time, so the test keeps RemoveAction away from lists that no longer
                // exist.
                if (MainForm() == this)
                    RemoveAction(action);
            });
    }
}

void TQVMainForm::LanguageChangeExecute(TUILAction* sender)
{
    SetUILanguage(sender->fUIL);
    ApplyLanguage();
}

void TQVMainForm::LanguageChangeUpdate(TUILAction* sender)
{
    sender->setCheckable(true);
    sender->setChecked(ShellSameText(sender->fUIL, GetUILanguage()));
}

void TQVMainForm::TranslateActionList(const std::vector<QAction*>& actions)
{
    TranslateActionListImages(FActionImages.get(), actions);
    // The large pictures: the same name with "_L" before the extension, the normal
    // picture standing in where there is none, at the same index.
    for (QAction* a : actions) {
        const std::string name = a->objectName().toStdString();
        if (name.empty())
            continue;
        const std::string pic = GetUILText("ACTION_IMAGES", name, "");
        if (pic.empty())
            continue;
        const size_t dot = pic.rfind('.');
        // "open.png" becomes "open_L.png", and a name without a dot, such as "open", becomes
        // "open_L".
        const std::string large = dot == std::string::npos ? pic + "_L" : pic.substr(0, dot) + "_L" + pic.substr(dot);
        GetNamedImageIndexWithFallback(*FLargeActionImages, large, pic, "actions");
    }
}

void TQVMainForm::TranslateAction(QAction* action) { TranslateActionList({action}); }

TImageList* TQVMainForm::ActionImages() { return FActionImages.get(); }
TImageList* TQVMainForm::LargeActionImages() { return FLargeActionImages.get(); }
TImageList* TQVMainForm::SmallRoleImages() { return &FRoleImages->SmallRoleImages(); }
QColor TQVMainForm::ColorMapColor() const { return FFormColor; }

void TQVMainForm::ShowError(const std::string& text) { FDialogs->ErrorText(text); }

// ---- closing -----------------------------------------------------------------------------

void TQVMainForm::closeEvent(QCloseEvent* e)
{
    // Stays false when the query throws, so after an error the window remains open and nothing of
    // FormClose has run.
    bool can = false;
    try {
        can = FormCloseQuery();
    } catch (const std::exception& ex) {
        ShowError(ex.what());
    }
    if (!can) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
    emit Closed();
}

bool TQVMainForm::CloseOtherWindows()
{
    // Closing one window can delete others on this list; the QPointers turn null then, and the
    // loop passes over them.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w != this && w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
            type != Qt::Desktop && !w->testAttribute(Qt::WA_DontShowOnScreen))
            windows.emplace_back(w);
    }
    for (const QPointer<QWidget>& w : windows) {
        // An earlier close may have hidden this window too or put it back into the main window, so
        // its state is tested again just before its turn.
        if (!w || !w->isWindow() || !w->isVisible())
            continue;
        w->close();
        // A window still shown on its own kept its unsaved work: the program stays.
        // One that went back into the main window closed as far as closing goes.
        if (w && w->isWindow() && w->isVisible())
            return false;
    }
    return true;
}

bool TQVMainForm::FormCloseQuery()
{
    // The other windows first: what they apply may change the event asked about below,
    // and online it joins the changes still to be sent.
    if (!CloseOtherWindows())
        return false;
    // The docked windows keep their place, not their unapplied edits: they ask too.
    if (FWindowHosts && !FWindowHosts->SettlePageWindows())
        return false;
    if (!SettleUnsentChanges())
        return false;
    // Online, the changes are on the service already; but an event file left open while the
    // program logged in (a load from the service that brought nothing) is still a file's.
    const bool fileEvent = !FCurrentEventFileName.empty() &&
                           UpperAscii(FCurrentEventFileName.substr(0, std::min<size_t>(7, FCurrentEventFileName.size()))) != "QVDB://";
    if (GetEModified() && (!IsOnline() || fileEvent)) {
        switch (FDialogs->YesNoCancel("SAVE_CHANGES", {})) {
        case mrCancel: return false;
        case mrYes:
            // SaveEvent gives no result to test, so an event still modified after it means that
            // the save failed or was given up, and the program stays open. Answering no goes on
            // closing with the changes unsaved.
            SaveEvent();
            if (GetEModified())
                return false;
            break;
        default: break;
        }
    }
    if (FTableLibrary) {
        try {
            FTableLibrary->SaveUserObjects(GetUserConfigPath("user_objects.xml"));
        } catch (const std::exception& e) {
            // The user's library objects are kept on disk as they were; closing goes on.
            TQVLogger::Log(std::string("user_objects.xml not saved: ") + e.what());
        }
    }
    // The position is only handed to the settings here; the UpdateFile at the end of
    // SaveSystemSettings, which FormClose calls, comes after it and covers it.
    try {
        const QRect g = geometry();
        FUserSettings->WriteInteger("WindowPos", "Left", g.left());
        FUserSettings->WriteInteger("WindowPos", "Top", g.top());
        FUserSettings->WriteInteger("WindowPos", "Width", g.width());
        FUserSettings->WriteInteger("WindowPos", "Height", g.height());
    } catch (const std::exception&) {
        // A position that cannot be written never keeps the window open.
    }
    return true;
}

void TQVMainForm::FormClose()
{
    // Runs only after FormCloseQuery has agreed. Timer and polling stop first, so neither starts
    // new work while the file is given up. The lock and the settings each have their own try: a
    // lock that cannot be removed does not cost the user the settings, and neither failure keeps
    // the window open.
    FExiting = true;
    FAutoSaveTimer.stop();
    if (FOnline)
        FOnline->StopPolling();
    // A container opened read-only holds no lock of ours.
    if (!FReadOnlyDocument) {
        try {
            RemoveEventFileLock(FCurrentEventFileName);
        } catch (const std::exception& e) {
            TQVLogger::Log("the lock of " + FCurrentEventFileName + " was not removed: " + e.what());
        }
    }
    try {
        SaveSystemSettings();
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("settings not saved: ") + e.what());
    }
}

} // namespace qv
