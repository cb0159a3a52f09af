/*
 * Shows the external databases as a tree of sources, queries and mapped tables beside a grid of
 * rows, and turns selected rows into guest entries for import or dragging. A double click in the
 * tree leads to ShowDataset, which runs the data set, derives the column list and field map from
 * it and hands the result to the grid's model behind a sorting proxy. The dialogs for adding,
 * changing and mapping sources share one record with the frame's actions: an action reads it
 * through DialogData, changes it and lets the form redraw. A source chosen for a new database
 * lives in FConfigDB until the dialog is accepted and the manager takes it over. Rows are borrowed
 * from the data set, so the grid must let go of them before their source is changed or removed.
 */
#include "event/ui/dbexplorer.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/datasource.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/modelhost.h"
#include "ui/controls/qvtrees.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// Tree items carry a source's handle instead of a pointer. Each use looks the handle up again and
// must cope with getting null.
constexpr int kDbNodeKindRole = Qt::UserRole + 1;
constexpr int kDbNodeHandleRole = Qt::UserRole + 2;
constexpr int kDbNodeNameRole = Qt::UserRole + 3;

// A null record reads the same as a blank field, so callers may pass the result of DialogData or
// Local unchecked. The value is trimmed: a name of only spaces counts as missing.
std::string DbField(const TGenericDataSet* d, const char* name)
{
    return d ? std::string(TrimView(d->GetField(name))) : std::string();
}

// The rows grid: selected rows leave as guest entries.
class TDBResultsView : public TQVVirtualStringTree {
public:
    TDBExplorerFrame* FFrame = nullptr;

protected:
    // Replaces Qt's own drag, which would carry the model's cell texts, with a payload of mapped
    // guest records.
    void startDrag(Qt::DropActions) override
    {
        if (FFrame)
            RunPayloadDrag(this, FFrame->MakeDragObject(), Qt::CopyAction);
    }
};

std::string GuestFieldText(const std::string& field) { return GetUILText("DATA_TEXT", field, field); }

// The "DBTABLE" form builds its table choices from the main window's local data, not
// from the dialog's own record, which is bound only after the form is built.
void DbPublishDatasetNames(TGenericDataSet& dialogData, const std::string& names)
{
    dialogData.SetField("DB_DATASET_NAMES", names);
    if (IQVMainForm* mf = CoreServices().MainForm)
        mf->SetFieldValue("LOCAL.DB_DATASET_NAMES", nullptr, names);
}

} // namespace

// ---- source tree --------------------------------------------------------------------

TDatabaseTreeFrame::TDatabaseTreeFrame(TDBManager* manager, QWidget* parent) : QWidget(parent), FManager(manager)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DBTreeView = new QTreeView(this);
    DBTreeView->setHeaderHidden(true);
    DBTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FModel = new QStandardItemModel(this);
    DBTreeView->setModel(FModel);
    layout->addWidget(DBTreeView);
    connect(DBTreeView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        if (OnDblClick)
            OnDblClick();
    });
    // Tables are listed from the database when their source is first opened.
    connect(DBTreeView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        QStandardItem* item = FModel->itemFromIndex(index);
        // Folder nodes raise this signal too, but only a source node can need its tables listed.
        if (!item || item->data(kDbNodeKindRole).toInt() != nkSource)
            return;
        TQVDatabase* db = FindDatabaseByHandle(item->data(kDbNodeHandleRole).toString().toStdString());
        if (!db || db->TablesListed())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        db->GetTables();
        QApplication::restoreOverrideCursor();
        // Only the children are replaced. The source item itself stays, so it remains expanded
        // while its tables appear.
        FillSourceItem(item, db);
    });
    UpdateDatabaseTree();
}

// Finds the top-level item by handle. A null source ends the loop before its first step and gives
// null, which UpdateDatabaseTree takes as a request to rebuild.
QStandardItem* TDatabaseTreeFrame::SourceItem(const TQVDatabase* source) const
{
    for (int r = 0; source && r < FModel->rowCount(); ++r)
        if (QStandardItem* item = FModel->item(r);
            item->data(kDbNodeHandleRole).toString().toStdString() == source->Handle())
            return item;
    return nullptr;
}

void TDatabaseTreeFrame::FillSourceItem(QStandardItem* item, TQVDatabase* source)
{
    // Old children go first, so a refill can't double them. Item pointers or indexes below this
    // source that a caller still holds are dead afterwards.
    item->removeRows(0, item->rowCount());
    const QString handle = QString::fromStdString(source->Handle());
    // Each node below a source repeats the source's handle, so the database can be found from a
    // selected table or folder without climbing to its parent.
    auto node = [&handle](const std::string& text, int kind, const std::string& name) {
        auto* n = new QStandardItem(QString::fromStdString(text));
        n->setData(kind, kDbNodeKindRole);
        n->setData(handle, kDbNodeHandleRole);
        n->setData(QString::fromStdString(name), kDbNodeNameRole);
        return n;
    };
    QStandardItem* queries = node(GetUILText("UI_LABELS", "DB_NODE_QUERIES", "Queries"), nkQueries, {});
    for (const auto& q : source->GetQueries())
        queries->appendRow(node(q->Name, nkQuery, q->Name));
    QStandardItem* tables = node(GetUILText("UI_LABELS", "DB_NODE_TABLES", "Tables"), nkTables, {});
    // The check keeps a mere redraw of the tree from querying the database for its tables. Tables
    // without a field mapping are left out, so a table shows up here only once it has been mapped.
    if (source->TablesListed())
        for (const auto& t : source->GetTables())
            if (t->HasFieldMapping())
                tables->appendRow(node(t->Name, nkTable, t->Name));
    item->appendRow(queries);
    item->appendRow(tables);
}

// A source already in the tree only has its children refilled, which leaves the other sources
// expanded as they were. With null or a source not yet in the tree, everything is rebuilt, and
// selection and expansion are lost; callers that need a selection set it again. A refill doesn't
// touch the source's own caption, so a rename needs the full rebuild.
void TDatabaseTreeFrame::UpdateDatabaseTree(TQVDatabase* source)
{
    if (QStandardItem* item = SourceItem(source)) {
        FillSourceItem(item, source);
        return;
    }
    FModel->clear();
    if (!FManager)
        return;
    for (int i = 0; i < FManager->Count(); ++i) {
        TQVDatabase* db = FManager->GetDatasource(i);
        auto* item = new QStandardItem(QString::fromStdString(db->Name()));
        item->setData(int(nkSource), kDbNodeKindRole);
        item->setData(QString::fromStdString(db->Handle()), kDbNodeHandleRole);
        FillSourceItem(item, db);
        FModel->appendRow(item);
    }
}

// Without a current index this is null, because itemFromIndex gives null for an invalid index.
QStandardItem* TDatabaseTreeFrame::SelectedItem() const { return FModel->itemFromIndex(DBTreeView->currentIndex()); }

// With exact set, only the source node itself counts; otherwise a selected folder, table or query
// also leads to its source. Removing a database uses the exact form, so it can't be set off from a
// query node.
TQVDatabase* TDatabaseTreeFrame::GetSelectedDatabase(bool exact) const
{
    const QStandardItem* item = SelectedItem();
    if (!item || (exact && item->data(kDbNodeKindRole).toInt() != nkSource))
        return nullptr;
    return FindDatabaseByHandle(item->data(kDbNodeHandleRole).toString().toStdString());
}

TQVDatabaseTable* TDatabaseTreeFrame::GetSelectedTable() const
{
    const QStandardItem* item = SelectedItem();
    TQVDatabase* db = GetSelectedDatabase(false);
    // The kind is checked as well as the name, because a query node holds its name in the same
    // role.
    if (!item || !db || item->data(kDbNodeKindRole).toInt() != nkTable)
        return nullptr;
    return db->GetTableByName(item->data(kDbNodeNameRole).toString().toStdString());
}

TQVDatabaseQuery* TDatabaseTreeFrame::GetSelectedQuery() const
{
    const QStandardItem* item = SelectedItem();
    TQVDatabase* db = GetSelectedDatabase(false);
    if (!item || !db || item->data(kDbNodeKindRole).toInt() != nkQuery)
        return nullptr;
    return db->GetQueryByName(item->data(kDbNodeNameRole).toString().toStdString());
}

void TDatabaseTreeFrame::SelectNode(TQVDatabase* source, const std::string& datasetName)
{
    QStandardItem* item = SourceItem(source);
    if (!item)
        return;
    // An empty name selects the source node itself. Otherwise the two folders are searched in
    // their order, queries before tables, so a query wins over a table of the same name. ASCII
    // case is ignored.
    QStandardItem* found = datasetName.empty() ? item : nullptr;
    for (int f = 0; !found && f < item->rowCount(); ++f)
        for (int r = 0; !found && r < item->child(f)->rowCount(); ++r)
            if (SameAsciiNoCase(item->child(f)->child(r)->data(kDbNodeNameRole).toString().toStdString(), datasetName))
                found = item->child(f)->child(r);
    // A table that is unmapped or not yet listed has no node; the selection then stays where it
    // was.
    if (!found)
        return;
    DBTreeView->scrollTo(found->index());
    DBTreeView->setCurrentIndex(found->index());
}

void TDatabaseTreeFrame::ExpandNode(TQVDatabase* source)
{
    if (QStandardItem* item = SourceItem(source)) {
        // Expanding raises the signal handled in the constructor, which may list the tables and
        // refill the children. Only after that can the recursive step reach the new nodes.
        DBTreeView->expand(item->index());
        if (QStandardItem* again = SourceItem(source))  // refilled when the tables were listed
            DBTreeView->expandRecursively(again->index());
    }
}

void TDatabaseTreeFrame::RemoveDataSourceNode(TQVDatabase* source)
{
    if (QStandardItem* item = SourceItem(source))
        FModel->removeRow(item->row());
}

// Gives the tree as plain text, one line per node, indented by two spaces per level: a source
// starts at the margin, its "Queries" folder after two spaces and a query after four.
std::string TDatabaseTreeFrame::TreeText() const
{
    std::string out;
    std::function<void(const QStandardItem*, int)> walk = [&](const QStandardItem* item, int level) {
        out += std::string(size_t(level) * 2, ' ') + item->text().toStdString() + "\n";
        for (int r = 0; r < item->rowCount(); ++r)
            walk(item->child(r), level + 1);
    };
    for (int r = 0; r < FModel->rowCount(); ++r)
        walk(FModel->item(r), 0);
    return out;
}

// ---- results model ------------------------------------------------------------------

void TDBResultsModel::SetResult(TDBResultSet* result, std::vector<TColumn> columns)
{
    // Result and columns must change together inside the reset, or a view could ask for cells of
    // the new result by the old columns. The result comes as a plain pointer, so whoever ends its
    // life must first call this with null, as RemoveDatabase does.
    beginResetModel();
    FResult = result;
    FColumns = std::move(columns);
    endResetModel();
}

int TDBResultsModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; a valid parent therefore gives 0, as Qt expects of a flat table.
    return parent.isValid() || !FResult ? 0 : FResult->Count();
}

int TDBResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TDBResultsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !FResult || !index.isValid() || size_t(index.column()) >= FColumns.size())
        return {};
    // Columns are matched to the record by field name, not by position, so the grid's column order
    // is free to differ from the result's.
    const TDBRecord* rec = FResult->GetDBRecord(index.row());
    return rec ? QString::fromStdString(rec->GetField(FColumns[size_t(index.column())].Field)) : QVariant();
}

QVariant TDBResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= FColumns.size())
        return {};
    const TColumn& c = FColumns[size_t(section)];
    if (role == Qt::DisplayRole)
        return QString::fromStdString(c.Header);
    // Blue headers mark columns mapped to a guest field; the others are black.
    if (role == Qt::ForegroundRole)
        return QBrush(c.Mapped ? QColor(Qt::blue) : QColor(Qt::black));
    return {};
}

// ---- explorer -----------------------------------------------------------------------

TDBExplorerFrame::TDBExplorerFrame(QWidget* parent)
    : TBaseTreeviewFrame(parent, new TDBResultsView), FMap(std::make_unique<TFieldMap>())
{
    // The grid is created in the base class's initializer, when this frame can't yet be handed
    // over, so the link for dragging is set here. The cast holds only as long as that initializer
    // passes a TDBResultsView.
    static_cast<TDBResultsView*>(GuestListTreeView)->FFrame = this;
    // The manager must exist before the tree is made, because the tree's constructor fills itself
    // from it. One that is already set is shared.
    if (!GetDBManager())
        SetDBManager(std::make_unique<TDBManager>(GetUserConfigPath("dbconfig.ini")));
    DBTree = new TDatabaseTreeFrame(GetDBManager(), this);
    DBTree->OnDblClick = [this] {
        // At most one of the two calls gives a result, since each checks the node's kind. On a
        // source or folder node both give null and the double click only does what the tree view
        // does by itself.
        TQVDatabaseDataset* ds = DBTree->GetSelectedTable();
        if (!ds)
            ds = DBTree->GetSelectedQuery();
        if (ds)
            ShowDataset(ds);
    };
    // The source tree beside the rows.
    auto* splitter = new QSplitter(this);
    // The grid already sits in the base frame's layout and has to be taken out before the splitter
    // can hold it. The splitter then goes in at position 1 with the stretch, so it takes the spare
    // height. The cast relies on the base frame using a vertical box layout.
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->removeWidget(GuestListTreeView);
    splitter->addWidget(DBTree);
    splitter->addWidget(GuestListTreeView);
    splitter->setStretchFactor(1, 1);
    box->insertWidget(1, splitter, 1);

    FResults = new TDBResultsModel(this);
    FSorted = new QSortFilterProxyModel(this);
    FSorted->setSourceModel(FResults);
    FSorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    // With dynamic sorting off, the proxy doesn't reorder rows by itself when the source changes;
    // SortTree has to be called after new rows are set.
    FSorted->setDynamicSortFilter(false);
    GuestListTreeView->setModel(FSorted);
    GuestListTreeView->setRootIsDecorated(false);
    GuestListTreeView->setIndentation(0);
    GuestListTreeView->setDragEnabled(true);
    GuestListTreeView->setDragDropMode(QAbstractItemView::DragOnly);

    FIniSectionPrefix = "Database";
    FCaptionID = "DB_EXPLORER";
    FColumnActionPrefix = "DBCOLUMN";

    AddDatabaseValidation = new TQVValidateAction(this);
    AddDatabaseValidation->setObjectName("ADD_DATABASE_VALIDATION");
    // Decides whether the dialog may be accepted. A new database needs name, connection string,
    // type and a chosen source with at least one mapped data set. When AddDatabase opens the
    // dialog, only the type is filled ("MDB"), so this stays off until SelectDatasource has
    // supplied the connection and a mapping has been made. Records with another DB_REASON pass at
    // once.
    AddDatabaseValidation->OnUpdate = [this](TQVValidateAction* a) {
        const TGenericDataSet* d = a->Tag;
        if (!d) {
            a->setEnabled(false);
            return;
        }
        if (DbField(d, "DB_REASON") != "NEW_DB") {
            a->setEnabled(true);
            return;
        }
        a->setEnabled(!DbField(d, "DB_NAME").empty() && !DbField(d, "DB_CONNECTSTRING").empty() &&
                      !DbField(d, "DB_TYPE").empty() && FConfigDB && FConfigDB->HasMappedDatasets());
    };

    // True only when a dialog is open and each named field is filled. The update functions below
    // copy this lambda, because the local variable is gone once the constructor returns.
    auto dialogHas = [this](std::initializer_list<const char*> fields) {
        const TGenericDataSet* d = DialogData();
        if (!d)
            return false;
        for (const char* f : fields)
            if (DbField(d, f).empty())
                return false;
        return true;
    };
    AddFrameAction("DB_ADD_DATABASE", [this] { AddDatabase(); });
    AddFrameAction(
        "DB_REMOVE_DATABASE", [this] { RemoveDatabase(); },
        [this](QAction* a) { a->setEnabled(DBTree->GetSelectedDatabase(true) != nullptr); });
    AddFrameAction(
        "DB_ADD_QUERY", [this] { AddQuery(); },
        [this](QAction* a) { a->setEnabled(DBTree->GetSelectedDatabase(false) != nullptr); });
    AddFrameAction(
        "DB_MODIFY_DATASET",
        [this] {
            TQVDatabaseDataset* ds = DBTree->GetSelectedTable();
            if (!ds)
                ds = DBTree->GetSelectedQuery();
            if (!ds)
                return;
            // The source is noted before the dialog runs, so the refresh needs nothing from the
            // data set. The tree is refreshed whatever the dialog returned, since its Apply and
            // add-query buttons change the source before it is closed.
            TQVDatabase* src = ds->FDatabase;
            ConfigureDataset(src, ds->Name);
            DBTree->UpdateDatabaseTree(src);
        },
        [this](QAction* a) { a->setEnabled(DBTree->GetSelectedTable() || DBTree->GetSelectedQuery()); });
    // The selected query, its SQL and its mapping, in the mapping dialog.
    AddFrameAction(
        "DB_MODIFY_QUERY",
        [this] {
            if (TQVDatabaseQuery* q = DBTree->GetSelectedQuery()) {
                TQVDatabase* src = q->FDatabase;
                ConfigureDataset(src, q->Name);
                DBTree->UpdateDatabaseTree(src);
            }
        },
        [this](QAction* a) { a->setEnabled(DBTree->GetSelectedQuery() != nullptr); });
    AddFrameAction(
        "SELECT_DATASOURCE", [this] { SelectDatasource(); },
        [dialogHas](QAction* a) { a->setEnabled(dialogHas({"DB_NAME", "DB_TYPE"})); });
    AddFrameAction(
        "CONFIG_DATASOURCE", [this] { ConfigDatasource(); },
        [dialogHas](QAction* a) { a->setEnabled(dialogHas({"DB_CONNECTSTRING"})); });
    AddFrameAction(
        "DB_MODIFY_DATABASE", [this] { ModifyDatabase(); },
        [this](QAction* a) { a->setEnabled(DBTree->GetSelectedDatabase(false) != nullptr); });
    AddFrameAction(
        "CONFIG_DATASET", [this] { ConfigDataset(); },
        [this, dialogHas](QAction* a) {
            // A filled handle isn't enough: the source it names must still be found.
            a->setEnabled(dialogHas({"DB_CONNECTSTRING", "DB_CONFIGDB"}) &&
                          FindDatabaseByHandle(DbField(DialogData(), "DB_CONFIGDB")));
        });
    AddFrameAction(
        "DBRESULTS_IMPORT", [this] { ImportResults(); },
        [this](QAction* a) { a->setEnabled(GuestListTreeView->selectionModel()->hasSelection()); });
    AddFrameAction(
        "DBRESULTS_SELECTALL", [this] { SelectAll(); }, [this](QAction* a) { a->setEnabled(FSorted->rowCount() > 0); });
    AddFrameAction(
        "DB_QUERY_TEST", [this] { QueryTest(); },
        [this, dialogHas](QAction* a) {
            a->setEnabled(dialogHas({"DB_DATASET_SQL", "DB_CONFIGDB"}) &&
                          FindDatabaseByHandle(DbField(DialogData(), "DB_CONFIGDB")));
        });
    for (const char* idle : {"DB_CONNECT", "DB_REMOVE_QUERY", "DB_REFRESH", "DATABASE", "DB_ADD_TABLE"})
        AddFrameAction(idle, {});
    // Action states follow the selection and the open dialog while the program idles.
    auto* timer = new QTimer(this);
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, [this] { UpdateActions(); });
    timer->start();
    // Both dialogs are held as replaceable functions. An empty file name means the user cancelled.
    // The filter is cut at the bar, so "Access files (*.mdb)|*.MDB" becomes "Access files
    // (*.mdb)"; a text without a bar passes whole.
    ChooseFile = [this](const std::string& filter) {
        // "Text (*.X)|*.X" to Qt's "Text (*.X)".
        const std::string qtFilter = filter.substr(0, filter.find('|'));
        return QFileDialog::getOpenFileName(this, {}, {}, QString::fromStdString(qtFilter)).toStdString();
    };
    EditConnectString = [](std::string& connect) { return PromptQuery("DB_CONNECT_ODBC", connect); };
    Create();
}

TDBExplorerFrame::~TDBExplorerFrame() = default;

void TDBExplorerFrame::InitializeFrame()
{
    TBaseTreeviewFrame::InitializeFrame();
    // These names must match those registered with AddFrameAction in the constructor, where each
    // action gets its handler.
    for (const char* name : {"DB_ADD_DATABASE", "DB_MODIFY_DATABASE", "DB_REMOVE_DATABASE", "DB_ADD_QUERY",
                             "DB_MODIFY_DATASET", "DBRESULTS_IMPORT"})
        ToolBar1->addAction(FindFrameAction(name));
    for (const char* name : {"DBRESULTS_IMPORT", "DBRESULTS_SELECTALL", "SELECTCOLUMNS"})
        PopupMenu1->addAction(FindFrameAction(name));
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(FindFrameAction("SELECTCOLUMNS"));
    // With this policy the tree shows the actions added to it as its context menu, so no separate
    // menu is needed.
    DBTree->DBTreeView->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const char* name : {"DB_ADD_DATABASE", "DB_MODIFY_DATABASE", "DB_REMOVE_DATABASE", "DB_ADD_QUERY",
                             "DB_MODIFY_DATASET"})
        DBTree->DBTreeView->addAction(FindFrameAction(name));
    UpdateActions();
}

void TDBExplorerFrame::UpdateFormUIL() { TBaseTreeviewFrame::UpdateFormUIL(); }

// The record of the dynamic dialog now open, or null when there is none or its form isn't there
// yet. It is fetched anew on each use and shouldn't be kept, as it belongs to the dialog's form.
TGenericDataSet* TDBExplorerFrame::DialogData() const
{
    TDynamicPromptForm* dialog = ActiveDynamicPrompt();
    return dialog && dialog->fdynform ? dialog->fdynform->localdata() : nullptr;
}

void TDBExplorerFrame::ModifySelection(QObject*) {}

// ---- rows -----------------------------------------------------------------------------

void TDBExplorerFrame::ShowDataset(TQVDatabaseDataset* dataset)
{
    if (!dataset)
        return;
    // Without a mapping the dialog comes first. Afterwards the mapping itself is tested, not the
    // dialog's return value, because Apply may have stored one before the dialog was cancelled. If
    // there is still none, the rows shown before stay.
    if (!dataset->HasFieldMapping()) {
        ConfigureDataset(dataset->FDatabase, dataset->Name);
        DBTree->UpdateDatabaseTree(dataset->FDatabase);
        if (!dataset->HasFieldMapping())
            return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        dataset->ExecQuery();
    } catch (const std::exception& e) {
        // The wait cursor is taken back on both paths, and here before the message appears, so the
        // user doesn't face the error under an hourglass. FTable hasn't been changed yet at this
        // point.
        QApplication::restoreOverrideCursor();
        PromptError("DB_QUERY_FAILED", {std::string(e.what())});
        return;
    }
    QApplication::restoreOverrideCursor();
    FTable = dataset;
    // The sort column is an index into the former data set's columns and would mean a different
    // field here. The order below matters: BuildFields fills the field list and map that
    // CreateColumns reads.
    FSortColumn = -1;
    BuildFields();
    CreateColumns();
    StatusBar1->showMessage(QString::fromStdString(
        FormatArgs(GetUILText("UI_LABELS", "DB_ROWS_SHOWN", "%d rows"), {dataset->ResultSet()->Count()})));
}

void TDBExplorerFrame::BuildFields()
{
    FcolumnFields->ClearFields();
    if (!FTable || !FTable->ResultSet())
        return;
    // The map must be loaded before the lists are built, since GetSourceByTarget below decides
    // which fields count as mapped.
    FMap->SetFieldMapping(FTable->ColumnMapping);
    std::vector<std::string> names;
    for (const auto& f : FTable->ResultSet()->Fields())
        names.push_back(f.Name);
    auto inResult = [&names](const std::string& id) {
        return std::any_of(names.begin(), names.end(), [&id](const std::string& n) { return n == id; });
    };
    // Saved entries come first, in their saved order, unless the result no longer has the field;
    // the remaining result fields follow with ":0". With result fields A, B and C and a saved
    // selection of B:1 and X:1, the list becomes B:1, A:0, C:0.
    if (!FTable->ColumnSelection.empty()) {
        for (const auto& entry : CommaTextToList(FTable->ColumnSelection))
            if (inResult(entry.substr(0, entry.find(':'))))
                FcolumnFields->addField(entry);
        for (const auto& n : names)
            if (!FcolumnFields->GetByName(n))
                FcolumnFields->addField(n + ":0");
    } else {
        // Without a saved selection the mapped fields lead, with ":1", and the unmapped ones
        // follow with ":0", each group in the result's order.
        for (const auto& n : names)
            if (FMap->GetSourceByTarget(n))
                FcolumnFields->addField(n + ":1");
        for (const auto& n : names)
            if (!FMap->GetSourceByTarget(n))
                FcolumnFields->addField(n + ":0");
    }
}

void TDBExplorerFrame::CreateColumns()
{
    if (!FResults)
        return;
    RebuildColumnList();
    std::vector<TDBResultsModel::TColumn> cols;
    for (const auto& [id, item] : columnlist) {
        const TFieldMapItem* m = FMap->GetSourceByTarget(id);
        // A mapped column is headed by the caption of its guest field, an unmapped one by the
        // database's field name. The cell lookup uses the id in either case.
        cols.push_back({id, m ? GuestFieldText(m->SourceField()) : id, m != nullptr});
    }
    // The flag spans the reset, moves and resizes, because the header emits the same signals for
    // these as when the user drags a column.
    FInHeaderMove = true;
    FResults->SetResult(FTable ? FTable->ResultSet() : nullptr, std::move(cols));
    QHeaderView* h = GuestListTreeView->header();
    // Puts each section back to the place of its logical index. From a visual order of 2, 0, 1,
    // the first step moves section 0 to the front (0, 2, 1) and the second moves section 1 before
    // 2 (0, 1, 2). The new column list already has the wanted order, so an older drag must not
    // shift it again.
    for (int i = 0; i < h->count(); ++i)
        h->moveSection(h->visualIndex(i), i);
    for (size_t i = 0; i < columnlist.size(); ++i) {
        // A width of 0 means none is set; such a column gets 120 pixels.
        const uint32_t w = columnlist[i].second->Width();
        h->resizeSection(int(i), w > 0 ? int(w) : 120);
    }
    FInHeaderMove = false;
    SortTree();
}

void TDBExplorerFrame::SortTree()
{
    // Sorting by -1 makes the proxy return to the result's own order. This also catches a
    // remembered column that the present result doesn't have.
    if (FSortColumn < 0 || FSortColumn >= FSorted->columnCount())
        FSorted->sort(-1);
    else
        FSorted->sort(FSortColumn, FSortDirection);
}

void TDBExplorerFrame::WriteColumnConfig()
{
    if (!FTable)
        return;
    // The text stored here is what BuildFields reads the next time this data set is shown. If
    // saving fails, the choice still holds in memory.
    FTable->ColumnSelection = FcolumnFields->toString();
    try {
        FTable->SaveColumns();
    } catch (const std::exception& e) {
        PromptError("DB_SAVE_FAILED", {std::string(e.what())});
    }
}

std::string TDBExplorerFrame::ColumnFieldMap() const { return FTable ? FTable->ColumnMapping : std::string(); }

void TDBExplorerFrame::HeaderMenuPopup()
{
    // Action number i stands for field number i, and surplus actions are hidden: with ten actions
    // and seven fields, the last three disappear. Fields beyond the number of actions can't be
    // reached from this menu.
    for (int i = 0; i < int(FColumnActions.size()); ++i) {
        QAction* a = FColumnActions[size_t(i)];
        const TFieldItem* f = FcolumnFields->GetField(i);
        a->setVisible(f != nullptr);
        if (!f)
            continue;
        // The id is kept as data because the text may be a caption that doesn't lead back to the
        // field.
        a->setData(QString::fromStdString(f->FieldID()));
        const TFieldMapItem* m = FMap->GetSourceByTarget(f->FieldID());
        a->setText(QString::fromStdString(m ? GuestFieldText(m->SourceField()) : f->FieldID()));
        a->setChecked(f->Visible());
    }
    UpdateActions();
}

// Maps the selected rows to new guest records. The view's rows are proxy rows and must be turned
// into source rows before the result set is asked, or a sorted grid would deliver the wrong
// people.
std::vector<std::unique_ptr<TGenericDataSet>> TDBExplorerFrame::MappedSelection() const
{
    std::vector<std::unique_ptr<TGenericDataSet>> out;
    TDBResultSet* rs = FResults->Result();
    if (!rs)
        return out;
    std::vector<int> rows;
    for (const QModelIndex& i : SelectedRowsOf(*GuestListTreeView))
        rows.push_back(FSorted->mapToSource(i).row());
    // Entries leave in the result's order, independent of the order of clicks and of the grid's
    // sorting.
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        if (const TDBRecord* rec = rs->GetDBRecord(r)) {
            std::unique_ptr<TGenericDataSet> guest;
            FMap->SetQVData(guest, rec->FDBData);
            // A row for which the map produced no guest record is skipped, so the list can be
            // shorter than the selection.
            if (guest)
                out.push_back(std::move(guest));
        }
    return out;
}

std::shared_ptr<TDBEntryDragObject> TDBExplorerFrame::MakeDragObject() const
{
    auto entries = MappedSelection();
    // Null tells the drag that there is nothing to carry.
    if (entries.empty())
        return nullptr;
    auto payload = std::make_shared<TDBEntryDragObject>();
    for (auto& e : entries)
        payload->AddDBEntry(std::move(e));
    return payload;
}

void TDBExplorerFrame::ImportResults()
{
    auto entries = MappedSelection();
    if (entries.empty())
        return;
    // The records are handed over to the host. Without a host they are simply freed on return and
    // nothing is imported.
    if (IQVModelHost* host = GetModelHost())
        host->ImportDBEntries(std::move(entries));
}

// ---- sources --------------------------------------------------------------------------

void TDBExplorerFrame::AddDatabase()
{
    TGenericDataSet ds;
    ds.SetField("DB_REASON", "NEW_DB");
    ds.SetField("DB_TYPE", "MDB");
    ds.SetField("DB_CONFIGDB", "");
    // A source left from an earlier dialog must not be taken for this one's choice. While the
    // dialog below runs, SelectDatasource fills FConfigDB anew.
    FConfigDB.reset();
    FConfigDatasetSource = nullptr;
    QList<QAction*> actions(ActionList1.begin(), ActionList1.end());
    const bool ok = ShowDynamicPrompt("ADD_DATABASE", ds, AddDatabaseValidation, actions);
    FConfigDatasetSource = nullptr;
    // Taken out of the member before the checks, so a cancelled or refused source is freed on each
    // early return instead of lingering in FConfigDB.
    std::unique_ptr<TQVDatabase> fresh = std::move(FConfigDB);
    if (!ok || !fresh)
        return;
    const std::string name = DbField(&ds, "DB_NAME");
    const std::string connect = DbField(&ds, "DB_CONNECTSTRING");
    // SelectDatasource has already tested the name, but the user can still edit it in the dialog
    // after choosing the source, so both tests are repeated on the final text.
    if (const std::string reason = NameNotStorableReason(name, true); !reason.empty()) {
        PromptError("DB_NAME_NOT_STORABLE", {reason});
        return;
    }
    if (GetDBManager()->FindByName(name)) {
        PromptInfo("DATASOURCENAME_ALREADY_EXISTS", {name});
        return;
    }
    fresh->SetName(name);
    // Set only when it differs, because a new connection makes the source list its tables anew.
    if (connect != fresh->StoredValue())
        fresh->SetConnectString(connect);
    // The manager owns the source from here on; src remains valid for the calls below. If saving
    // fails, the source still stays in the manager and in the tree.
    TQVDatabase* src = GetDBManager()->AddDataSource(std::move(fresh));
    try {
        src->SaveDatasource();
        GetDBManager()->UpdateConfig();
    } catch (const std::exception& e) {
        PromptError("DB_SAVE_FAILED", {std::string(e.what())});
    }
    DBTree->UpdateDatabaseTree();
    DBTree->SelectNode(src);
}

void TDBExplorerFrame::SelectDatasource()
{
    TDynamicPromptForm* dialog = ActiveDynamicPrompt();
    TGenericDataSet* d = DialogData();
    if (!d)
        return;
    const std::string name = DbField(d, "DB_NAME");
    const std::string kind = UpperAscii(DbField(d, "DB_TYPE"));
    if (GetDBManager()->FindByName(name)) {
        PromptInfo("DATASOURCENAME_ALREADY_EXISTS", {name});
        return;
    }
    if (const std::string reason = NameNotStorableReason(name, true); !reason.empty()) {
        PromptError("DB_NAME_NOT_STORABLE", {reason});
        return;
    }
    std::string connect;
    // Both kinds are files opened through the same Jet provider and differ only in the file
    // filter. A chosen C:\x.mdb gives "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\x.mdb".
    if (kind == "MDB" || kind == "COBRA") {
        const std::string file =
            ChooseFile(kind == "MDB" ? GetUILText("FILE_FILTERS", "DB_FILEFILTER_MDB", "Access files (*.mdb)|*.MDB")
                                     : GetUILText("FILE_FILTERS", "DB_FILEFILTER_COBRA", "Cobra Adress files (*.adr)|*.ADR"));
        if (file.empty())
            return;
        connect = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file;
    } else if (kind == "ODBC" || kind == "ADO") {
        // No data-link dialog here: the source's own connection dialog asks for the
        // ODBC connection string.
        connect = DbField(d, "DB_CONNECTSTRING");
        // A string starting with "Provider=" may come from an earlier choice of a file kind and is
        // of no use as an ODBC string, so the prompt starts empty instead.
        if (connect.rfind("Provider=", 0) == 0)
            connect.clear();
        if (!EditConnectString(connect) || TrimView(connect).empty())
            return;
        connect = std::string(TrimView(connect));
    } else {
        PromptError("DB_NOT_AVAILABLE");
        return;
    }
    d->SetField("DB_CONNECTSTRING", connect);
    // This frees the source chosen before, if there was one. Its handle in the record and the
    // pointer in FConfigDatasetSource are therefore replaced right away. The new source isn't in
    // the manager yet; AddDatabase puts it there when the dialog is accepted.
    FConfigDB = std::make_unique<TQVDatabase>(nullptr, connect, name);
    d->SetField("DB_CONFIGDB", FConfigDB->Handle());
    FConfigDatasetSource = FConfigDB.get();
    if (dialog && dialog->fdynform)
        dialog->fdynform->UpdateFields();
}

void TDBExplorerFrame::ConfigDatasource()
{
    TDynamicPromptForm* dialog = ActiveDynamicPrompt();
    TGenericDataSet* d = DialogData();
    if (!d)
        return;
    std::string connect = DbField(d, "DB_CONNECTSTRING");
    if (!EditConnectString(connect) || TrimView(connect).empty())
        return;
    connect = std::string(TrimView(connect));
    d->SetField("DB_CONNECTSTRING", connect);
    // Only the provisional source of a new database takes the string at once. For an existing one
    // the edit stays in the dialog's record until ModifyDatabase sees it accepted, so Cancel
    // leaves the source as it was.
    if (TQVDatabase* db = FindDatabaseByHandle(DbField(d, "DB_CONFIGDB")); db && db == FConfigDB.get())
        db->SetConnectString(connect);
    if (dialog && dialog->fdynform)
        dialog->fdynform->UpdateFields();
}

void TDBExplorerFrame::ConfigDataset()
{
    TQVDatabase* src = FindDatabaseByHandle(DbField(DialogData(), "DB_CONFIGDB"));
    // The handle in the dialog's record comes first; the source noted by AddDatabase,
    // SelectDatasource or ModifyDatabase serves when it leads nowhere.
    if (!src)
        src = FConfigDatasetSource;
    if (!src)
        return;
    // The mapping dialog opens on the first table, or the first query if there are no tables. With
    // neither, the name stays empty and the dialog starts without a data set.
    std::string first;
    if (!src->GetTables().empty())
        first = src->GetTables().front()->Name;
    else if (!src->GetQueries().empty())
        first = src->GetQueries().front()->Name;
    ConfigureDataset(src, first);
    // A provisional source has no owner and no node in the tree. Passing it to UpdateDatabaseTree
    // would rebuild the whole tree for nothing.
    if (src->FOwner) {
        DBTree->UpdateDatabaseTree(src);
        DBTree->ExpandNode(src);
    }
}

// Fills the record the mapping dialog works on and runs it. An unknown data set isn't refused: its
// name is kept, SQL and mapping start empty and the type is "TABLE".
bool TDBExplorerFrame::ConfigureDataset(TQVDatabase* source, const std::string& datasetName)
{
    if (!source)
        return false;
    auto ds = std::make_unique<TGenericDataSet>();
    TQVDatabaseDataset* set = source->GetDataset(datasetName);
    std::string fields;
    if (const IQVMainForm* mf = CoreServices().MainForm)
        if (const TCustomIniFile* cfg = mf->ProgramConfig())
            fields = cfg->ReadString("Value Sets", "COLUMNS_CHOICE", "");
    ds->SetField("DB_NAME", source->Name());
    ds->SetField("DB_DATASET_NAME", set ? set->Name : datasetName);
    ds->SetField("DB_DATASET_SQL", set ? set->SQLQuery : std::string());
    ds->SetField("DB_DATASET_FIELDMAP", set ? set->ColumnMapping : std::string());
    ds->SetField("DB_DATASET_TYPE", set && set->IsQuery() ? "QUERY" : "TABLE");
    ds->SetField("QVFIELDNAMES", fields);
    ds->SetField("REASON", "MODIFYQUERY");
    // The form finds its source by this handle in LoadCurrent; without it, it would have no
    // current data set and nothing to apply.
    ds->SetField("DB_CONFIGDB", source->Handle());
    DbPublishDatasetNames(*ds, source->GetDatasetsString());
    return ShowDynamicDialog([](QWidget* owner) { return new TFieldMapForm(owner); }, "DBTABLE", ds);
}

void TDBExplorerFrame::ModifyDatabase()
{
    TQVDatabase* src = DBTree->GetSelectedDatabase(false);
    if (!src)
        return;
    TGenericDataSet ds;
    ds.SetField("DB_CONNECTSTRING", src->StoredValue());
    ds.SetField("DB_NAME", src->Name());
    ds.SetField("DB_CONFIGDB", src->Handle());
    // Noted only for the time of the dialog, so CONFIG_DATASET has a source to fall back on, and
    // cleared before the result is looked at, so Cancel clears it too.
    FConfigDatasetSource = src;
    QList<QAction*> actions(ActionList1.begin(), ActionList1.end());
    const bool ok = ShowDynamicPrompt("MODIFY_DATABASE", ds, nullptr, actions);
    FConfigDatasetSource = nullptr;
    if (!ok)
        return;
    const std::string connect = DbField(&ds, "DB_CONNECTSTRING");
    // A new connection lists its tables anew: rows of the old ones go.
    if (connect != src->StoredValue() && FTable && FTable->FDatabase == src) {
        // Frame and model must both let go before ModifyDatasource runs below.
        FTable = nullptr;
        FResults->SetResult(nullptr, {});
    }
    try {
        GetDBManager()->ModifyDatasource(src, DbField(&ds, "DB_NAME"), connect);
    } catch (const std::exception& e) {
        PromptError("DB_SAVE_FAILED", {std::string(e.what())});
    }
    // The name may have changed, which only a full rebuild shows. That clears the selection, so
    // the source is selected again.
    DBTree->UpdateDatabaseTree();
    DBTree->SelectNode(src);
}

void TDBExplorerFrame::RemoveDatabase()
{
    TQVDatabase* src = DBTree->GetSelectedDatabase(true);
    if (!src || PromptYesNo("CONFIRM_DATABASE_DELETE", mbNo, {src->Name()}) != mrYes)
        return;
    // The node is looked up by the source's handle, so this has to happen while the source still
    // exists.
    DBTree->RemoveDataSourceNode(src);
    try {
        src->Delete();
    } catch (const std::exception& e) {
        PromptError("DB_SAVE_FAILED", {std::string(e.what())});
    }
    // If the grid shows rows of this source, table pointer, result, fields and columns are all
    // dropped before the manager removes it. RemoveDatasource comes last because src is used up to
    // that point; it also runs when Delete failed and the user has seen the error.
    if (FTable && FTable->FDatabase == src) {
        FTable = nullptr;
        FResults->SetResult(nullptr, {});
        FcolumnFields->ClearFields();
        RebuildColumnList();
    }
    GetDBManager()->RemoveDatasource(src);
}

void TDBExplorerFrame::AddQuery()
{
    TQVDatabase* src = DBTree->GetSelectedDatabase(false);
    if (!src)
        return;
    TGenericDataSet ds;
    ds.SetField("DB_NAME", src->Name());
    ds.SetField("DB_CONFIGDB", src->Handle());
    QList<QAction*> actions(ActionList1.begin(), ActionList1.end());
    if (!ShowDynamicPrompt("ADD_DBQUERY", ds, nullptr, actions))
        return;
    const std::string name = DbField(&ds, "DB_QUERY_NAME");
    if (const std::string reason = NameNotStorableReason(name, false); !reason.empty()) {
        PromptError("DB_NAME_NOT_STORABLE", {reason});
        return;
    }
    // Tables and queries are both looked up as data sets by name, so a name already taken by
    // either is refused.
    if (src->GetDataset(name)) {
        PromptInfo("DBQUERY_ALREADY_EXISTS", {name});
        return;
    }
    src->AddQuery(name, DbField(&ds, "DB_DATASET_SQL"));
    // The order matters: the refill creates the query's node, expanding may refill the children
    // once more, and only then is the node there to be selected for good.
    DBTree->UpdateDatabaseTree(src);
    DBTree->ExpandNode(src);
    DBTree->SelectNode(src, name);
}

std::string TDBExplorerFrame::TestQuery(TQVDatabase* source, const std::string& sql)
{
    if (!source)
        return {};
    // A temporary query, not added to the source. It is really executed, so a test can take as
    // long as the query itself. Errors come back as text, not as an exception; a query yielding 12
    // rows gives "Syntax OK" and, on the next line, "12 rows selected".
    TQVDatabaseQuery q(source, "");
    q.SQLQuery = std::string(TrimView(sql));
    try {
        q.ExecQuery();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "Syntax OK\n" + std::to_string(q.ResultSet()->Count()) + " rows selected";
}

void TDBExplorerFrame::QueryTest()
{
    TDynamicPromptForm* dialog = ActiveDynamicPrompt();
    TGenericDataSet* d = DialogData();
    // Reading through DbField works even when d is null, which is why the check can come after the
    // lookup.
    TQVDatabase* src = FindDatabaseByHandle(DbField(d, "DB_CONFIGDB"));
    if (!d || !src)
        return;
    d->SetField("DB_DATASET_SQL_RESULT", TestQuery(src, DbField(d, "DB_DATASET_SQL")));
    if (dialog && dialog->fdynform)
        dialog->fdynform->UpdateFields();
}

// ---- field mapping dialog -------------------------------------------------------------

TFieldMapForm::TFieldMapForm(QWidget* owner) : TDynamicPromptForm(owner)
{
    // Makes an action whose caption falls back to its own name and whose trigger calls the given
    // member function. The form owns the actions.
    auto make = [this](const char* name, void (TFieldMapForm::*handler)()) {
        auto* a = new QAction(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)), this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    DatasetChangeAction = make("DB_DATASET_CHANGE", &TFieldMapForm::DB_DATASET_CHANGEExecute);
    AddQueryAction = make("DB_ADD_QUERY", &TFieldMapForm::DB_ADD_QUERYExecute);
    ApplyAction = make("APPLY_BUTTON", &TFieldMapForm::APPLY_BUTTONExecute);
    TestQueryAction = make("DB_TEST_QUERY", &TFieldMapForm::DB_TEST_QUERYExecute);
    auto* timer = new QTimer(this);
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, [this] {
        // Apply is offered only while the form differs from the stored data set. Polling covers
        // edits from whichever control, without a signal from each.
        ApplyAction->setEnabled(HasChanges());
        const TGenericDataSet* d = Local();
        TestQueryAction->setEnabled(!DbField(d, "DB_NAME").empty() && !DbField(d, "DB_DATASET_NAME").empty() &&
                                    !DbField(d, "DB_DATASET_SQL").empty());
    });
    timer->start();
}

QList<QAction*> TFieldMapForm::GetActionList()
{
    QList<QAction*> list = TDynamicPromptForm::GetActionList();
    list << DatasetChangeAction << AddQueryAction << ApplyAction << TestQueryAction;
    return list;
}

TGenericDataSet* TFieldMapForm::Local() const { return fdynform ? fdynform->localdata() : nullptr; }

// Notes which source and data set the form is showing. The later methods compare against
// FShownName and FCurrentDataset, not against the record, whose name field changes as soon as the
// user picks another entry.
void TFieldMapForm::LoadCurrent()
{
    const TGenericDataSet* d = Local();
    FCurrentDatasource = FindDatabaseByHandle(DbField(d, "DB_CONFIGDB"));
    FShownName = DbField(d, "DB_DATASET_NAME");
    FCurrentDataset = FCurrentDatasource ? FCurrentDatasource->GetDataset(FShownName) : nullptr;
}

void TFieldMapForm::FormShow()
{
    TDynamicPromptForm::FormShow();
    LoadCurrent();
}

bool TFieldMapForm::HasChanges() const
{
    const TGenericDataSet* d = Local();
    if (!d || !FCurrentDataset)
        return false;
    // Compared untrimmed, just as Apply stores it, so a change of blanks alone counts too. A
    // table's SQL isn't compared, because Apply doesn't store it either.
    return d->GetField("DB_DATASET_FIELDMAP") != FCurrentDataset->ColumnMapping ||
           (FCurrentDataset->IsQuery() && d->GetField("DB_DATASET_SQL") != FCurrentDataset->SQLQuery);
}

bool TFieldMapForm::Apply()
{
    const TGenericDataSet* d = Local();
    // Having nothing to apply counts as success, so callers carry on; false is kept for a failed
    // save.
    if (!d || !FCurrentDataset)
        return true;
    FCurrentDataset->ColumnMapping = d->GetField("DB_DATASET_FIELDMAP");
    if (FCurrentDataset->IsQuery())
        FCurrentDataset->SQLQuery = d->GetField("DB_DATASET_SQL");
    try {
        FCurrentDataset->SaveQuery();
        FCurrentDataset->SaveMapping();
    } catch (const std::exception& e) {
        PromptError("DB_SAVE_FAILED", {std::string(e.what())});
        return false;
    }
    return true;
}

void TFieldMapForm::DB_DATASET_CHANGEExecute()
{
    TGenericDataSet* d = Local();
    if (!d || !FCurrentDatasource)
        return;
    const std::string chosen = DbField(d, "DB_DATASET_NAME");
    // Picking the shown entry again must not reload the fields, as that would throw away edits
    // without asking.
    if (chosen == FShownName)
        return;
    // Has to come before the reload: the record still holds the old data set's SQL and mapping,
    // and FCurrentDataset still points to it. Answering No falls through and drops the edits.
    if (HasChanges()) {
        const int answer = PromptYesNoCancel("DBDATASET_MODIFIED_APPLY");
        if (answer == mrCancel) {
            // The list already shows the new name. It is set back so that name and contents belong
            // together again; the same goes for a failed save.
            d->SetField("DB_DATASET_NAME", FShownName);
            fdynform->UpdateFields();
            return;
        }
        if (answer == mrYes && !Apply()) {
            d->SetField("DB_DATASET_NAME", FShownName);
            fdynform->UpdateFields();
            return;
        }
    }
    d->SetField("DB_NAME", FCurrentDatasource->Name());
    FCurrentDataset = FCurrentDatasource->GetDataset(chosen);
    FShownName = chosen;
    // If the chosen name isn't found, the fields are emptied, and with no current data set there
    // is nothing to apply.
    d->SetField("DB_DATASET_SQL", FCurrentDataset ? FCurrentDataset->SQLQuery : std::string());
    d->SetField("DB_DATASET_FIELDMAP", FCurrentDataset ? FCurrentDataset->ColumnMapping : std::string());
    d->SetField("DB_DATASET_TYPE", FCurrentDataset && FCurrentDataset->IsQuery() ? "QUERY" : "TABLE");
    fdynform->UpdateFields();
}

void TFieldMapForm::DB_ADD_QUERYExecute()
{
    TGenericDataSet* d = Local();
    if (!d || !FCurrentDatasource)
        return;
    const std::string base = GetUILText("UI_LABELS", "DB_NEW_QUERY", "New Query");
    std::string name = base;
    // Counts up until the name is free: with "New Query" and "New Query 2" taken, the result is
    // "New Query 3".
    for (int n = 2; FCurrentDatasource->GetDataset(name); ++n)
        name = base + " " + std::to_string(n);
    // The query enters the source at once and stays there even if the dialog is cancelled later.
    FCurrentDatasource->AddQuery(name, "");
    // The names must be published before BuildForm, which makes the list of choices from them.
    DbPublishDatasetNames(*d, FCurrentDatasource->GetDatasetsString());
    d->SetField("DB_DATASET_NAME", name);
    fdynform->BuildForm();
    // Runs the normal change, so unsaved edits to the former data set are asked about first. On
    // Cancel the form goes back to that one, while the new query stays in the list.
    DB_DATASET_CHANGEExecute();
}

void TFieldMapForm::APPLY_BUTTONExecute() { Apply(); }

void TFieldMapForm::DB_TEST_QUERYExecute()
{
    TGenericDataSet* d = Local();
    if (!d || !FCurrentDatasource || !FCurrentDatasource->GetDataset(DbField(d, "DB_DATASET_NAME")))
        return;
    // Tests the SQL as it stands in the form, saved or not.
    d->SetField("DB_DATASET_SQL_RESULT", TDBExplorerFrame::TestQuery(FCurrentDatasource, DbField(d, "DB_DATASET_SQL")));
    fdynform->UpdateFields();
}

// OK saves pending changes first and keeps the dialog open if that fails, so the edits aren't
// lost. Cancel saves nothing, but what was applied earlier remains.
void TFieldMapForm::done(int r)
{
    if (r == mrOk && HasChanges() && !Apply())
        return;
    TDynamicPromptForm::done(r);
}

} // namespace qv
