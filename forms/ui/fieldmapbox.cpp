/*
 * Joins names of one side to names of the other through two lists side by side, and wraps both
 * boxes as form fields. A menu action or a drop ends in the derived box's AssignField or
 * ReleaseRow, which edit the mapping held in plain vectors, redraw both trees and then call
 * Changed to report through OnChange. The trees are just a view: a line's number is its index in
 * the vector or field collection behind it, so a refill must add lines in that same order. The
 * form fields hand over the name lists first and the mapping value last, because the field map
 * matches the value against its program fields.
 */
#include "forms/ui/fieldmapbox.h"

#include "forms/ui/labelledfield.h"

#include "core/dataset.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/datasource.h"
#include "event/ui/payloaddrag.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/menus.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QTreeWidget>

#include <memory>

namespace qv {

namespace {

// The shipped menu definitions, read once; none when the file cannot be read.
const TQV_MenuItem* MapBoxMenuDefinition(const std::string& id)
{
    // Built on the first call and kept for the life of the program, so the menu items handed out
    // stay valid. A read failure is logged and leaves an empty list, which also keeps the file
    // from being tried again for the next box.
    static std::unique_ptr<TQV_MenuList> menus = [] {
        try {
            return std::make_unique<TQV_MenuList>(GetInstallConfigPath("menus.xml"));
        } catch (const std::exception& e) {
            TQVLogger::Log(std::string("menus.xml: ") + e.what());
            return std::make_unique<TQV_MenuList>();
        }
    }();
    return menus->GetItemById(id);
}

std::shared_ptr<TQVDragPayload> MapBoxPayload(const QMimeData* mime)
{
    return PayloadOfMime(mime);
}

// The source list: a line carrying a field can be dragged; nothing is dropped here.
class TMapSourceTree : public QTreeWidget {
public:
    explicit TMapSourceTree(TMapBoxBase* box) : QTreeWidget(box), FBox(box)
    {
        setDragEnabled(true);
        setAcceptDrops(false);
        setRootIsDecorated(false);
    }

protected:
    void startDrag(Qt::DropActions) override
    {
        // Without a current item the index is -1; a line that yields no field name starts no drag.
        const std::string field = FBox->SourceField(indexOfTopLevelItem(currentItem()));
        if (field.empty())
            return;
        auto payload = std::make_shared<TMapFieldDragObject>(field);
        // The target answers with the same link action, so neither side treats the drag as a move
        // that would take the line out of the source list.
        RunPayloadDrag(this, payload, Qt::LinkAction);
    }

private:
    TMapBoxBase* FBox;
};

// The mapping list: a dragged field dropped on a row is assigned to that row.
class TMapTargetTree : public QTreeWidget {
public:
    explicit TMapTargetTree(TMapBoxBase* box) : QTreeWidget(box), FBox(box)
    {
        setAcceptDrops(true);
        // Item views receive drag events through their viewport, so the viewport has to accept
        // drops too.
        viewport()->setAcceptDrops(true);
        setRootIsDecorated(false);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { Accept(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { Accept(e); }
    void dropEvent(QDropEvent* e) override
    {
        auto* payload = dynamic_cast<TMapFieldDragObject*>(MapBoxPayload(e->mimeData()).get());
        // The event position is in viewport coordinates, as itemAt expects. Below the last row
        // there is no item, and the drop is refused.
        QTreeWidgetItem* row = itemAt(e->position().toPoint());
        if (!payload || !row) {
            e->ignore();
            return;
        }
        e->setDropAction(Qt::LinkAction);
        e->accept();
        // AssignField clears and rebuilds this tree, which deletes the row item; the index is
        // worked out before the call and row must not be used after it.
        FBox->AssignField(indexOfTopLevelItem(row), payload->Field());
    }

private:
    // Answers both enter and move. Qt sends no moves to a widget that refused the enter event, so
    // a drag coming in over blank space must be accepted at first, or it could never reach a row.
    // A drag with any other payload is refused in both cases.
    void Accept(QDropEvent* e)
    {
        // Entering a list answers for the whole list; a row is checked on moves.
        const bool overRow = e->type() == QEvent::DragEnter || itemAt(e->position().toPoint()) != nullptr;
        if (overRow && dynamic_cast<TMapFieldDragObject*>(MapBoxPayload(e->mimeData()).get())) {
            e->setDropAction(Qt::LinkAction);
            e->accept();
        } else {
            e->ignore();
        }
    }
    TMapBoxBase* FBox;
};

void PaintSourceLine(QTreeWidgetItem* item, bool mapped)
{
    item->setForeground(0, mapped ? QBrush(Qt::blue) : QBrush(Qt::black));
}

// The current line, or -1. Qt can keep an item current after it has been deselected, so the
// selection is tested as well; otherwise an action could work on a line that no longer looks
// chosen.
int CurrentLine(const QTreeWidget* tree)
{
    QTreeWidgetItem* item = tree->currentItem();
    return item && item->isSelected() ? tree->indexOfTopLevelItem(item) : -1;
}

void SelectLine(QTreeWidget* tree, int line)
{
    if (line >= 0 && line < tree->topLevelItemCount())
        tree->setCurrentItem(tree->topLevelItem(line));
}

}  // namespace

// ---- Common ---------------------------------------------------------------------

TMapBoxBase::TMapBoxBase(QWidget* owner, const char* menuId, const char* mapCaption0, const char* mapDefault0,
                         const char* mapCaption1, const char* mapDefault1, const char* sourceCaption,
                         const char* sourceDefault)
    : QWidget(owner)
{
    CaptionText = [](const std::string& key) { return GetUILTextLF("DATA_TEXT", key, key); };
    resize(558, 303);
    FSourceTree = new TMapSourceTree(this);
    FSourceTree->setObjectName("SourceTree");
    FSourceTree->setColumnCount(1);
    FSourceTree->setHeaderLabels({QString::fromStdString(GetUILText("UI_LABELS", sourceCaption, sourceDefault))});
    // 169 wide; with the layout's spacing of 16 the mapping list starts at x = 185.
    FSourceTree->setFixedWidth(185 - 16);
    FMapTree = new TMapTargetTree(this);
    FMapTree->setObjectName("MapTree");
    FMapTree->setColumnCount(2);
    FMapTree->setHeaderLabels({QString::fromStdString(GetUILText("UI_LABELS", mapCaption0, mapDefault0)),
                               QString::fromStdString(GetUILText("UI_LABELS", mapCaption1, mapDefault1))});
    FMapTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    FMapTree->setColumnWidth(0, 150);
    FMapTree->header()->setStretchLastSection(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(FSourceTree);
    layout->addWidget(FMapTree, 1);

    ASSIGN_FIELD = new QAction(this);
    ASSIGN_FIELD->setObjectName("ASSIGN_FIELD");
    ASSIGN_FIELD->setText("Assign field");
    RELEASE_FIELD = new QAction(this);
    RELEASE_FIELD->setObjectName("RELEASE_FIELD");
    RELEASE_FIELD->setText("Release field");
    TranslateActionListImages(nullptr, {ASSIGN_FIELD, RELEASE_FIELD});
    const TActionList actions{ASSIGN_FIELD, RELEASE_FIELD};
    // A missing definition, or one without sub-items, falls back to a plain menu of the two
    // actions, so assigning and releasing stay within reach when menus.xml cannot be read.
    if (const TQV_MenuItem* def = MapBoxMenuDefinition(menuId); def && !def->FSubItems.empty()) {
        ConfigurePopupMenu(def, &actions, &FPopupMenu);
    } else {
        FPopupMenu.addAction(ASSIGN_FIELD);
        FPopupMenu.addAction(RELEASE_FIELD);
    }
    // Refills block the trees' selection signals, so the action states are worked out again just
    // before the menu shows them.
    connect(&FPopupMenu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    FMapTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FMapTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FPopupMenu.popup(FMapTree->viewport()->mapToGlobal(at)); });

    connect(ASSIGN_FIELD, &QAction::triggered, this, [this] {
        // The enabled state may date from before a refill that sent no selection signal. It is
        // refreshed first and then checked, so a trigger never works on an outdated state.
        UpdateActions();
        if (!ASSIGN_FIELD->isEnabled())
            return;
        AssignField(CurrentLine(FMapTree), SourceField(CurrentLine(FSourceTree)));
    });
    connect(RELEASE_FIELD, &QAction::triggered, this, [this] {
        UpdateActions();
        if (RELEASE_FIELD->isEnabled())
            ReleaseRow(CurrentLine(FMapTree));
    });
    // Assigning depends on the selection in both lists, so a change in either one refreshes the
    // actions.
    connect(FMapTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(FSourceTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // Nothing is selected yet; the rows' own state is asked for only once they exist.
    ASSIGN_FIELD->setEnabled(false);
    RELEASE_FIELD->setEnabled(false);
}

// Assigning needs a selected row and a source line that carries a field; releasing needs a
// selected row with a target. This calls RowHasTarget and SourceField, which are pure virtual
// here, so it must not be called from the base constructor.
void TMapBoxBase::UpdateActions()
{
    const int row = CurrentLine(FMapTree);
    ASSIGN_FIELD->setEnabled(row >= 0 && !SourceField(CurrentLine(FSourceTree)).empty());
    RELEASE_FIELD->setEnabled(row >= 0 && RowHasTarget(row));
}

// Called at the end of AssignField and ReleaseRow, after both refills, so the actions match the
// redrawn lists before OnChange runs. The setters do not call it: loading a value is not reported
// as a change.
void TMapBoxBase::Changed()
{
    UpdateActions();
    if (OnChange)
        OnChange();
}

std::string TMapBoxBase::FieldText(const std::string& id) const { return CaptionText ? CaptionText(id) : id; }

// ---- Field map ------------------------------------------------------------------

TFrameFieldMap::TFrameFieldMap(QWidget* owner)
    : TMapBoxBase(owner, "DBFIELDMAP_CONTEXTMENU", "DBFIELDMAP_QVFIELDS", "Quorvel Fields", "DBFIELDMAP_IMPFIELDS",
                  "Import", "DBFIELDMAP_DBFIELDS", "Database Fields")
{
    // Starts with no rows and an empty value. The refills this calls are virtual, but from this
    // constructor they reach the versions of this class.
    SetFieldMapping("");
}

void TFrameFieldMap::SetDatabaseName(const std::string& handle) { FDBName = handle; }

// The handle is looked up on each call instead of keeping a pointer, so a database that has been
// closed in the meantime is not reached through an old address.
TQVDatabase* TFrameFieldMap::Database() const { return FDBName.empty() ? nullptr : FindDatabaseByHandle(FDBName); }

std::string TFrameFieldMap::DatabaseName() const
{
    TQVDatabase* db = Database();
    return db ? db->Name() : std::string();
}

// Resolved by name through the database each time, for the same reason as the database itself.
// Null without a database or without a data set name.
TQVDatabaseDataset* TFrameFieldMap::Dataset() const
{
    TQVDatabase* db = Database();
    return db && !FDatasetName.empty() ? db->GetDataset(FDatasetName) : nullptr;
}

std::string TFrameFieldMap::TableName() const
{
    TQVDatabaseDataset* ds = Dataset();
    return ds ? ds->Name : std::string();
}

// Without a database nothing changes, and the former columns and mapping stay. With one, a null
// result from GetDataset goes on to SetDataset, which then empties both.
void TFrameFieldMap::SetTableName(const std::string& name)
{
    TQVDatabase* db = Database();
    if (!db)
        return;
    SetDataset(db->GetDataset(name));
}

// Null clears the name, the columns and the mapping, but leaves the database handle as it was.
void TFrameFieldMap::SetDataset(TQVDatabaseDataset* dataset)
{
    FDatasetName = dataset ? dataset->Name : std::string();
    // The handle is taken over just when looking it up leads back to this very database; otherwise
    // later calls would resolve the data set's name in a different one.
    if (dataset && dataset->Database() && FindDatabaseByHandle(dataset->Database()->Handle()) == dataset->Database())
        FDBName = dataset->Database()->Handle();
    SetDBFields(dataset ? dataset->GetFieldNames() : std::vector<std::string>());
    // Comes after the columns, as it repaints the source list against the new rows.
    SetFieldMapping(dataset ? dataset->ColumnMapping : std::string());
}

void TFrameFieldMap::SetDBFields(const std::vector<std::string>& names)
{
    FDBFields = names;
    RefillSource();
}

std::string TFrameFieldMap::DBFieldNames() const { return ListToCommaText(FDBFields); }

void TFrameFieldMap::SetQVFieldNames(const std::string& fieldList)
{
    // FRows is left alone here, so RefillMap draws the former rows, and FieldMapping returns them,
    // until SetFieldMapping builds new ones from this list.
    FQVFields.ClearFields();
    FQVFields.AddFields(fieldList);
    RefillMap();
}

// Splits the value in two passes: the first sets aside entries that match no program field, the
// second builds one row for each program field. With fields NAME and CITY, the entries city=Ort
// and ZIP=Plz give the rows NAME (empty) and CITY with Ort, while ZIP=Plz goes to FUnlisted. The
// program field list must therefore be set before the value.
void TFrameFieldMap::SetFieldMapping(const std::string& mapping)
{
    std::vector<std::string> entries = CommaTextToList(mapping);
    FUnlisted.clear();
    for (const auto& e : entries) {
        const size_t eq = e.find('=');
        // Without an equals sign substr takes the whole entry. The loop below is then skipped and
        // the entry is kept as unlisted, even if it equals a field's name.
        const std::string name = e.substr(0, eq);
        bool listed = false;
        for (int i = 0; i < FQVFields.Count() && !listed && eq != std::string::npos; ++i)
            listed = SameAsciiNoCase(name, FQVFields.GetField(i)->FieldID());
        if (!listed)
            FUnlisted.push_back(e);
    }
    // Sorting happens after FUnlisted is filled, so that list keeps the order of the value. For
    // the rows it decides which of several entries for one field wins: of A=x and A=b the second
    // sorts first and gives the target b, and A=x is dropped.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::string& a, const std::string& b) { return UpperAscii(a) < UpperAscii(b); });
    FRows.clear();
    for (int i = 0; i < FQVFields.Count(); ++i) {
        const std::string& id = FQVFields.GetField(i)->FieldID();
        std::string target;
        for (const auto& e : entries) {
            const size_t eq = e.find('=');
            if (eq != std::string::npos && SameAsciiNoCase(e.substr(0, eq), id)) {
                // Split at the first equals sign, so a column name may contain one itself: A=b=c
                // gives the target b=c.
                target = e.substr(eq + 1);
                break;
            }
        }
        FRows.push_back({id, target});
    }
    RefillMap();
    RefillSource();
}

std::string TFrameFieldMap::FieldMapping() const
{
    // Quoted where a column name holds a blank or comma, so it reads back whole.
    std::vector<std::string> pairs;
    // Rows without a target are left out. The others are written with the id from the program
    // field list, so an entry read as city=Ort comes back as CITY=Ort if the field is called CITY.
    for (const auto& r : FRows)
        if (!r.Target.empty())
            pairs.push_back(r.Field + "=" + r.Target);
    pairs.insert(pairs.end(), FUnlisted.begin(), FUnlisted.end());
    return ListToCommaText(pairs);
}

// Replaces the row's former target, if there was one. The same column may be assigned to several
// rows. A row of -1, a row past the end or an empty field changes nothing and reports nothing.
void TFrameFieldMap::AssignField(int row, const std::string& field)
{
    if (row < 0 || row >= int(FRows.size()) || field.empty())
        return;
    FRows[size_t(row)].Target = field;
    RefillMap();
    // The source list is redrawn too, since its colours follow from the targets.
    RefillSource();
    Changed();
}

void TFrameFieldMap::ReleaseRow(int row)
{
    // Also the range check for the index below.
    if (!RowHasTarget(row))
        return;
    FRows[size_t(row)].Target.clear();
    RefillMap();
    RefillSource();
    Changed();
}

bool TFrameFieldMap::RowHasTarget(int row) const
{
    return row >= 0 && row < int(FRows.size()) && !FRows[size_t(row)].Target.empty();
}

std::string TFrameFieldMap::SourceField(int line) const
{
    return line >= 0 && line < int(FDBFields.size()) ? FDBFields[size_t(line)] : std::string();
}

// Compares column names exactly, whereas program field names are matched without regard to case.
bool TFrameFieldMap::IsMapped(const std::string& dbField) const
{
    for (const auto& r : FRows)
        if (!r.Target.empty() && r.Target == dbField)
            return true;
    return false;
}

void TFrameFieldMap::RefillMap()
{
    const int keep = CurrentLine(FMapTree);
    // Clearing and reselecting would otherwise send itemSelectionChanged and run UpdateActions on
    // a half-built list. The line to keep is read before the clear for the same reason.
    QSignalBlocker block(FMapTree);
    FMapTree->clear();
    for (const auto& r : FRows)
        new QTreeWidgetItem(FMapTree, {QString::fromStdString(FieldText(r.Field)), QString::fromStdString(r.Target)});
    SelectLine(FMapTree, keep);
}

void TFrameFieldMap::RefillSource()
{
    const int keep = CurrentLine(FSourceTree);
    QSignalBlocker block(FSourceTree);
    FSourceTree->clear();
    // One line for each column in the order of FDBFields, which SourceField relies on.
    for (const auto& name : FDBFields)
        PaintSourceLine(new QTreeWidgetItem(FSourceTree, {QString::fromStdString(name)}), IsMapped(name));
    SelectLine(FSourceTree, keep);
}

// ---- Placeholder map ------------------------------------------------------------

TFramePlaceholderMap::TFramePlaceholderMap(QWidget* owner)
    : TMapBoxBase(owner, "PLACEHOLDERMAP_CONTEXTMENU", "PLACEHOLDERMAP_PLACEHOLDERS", "Platzhalter",
                  "PLACEHOLDERMAP_QVFIELDS", "Quorvel-Feld", "PLACEHOLDERMAP_AVAILABLE", "Verfügbare Felder")
{
}

int TFramePlaceholderMap::EntryOf(const std::string& placeholder) const
{
    for (size_t i = 0; i < FMappings.size(); ++i)
        if (SameAsciiNoCase(FMappings[i].Placeholder, placeholder))
            return int(i);
    return -1;
}

// Gives each listed placeholder an entry and removes none. EntryOf is asked again after each
// addition, so Name and NAME in one list share a single entry.
void TFramePlaceholderMap::AddMissingEntries()
{
    for (const auto& p : FPlaceholders)
        if (EntryOf(p) < 0)
            FMappings.push_back({p, std::string()});
}

void TFramePlaceholderMap::SetPlaceholders(const std::string& commaText)
{
    FPlaceholders = CommaTextToList(commaText);
    // New entries carry no field, so the colours of the source list cannot change and just the
    // mapping list is redrawn.
    AddMissingEntries();
    RefillMap();
}

std::string TFramePlaceholderMap::Placeholders() const { return ListToCommaText(FPlaceholders); }

// Replaces all entries, then adds empty ones for listed placeholders the value does not mention.
// With placeholders A and B, the entries B=NAME and C=CITY give B, C and an empty A; C has no row
// but is kept. An entry without an equals sign becomes a placeholder without a field.
void TFramePlaceholderMap::SetMapping(const std::string& commaText)
{
    FMappings.clear();
    for (const auto& e : CommaTextToList(commaText)) {
        const size_t eq = e.find('=');
        FMappings.push_back(eq == std::string::npos ? TEntry{e, std::string()} : TEntry{e.substr(0, eq), e.substr(eq + 1)});
    }
    AddMissingEntries();
    RefillMap();
    RefillSource();
}

// Writes the entries in their stored order, including those whose placeholder has no row; entries
// without a field are left out.
std::string TFramePlaceholderMap::Mapping() const
{
    std::vector<std::string> entries;
    for (const auto& e : FMappings)
        if (!e.Field.empty())
            entries.push_back(e.Placeholder + "=" + e.Field);
    return ListToCommaText(entries);
}

void TFramePlaceholderMap::SetQVFieldNames(const std::string& fieldList)
{
    FQVFields.ClearFields();
    FQVFields.AddFields(fieldList);
    // The entries store field ids of their own, so they stay as they are and just the source list
    // follows.
    RefillSource();
}

// The row counts in FPlaceholders, not in FMappings, whose order can differ: with placeholders A
// and B and the value B=NAME, row 0 is A but its entry is number 1. That is why the entry is
// looked up by name.
void TFramePlaceholderMap::AssignField(int row, const std::string& field)
{
    if (row < 0 || row >= int(FPlaceholders.size()) || field.empty())
        return;
    const std::string& placeholder = FPlaceholders[size_t(row)];
    const int e = EntryOf(placeholder);
    if (e < 0)
        FMappings.push_back({placeholder, field});
    else
        FMappings[size_t(e)].Field = field;
    RefillMap();
    RefillSource();
    Changed();
}

void TFramePlaceholderMap::ReleaseRow(int row)
{
    if (!RowHasTarget(row))
        return;
    // RowHasTarget has made sure that the row is in range and the entry exists. The entry itself
    // stays, with its field emptied, so Mapping leaves it out.
    FMappings[size_t(EntryOf(FPlaceholders[size_t(row)]))].Field.clear();
    RefillMap();
    RefillSource();
    Changed();
}

bool TFramePlaceholderMap::RowHasTarget(int row) const
{
    if (row < 0 || row >= int(FPlaceholders.size()))
        return false;
    const int e = EntryOf(FPlaceholders[size_t(row)]);
    return e >= 0 && !FMappings[size_t(e)].Field.empty();
}

// Lines and positions in FQVFields agree, because RefillSource adds a line for each field.
std::string TFramePlaceholderMap::SourceField(int line) const { return FieldName(FQVFields.GetField(line)); }

bool TFramePlaceholderMap::IsMapped(const std::string& field) const
{
    for (const auto& e : FMappings)
        if (!e.Field.empty() && SameAsciiNoCase(e.Field, field))
            return true;
    return false;
}

void TFramePlaceholderMap::RefillMap()
{
    const int keep = CurrentLine(FMapTree);
    QSignalBlocker block(FMapTree);
    FMapTree->clear();
    // Rows follow FPlaceholders, so entries for placeholders no longer listed are not drawn. The
    // braces are for display; the stored name has none. A row without a field stays blank and asks
    // for no caption.
    for (const auto& p : FPlaceholders) {
        const int e = EntryOf(p);
        const std::string field = e >= 0 ? FMappings[size_t(e)].Field : std::string();
        new QTreeWidgetItem(FMapTree, {QString::fromStdString("{{" + p + "}}"),
                                       QString::fromStdString(field.empty() ? field : FieldText(field))});
    }
    SelectLine(FMapTree, keep);
}

void TFramePlaceholderMap::RefillSource()
{
    const int keep = CurrentLine(FSourceTree);
    QSignalBlocker block(FSourceTree);
    FSourceTree->clear();
    for (int i = 0; i < FQVFields.Count(); ++i) {
        const std::string& id = FQVFields.GetField(i)->FieldID();
        PaintSourceLine(new QTreeWidgetItem(FSourceTree, {QString::fromStdString(FieldText(id))}), IsMapped(id));
    }
    SelectLine(FSourceTree, keep);
}

// ---- Field kinds ----------------------------------------------------------------

namespace {

// Both map fields: the box at the label's end, never disabled by the field; its
// size is the box's own.
template <class TBox>
class TMapBoxField : public TLabelledFieldBase {
public:
    using TLabelledFieldBase::TLabelledFieldBase;
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* box = new TBox(parent);
        box->OnChange = [this] { Changed(); };
        // Without a height of its own the field takes the 303 that the box's constructor sets.
        const int height = fheight > 0 ? fheight : box->height();
        Place(box, parent, pos, height);
        return {fwidth, height};
    }
    // The cast holds because Instantiate places a TBox. Callers test for null, so reading or
    // writing a field without its box does no harm.
    TBox* Box() const { return static_cast<TBox*>(FControl.data()); }
    bool SetFocus() override
    {
        if (!Box() || !Box()->isVisible())
            return false;
        // The mapping list takes the focus, since the box itself is just a container.
        Box()->MapTree()->setFocus();
        return true;
    }

protected:
    // The attributes hold names of fields in the form's local data, and the lists are read from
    // there. An empty name gives an empty text.
    std::string Local(const std::string& name) const
    {
        return name.empty() ? std::string() : FHost.FormLocalData().GetField(name);
    }
};

class TFormField_FieldMap : public TMapBoxField<TFrameFieldMap> {
public:
    explicit TFormField_FieldMap(const TFieldCreateParams& p)
        : TMapBoxField(p), FDBDatabase(FormAttribute(p.attribs, "database")),
          FDBDataset(FormAttribute(p.attribs, "dataset")), FTargets(FormAttribute(p.attribs, "targets"))
    {
    }
    // The order matters. TableName resolves through the database, so the handle goes first.
    // Setting a table also loads that table's own mapping, which the form's value must replace,
    // and the rows are built from the targets, so the value goes last. Comparing first saves
    // reloading the columns when the table has not changed.
    void SetData(const std::string& value) override
    {
        TFrameFieldMap* box = Box();
        if (!box)
            return;
        box->SetDatabaseName(Local(FDBDatabase));
        const std::string table = Local(FDBDataset);
        if (table != box->TableName())
            box->SetTableName(table);
        const std::string targets = Local(FTargets);
        if (targets != box->QVFieldNames())
            box->SetQVFieldNames(targets);
        box->SetFieldMapping(value);
    }
    std::string GetData() const override { return Box() ? Box()->FieldMapping() : std::string(); }

private:
    std::string FDBDatabase, FDBDataset, FTargets;
};

class TFormField_PlaceholderMap : public TMapBoxField<TFramePlaceholderMap> {
public:
    explicit TFormField_PlaceholderMap(const TFieldCreateParams& p)
        : TMapBoxField(p), FQVFields(FormAttribute(p.attribs, "qvfields")),
          FPlaceholders(FormAttribute(p.attribs, "placeholders"))
    {
    }
    // A list whose attribute is missing is left as the box has it, and one that has not changed is
    // not set again. The value goes last; SetMapping redraws both lists, so it shows against the
    // new names.
    void SetData(const std::string& value) override
    {
        TFramePlaceholderMap* box = Box();
        if (!box)
            return;
        if (!FQVFields.empty() && Local(FQVFields) != box->QVFieldNames())
            box->SetQVFieldNames(Local(FQVFields));
        if (!FPlaceholders.empty() && Local(FPlaceholders) != box->Placeholders())
            box->SetPlaceholders(Local(FPlaceholders));
        box->SetMapping(value);
    }
    std::string GetData() const override { return Box() ? Box()->Mapping() : std::string(); }

private:
    std::string FQVFields, FPlaceholders;
};

}  // namespace

// Registers a factory for each kind. A factory just reads the attributes into a new field object;
// the box is created later, in Instantiate.
void RegisterFieldMapFields()
{
    RegisterFormFieldKind(fftFieldMap, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_FieldMap>(p); });
    RegisterFormFieldKind(fftPlaceholderMap,
                          [](const TFieldCreateParams& p) { return std::make_unique<TFormField_PlaceholderMap>(p); });
}

}  // namespace qv
