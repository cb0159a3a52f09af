/*
 * Shows how guests relate to one another as a grid of row guests against column guests, and lets
 * the user change a cell by menu or key. The matrix keeps just the guest lists of its axes; a
 * relation is read from the event when its cell is painted, so an edit needs no more than a
 * repaint. A rebuild numbers the guests, chooses each axis by hand-picked list or filter, and then
 * sorts, so a new filter or pick shows after the next rebuild. A hidden window empties its lists,
 * marks itself stale and is built again when shown. Strength and escort flag travel packed in one
 * small number between menu, keys, matrix and pictures. The hand-picked lists come from a dialog
 * with a tree of tickable groups and guests.
 */
#include "seating/ui/relationmatrix.h"

#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/guestdata.h"
#include "event/guestrelations.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "seating/ui/seatinguihost.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/imagelist.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

namespace qv {

// ---------------------------------------------------------------------------------
// Cell values

int8_t RelationCellValue(int strength, bool escort)
{
    // Packs strength and kind into one number: 3 stays 3, an escort of 3 becomes 13, an escort of
    // -2 becomes -12, and a plain 9 is cut to 6. The clamp keeps the plain range -6 to 6 apart
    // from the escort ranges.
    strength = std::clamp(strength, -6, 6);
    if (!escort)
        return int8_t(strength);
    return int8_t(strength >= 0 ? strength + 10 : strength - 10);
}

// The two limits differ because an escort of strength 0 is packed as 10, while negative escorts
// begin at -1 - 10 = -11.
bool IsEscortValue(int value) { return value >= 10 || value <= -11; }

// Undoes the packing: 13 gives 3, -12 gives -2, 10 gives 0, and plain values from -6 to 6 come
// back unchanged.
int EscortValueStrength(int value)
{
    if (value > 6)
        return value - 10;
    if (value < -6)
        return value + 10;
    return value;
}

// Finds the picture in the glyph strip, or -1 where nothing is to be drawn. For example -5 gives 0
// + 5 + 3 = 8, 5 gives 6 + 5 + 3 = 14 and 13 gives 12 + 3 + 3 = 18. The largest packed value, 16,
// gives 21, the last of the 22 glyphs.
int RelationImageIndex(int value)
{
    if (value == 0 || value == 10 || value == -10)
        return -1;
    // Negative escorts take the base of the plain negatives, so -12 and -2 share picture 5.
    const int base = value < 0 ? 0 : value <= 10 ? 6 : 12;
    int m = std::abs(value);
    if (m > 10)
        m -= 10;
    m = std::min(m, 6);
    return base + m + 3;
}

// ---------------------------------------------------------------------------------
// The model

namespace {
TGuestList* relGuestListOf(TQV_Event* ev) { return ev ? &ev->GetGuestList() : nullptr; }

bool relTypeIsEscort(const std::string& type)
{
    // Only the first six characters count and letter case does not, so a longer type name that
    // begins with ESCORT is an escort too.
    return type.size() >= 6 && SameAsciiNoCase(std::string_view(type).substr(0, 6), "ESCORT");
}
} // namespace

TRelationMatrix::TRelationMatrix() = default;
TRelationMatrix::~TRelationMatrix() = default;

bool TRelationMatrix::IsFreed(const TQV_Guest* guest) const
{
    TGuestList* list = relGuestListOf(FEvent);
    // Without an event every guest counts as freed, which makes the row and column getters return
    // null instead of touching old pointers.
    return !guest || !list || list->IsFreed(guest);
}

void TRelationMatrix::Update(TQV_Event* event)
{
    // The old lists go before anything else, so without an event the matrix ends up empty. The
    // hand-picked lists are kept then and apply again at the next rebuild with an event.
    FEvent = event;
    FGuests.clear();
    FGuestsRows.clear();
    FGuestsCols.clear();
    TGuestList* list = relGuestListOf(event);
    if (list) {
        // A hand-picked list drops guests freed since it was made.
        for (auto* sel : {FSelectedGuests_Rows.get(), FSelectedGuests_Cols.get()})
            if (sel)
                std::erase_if(*sel, [list](TQV_Guest* g) { return list->IsFreed(g); });
        // A pick of thousands is asked about every guest: looked up, not read through.
        using TPick = std::unordered_set<const TQV_Guest*>;
        const auto pickOf = [](const TGuestSelection* sel) {
            // No pick and an empty pick differ: the first leaves the choice to the filter, the
            // second lets nobody onto the axis.
            return sel ? std::make_optional<TPick>(sel->begin(), sel->end()) : std::nullopt;
        };
        const std::optional<TPick> pickRows = pickOf(FSelectedGuests_Rows.get());
        const std::optional<TPick> pickCols = pickOf(FSelectedGuests_Cols.get());
        // A pick takes precedence over the filter, and with neither the guest is on the axis.
        const auto chosen = [this](TQV_Guest* g, const std::optional<TPick>& pick, TQV_Filter* filter) {
            if (pick) {
                ++FSelectionProbes;
                return pick->contains(g);
            }
            return !filter || filter->EvaluateFilter(*g->GetDataset(), g);
        };
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            TQV_Guest* g = list->GetGuest(i);
            // The numbers are kept in the guest itself, so matrixIndex and the inverse lookups
            // need no search. A row or column number of -1 means that the guest is not on that
            // axis.
            g->FMatrixIndex = int32_t(FGuests.size());
            g->FMatrixRowIndex = -1;
            g->FMatrixColumnIndex = -1;
            FGuests.push_back(g);
            if (chosen(g, pickRows, FCurrentFilter_Rows)) {
                g->FMatrixRowIndex = int32_t(FGuestsRows.size());
                FGuestsRows.push_back(g);
            }
            if (chosen(g, pickCols, FCurrentFilter_Cols)) {
                g->FMatrixColumnIndex = int32_t(FGuestsCols.size());
                FGuestsCols.push_back(g);
            }
        }
    }
    // Sorting comes last because it reorders the finished lists and renumbers their guests.
    // Without a sorter the order of the guest list remains.
    SortRows();
    SortColumns();
}

// Filter and hand-picked list exclude each other on an axis, so setting one drops the other. The
// rows themselves change at the next Update.
void TRelationMatrix::SetRows_Filter(TQV_Filter* filter)
{
    FCurrentFilter_Rows = filter;
    FSelectedGuests_Rows.reset();
}

void TRelationMatrix::SetCols_Filter(TQV_Filter* filter)
{
    FCurrentFilter_Cols = filter;
    FSelectedGuests_Cols.reset();
}

// Takes over the list. A null list also clears the filter, after which the next Update puts every
// guest on the axis.
void TRelationMatrix::SetRows_SelectionFilter(std::unique_ptr<TGuestSelection> guests)
{
    FSelectedGuests_Rows = std::move(guests);
    FCurrentFilter_Rows = nullptr;
}

void TRelationMatrix::SetCols_SelectionFilter(std::unique_ptr<TGuestSelection> guests)
{
    FSelectedGuests_Cols = std::move(guests);
    FCurrentFilter_Cols = nullptr;
}

void TRelationMatrix::SortRows()
{
    // Without a sorter the present order stays, even one left by an earlier sorter; getting back
    // to the guest list's order takes an Update.
    if (!FCurrentSorter_Rows)
        return;
    // The sorter reads every guest: one freed since the rebuild leaves the axis first.
    std::erase_if(FGuestsRows, [this](TQV_Guest* g) { return IsFreed(g); });
    // Dropped guests and the new order both shift positions, so the stored row numbers are written
    // again. GetInverseRow would otherwise point at another guest's row.
    FCurrentSorter_Rows->DoSort(FGuestsRows);
    for (size_t i = 0; i < FGuestsRows.size(); ++i)
        FGuestsRows[i]->FMatrixRowIndex = int32_t(i);
}

void TRelationMatrix::SortColumns()
{
    // Works like SortRows, for the column list and the column numbers.
    if (!FCurrentSorter_Cols)
        return;
    // The sorter reads every guest: one freed since the rebuild leaves the axis first.
    std::erase_if(FGuestsCols, [this](TQV_Guest* g) { return IsFreed(g); });
    FCurrentSorter_Cols->DoSort(FGuestsCols);
    for (size_t i = 0; i < FGuestsCols.size(); ++i)
        FGuestsCols[i]->FMatrixColumnIndex = int32_t(i);
}

int TRelationMatrix::matrixIndex(const TQV_Guest* g) const
{
    if (!g)
        return -1;
    // The stored number is believed only if that slot holds this very guest, so one left from an
    // earlier build gives -1. The guest is read here and therefore has to be alive.
    const int i = g->FMatrixIndex;
    return i >= 0 && size_t(i) < FGuests.size() && FGuests[size_t(i)] == g ? i : -1;
}

// An empty axis still has one row or column in the grid model; this check tells such a placeholder
// from a real cell.
bool TRelationMatrix::InTable(int row, int column) const
{
    return row >= 0 && column >= 0 && row < RowCount() && column < ColCount();
}

TQV_Guest* TRelationMatrix::GetRowGuest(int row) const
{
    // A position outside the axis and a guest freed since the rebuild both come back as null, so
    // callers need a single test.
    if (row < 0 || row >= RowCount())
        return nullptr;
    TQV_Guest* g = FGuestsRows[size_t(row)];
    return IsFreed(g) ? nullptr : g;
}

TQV_Guest* TRelationMatrix::GetColGuest(int column) const
{
    if (column < 0 || column >= ColCount())
        return nullptr;
    TQV_Guest* g = FGuestsCols[size_t(column)];
    return IsFreed(g) ? nullptr : g;
}

int8_t TRelationMatrix::GetRelation(const TQV_Guest* guest1, const TQV_Guest* guest2) const
{
    // Read from the relation list as a cell is drawn: a table of every relation, made
    // again on each change of the guest list, cost a pass over thousands of relations
    // and guests per change for the few cells in view.
    if (!FEvent || matrixIndex(guest1) < 0 || matrixIndex(guest2) < 0)
        return 0;
    // Counts the lookups in the relation list; cells whose guests are not in the matrix do not
    // reach it.
    ++FRelationReads;
    const TGuestRelation* r = FEvent->GetGuestRelationList().Find(guest1->GetGUID(), guest2->GetGUID());
    // A missing entry and a relation of strength 0 without escort both read as 0, the value for
    // which PaintCell looks at the opposite direction.
    return r ? RelationCellValue(r->relpref(), relTypeIsEscort(r->reltype())) : int8_t(0);
}

int8_t TRelationMatrix::GetRelationFromMatrix(int row, int column) const
{
    // A guest freed since the last rebuild is never read.
    const TQV_Guest* rg = GetRowGuest(row);
    const TQV_Guest* cg = GetColGuest(column);
    return rg && cg ? GetRelation(rg, cg) : int8_t(0);
}

// Asks for the same cell from the other side: for row 2 and column 5, what column guest 5 holds
// for row guest 2.
int8_t TRelationMatrix::GetInverseRelationFromMatrix(int row, int column) const
{
    const TQV_Guest* rg = GetRowGuest(row);
    const TQV_Guest* cg = GetColGuest(column);
    return rg && cg ? GetRelation(cg, rg) : int8_t(0);
}

// Gives the row in which the column's guest stands, or -1 when the row axis leaves that guest out.
// Together with GetInverseColumn it locates the mirrored cell.
int TRelationMatrix::GetInverseRow(int column) const
{
    const TQV_Guest* g = GetColGuest(column);
    return g ? g->FMatrixRowIndex : -1;
}

int TRelationMatrix::GetInverseColumn(int row) const
{
    const TQV_Guest* g = GetRowGuest(row);
    return g ? g->FMatrixColumnIndex : -1;
}

void TRelationMatrix::SetCellValue(int row, int column, int value)
{
    TQV_Guest* rg = GetRowGuest(row);
    TQV_Guest* cg = GetColGuest(column);
    // A guest is never linked to itself, and a freed one is never touched.
    if (!rg || !cg || rg == cg)
        return;
    // The escort test comes first and unpacks the strength: 13 adds an escort link of 3, -4 adds a
    // plain link of -4, and 0 removes the link. Nothing is repainted here; that is left to the
    // caller.
    if (IsEscortValue(value))
        rg->AddEscortLink(cg, TPreference(EscortValueStrength(value)));
    else if (value != 0)
        rg->AddGuestLink(cg, TPreference(value));
    else
        rg->RemoveGuestLink(cg);
}

// ---------------------------------------------------------------------------------
// Grid parts

int TRelationGridModel::rowCount(const QModelIndex& parent) const
{
    // At least one row is reported, so an empty axis still shows a cell, which PaintCell crosses
    // out because it has no guest. A valid parent gets 0, since a table's cells have no children.
    return parent.isValid() ? 0 : std::max(FMatrix.RowCount(), 1);
}

int TRelationGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(FMatrix.ColCount(), 1);
}

TRelationHeader::TRelationHeader(Qt::Orientation orientation, TFormRelationMatrix* form)
    : QHeaderView(orientation), FForm(form)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultSectionSize(TFormRelationMatrix::kCellSize);
    setMinimumSectionSize(TFormRelationMatrix::kCellSize);
    // QHeaderView emits sectionPressed only for clickable sections, and the form relies on that
    // signal to move the current cell.
    setSectionsClickable(true);
    setHighlightSections(false);
}

void TRelationHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (orientation() == Qt::Horizontal)
        FForm->PaintColumnHeader(*painter, rect, logicalIndex);
    else
        FForm->PaintRowHeader(*painter, rect, logicalIndex);
}

TRelationCellDelegate::TRelationCellDelegate(TFormRelationMatrix* form) : QStyledItemDelegate(form), FForm(form) {}

// The item's data and the option's state are not used: the form paints the cell from the matrix
// and the current position.
void TRelationCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    FForm->PaintCell(*painter, option.rect, index.row(), index.column());
}

TQVRelGrid::TQVRelGrid(TFormRelationMatrix* form) : FForm(form) {}

void TQVRelGrid::keyPressEvent(QKeyEvent* event)
{
    // Keys the form does not consume go on to the grid, so navigation keeps working.
    if (!FForm->GridKeyPress(event))
        TQVCrossGrid::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------
// The window

namespace {
QColor relButtonShadow() { return QColor(160, 160, 160); }
const QColor kHeaderHot(250, 248, 243);
const QColor kHeaderNormal(235, 234, 219);
const QColor kHeaderEdge(203, 199, 184);

// Darkens the fill by thirds of its distance to the edge colour. For red, 235 to 203 is 32, a
// third rounds to 11, and the steps give 224 and 213.
QColor relStepDown(const QColor& fill, int steps)
{
    const auto ch = [&](int f, int e) { return f - int(std::lround(double(f - e) / 3.0)) * steps; };
    return QColor(ch(fill.red(), kHeaderEdge.red()), ch(fill.green(), kHeaderEdge.green()),
                  ch(fill.blue(), kHeaderEdge.blue()));
}
} // namespace

TFormRelationMatrix::TFormRelationMatrix(TMyDockManager* manager)
    : TDockableForm("RELATION_MATRIX",
                    QString::fromStdString(GetUILText("FORM_CAPTIONS", "RELATION_MATRIX", "Relation Matrix")), manager),
      FRelationMatrix(std::make_unique<TRelationMatrix>())
{
    FGlyphStrip.load(QString::fromStdString(GetImagePath("relmatrix.png", "system")));
    FHeaderStrip.load(QString::fromStdString(GetImagePath("relheader.png", "system")));
    for (int i = 0; i < 22; ++i) {
        QImage g = FGlyphStrip.isNull() ? QImage() : FGlyphStrip.copy(i * 16, 0, 16, 16);
        // If the strip could not be loaded the lists still get 22 entries, empty ones, so picture
        // indices stay valid and nothing is drawn.
        FGlyphs.push_back(g.isNull() ? QPixmap() : QPixmap::fromImage(g));
        QPixmap faded(16, 16);
        // A new pixmap has undefined contents, so it is cleared before the glyph is drawn into it
        // at reduced opacity.
        faded.fill(Qt::transparent);
        if (!g.isNull()) {
            QPainter p(&faded);
            p.setOpacity(0.35);
            p.drawImage(0, 0, g);
        }
        FFadedGlyphs.push_back(faded);
    }

    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    QVRelGrid = new TQVRelGrid(this);
    QVRelGrid->setObjectName(QStringLiteral("QVRelGrid"));
    FModel = new TRelationGridModel(*FRelationMatrix, this);
    QVRelGrid->setHorizontalHeader(new TRelationHeader(Qt::Horizontal, this));
    QVRelGrid->setVerticalHeader(new TRelationHeader(Qt::Vertical, this));
    QVRelGrid->setModel(FModel);
    QVRelGrid->setItemDelegate(new TRelationCellDelegate(this));
    QVRelGrid->horizontalHeader()->setFixedHeight(kHeaderSize);
    QVRelGrid->verticalHeader()->setFixedWidth(kHeaderSize);
    QVRelGrid->setShowGrid(false);
    // The current index alone marks the chosen cell, and PaintCell colours by it; a Qt selection
    // would be a second state to keep in step.
    QVRelGrid->setSelectionMode(QAbstractItemView::NoSelection);
    QVRelGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QVRelGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    QVRelGrid->setCornerButtonEnabled(false);
    lay->addWidget(QVRelGrid, 1);
    StatusBar = new QLabel(ClientArea());
    StatusBar->setContentsMargins(4, 2, 4, 2);
    StatusBar->setAutoFillBackground(true);
    lay->addWidget(StatusBar);

    // Has to follow setModel, which gives the view a new selection model; a connection to the
    // earlier one would hear nothing.
    connect(QVRelGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) { SelectCell(cur.row(), cur.column()); });
    // A press on a column header keeps the current row, or takes row 0 when no cell is current and
    // CurrentRow is -1.
    connect(QVRelGrid->horizontalHeader(), &QHeaderView::sectionPressed, this,
            [this](int c) { QVRelGrid->setCurrentIndex(FModel->index(std::max(0, CurrentRow()), c)); });
    connect(QVRelGrid->verticalHeader(), &QHeaderView::sectionPressed, this,
            [this](int r) { QVRelGrid->setCurrentIndex(FModel->index(r, std::max(0, CurrentColumn()))); });
    connect(QVRelGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex i = QVRelGrid->indexAt(pos);
        if (i.isValid())
            OpenRelationMenu(i.row(), i.column());
    });

    // The corner: the mirror button and the two axes' choices.
    Corner = new QWidget(QVRelGrid);
    Corner->setGeometry(0, 0, kHeaderSize, kHeaderSize);
    // The corner is a plain widget, so its painting is taken over in eventFilter.
    Corner->installEventFilter(this);
    auto* mirror = new QToolButton(Corner);
    mirror->setObjectName(QStringLiteral("ActionPaintBox1"));
    mirror->setGeometry(2, 2, 26, 26);
    mirror->setAutoRaise(true);
    // The axis choices have no pictures and their captions are long: each axis has a
    // button with its name beside its headers, and the choices open from it as a menu
    // that shows them whole.
    const auto choiceButton = [this](const char* name) {
        auto* b = new QToolButton(Corner);
        // The object name is also the key under which the host's menu definition for this button
        // is looked up further down.
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setMenu(new QMenu(b));
        return b;
    };
    ColumnChoices = choiceButton("RELMATRIX_H_TOOLBAR");
    RowChoices = choiceButton("RELMATRIX_V_TOOLBAR");
    PlaceAxisChoices();

    QAction* mirrorAction = addMatrixAction("RELMAT_MIRROR", [this] { Mirror(); });
    mirror->setDefaultAction(mirrorAction);
    mirror->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (mirrorAction->icon().isNull()) {
        // Without a picture of the program's actions the button shows two arrows.
        QPixmap arrows(16, 16);
        arrows.fill(Qt::transparent);
        QPainter p(&arrows);
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 13, 13, 8);
        p.drawLine(13, 13, 8, 13);
        p.drawLine(3, 3, 3, 8);
        p.drawLine(3, 3, 8, 3);
        // The painter has to let go of the pixmap before an icon is made from it.
        p.end();
        mirrorAction->setIcon(QIcon(arrows));
    }
    // Needs a full rebuild: sorting without a sorter leaves the order alone, and only Update
    // restores that of the guest list.
    addMatrixAction("MATROWSORT_UNSORTED", [this] {
        SetCurrentRowSorter(nullptr);
        UpdateRelationMatrix();
    });
    addMatrixAction("MATCOLSORT_UNSORTED", [this] {
        SetCurrentColumnSorter(nullptr);
        UpdateRelationMatrix();
    });
    addMatrixAction("MATCOLFILTER_SELECTED", [this] { ApplyColumnSelectionFilter(); });
    addMatrixAction("MATROWFILTER_SELECTED", [this] { ApplyRowSelectionFilter(); });

    IQVSeatingUIHost* host = GetSeatingUIHost();
    // The axis filters and sorters of the filter set are commands of the tool bars.
    if (host)
        if (const TQV_FilterSet* set = host->FilterSet()) {
            // The first six letters of the ID name the axis: MATROW for rows, MATCOL for columns;
            // other filters get no action. The action keeps a plain pointer, so the filter has to
            // live as long as the action can be triggered.
            for (const auto& f : set->Filters()) {
                const std::string id = f->FilterID();
                const bool rows = id.rfind("MATROW", 0) == 0;
                if (!rows && id.rfind("MATCOL", 0) != 0)
                    continue;
                TQV_Filter* filter = f.get();
                addMatrixAction(id, [this, rows, filter] {
                    if (rows)
                        SetCurrentRowFilter(filter);
                    else
                        SetCurrentColumnFilter(filter);
                    // A filter changes who is on the axis and so needs a rebuild, whereas the
                    // sorters below just reorder the guests already there.
                    UpdateRelationMatrix();
                });
            }
            for (const auto& s : set->Sorters()) {
                const std::string id = s->SorterID();
                const bool rows = id.rfind("MATROW", 0) == 0;
                if (!rows && id.rfind("MATCOL", 0) != 0)
                    continue;
                TQV_Sorter* sorter = s.get();
                addMatrixAction(id, [this, rows, sorter] {
                    if (rows) {
                        SetCurrentRowSorter(sorter);
                        SortRows();
                    } else {
                        SetCurrentColumnSorter(sorter);
                        SortColumns();
                    }
                });
            }
        }
    // Fills RelationActions, so it has to run before the host translates that list.
    createRelationMenu();
    if (host) {
        host->TranslateActionList(ActionList1);
        host->TranslateActionList(RelationActions);
        for (QToolButton* b : {ColumnChoices, RowChoices})
            if (const TQV_MenuItem* def = host->MenuDefinition(b->objectName().toStdString()))
                def->ConfigurePopupMenu(&ActionList1, b->menu());
        QPalette pal = StatusBar->palette();
        pal.setColor(QPalette::Window, host->SchemeBaseColor());
        StatusBar->setPalette(pal);
        // The starting filters are in place before the first build. Without a host none is set,
        // and the axes take every guest.
        SetCurrentColumnFilter(host->GetFilter("MATCOLFILTER_ALL_PERSONS"));
        SetCurrentRowFilter(host->GetFilter("MATROWFILTER_ALL_PERSONS"));
    }
    if (IQVEventMainForm* mf = GetEventMainForm()) {
        // Remembers which listener list was joined, so that the destructor can tell whether the
        // present main form still owns it.
        FListenerLists = &mf->Listeners();
        FListenerLists->Add(TListenerKind::GuestList, this);
    }
    resize(640, 480);
    // The window is normally not visible yet, so this just marks it stale and leaves the first
    // build to showEvent.
    UpdateRelationMatrix();
}

// If the main form is gone, or is another one with its own listeners, the remembered list does not
// match and is left alone.
TFormRelationMatrix::~TFormRelationMatrix()
{
    // Freed before the main window: it leaves the listener list first.
    if (IQVEventMainForm* mf = GetEventMainForm(); mf && FListenerLists == &mf->Listeners())
        FListenerLists->Remove(TListenerKind::GuestList, this);
}

// The name serves as the caption until the host translates the list, and as the key for
// FindMatrixAction. Adding the action to the window itself lets its shortcut work without an open
// menu.
QAction* TFormRelationMatrix::addMatrixAction(const std::string& name, std::function<void()> execute)
{
    auto* a = new QAction(QString::fromStdString(name), this);
    a->setObjectName(QString::fromStdString(name));
    connect(a, &QAction::triggered, this, [execute = std::move(execute)] { execute(); });
    ActionList1.push_back(a);
    addAction(a);
    return a;
}

// Ignores letter case and looks through the matrix actions before the relation actions; an unknown
// name gives null.
QAction* TFormRelationMatrix::FindMatrixAction(const std::string& name) const
{
    const QString n = QString::fromStdString(name);
    for (const auto* list : {&ActionList1, &RelationActions})
        for (QAction* a : *list)
            if (a->objectName().compare(n, Qt::CaseInsensitive) == 0)
                return a;
    return nullptr;
}

void TFormRelationMatrix::createRelationMenu()
{
    RelationMenu = new QMenu(this);
    const auto add = [this](QMenu* menu, const std::string& name, int strength, bool escort) {
        auto* a = new TRelationAction(this, int8_t(strength), escort);
        a->setObjectName(QString::fromStdString(name));
        a->setText(QString::fromStdString(name));
        a->setCheckable(true);
        a->setChecked(false);
        SetActionGroupIndex(a, 1);
        // Strength 0 has no picture of its own in RelationImageIndex, which would answer -1, so
        // the entry for no relation takes glyph 0 directly.
        const int img = strength == 0 ? 0 : RelationImageIndex(RelationCellValue(strength, escort));
        if (img >= 0 && img < int(FGlyphs.size()))
            a->setIcon(QIcon(FGlyphs[size_t(img)]));
        connect(a, &QAction::triggered, this, [this, a] { applyRelation(a); });
        RelationActions.push_back(a);
        menu->addAction(a);
        return a;
    };
    // This entry opens the submenu and is not connected to applyRelation. It sits in
    // RelationActions so that it is translated and refreshed with the others.
    auto* sub = new TRelationAction(this, 5, true);
    sub->setObjectName(QStringLiteral("RELATION_ESCORT_SUBMENU"));
    sub->setText(sub->objectName());
    SetActionGroupIndex(sub, 2);
    auto* escortMenu = new QMenu(RelationMenu);
    sub->setMenu(escortMenu);
    RelationActions.push_back(sub);
    RelationMenu->addAction(sub);
    for (int s = 5; s >= 1; --s)
        add(escortMenu, "RELATION_ESCORT_" + std::to_string(s), s, true);
    // The first entry, the escort of strength 5, becomes the default and is shown emphasised.
    escortMenu->setDefaultAction(escortMenu->actions().front());
    RelationMenu->addSeparator();
    for (int s = 5; s >= 1; --s)
        add(RelationMenu, "RELATION_POSITIVE_" + std::to_string(s), s, false);
    RelationMenu->addSeparator();
    // Counts upwards while the strength is negated, so the menu as a whole runs from the best
    // relation down to the worst.
    for (int s = 1; s <= 5; ++s)
        add(RelationMenu, "RELATION_NEGATIVE_" + std::to_string(s), -s, false);
    RelationMenu->addSeparator();
    add(RelationMenu, "RELATION_NONE", 0, false);
    // Refreshes the ticks whenever the menu is about to open, whichever way it was opened.
    connect(RelationMenu, &QMenu::aboutToShow, this, &TFormRelationMatrix::UpdateRelationActions);
}

void TFormRelationMatrix::UpdateRelationActions()
{
    const int r = CurrentRow(), c = CurrentColumn();
    const bool inside = FRelationMatrix->InTable(r, c);
    const int v = inside ? FRelationMatrix->GetRelationFromMatrix(r, c) : 0;
    for (QAction* a : RelationActions) {
        // The cast relies on createRelationMenu, which puts nothing but TRelationAction objects
        // into this list.
        auto* ra = static_cast<TRelationAction*>(a);
        if (a->objectName() == QLatin1String("RELATION_ESCORT_SUBMENU")) {
            // The submenu is ticked for positive escorts and then carries the picture of the
            // present strength: for 13 that is glyph 18. Otherwise it shows glyph 3.
            const bool escort = inside && v >= 11;
            const int img = escort ? RelationImageIndex(v) : 3;
            if (img >= 0 && img < int(FGlyphs.size()))
                a->setIcon(QIcon(FGlyphs[size_t(img)]));
            a->setCheckable(true);
            a->setChecked(escort);
            continue;
        }
        // Comparing packed values separates 3 from an escort of 3, which is 13. A strength of 6
        // ticks no entry, as the menu ends at 5, and outside the table all ticks are removed.
        a->setChecked(inside && v == RelationCellValue(ra->FRelation, ra->FEscort));
    }
}

// Acts on the current cell, which OpenRelationMenu sets before the menu appears. The viewport
// reads the new value while repainting, so no rebuild is needed.
void TFormRelationMatrix::applyRelation(TRelationAction* action)
{
    const int r = CurrentRow(), c = CurrentColumn();
    if (!FRelationMatrix->InTable(r, c))
        return;
    FRelationMatrix->SetCellValue(r, c, RelationCellValue(action->FRelation, action->FEscort));
    QVRelGrid->viewport()->update();
    if (IQVEventHost* h = GetEventHost())
        h->SetEModified(true);
}

void TFormRelationMatrix::UpdateRelationMatrix()
{
    // Hidden, the window keeps nothing (at thousands of guests every change would
    // rebuild a table nobody looks at): it is built again when shown.
    FStale = !isVisible();
    // A hidden window passes no event on, so Update empties the lists and no guest pointers stay
    // behind in them.
    auto* ev = FStale ? nullptr : dynamic_cast<TQV_Event*>(OpenEvent());
    // Already empty: further notices to a hidden window cost nothing.
    if (FStale && !FRelationMatrix->FEvent && FRelationMatrix->GuestCount() == 0)
        return;
    // Without an event nothing of a freed one may stay reachable: the lists empty.
    FRelationMatrix->Update(ev);
    if (!FStale)
        ++FRebuilds;
    // Comes after Update, because the grid reads its new row and column counts from the matrix.
    FModel->Reset();
    // In one step: a width set column by column asks the header for every section's
    // position each time (seconds at 40,000 guests).
    QVRelGrid->horizontalHeader()->setDefaultSectionSize(kCellSize);
    QVRelGrid->verticalHeader()->setDefaultSectionSize(kCellSize);
    QVRelGrid->viewport()->update();
}

// The model is not reset, so the current cell keeps its position and may stand for another guest
// after the sort.
void TFormRelationMatrix::SortRows()
{
    FRelationMatrix->SortRows();
    QVRelGrid->viewport()->update();
    QVRelGrid->verticalHeader()->viewport()->update();
}

void TFormRelationMatrix::SortColumns()
{
    FRelationMatrix->SortColumns();
    QVRelGrid->viewport()->update();
    QVRelGrid->horizontalHeader()->viewport()->update();
}

// Null means the user cancelled, while an empty list means that OK was pressed with nothing
// ticked; axisSelection treats the two differently. A handler in OnShowGuestSelection takes the
// dialog's place.
std::unique_ptr<TGuestSelection> TFormRelationMatrix::ShowGuestSelection(const TGuestSelection* previous)
{
    if (OnShowGuestSelection)
        return OnShowGuestSelection(previous);
    TGuestSelectionDlg dlg(this, dynamic_cast<TQV_Event*>(OpenEvent()), previous);
    if (dlg.exec() != QDialog::Accepted)
        return nullptr;
    return dlg.Model()->Checked();
}

void TFormRelationMatrix::axisSelection(bool rows)
{
    std::unique_ptr<TGuestSelection>& last = rows ? FLastRowSelection : FLastColSelection;
    std::unique_ptr<TGuestSelection> result = ShowGuestSelection(last.get());
    if (!result)
        return;
    // The old pick was needed until now, since the dialog starts with its guests ticked. A
    // cancelled dialog returns earlier and leaves it as it was.
    last.reset();
    IQVSeatingUIHost* host = GetSeatingUIHost();
    if (result->empty()) {
        // Nothing checked: the axis shows all persons again.
        TQV_Filter* all = host ? host->GetFilter(rows ? "MATROWFILTER_ALL_PERSONS" : "MATCOLFILTER_ALL_PERSONS") : nullptr;
        if (rows)
            FRelationMatrix->SetRows_Filter(all);
        else
            FRelationMatrix->SetCols_Filter(all);
    } else {
        // A copy is remembered for the next dialog, because the matrix takes over the original and
        // drops it when a filter is chosen.
        last = std::make_unique<TGuestSelection>(*result);
        if (rows)
            FRelationMatrix->SetRows_SelectionFilter(std::move(result));
        else
            FRelationMatrix->SetCols_SelectionFilter(std::move(result));
    }
    UpdateRelationMatrix();
}

void TFormRelationMatrix::ApplyRowSelectionFilter() { axisSelection(true); }
void TFormRelationMatrix::ApplyColumnSelectionFilter() { axisSelection(false); }

void TFormRelationMatrix::ClearRowSelectionFilter()
{
    FRelationMatrix->ClearRows_SelectionFilter();
    UpdateRelationMatrix();
}

void TFormRelationMatrix::ClearColumnSelectionFilter()
{
    FRelationMatrix->ClearCols_SelectionFilter();
    UpdateRelationMatrix();
}

void TFormRelationMatrix::Mirror()
{
    TRelationMatrix& m = *FRelationMatrix;
    // Picks are not tied to an axis and can simply change sides. The filter fields below are
    // assigned directly, because SetRows_Filter and SetCols_Filter would discard the picks just
    // swapped.
    std::swap(m.FSelectedGuests_Rows, m.FSelectedGuests_Cols);
    std::swap(FLastRowSelection, FLastColSelection);
    IQVSeatingUIHost* host = GetSeatingUIHost();
    // Cuts off the six letters that name the axis: MATROWFILTER_ALL_PERSONS leaves
    // FILTER_ALL_PERSONS, which with MATCOL in front is the ID of the counterpart.
    const auto rest = [](const std::string& id) { return id.size() > 6 ? id.substr(6) : std::string(); };
    TQV_Filter* rowFilter = m.FCurrentFilter_Cols && host ? host->GetFilter("MATROW" + rest(m.FCurrentFilter_Cols->FilterID())) : nullptr;
    TQV_Filter* colFilter = m.FCurrentFilter_Rows && host ? host->GetFilter("MATCOL" + rest(m.FCurrentFilter_Rows->FilterID())) : nullptr;
    TQV_Sorter* rowSorter = m.FCurrentSorter_Cols && host ? host->GetSorter("MATROW" + rest(m.FCurrentSorter_Cols->SorterID())) : nullptr;
    TQV_Sorter* colSorter = m.FCurrentSorter_Rows && host ? host->GetSorter("MATCOL" + rest(m.FCurrentSorter_Rows->SorterID())) : nullptr;
    // Assigned only after all four counterparts were looked up, since each lookup reads the old
    // setting of the opposite axis.
    m.FCurrentFilter_Rows = rowFilter;
    m.FCurrentFilter_Cols = colFilter;
    m.FCurrentSorter_Rows = rowSorter;
    m.FCurrentSorter_Cols = colSorter;
    UpdateRelationMatrix();
}

void TFormRelationMatrix::PlaceAxisChoices()
{
    ColumnChoices->setText(QString::fromStdString(GetUILText("UI_LABELS", "RELMAT_COLUMNS", "Columns")));
    RowChoices->setText(QString::fromStdString(GetUILText("UI_LABELS", "RELMAT_ROWS", "Rows")));
    // Columns at the top right, beside the mirror button; rows at the bottom left.
    const QSize columns = ColumnChoices->sizeHint().boundedTo(QSize(kHeaderSize - 32, 26));
    // The width was capped at the header size less 32, which leaves room for the mirror button,
    // whose right edge is at 28.
    ColumnChoices->setGeometry(kHeaderSize - 2 - columns.width(), 3, columns.width(), columns.height());
    const QSize rows = RowChoices->sizeHint().boundedTo(QSize(kHeaderSize - 4, 26));
    RowChoices->setGeometry(2, kHeaderSize - 2 - rows.height(), rows.width(), rows.height());
}

void TFormRelationMatrix::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Relation Matrix")));
    // The buttons are sized by their captions, so a change of language moves them as well.
    PlaceAxisChoices();
    if (IQVSeatingUIHost* host = GetSeatingUIHost()) {
        host->TranslateActionList(ActionList1);
        host->TranslateActionList(RelationActions);
    }
}

void TFormRelationMatrix::ListNotice(TListNotice notice)
{
    if (notice == TListNotice::GuestListChange)
        UpdateRelationMatrix();
}

void TFormRelationMatrix::closeEvent(QCloseEvent* event)
{
    // Hidden, not freed; the close is accepted, so that it never holds the program open.
    FormClose();
    event->accept();
}

// Gives -1 when no cell is current, a value that InTable and the guest getters reject.
int TFormRelationMatrix::CurrentRow() const { return QVRelGrid->currentIndex().isValid() ? QVRelGrid->currentIndex().row() : -1; }
int TFormRelationMatrix::CurrentColumn() const
{
    return QVRelGrid->currentIndex().isValid() ? QVRelGrid->currentIndex().column() : -1;
}

void TFormRelationMatrix::SelectCell(int row, int column)
{
    // Everything is repainted, not just the two cells Qt knows about: the row's colour, the
    // mirrored cell and the lit headers depend on the current cell too.
    QVRelGrid->viewport()->update();
    QVRelGrid->horizontalHeader()->viewport()->update();
    QVRelGrid->verticalHeader()->viewport()->update();
    TRelationMatrix& m = *FRelationMatrix;
    if (!m.InTable(row, column)) {
        StatusBar->clear();
        return;
    }
    TQV_Guest* rg = m.GetRowGuest(row);
    TQV_Guest* cg = m.GetColGuest(column);
    if (!rg || !cg || rg == cg) {
        StatusBar->clear();
    } else {
        std::string text = rg->GetGuestName() + " \u00BB " + cg->GetGuestName();
        // Escorts with a positive strength are packed as 11 to 16; only those get the addition.
        if (m.GetRelationFromMatrix(row, column) > 10)
            text += " " + GetUILText("UI_LABELS", "ESCORT", "(Escort)");
        StatusBar->setText(QString::fromStdString(text));
    }
    IQVSeatingUIHost* host = GetSeatingUIHost();
    // A selection that came from the list is not sent back to the tree. During the call the flag
    // tells the host that the grid is the source. This also runs for a guest's own cell, since
    // only the row guest is needed.
    if (rg && host && host->GuestTreeVisible() && !host->SelectingFromList()) {
        host->SetSelectFromGrid(true);
        host->SelectGuestInTree(rg);
        host->SetSelectFromGrid(false);
    }
}

bool TFormRelationMatrix::OpenRelationMenu(int row, int column)
{
    TRelationMatrix& m = *FRelationMatrix;
    TQV_Guest* rg = m.GetRowGuest(row);
    TQV_Guest* cg = m.GetColGuest(column);
    // Empty places and a guest's own cell have no relation to edit, so no menu opens and the
    // caller is told so.
    if (!rg || !cg || rg == cg)
        return false;
    // The menu's ticks and applyRelation both work on the current cell, so the clicked one has to
    // become current first.
    QVRelGrid->setCurrentIndex(FModel->index(row, column));
    const QRect r = QVRelGrid->visualRect(FModel->index(row, column));
    UpdateRelationActions();
    // popup returns at once; the choice arrives later through the action's triggered signal.
    RelationMenu->popup(QVRelGrid->viewport()->mapToGlobal(r.bottomLeft()));
    return true;
}

// True means the key is used up and the grid must not see it. That also holds for a cell that
// cannot be edited, where the key has no effect.
bool TFormRelationMatrix::GridKeyPress(QKeyEvent* event)
{
    const int r = CurrentRow(), c = CurrentColumn();
    TRelationMatrix& m = *FRelationMatrix;
    TQV_Guest* rg = m.GetRowGuest(r);
    TQV_Guest* cg = m.GetColGuest(c);
    // Like the menu, keys act only on a cell of two different live guests.
    const bool editable = rg && cg && rg != cg;
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Menu) {
        if (editable)
            OpenRelationMenu(r, c);
        return true;
    }
    if (event->key() == Qt::Key_Delete) {
        if (editable) {
            m.SetCellValue(r, c, 0);
            QVRelGrid->viewport()->update();
        }
        return true;
    }
    // Shift+digit arrives as a symbol from a real keyboard: the digit comes from the
    // key's place (X11 scan codes 10..14 are 1..5) when the platform tells it.
    int digit = 0;
    // Scan code 12, for example, gives digit 3 whatever symbol the keyboard layout produces with
    // Shift. Other scan codes fall back to the key value.
    const quint32 scan = event->nativeScanCode();
    if (scan >= 10 && scan <= 14)
        digit = int(scan) - 9;
    else if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_5)
        digit = event->key() - Qt::Key_0;
    if (digit == 0)
        return false;
    if (editable) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        int v = digit;
        // Control is tested before Shift and wins when both are held: 3 alone sets 3, Ctrl+3 sets
        // -3 and Shift+3 sets the escort value 13.
        if (mods & Qt::ControlModifier)
            v = -digit;
        else if (mods & Qt::ShiftModifier)
            v = RelationCellValue(digit, true);
        m.SetCellValue(r, c, v);
        QVRelGrid->viewport()->update();
    }
    return true;
}

QPixmap TFormRelationMatrix::Glyph(int index, bool faded) const
{
    // An index outside the strip, such as the -1 of RelationImageIndex, gives an empty pixmap.
    if (index < 0 || index >= int(FGlyphs.size()))
        return {};
    return faded ? FFadedGlyphs[size_t(index)] : FGlyphs[size_t(index)];
}

void TFormRelationMatrix::PaintCell(QPainter& p, const QRect& r, int row, int column) const
{
    const TRelationMatrix& m = *FRelationMatrix;
    TQV_Guest* rg = m.GetRowGuest(row);
    TQV_Guest* cg = m.GetColGuest(column);
    // Covers a guest's own cell, a guest freed since the rebuild and the placeholder cell of an
    // empty axis.
    if (!rg || !cg || rg == cg) {
        p.fillRect(r, Qt::white);
        p.fillRect(r, QBrush(relButtonShadow(), Qt::DiagCrossPattern));
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        return;
    }
    IQVSeatingUIHost* host = GetSeatingUIHost();
    const int cr = CurrentRow(), cc = CurrentColumn();
    QColor fill = Qt::white;
    if (row == cr)
        fill = host ? host->SchemeBaseColor() : QColor(236, 240, 246);
    // The chosen cell outranks the colour of its row. The mirrored cell is lit as well: with guest
    // A's row and guest B's column current, that is B's row and A's column. If B is not on the row
    // axis, GetInverseRow gives -1 and matches no row.
    if (row == cr && column == cc)
        fill = host ? host->SchemeSelectedColor() : QColor(180, 200, 235);
    else if (cr >= 0 && cc >= 0 && row == m.GetInverseRow(cc) && column == m.GetInverseColumn(cr))
        fill = host ? host->SchemeHighlightColor() : QColor(255, 236, 170);
    p.fillRect(r, fill);
    const int v = m.GetRelationFromMatrix(row, column);
    if (v != 0) {
        // The max keeps the lookup inside the list when there is no picture; the test that follows
        // then skips the drawing, as for value 10.
        const QPixmap& g = FGlyphs[size_t(std::max(0, RelationImageIndex(v)))];
        if (RelationImageIndex(v) >= 0)
            p.drawPixmap(r.left() + 2, r.top() + 2, g);
    } else if (const int inv = RelationImageIndex(m.GetInverseRelationFromMatrix(row, column)); inv >= 0) {
        // The row guest holds no relation here, so the column guest's relation to the row guest is
        // hinted at with the faded picture.
        p.drawPixmap(r.left() + 2, r.top() + 2, FFadedGlyphs[size_t(inv)]);
    }
}

void TFormRelationMatrix::PaintHeaderLook(QPainter& p, const QRect& r, bool hot) const
{
    const QColor fill = hot ? kHeaderHot : kHeaderNormal;
    p.fillRect(r, fill);
    p.setPen(QColor(199, 197, 178));
    // A darker and a white line side by side form the groove between two headers.
    p.drawLine(r.right() - 1, r.top() + 3, r.right() - 1, r.bottom() - 5);
    p.setPen(Qt::white);
    p.drawLine(r.right(), r.top() + 3, r.right(), r.bottom() - 5);
    if (hot && !FHeaderStrip.isNull()) {
        const int y = r.bottom() - 2;
        // The strip is used as three pieces of 16 by 3 pixels: a left end, a middle that is
        // repeated and a right end.
        const QImage left = FHeaderStrip.copy(0, 0, 16, 3), mid = FHeaderStrip.copy(16, 0, 16, 3),
                     right = FHeaderStrip.copy(32, 0, 16, 3);
        // Up to a width of 32 there is no room for a middle, and the left end is cut to 8 pixels
        // so that it covers less of the right one.
        if (r.width() <= 32) {
            p.drawImage(r.left(), y, left.copy(0, 0, 8, 3));
            p.drawImage(r.right() - 15, y, right);
        } else {
            p.drawImage(r.left(), y, left);
            // The last middle piece may reach under the right end, which is drawn afterwards and
            // covers it.
            for (int x = r.left() + 16; x < r.right() - 16; x += 16)
                p.drawImage(x, y, mid);
            p.drawImage(r.right() - 15, y, right);
        }
    } else if (!hot) {
        // Three lines darken towards the bottom: one step, two steps and then the full edge
        // colour.
        p.setPen(relStepDown(fill, 1));
        p.drawLine(r.left(), r.bottom() - 2, r.right(), r.bottom() - 2);
        p.setPen(relStepDown(fill, 2));
        p.drawLine(r.left(), r.bottom() - 1, r.right(), r.bottom() - 1);
        p.setPen(kHeaderEdge);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }
}

void TFormRelationMatrix::PaintColumnHeader(QPainter& p, const QRect& r, int column) const
{
    PaintHeaderLook(p, r, column == CurrentColumn());
    TQV_Guest* g = FRelationMatrix->GetColGuest(column);
    if (!g)
        return;
    // The turned coordinates are for the name alone; without the matching restore the role picture
    // would be drawn turned and displaced.
    p.save();
    // The name reads upwards, beginning 84 pixels below the cell top.
    p.translate(r.left(), r.top());
    p.rotate(-90);
    p.setPen(Qt::black);
    p.drawText(QRect(-84, 0, 84, r.width()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::fromStdString(g->GetGuestName()));
    p.restore();
    if (IQVControlsHost* ch = ControlsHost())
        if (TImageList* roles = ch->SmallRoleImages(); roles && g->GetImageIndex() >= 0)
            roles->Draw(p, r.left(), r.bottom() - 23, g->GetImageIndex());
}

void TFormRelationMatrix::PaintRowHeader(QPainter& p, const QRect& r, int row) const
{
    // The header pictures are made at the first paint and kept, although painting is const.
    auto* self = const_cast<TFormRelationMatrix*>(this);
    if (FVertHeaderBmp.isNull()) {
        // Painted once: the header look at the swapped size, turned a quarter turn.
        for (int sel = 0; sel < 2; ++sel) {
            QImage img(kCellSize, kHeaderSize, QImage::Format_ARGB32_Premultiplied);
            {
                QPainter ip(&img);
                PaintHeaderLook(ip, QRect(0, 0, kCellSize, kHeaderSize), sel == 1);
            }
            // The quarter turn to the left brings the lower edge to the right, beside the cells,
            // but the groove to the top. The vertical flip then moves the groove to the bottom,
            // between this row and the next.
            QImage turned = img.transformed(QTransform().rotate(-90)).mirrored(false, true);
            (sel ? self->FVertHeaderSelBmp : self->FVertHeaderBmp) = QPixmap::fromImage(turned);
        }
    }
    p.drawPixmap(r.left(), r.top() + 1, row == CurrentRow() ? FVertHeaderSelBmp : FVertHeaderBmp);
    TQV_Guest* g = FRelationMatrix->GetRowGuest(row);
    if (!g)
        return;
    p.setPen(Qt::black);
    // The name gets the width less 28 pixels, so that it ends before the role picture, which
    // starts 23 pixels from the right.
    p.drawText(QRect(r.left() + 2, r.top() + 2, r.width() - 28, r.height() - 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QString::fromStdString(g->GetGuestName()));
    if (IQVControlsHost* ch = ControlsHost())
        if (TImageList* roles = ch->SmallRoleImages(); roles && g->GetImageIndex() >= 0)
            roles->Draw(p, r.right() - 23, r.top() + 2, g->GetImageIndex());
}

void TFormRelationMatrix::PaintCorner(QPainter& p, const QRect& r) const
{
    IQVSeatingUIHost* host = GetSeatingUIHost();
    p.fillRect(r, host ? host->SchemeBaseColor() : QColor(236, 240, 246));
    p.setPen(relButtonShadow());
    // The diagonal parts the columns' button at the top right from the rows' button at the bottom
    // left.
    p.drawLine(r.topLeft(), r.bottomRight());
}

void TFormRelationMatrix::showEvent(QShowEvent* event)
{
    TDockableForm::showEvent(event);
    // Qt already reports the window as visible when this event arrives, so UpdateRelationMatrix
    // does the build that was put off.
    if (FStale)
        UpdateRelationMatrix();
}

bool TFormRelationMatrix::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Corner && event->type() == QEvent::Paint) {
        QPainter p(Corner);
        PaintCorner(p, Corner->rect());
        // Reporting the event as handled keeps the widget's own painting from following; the
        // buttons are child widgets and paint themselves.
        return true;
    }
    return TDockableForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------
// The guest selection dialog

TGuestCheckModel::TGuestCheckModel(TQV_Event* event, QObject* parent) : QAbstractItemModel(parent)
{
    // Without an event the tree stays empty.
    if (!event)
        return;
    // The tree has two levels: groups with their members first, then the guests who belong to no
    // group. A group's node has a name and no guest, a single guest's node has a guest and no
    // members.
    TGuestGroupList& groups = event->GetGuestGroupList();
    for (int32_t i = 0; i < groups.GetCount(); ++i) {
        TQV_GuestGroup* grp = groups.GetGroup(i);
        TNode n;
        n.Name = grp->GetGuestName();
        for (int32_t k = 0; k < grp->GetGuestCount(); ++k)
            if (TQV_Guest* g = grp->GetGuest(k))
                n.Members.push_back(g);
        FTop.push_back(std::move(n));
    }
    TGuestList& guests = event->GetGuestList();
    for (int32_t i = 0; i < guests.GetCount(); ++i)
        if (TQV_Guest* g = guests.GetGuest(i); !g->GetGroup())
            FTop.push_back(TNode{g, {}, {}});
}

// The internal ID tells the levels apart: 0 at the top, the parent's row plus one for a member.
// Member 2 of the group in row 4 has row 2 and ID 5.
QModelIndex TGuestCheckModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return size_t(row) < FTop.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // A member cannot be a parent, as its ID is not 0, so the tree ends at the second level.
    if (parent.internalId() != 0 || size_t(parent.row()) >= FTop.size())
        return {};
    const TNode& n = FTop[size_t(parent.row())];
    return size_t(row) < n.Members.size() ? createIndex(row, 0, quintptr(parent.row() + 1)) : QModelIndex();
}

QModelIndex TGuestCheckModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // Takes the one off again: ID 5 leads back to top row 4.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TGuestCheckModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FTop.size());
    // A guest without a group has an empty member list and so gets no children.
    if (parent.internalId() == 0 && size_t(parent.row()) < FTop.size())
        return int(FTop[size_t(parent.row())].Members.size());
    return 0;
}

Qt::CheckState TGuestCheckModel::groupState(const TNode& n) const
{
    size_t on = 0;
    for (TQV_Guest* g : n.Members)
        on += isChecked(g) ? 1 : 0;
    // Tested before the comparison with the size, so that an empty group shows as unchecked
    // although 0 equals its size.
    if (on == 0)
        return Qt::Unchecked;
    return on == n.Members.size() ? Qt::Checked : Qt::PartiallyChecked;
}

QVariant TGuestCheckModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const bool child = index.internalId() != 0;
    // A member's group comes from its ID, a top entry's node from its own row. The guest found
    // below is null exactly for a group, and the roles go by that.
    const TNode& top = FTop[size_t(child ? index.internalId() - 1 : quintptr(index.row()))];
    TQV_Guest* g = child ? top.Members[size_t(index.row())] : top.Guest;
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(g ? g->GetGuestName() : top.Name);
    case Qt::CheckStateRole:
        if (!g)
            return int(groupState(top));
        return int(isChecked(g) ? Qt::Checked : Qt::Unchecked);
    case Qt::FontRole:
        if (!g) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default: return {};
    }
}

bool TGuestCheckModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // Any state but unchecked counts as on, including a partial one.
    const bool on = value.toInt() != Qt::Unchecked;
    const bool child = index.internalId() != 0;
    const TNode& top = FTop[size_t(child ? index.internalId() - 1 : quintptr(index.row()))];
    if (child) {
        Check(top.Members[size_t(index.row())], on);
    } else if (top.Guest) {
        Check(top.Guest, on);
    } else {
        // A group checks or unchecks all its guests.
        for (TQV_Guest* g : top.Members)
            Check(g, on);
    }
    emit dataChanged(QModelIndex(), QModelIndex());
    // One tick can change a group, its members and further entries of the same guest, so the view
    // is made to read everything again. The reset collapses the tree, which the dialog answers by
    // expanding it.
    beginResetModel();
    endResetModel();
    return true;
}

Qt::ItemFlags TGuestCheckModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
}

bool TGuestCheckModel::isChecked(const TQV_Guest* guest) const
{
    ++FProbes;
    return FChecked.contains(guest);
}

// Changes the set without telling any view: setData refreshes the view itself, and the dialog
// ticks the earlier pick before the tree is attached.
void TGuestCheckModel::Check(const TQV_Guest* guest, bool on)
{
    ++FProbes;
    if (on)
        FChecked.insert(guest);
    else
        FChecked.erase(guest);
}

void TGuestCheckModel::CheckAll(bool on)
{
    beginResetModel();
    // Clearing first also removes guests of an earlier pick who are no longer in the tree. Ticking
    // all then adds just the guests shown.
    FChecked.clear();
    if (on)
        for (const TNode& n : FTop) {
            if (n.Guest)
                FChecked.insert(n.Guest);
            FChecked.insert(n.Members.begin(), n.Members.end());
        }
    endResetModel();
}

// The result follows the order of the tree, not that of the ticking. With nothing ticked it is an
// empty list rather than null.
std::unique_ptr<TGuestSelection> TGuestCheckModel::Checked() const
{
    auto out = std::make_unique<TGuestSelection>();
    std::unordered_set<const TQV_Guest*> taken;
    const auto take = [&](TQV_Guest* g) {
        // A guest may stand in more than one group; the second set lets each through once.
        if (isChecked(g) && taken.insert(g).second)
            out->push_back(g);
    };
    for (const TNode& n : FTop) {
        for (TQV_Guest* g : n.Members)
            take(g);
        if (n.Guest)
            take(n.Guest);
    }
    return out;
}

TGuestSelectionDlg::TGuestSelectionDlg(QWidget* owner, TQV_Event* event, const TGuestSelection* previous)
    : QDialog(owner)
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "SELECT_GUESTS", "Select Guests")));
    resize(350, 500);
    FModel = new TGuestCheckModel(event, this);
    // The earlier guests are marked by pointer without being read. One who is no longer in the
    // tree does not come back in the result, because Checked walks the tree.
    if (previous)
        for (TQV_Guest* g : *previous)
            FModel->Check(g, true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeView(this);
    FTree->setHeaderHidden(true);
    FTree->setModel(FModel);
    FTree->expandAll();
    // Every tick resets the model, after which a tree view is collapsed; expanding again keeps all
    // members in sight.
    connect(FModel, &QAbstractItemModel::modelReset, FTree, &QTreeView::expandAll);
    lay->addWidget(FTree, 1);
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(40);
    auto* ok = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "OK_BUTTON", "OK")), bottom);
    auto* cancel = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "Cancel_BUTTON", "Cancel")), bottom);
    ok->setObjectName(QStringLiteral("OKButton"));
    cancel->setObjectName(QStringLiteral("CancelButton"));
    for (QPushButton* b : {ok, cancel})
        b->setFixedSize(80, 28);
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 6, 8, 6);
    bl->setSpacing(8);
    bl->addStretch(1);
    bl->addWidget(ok);
    bl->addWidget(cancel);
    lay->addWidget(bottom);
    // Enter confirms the choice, and Escape cancels through QDialog's own key handling.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Centres the dialog over the owner's whole window. This needs the size set at the start, as
    // half of it is subtracted.
    if (owner)
        move(owner->window()->geometry().center() - rect().center());
}

void TGuestSelectionDlg::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+A ticks everyone and Ctrl+D clears all ticks. Both return without the base class; other
    // keys go on to QDialog.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_A) {
            FModel->CheckAll(true);
            return;
        }
        if (event->key() == Qt::Key_D) {
            FModel->CheckAll(false);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace qv
