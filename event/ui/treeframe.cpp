/*
 * Implements a reusable frame around a tree view, with tool bar, find bar, status bar and column
 * menus. The constructor builds and wires the widgets; a subclass must then call Create, which
 * runs the virtual setup steps for names, listeners, actions, menus and columns. The field list is
 * the authority on which columns exist and in what order: a change goes into it first, then the
 * columns are rebuilt and the settings written. Keys, buttons and menus run the same named
 * actions, whose enabled state is refreshed before a menu opens. Colours, translations, filters
 * and menu definitions come from a host that may be null.
 */
#include "event/ui/treeframe.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "event/filters.h"
#include "event/ui/fieldselform.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/qvtrees.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace qv {

namespace {
// Borrowed and not owned: whoever sets a host must set null again before destroying it.
IQVTreeFrameHost* gTreeFrameHost = nullptr;
} // namespace

void SetTreeFrameHost(IQVTreeFrameHost* host) { gTreeFrameHost = host; }
IQVTreeFrameHost* GetTreeFrameHost() { return gTreeFrameHost; }

// A callback replaces the built-in rule entirely, so it has to set the enabled state itself.
void TTreeListViewColumnAction::Update()
{
    if (OnUpdate)
        OnUpdate(this);
    else
        setEnabled(FFieldName != "NAME");
}

TBaseTreeviewFrame::TBaseTreeviewFrame(QWidget* parent, TQVVirtualStringTree* tree)
    : TBaseTreeviewFrame(parent, tree, "GUESTLIST_SELECTALL", true)
{
}

// Uses the tree passed in or makes one, and becomes its parent either way. Virtual methods are not
// called for setup here, as they would still resolve to this class; that part waits for Create.
TBaseTreeviewFrame::TBaseTreeviewFrame(QWidget* parent, TQVVirtualStringTree* tree, const std::string& selectAllAction,
                                       bool expandActions)
    : QWidget(parent), GuestListTreeView(tree ? tree : new TQVVirtualStringTree), FcolumnFields(std::make_unique<TFieldItems>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new TQVToolbar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(ToolBar1);
    GuestListTreeView->setParent(this);
    GuestListTreeView->setObjectName(QStringLiteral("GuestListTreeView"));
    layout->addWidget(GuestListTreeView, 1);

    SearchPanel = new QWidget(this);
    SearchPanel->setObjectName(QStringLiteral("SearchPanel"));
    auto* find = new QHBoxLayout(SearchPanel);
    find->setContentsMargins(2, 2, 2, 2);
    FindEdit = new QLineEdit(SearchPanel);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setAutoFillBackground(true);
    FindEdit->installEventFilter(this);
    // The hint is a child of the edit and lies on top of it, so it catches clicks meant for the
    // edit. The event filter on it hands them on.
    FindTextStatic = new QLabel(FindEdit);
    FindTextStatic->setObjectName(QStringLiteral("FindTextStatic"));
    FindTextStatic->move(5, 3);
    FindTextStatic->setStyleSheet(QStringLiteral("color: gray; font-style: italic; background: white"));
    FindTextStatic->installEventFilter(this);
    UpButton = new QToolButton(SearchPanel);
    UpButton->setObjectName(QStringLiteral("UpButton"));
    UpButton->setArrowType(Qt::UpArrow);
    DownButton = new QToolButton(SearchPanel);
    DownButton->setObjectName(QStringLiteral("DownButton"));
    DownButton->setArrowType(Qt::DownArrow);
    SpeedButton1 = new QToolButton(SearchPanel);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Aa"));
    SpeedButton1->setCheckable(true);
    find->addWidget(FindEdit, 1);
    find->addWidget(UpButton);
    find->addWidget(DownButton);
    find->addWidget(SpeedButton1);
    SearchPanel->hide();
    layout->addWidget(SearchPanel);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setAutoFillBackground(true);
    layout->addWidget(StatusBar1);
    PopupMenu1 = new QMenu(this);
    PopupMenu2 = new QMenu(this);

    QTreeView* t = GuestListTreeView;
    t->setSelectionMode(QAbstractItemView::ExtendedSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);  // no cell is edited in place
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area gets its mouse events on the viewport, so a filter on the tree itself would
    // miss the drag moves.
    t->viewport()->installEventFilter(this);
    QHeaderView* h = t->header();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(h, &QHeaderView::sectionClicked, this, [this](int logical) {
        // A right click opens the header menu and leaves sorting alone.
        if (QGuiApplication::mouseButtons() & Qt::RightButton)
            return;
        HeaderSectionClicked(logical);
    });
    connect(h, &QHeaderView::sectionMoved, this,
            [this](int, int oldVisual, int newVisual) { HeaderSectionMoved(oldVisual, newVisual); });
    connect(h, &QHeaderView::sectionResized, this,
            [this](int logical, int, int width) { HeaderSectionResized(logical, width); });
    connect(h, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        HeaderMenuPopup();
        UpdateActions();
        PopupMenu2->popup(GuestListTreeView->header()->mapToGlobal(p));
    });
    connect(t, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (IQVTreeFrameHost* host = FrameHost())
            host->ForgetContext();
        UpdateActions();
        PopupMenu1->popup(GuestListTreeView->viewport()->mapToGlobal(p));
    });
    connect(t, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { ModifySelection(GuestListTreeView); });

    // The first callback runs the action, the second refreshes its state whenever UpdateActions is
    // called. An empty field list disables the column choice.
    AddFrameAction(
        "SELECTCOLUMNS", [this] { SelectColumns(); },
        [this](QAction* a) { a->setEnabled(FcolumnFields && FcolumnFields->Count() > 0); });
    AddFrameAction(selectAllAction, [this] { SelectAll(); });
    if (expandActions) {
        AddFrameAction("TREE_COLLAPSEALL", [this] { GuestListTreeView->collapseAll(); });
        AddFrameAction("TREE_EXPANDALL", [this] { GuestListTreeView->expandAll(); });
    }
    // The search starts from the text in the edit at the moment of the trigger, with the case flag
    // taken from SpeedButton1.
    QAction* prev = AddFrameAction(
        "FINDGUEST_PREVIOUS",
        [this] { SelectGuestByName(FindEdit->text().toStdString(), TSearchDirection::sdAbove, SpeedButton1->isChecked(), true); },
        [this](QAction* a) {
            a->setEnabled(FHasPrevResult);
            // Cleared at every refresh, because UpdateFormUIL puts a caption back on every named
            // action that is not a column action.
            a->setText({});
        });
    QAction* next = AddFrameAction(
        "FINDGUEST_NEXT",
        [this] { SelectGuestByName(FindEdit->text().toStdString(), TSearchDirection::sdBelow, SpeedButton1->isChecked(), true); },
        [this](QAction* a) {
            a->setEnabled(FHasNextResult);
            a->setText({});
        });
    // Holds no state of its own: SpeedButton1 is the flag, and a toggle triggers this action to
    // repeat the search with the new setting.
    QAction* matchCase = AddFrameAction("FIND_MATCHCASE", [this] { UpdateFindButtons(); });
    connect(SpeedButton1, &QToolButton::toggled, matchCase, [matchCase] { matchCase->trigger(); });
    // A click goes from button to action, and the enabled state goes back from action to button.
    // Code that wants to enable a search therefore sets the action and leaves the button alone.
    connect(UpButton, &QToolButton::clicked, prev, &QAction::trigger);
    connect(DownButton, &QToolButton::clicked, next, &QAction::trigger);
    connect(prev, &QAction::enabledChanged, UpButton, &QWidget::setEnabled);
    connect(next, &QAction::enabledChanged, DownButton, &QWidget::setEnabled);
    prev->setEnabled(false);
    next->setEnabled(false);
    UpButton->setEnabled(false);
    DownButton->setEnabled(false);
    connect(FindEdit, &QLineEdit::textChanged, this, &TBaseTreeviewFrame::FindEditChange);

    // The marks of the authorisation categories, by category number.
    try {
        const QImage strip(QString::fromStdString(GetImagePath("seatauth.png", "system")));
        // The picture is a row of five marks, each 16 pixels wide; category 2 is cut from x = 32.
        // An image that could not be loaded adds none.
        for (int i = 0; i < 5 && !strip.isNull(); ++i)
            AuthOverlayImages.Add(strip.copy(i * 16, 0, 16, 16));
    } catch (const std::exception&) {
        // Without the pictures no category is marked.
    }
}

TBaseTreeviewFrame::~TBaseTreeviewFrame()
{
    // Comes first, so that no notice can reach a frame that is being taken apart.
    UnregisterListeners();
    // Children go after this frame: their last signals must not reach it.
    GuestListTreeView->header()->disconnect(this);
    GuestListTreeView->disconnect(this);
    GuestListTreeView->viewport()->removeEventFilter(this);
    FindEdit->disconnect(this);
    FindEdit->removeEventFilter(this);
    FindTextStatic->removeEventFilter(this);
}

// To be called once by the subclass when its names, model and host are in place. The actions are
// translated here and again in InitializeFrame, after the filter actions have joined them.
void TBaseTreeviewFrame::Create()
{
    if (IQVTreeFrameHost* host = FrameHost())
        host->TranslateActionList(ActionList1);
    InitializeFrame();
}

QAction* TBaseTreeviewFrame::AddFrameAction(const std::string& name, std::function<void()> execute,
                                            std::function<void(QAction*)> update)
{
    auto* a = new QAction(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)), this);
    a->setObjectName(QString::fromStdString(name));
    // The frame is the connection's context object, so the callback cannot run after the frame is
    // gone.
    if (execute)
        connect(a, &QAction::triggered, this, [execute = std::move(execute)] { execute(); });
    ActionList1.push_back(a);
    addAction(a);
    // Without an update callback the action is left out of the refresh and keeps the state it was
    // given.
    if (update)
        FUpdates.emplace_back(a, std::move(update));
    return a;
}

// Ignores case; if two actions share a name, the one added first is returned.
QAction* TBaseTreeviewFrame::FindFrameAction(const std::string& name) const
{
    const QString n = QString::fromStdString(name);
    for (QAction* a : ActionList1)
        if (a->objectName().compare(n, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

void TBaseTreeviewFrame::UpdateActions()
{
    // Column actions are refreshed in the second loop, since they carry their own callback and are
    // not entered in FUpdates.
    for (auto& [action, update] : FUpdates)
        update(action);
    for (QAction* a : ActionList1)
        if (auto* c = qobject_cast<TTreeListViewColumnAction*>(a))
            c->Update();
}

void TBaseTreeviewFrame::RegisterListener(TListenerKind kind)
{
    IQVEventMainForm* mf = GetEventMainForm();
    // Without an event main form the frame works unconnected, and nothing is recorded that would
    // need undoing.
    if (!mf)
        return;
    TQVListenerLists& lists = mf->Listeners();
    if (!lists.Contains(kind, this))
        lists.Add(kind, this);
    // The address of the lists is kept so that the destructor can tell whether the same host is
    // still there.
    FRegistered.emplace_back(kind, &lists);
}

void TBaseTreeviewFrame::UnregisterListeners()
{
    // The main window may be gone at program end: only a live host's lists are touched.
    IQVEventMainForm* mf = GetEventMainForm();
    for (auto& [kind, lists] : FRegistered)
        if (mf && lists == &mf->Listeners())
            lists->Remove(kind, this);
    FRegistered.clear();
}

void TBaseTreeviewFrame::ListNotice(TListNotice notice)
{
    // Clearing removes the rows at once; the base class ignores other notices.
    if (notice == TListNotice::GuestListClear)
        ClearTree();
}

void TBaseTreeviewFrame::ClearTree()
{
    if (QAbstractItemModel* m = GuestListTreeView->model())
        m->removeRows(0, m->rowCount());
}

std::map<std::string, TFilterActionHandler> TBaseTreeviewFrame::FilterHandlers() { return {}; }

void TBaseTreeviewFrame::InitializeFrame()
{
    // The order below matters. Filter actions are added before the translation so that they get
    // captions too, menus and tool bar are built from the finished actions, and the column
    // settings are loaded before the columns are made from them.
    UpdateFormColors();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    for (TListenerKind kind : ListenedLists())
        RegisterListener(kind);
    if (IQVTreeFrameHost* host = FrameHost()) {
        if (const TQV_FilterSet* set = host->FilterSet()) {
            try {
                for (QAction* a : CreateActions(*set, this, FilterHandlers())) {
                    ActionList1.push_back(a);
                    addAction(a);
                }
            } catch (const std::exception&) {
                // A filter set with a bad id offers no filter actions here.
            }
        }
        host->TranslateActionList(ActionList1);
    }
    InitPopupMenu();
    InitToolbar();
    LoadColumnConfig();
    CreateFieldColumnActions();
    CreateColumns();
    setVisible(true);
}

void TBaseTreeviewFrame::UpdateFormColors()
{
    IQVTreeFrameHost* host = FrameHost();
    // Without a host both the frame and its tool bar turn white.
    const QColor window = host ? host->WindowColor() : QColor(Qt::white);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, window);
    setPalette(pal);
    // A child widget does not paint its palette's window colour unless this is set.
    setAutoFillBackground(true);
    QPalette sp = StatusBar1->palette();
    sp.setColor(QPalette::Window, window);
    StatusBar1->setPalette(sp);
    QPalette tp = ToolBar1->palette();
    tp.setColor(QPalette::Window, host ? host->ToolbarColor() : window);
    ToolBar1->setPalette(tp);
    ToolBar1->setAutoFillBackground(true);
}

void TBaseTreeviewFrame::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    for (QAction* a : ActionList1) {
        const std::string name = a->objectName().toStdString();
        // Column actions are passed over because they are labelled with their field and not from
        // the caption table.
        if (!name.empty() && !qobject_cast<TTreeListViewColumnAction*>(a))
            a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)));
    }
    CreateColumns();
}

// Has to come before Create: the caption id selects title and menu definitions, the section prefix
// the settings, and the action prefix the names of the column actions.
void TBaseTreeviewFrame::SetFrameNames(const std::string& captionId, const std::string& iniSectionPrefix,
                                       const std::string& columnActionPrefix)
{
    FCaptionID = captionId;
    FIniSectionPrefix = iniSectionPrefix;
    FColumnActionPrefix = columnActionPrefix;
}

const TQV_MenuItem* TBaseTreeviewFrame::MenuDefinition(const std::string& id) const
{
    IQVTreeFrameHost* host = FrameHost();
    // Null stands for "no such menu", and having no host counts as the same.
    return host ? host->MenuDefinition(id) : nullptr;
}

void TBaseTreeviewFrame::BuildPopupMenuFromDefinition()
{
    // Emptied first because this also runs after a change of language; otherwise the items would
    // pile up.
    PopupMenu1->clear();
    ConfigurePopupMenu(MenuDefinition(FCaptionID + "_CONTEXTMENU"), &ActionList1, PopupMenu1);
}

void TBaseTreeviewFrame::BuildToolbarFromDefinition()
{
    ToolBar1->clear();
    // With no definition the bar stays empty, even if it had buttons before.
    if (const TQV_MenuItem* def = MenuDefinition(FCaptionID + "_TOOLBAR"))
        def->ConfigureToolbar(&ActionList1, ToolBar1);
}

void TBaseTreeviewFrame::TranslateFrameActions()
{
    if (IQVTreeFrameHost* host = FrameHost())
        host->TranslateActionList(ActionList1);
    // Runs after the translation, so that a menu rebuilt by the subclass starts from the new
    // captions.
    InitPopupMenu();
}

void TBaseTreeviewFrame::InitToolbar()
{
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (IQVTreeFrameHost* host = FrameHost()) {
        QPalette pal = ToolBar1->palette();
        pal.setColor(QPalette::Window, host->ToolbarColor());
        ToolBar1->setPalette(pal);
        ToolBar1->setAutoFillBackground(true);
    }
}

bool TBaseTreeviewFrame::GetColumnVisible(const std::string& fname) const
{
    const TFieldItem* f = FcolumnFields ? FcolumnFields->GetByName(fname) : nullptr;
    // An unknown field counts as not visible.
    return f && f->Visible();
}

void TBaseTreeviewFrame::SetColumnVisible(const std::string& fname, bool value)
{
    if (TFieldItem* f = FcolumnFields ? FcolumnFields->GetByName(fname) : nullptr)
        f->SetVisible(value);
    // Saved even when the field is unknown. The header is not touched here; the caller rebuilds
    // the columns.
    WriteColumnConfig();
}

std::string TBaseTreeviewFrame::ColumnActionField(const QAction* action)
{
    // The data wins over FFieldName, because an action starts with a placeholder such as "field3"
    // and gets its real field later.
    const QString named = action->data().toString();
    if (!named.isEmpty())
        return named.toStdString();
    const auto* c = qobject_cast<const TTreeListViewColumnAction*>(action);
    return c ? c->FFieldName : std::string();
}

TTreeListViewColumnAction* TBaseTreeviewFrame::AddColumnAction(const std::string& fieldname, QTreeView* listview)
{
    auto* a = new TTreeListViewColumnAction(this);
    a->FFieldName = fieldname;
    a->FListView = listview;
    a->setText(QString::fromStdString(fieldname));
    // With the prefix TCOL and the field "field3" the name is TCOL_field3. FillHeaderColumnActions
    // finds its slots under such names, so both places must build them alike.
    a->setObjectName(QString::fromStdString(FColumnActionPrefix + "_" + fieldname));
    a->setCheckable(true);
    a->OnUpdate = [this](TTreeListViewColumnAction* c) { ColumnUpdate(c); };
    // Listens to triggered and not to toggled: a setChecked from code, as in ColumnUpdate, then
    // does not write the settings or rebuild the columns.
    connect(a, &QAction::triggered, this, [this, a](bool checked) {
        if (a->FListView != GuestListTreeView)
            return;
        SetColumnVisible(ColumnActionField(a), checked);
        CreateColumns();
    });
    ActionList1.push_back(a);
    addAction(a);
    return a;
}

void TBaseTreeviewFrame::ColumnUpdate(TTreeListViewColumnAction* action)
{
    if (!FcolumnFields)
        return;
    const std::string field = ColumnActionField(action);
    const TFieldItem* f = FcolumnFields->GetByName(field);
    // A slot whose field is not in the list is switched off completely, so that a click cannot
    // change anything.
    if (!f) {
        action->setEnabled(false);
        action->setChecked(false);
        return;
    }
    action->setChecked(f->Visible());
    // The two name fields can never be switched from the menu, whatever the field itself allows.
    action->setEnabled(f->Enabled() && field != "NAME" && field != "NAME2");
}

// Prepares eight hidden slots that are given real fields later. FillHeaderColumnActions counts to
// the same eight, so the two numbers must change together. A second call would append another
// eight.
void TBaseTreeviewFrame::CreateFieldColumnActions()
{
    for (int i = 0; i < 8; ++i) {
        TTreeListViewColumnAction* a = AddColumnAction("field" + std::to_string(i), GuestListTreeView);
        a->setChecked(false);
        a->setVisible(false);
        PopupMenu2->addAction(a);
        FColumnActions.push_back(a);
    }
}

void TBaseTreeviewFrame::SelectAll()
{
    // Every node, hidden ones too.
    QAbstractItemModel* m = GuestListTreeView->model();
    if (!m)
        return;
    QItemSelection all;
    // Adds one range for all children of a node and then descends into each child. A table with
    // two seats gives two ranges, one for the table and one for its seats, and so three selected
    // rows.
    const std::function<void(const QModelIndex&)> add = [&](const QModelIndex& parent) {
        const int rows = m->rowCount(parent);
        if (rows == 0)
            return;
        // The last column is held at 0 or above, as a column count of 0 would otherwise ask for
        // column -1.
        all.select(m->index(0, 0, parent), m->index(rows - 1, std::max(0, m->columnCount(parent) - 1), parent));
        for (int r = 0; r < rows; ++r)
            add(m->index(r, 0, parent));
    };
    add({});
    // Each range spans every column: the whole rows, without Qt widening them anew.
    GuestListTreeView->ReplaceSelection(all);
}

void TBaseTreeviewFrame::SelectColumns(const std::function<bool(std::string& fieldlist)>& dialog)
{
    if (!FcolumnFields || FcolumnFields->Count() == 0)
        return;
    // The dialog works on this text and not on the list, so a cancelled dialog has nothing to
    // undo. Without a callback the built-in form is shown, and a result of 1 means accepted.
    std::string list = FcolumnFields->toString();
    const bool ok = dialog ? dialog(list) : ShowFieldSelectionDialog(list, ColumnFieldMap(), this) == 1;
    if (!ok)
        return;
    FcolumnFields->ClearFields();
    FcolumnFields->AddFields(list);
    CreateColumns();
    WriteColumnConfig();
}

void TBaseTreeviewFrame::HeaderSectionClicked(int logical)
{
    // Qt reports the logical section, while the frame counts columns by their place on screen.
    HeaderClick(GuestListTreeView->header()->visualIndex(logical));
}

void TBaseTreeviewFrame::HeaderSectionMoved(int oldVisual, int newVisual)
{
    // Rebuilding the columns may move sections and raise this signal again; the flag keeps that
    // from being taken for a drag.
    if (!FInHeaderMove)
        HeaderDragged(oldVisual, newVisual);
}

void TBaseTreeviewFrame::HeaderSectionResized(int logical, int width)
{
    // Only the user's resizing is kept, not the header's own layout.
    if (!FInHeaderMove && (QGuiApplication::mouseButtons() & Qt::LeftButton))
        ColumnResized(GuestListTreeView->header()->visualIndex(logical), width);
}

void TBaseTreeviewFrame::HeaderClick(int column)
{
    // The same column goes from ascending to descending and then to -1, which stands for unsorted.
    // A different column starts again with ascending, whatever came before.
    if (FSortColumn == column && FSortDirection == Qt::DescendingOrder) {
        FSortColumn = -1;
        FSortDirection = Qt::AscendingOrder;
    } else if (FSortColumn == column) {
        FSortDirection = Qt::DescendingOrder;
    } else {
        FSortColumn = column;
        FSortDirection = Qt::AscendingOrder;
    }
    SortTree();
    WriteColumnConfig();
}

void TBaseTreeviewFrame::RebuildColumnList()
{
    // The entries are made from pointers into FcolumnFields, so this must run again whenever the
    // fields are cleared or replaced.
    columnlist.clear();
    if (!FcolumnFields)
        return;
    for (int i = 0; i < FcolumnFields->Count(); ++i)
        if (TFieldItem* f = FcolumnFields->GetField(i); f && f->Visible())
            columnlist.emplace_back(f->FieldID(), f);
}

// Fills the field list from the user's file, then the program's, then the given default; an empty
// entry counts as missing at each step. Sorting is read from the user's file alone. Either file
// may be null.
void TBaseTreeviewFrame::ReadColumnSettings(const TCustomIniFile* user, const TCustomIniFile* program,
                                            const std::string& defaultColumns, const std::string& choiceKey, bool barJoined)
{
    const std::string section = FIniSectionPrefix + " Config";
    std::string columns = user ? user->ReadString(section, "ColumnFields", "") : "";
    if (columns.empty() && program)
        columns = program->ReadString(section, "ColumnFields", "");
    if (columns.empty())
        columns = defaultColumns;
    // Turns a list such as "NAME:1|CITY:1" into the comma form that AddFields is given elsewhere.
    if (barJoined)
        std::replace(columns.begin(), columns.end(), '|', ',');
    FSortColumn = user ? user->ReadInteger(section, "SortColumn", 0) : 0;
    // Just 1 means descending, so a damaged or unknown number ends up as ascending.
    FSortDirection = (user ? user->ReadInteger(section, "SortDirection", 0) : 0) == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    FAutoSort = user ? user->ReadBool(section, "AutoSort", true) : true;
    // Every pointer to an old field is invalid from here on; CreateColumns has to follow before
    // columnlist is used again.
    FcolumnFields = std::make_unique<TFieldItems>();
    FcolumnFields->AddFields(columns);
    std::vector<std::string> choices;
    // Fields on offer that the list lacks are appended with ":0", that is hidden. If "PHONE" is
    // offered and missing, "PHONE:0" is added, so the user can switch it on.
    SplitByChar(program ? program->ReadString("Value Sets", choiceKey, "") : "", ',', choices);
    for (const std::string& c : choices) {
        const std::string id(TrimView(c));
        if (!id.empty() && !FcolumnFields->GetByName(id))
            FcolumnFields->addField(id + ":0");
    }
    IGuestDatasetFields* fields = CoreServices().GuestDatasetFields;
    for (int i = 0; i < FcolumnFields->Count(); ++i) {
        TFieldItem* f = FcolumnFields->GetField(i);
        // A type that is already known is kept; the others take theirs from the guest dataset, if
        // that is there and has the field.
        if (f->Datatype() != TQVDatatype::qvUndefined)
            continue;
        if (const TFieldItem* known = fields ? fields->GetField(f->FieldID()) : nullptr)
            f->SetDatatype(known->Datatype());
    }
}

void TBaseTreeviewFrame::WriteColumnSettings(TCustomIniFile* user) const
{
    // An empty section prefix marks a frame that keeps no settings.
    if (FIniSectionPrefix.empty() || !user || !FcolumnFields)
        return;
    const std::string section = FIniSectionPrefix + " Config";
    user->WriteString(section, "ColumnFields", FcolumnFields->toString());
    user->WriteInteger(section, "SortColumn", FSortColumn);
    user->WriteInteger(section, "SortDirection", FSortDirection == Qt::DescendingOrder ? 1 : 0);
    user->WriteBool(section, "AutoSort", FAutoSort);
}

void TBaseTreeviewFrame::FillHeaderColumnActions(const std::function<QString(const std::string& field)>& caption)
{
    for (int i = 0; i < 8; ++i) {
        auto* a = qobject_cast<TTreeListViewColumnAction*>(FindFrameAction(FColumnActionPrefix + "_field" + std::to_string(i)));
        // GetField is asked for all eight slots and has to return null past the end. With five
        // fields, slots 5 to 7 are hidden.
        const TFieldItem* f = FcolumnFields ? FcolumnFields->GetField(i) : nullptr;
        if (!a)
            continue;
        a->setVisible(f != nullptr);
        if (!f)
            continue;
        a->FFieldName = f->FieldID();
        // The data is set along with FFieldName because ColumnActionField reads it first; an old
        // value there would switch the wrong field.
        a->setData(QString::fromStdString(f->FieldID()));
        a->setText(caption(f->FieldID()));
        a->setChecked(f->Visible());
    }
}

// The positions count visible fields, but the move is made in the full list, hidden fields
// included. Fields are therefore found by pointer first and then turned into list indexes.
void TBaseTreeviewFrame::MoveVisibleField(int from, int to)
{
    TFieldItem* moved = FcolumnFields->GetVisibleField(from);
    TFieldItem* target = FcolumnFields->GetVisibleField(to);
    if (!moved || !target || moved == target)
        return;
    // The field list keeps no order operation of its own: rebuild it from its text.
    std::vector<std::string> entries;
    std::vector<TQVDatatype> types;
    int movedAt = -1, targetAt = -1;
    for (int i = 0; i < FcolumnFields->Count(); ++i) {
        TFieldItem* f = FcolumnFields->GetField(i);
        if (f == moved)
            movedAt = i;
        if (f == target)
            targetAt = i;
        entries.push_back(f->toString());
        types.push_back(f->Datatype());
    }
    // Copied out before the erase, which would overwrite or remove the entry.
    const std::string entry = entries[size_t(movedAt)];
    const TQVDatatype type = types[size_t(movedAt)];
    entries.erase(entries.begin() + movedAt);
    types.erase(types.begin() + movedAt);
    // The target index is not corrected after the erase. Moving B onto D in A, B, C, D leaves A,
    // C, D, and inserting at 3 puts B behind D; a move to the left lands in front of its target.
    // This matches what a header drag shows.
    entries.insert(entries.begin() + targetAt, entry);
    types.insert(types.begin() + targetAt, type);
    // This invalidates moved and target, so from here on just the saved texts and types are used.
    FcolumnFields->ClearFields();
    for (size_t i = 0; i < entries.size(); ++i)
        if (TFieldItem* f = FcolumnFields->addField(entries[i]))
            f->SetDatatype(types[i]);
}

void TBaseTreeviewFrame::HeaderDragged(int oldPosition, int newPosition)
{
    if (newPosition != 0 && oldPosition != 0)
        MoveVisibleField(oldPosition, newPosition);
    // The header shows the list's order again (the first column stays first).
    FInHeaderMove = true;
    // Also needed after a refused drag, because Qt has already moved the section on screen and it
    // has to go back.
    CreateColumns();
    FInHeaderMove = false;
    if (newPosition != 0 && oldPosition != 0)
        WriteColumnConfig();
}

void TBaseTreeviewFrame::ColumnResized(int column, int width)
{
    if (TFieldItem* f = FcolumnFields ? FcolumnFields->GetVisibleField(column) : nullptr) {
        // A negative width would wrap to a huge number in the unsigned type, so it is held at 0.
        f->SetWidth(uint32_t(std::max(width, 0)));
        WriteColumnConfig();
    }
}

// ---- find bar ----

bool TBaseTreeviewFrame::SelectGuestByName(const std::string&, TSearchDirection, bool, bool) { return false; }
// The base class finds nothing, so a frame that does not override this shows each search text as
// failed.
bool TBaseTreeviewFrame::FindGuestByName(const std::string&, TSearchDirection, bool, bool) { return false; }

void TBaseTreeviewFrame::ShowFindBar()
{
    // Shown before the buttons are updated, since a hidden panel counts as having no results.
    SearchPanel->show();
    UpdateFindButtons();
    FindEdit->setFocus();
}

void TBaseTreeviewFrame::FindEditChange(const QString& text)
{
    // Stored first, because the search below works from FFindText and not from the edit.
    FFindText = text.toStdString();
    FindTextStatic->setVisible(text.isEmpty());
    UpdateFindButtons();
}

void TBaseTreeviewFrame::UpdateFindButtons()
{
    const bool matchCase = SpeedButton1->isChecked();
    // isHidden tells whether the panel itself was hidden. It stays false while only the frame
    // around it is not yet on screen, so searching works there too.
    if (!FFindText.empty() && !SearchPanel->isHidden()) {
        FHasNextResult = FindGuestByName(FFindText, TSearchDirection::sdBelow, matchCase, true);
        FHasPrevResult = FindGuestByName(FFindText, TSearchDirection::sdAbove, matchCase, true);
    } else {
        FHasNextResult = FHasPrevResult = false;
    }
    // One direction with a hit is enough for the normal colours. Red means that text was entered
    // and neither direction has one, which is also the case while the panel is hidden.
    const bool ok = FHasNextResult || FHasPrevResult || FFindText.empty();
    QPalette pal = FindEdit->palette();
    pal.setColor(QPalette::Base, ok ? QColor(Qt::white) : QColor(Qt::red));
    pal.setColor(QPalette::Text, ok ? QColor(Qt::black) : QColor(Qt::white));
    FindEdit->setPalette(pal);
    if (QAction* a = FindFrameAction("FINDGUEST_NEXT"))
        a->setEnabled(FHasNextResult);
    if (QAction* a = FindFrameAction("FINDGUEST_PREVIOUS"))
        a->setEnabled(FHasPrevResult);
}

// ---- drags ----

void TBaseTreeviewFrame::StartTreeDrag()
{
    // startDrag is protected: reached through a member pointer taken in a subclass.
    struct Access : QTreeView {
        static void Start(QTreeView* v)
        {
            void (QTreeView::*start)(Qt::DropActions) = &Access::startDrag;
            (v->*start)(v->model() ? v->model()->supportedDragActions() : Qt::CopyAction);
        }
    };
    // Without a selection there is nothing to drag, so the move is let go.
    if (GuestListTreeView->selectionModel() && GuestListTreeView->selectionModel()->hasSelection())
        Access::Start(GuestListTreeView);
}

// Returning true consumes an event. The arrow keys and Escape then do not reach the edit, which is
// why the caret stays where it is.
bool TBaseTreeviewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FindEdit && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        switch (k->key()) {
        case Qt::Key_Escape:
            SearchPanel->hide();
            GuestListTreeView->setFocus();
            return true;
        case Qt::Key_Down:
            // click() does nothing on a disabled button, so with no result the key is consumed
            // without a search.
            DownButton->click();
            return true;
        case Qt::Key_Up:
            UpButton->click();
            return true;
        default: break;
        }
    }
    if (watched == FindTextStatic && event->type() == QEvent::MouseButtonPress) {
        FindEdit->setFocus();
        return true;
    }
    if (watched == GuestListTreeView->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Just noted and passed on, so that the tree still handles the press and selects the
            // row.
            FMouseDownPos = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            const int threshold = QApplication::startDragDistance();
            // Each axis is tested by itself and has to exceed the limit: with a distance of 20, a
            // move of 20 starts nothing and 21 does. A negative y lies above the viewport, in the
            // header's area, and starts no drag.
            if ((m->buttons() & Qt::LeftButton) && p.y() >= 0 &&
                (std::abs(p.x() - FMouseDownPos.x()) > threshold || std::abs(p.y() - FMouseDownPos.y()) > threshold)) {
                StartTreeDrag();
                // Consumed so that the tree does not also treat the move as its own selection or
                // drag.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
