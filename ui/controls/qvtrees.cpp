/*
 * Extends QTreeView with text that runs over empty neighbour cells, a folder button laid over a
 * cell, clipboard and delete actions, and a view state kept by GUID. A folder edit starts in
 * EditFolderCell(); the button's click asks the browser and then has the tree end the edit, which
 * writes to the model and frees the editor. Selected rows are read from the selection's ranges in
 * one pass, and restoring builds the ranges first and sets them once. SaveState() and
 * RestoreState() walk the model rather than the screen, so collapsed rows count too.
 */
#include "ui/controls/qvtrees.h"

#include "core/uil.h"
#include "core/widgets/browsefolder.h"
#include "ui/controls/treeviewstate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <functional>

namespace qv {

namespace {
// Visits each parent before its children, passing column 0 indexes. The visitor must not add or
// remove rows, because the index is used again to descend after the visit.
void WalkRows(const QAbstractItemModel* model, const QModelIndex& parent,
              const std::function<void(const QModelIndex&)>& visit)
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        visit(i);
        WalkRows(model, i, visit);
    }
}
} // namespace

// Finds how far a cell's text may run. Left-aligned text may cover empty cells to its right: with
// columns of 100, 50 and 80 pixels, the second empty and the third filled, the first cell's text
// gets 150. Right-aligned and centred text keeps to its own cell.
QRect CellTextRect(const QTreeView* tree, const QModelIndex& index, const QRect& cellRect)
{
    const Qt::Alignment align =
        Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
    if (align & (Qt::AlignRight | Qt::AlignHCenter))
        return cellRect;
    QRect r = cellRect;
    const QHeaderView* header = tree->header();
    // Goes by visual position, so columns the user has moved are taken in the order seen on
    // screen.
    for (int v = header->visualIndex(index.column()) + 1; v < header->count(); ++v) {
        const int col = header->logicalIndex(v);
        // A hidden column takes no room, so its text must not stop the run.
        if (header->isSectionHidden(col))
            continue;
        if (!index.siblingAtColumn(col).data(Qt::DisplayRole).toString().isEmpty())
            break;
        r.setRight(r.right() + header->sectionSize(col));
    }
    return r;
}

void TQVTreeDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* tree = qobject_cast<const QTreeView*>(option.widget);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text taken out, the style draws background, check box and icon only; the text
    // follows by hand, as the style would cut it at the cell's edge.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
    if (text.isEmpty())
        return;
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // The left edge stays where the style puts text, after check box and icon; only the right edge
    // moves. Outside a QTreeView the text keeps to its cell.
    if (tree)
        textRect.setRight(CellTextRect(tree, index, option.rect).right());
    // The painter goes on to other cells, so clip and pen must be put back.
    p->save();
    p->setClipRect(textRect);
    p->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    p->drawText(textRect.adjusted(2, 0, -2, 0), int(opt.displayAlignment), text);
    p->restore();
}

// ---- folder cell editor

TStringEditLink::TStringEditLink(TBrowser browser) : FBrowser(std::move(browser))
{
    if (!FBrowser)
        FBrowser = [](const std::string& title, const std::string& initial) {
            return BrowseForFolder(title, initial, false);
        };
}

TStringEditLink::~TStringEditLink() = default;

// Must come before BeginEdit(), which uses the button unchecked. The button is a child of the
// viewport, so its geometry is in the same coordinates as the tree's visual rectangles.
bool TStringEditLink::PrepareEdit(TQVVirtualStringTree* tree, const QModelIndex& index)
{
    FTree = tree;
    FNode = index;
    FEdit = std::make_unique<QPushButton>(tree->viewport());
    FEdit->hide();
    QPalette pal = FEdit->palette();
    pal.setColor(QPalette::ButtonText, tree->palette().color(QPalette::Highlight));
    FEdit->setPalette(pal);
    QObject::connect(FEdit.get(), &QPushButton::clicked, this, &TStringEditLink::ButtonClick);
    return true;
}

bool TStringEditLink::BeginEdit()
{
    // The cell's present text is the starting value, so ending the edit without a choice writes
    // the same text back.
    FSelectedFolder = FNode.data(Qt::DisplayRole).toString().toStdString();
    FEdit->setText(QString::fromStdString(FSelectedFolder));
    FEdit->show();
    FEdit->setFocus();
    return true;
}

void TStringEditLink::ButtonClick()
{
    // The browser starts at the cell's folder when it exists, else at home.
    std::string initial = FSelectedFolder;
    if (initial.empty() || !QDir(QString::fromStdString(initial)).exists())
        initial = QDir::homePath().toStdString();
    const std::string chosen =
        FBrowser(GetUILText("UI_LABELS", "SELECT_FOLDER", "Select a folder"), initial);
    // An empty answer means no folder was chosen and keeps the old one; the edit ends either way.
    if (!chosen.empty())
        FSelectedFolder = chosen;
    // Leads back into EndEdit() and hands this object over for deletion, so nothing may follow
    // that relies on the edit being open.
    if (FTree)
        FTree->EndFolderEdit();
}

bool TStringEditLink::EndEdit()
{
    // The index can have become invalid if the row was removed while the browser was open; nothing
    // is written then.
    if (FTree && FNode.isValid())
        FTree->model()->setData(FNode, QString::fromStdString(FSelectedFolder), Qt::EditRole);
    if (FEdit)
        FEdit->hide();
    if (FTree)
        FTree->setFocus();
    return true;
}

// Closes like EndEdit() but leaves the model untouched.
bool TStringEditLink::CancelEdit()
{
    if (FEdit)
        FEdit->hide();
    if (FTree)
        FTree->setFocus();
    return true;
}

QRect TStringEditLink::GetBounds() const
{
    return FEdit ? FEdit->geometry() : QRect();
}

// Only top and height come from the rectangle. Left and width come from the header, so the button
// covers the whole column even in the tree column, where visualRect() starts after the
// indentation.
void TStringEditLink::SetBounds(const QRect& r)
{
    if (!FEdit || !FTree)
        return;
    const int left = FTree->header()->sectionViewportPosition(FNode.column());
    const int width = FTree->header()->sectionSize(FNode.column());
    FEdit->setGeometry(left, r.top(), width, r.height());
}

// ---- tree

TQVVirtualStringTree::TQVVirtualStringTree(QWidget* parent) : QTreeView(parent)
{
    // setItemDelegate() does not take ownership; the tree as parent frees the delegate.
    setItemDelegate(new TQVTreeDelegate(this));
    setAutoScroll(true);
}

void TQVVirtualStringTree::scrollContentsBy(int dx, int dy)
{
    // While dragging the tree scrolls up and down only.
    if (dx != 0 && (state() == QAbstractItemView::DraggingState || state() == QAbstractItemView::DragSelectingState)) {
        // The bar has already moved when this is called, so adding dx takes it back: from 30 to 40
        // arrives as dx -10, and 40 - 10 is 30. Signals are blocked because setValue() would
        // otherwise call in here again. Any vertical part still goes on to the base class.
        QScrollBar* h = horizontalScrollBar();
        const bool old = h->blockSignals(true);
        h->setValue(h->value() + dx);
        h->blockSignals(old);
        dx = 0;
        if (dy == 0)
            return;
    }
    QTreeView::scrollContentsBy(dx, dy);
}

void TQVVirtualStringTree::mousePressEvent(QMouseEvent* e)
{
    QTreeView::mousePressEvent(e);
}

// The delegate toggles a check box on release, so the state is read before and after the base
// call, and OnCheckClick fires only if it differs. FCheckNode names the row meanwhile.
void TQVVirtualStringTree::mouseReleaseEvent(QMouseEvent* e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    const bool checkable = index.isValid() && (index.flags() & Qt::ItemIsUserCheckable);
    const QVariant before = checkable ? index.data(Qt::CheckStateRole) : QVariant();
    // Only the call that set the mark clears it, so a release handled inside another leaves the
    // outer mark in place.
    const bool marked = checkable && !FCheckNode.isValid();
    if (marked)
        FCheckNode = index;
    QTreeView::mouseReleaseEvent(e);
    if (checkable && index.data(Qt::CheckStateRole) != before && OnCheckClick)
        OnCheckClick(this, index, Qt::CheckState(index.data(Qt::CheckStateRole).toInt()));
    if (marked)
        FCheckNode = QModelIndex();
}

void TQVVirtualStringTree::keyPressEvent(QKeyEvent* e)
{
    // Escape drops an open folder edit without writing; with none open the key goes to QTreeView.
    if (e->key() == Qt::Key_Escape && FLink) {
        FLink->CancelEdit();
        FLink.reset();
        return;
    }
    QTreeView::keyPressEvent(e);
}

// The handler comes first and can claim the action; only then are the built-in names tried, in any
// letter case. Without a handler nothing is carried out, copying included. The result tells
// whether the action was dealt with.
bool TQVVirtualStringTree::ExecuteAction(QAction* action)
{
    if (!OnExecuteAction || !action)
        return false;
    bool handled = false;
    OnExecuteAction(this, action, handled);
    if (handled)
        return true;
    const QString name = action->objectName().toUpper();
    if (name == QLatin1String("EDIT_COPY")) {
        CopySelection();
        return true;
    }
    // Copying is already done above, so a read-only tree still allows it but neither cut nor
    // delete.
    if (ReadOnly)
        return false;
    if (name == QLatin1String("EDIT_CUT")) {
        CopySelection();
        DeleteSelection();
        return true;
    }
    if (name == QLatin1String("EDIT_DELETE")) {
        DeleteSelection();
        return true;
    }
    return false;
}

// Writes cells separated by tabs and rows by line breaks, in model column order with hidden
// columns included. Rows follow the selection's ranges, which need not be their order on screen.
// An empty selection puts empty text on the clipboard.
void TQVVirtualStringTree::CopySelection()
{
    QStringList lines;
    const QModelIndexList rows = SelectedRows();
    for (const QModelIndex& i : rows) {
        QStringList cells;
        for (int c = 0; c < model()->columnCount(i.parent()); ++c)
            cells << i.siblingAtColumn(c).data().toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void TQVVirtualStringTree::DeleteSelection()
{
    // Persistent indexes follow the rows as others go: with rows 2 and 4 selected, removing 2
    // turns 4 into 3. A selected child whose parent has just been removed becomes invalid and is
    // skipped.
    QList<QPersistentModelIndex> rows;
    for (const QModelIndex& i : SelectedRows())
        rows << i;
    for (const auto& i : rows)
        if (i.isValid())
            model()->removeRow(i.row(), i.parent());
}

QModelIndexList TQVVirtualStringTree::SelectedRows() const { return SelectedRowsOf(*this); }

// Qt compares the ranges of a replaced selection with the new ones pair by pair; from
// and to an empty selection it does not.
void TQVVirtualStringTree::ReplaceSelection(const QItemSelection& selection)
{
    QItemSelectionModel* sm = selectionModel();
    // Listeners may see two changes, the first with nothing selected.
    sm->clearSelection();
    sm->select(selection, QItemSelectionModel::Select);
}

void TQVVirtualStringTree::SettleSelection()
{
    // Selecting nothing without the Current flag adds no row but makes Qt merge its pending
    // current part into the settled ranges.
    selectionModel()->select(QItemSelection(), QItemSelectionModel::Select);
}

TCurrentPartSelectionModel::TCurrentPartSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{
    // A model reset also drops the selection, so the flags return to their empty state.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        FCurrentMade = FCurrentWhole = false;
        FEmpty = true;
    });
}

// Records how the current part arose, then lets Qt select. On an empty selection, Select of rows 1
// to 3 sets FCurrentWhole; a further Select of row 7 clears it, since the first rows are then
// settled and row 7 alone is current. The flags are set before the base call, so slots of
// selectionChanged already see the new values.
void TCurrentPartSelectionModel::select(const QItemSelection& selection, SelectionFlags command)
{
    if (command != NoUpdate && model()) {
        const bool selects = command & (Select | Deselect | Toggle);
        if (command & Current) {
            FCurrentMade = selects || (FCurrentMade && !(command & Clear));
            FCurrentWhole = false;
        } else {
            FCurrentMade = false;
            FCurrentWhole = selects && ((command & Clear) || FEmpty);
        }
        // Errs towards not empty: deselecting the last row leaves it false until a Clear or a
        // model reset.
        FEmpty = ((command & Clear) || FEmpty) && (selection.isEmpty() || !(command & (Select | Toggle)));
    }
    QItemSelectionModel::select(selection, command);
}

// Needs a model set beforehand. setSelectionModel() does not delete the old selection model, hence
// the delete; its selection and connections go with it. A later setModel() installs a plain one,
// so this must be called again.
void TQVVirtualStringTree::TrackCurrentPart()
{
    QItemSelectionModel* byQt = selectionModel();
    setSelectionModel(new TCurrentPartSelectionModel(model(), this));
    delete byQt;
}

// Null unless TrackCurrentPart() has put its selection model in place.
const TCurrentPartSelectionModel* TQVVirtualStringTree::CurrentPart() const
{
    return dynamic_cast<const TCurrentPartSelectionModel*>(selectionModel());
}

// Rows of differing heights: Qt finds each range's place by walking the rows above it.
// Past a few ranges the whole viewport is repainted instead.
QRegion TQVVirtualStringTree::visualRegionForSelection(const QItemSelection& selection) const
{
    // A region that is too large only costs extra painting; 16 ranges still go to Qt, 17 do not.
    if (selection.size() > 16)
        return QRegion(viewport()->rect());
    return QTreeView::visualRegionForSelection(selection);
}

QModelIndexList SelectedRowsOf(const QAbstractItemView& view)
{
    // Read from the ranges in one pass: Qt's own answer asks every range for every row,
    // which is quadratic in a scattered selection.
    QModelIndexList rows;
    QAbstractItemModel* model = view.model();
    QItemSelectionModel* sm = view.selectionModel();
    if (!model || !sm)
        return rows;
    struct TCover {
        std::vector<bool> Columns;
        int Count = 0;
    };
    // A row counts once its columns are covered, perhaps by several ranges. With three columns, a
    // range over columns 0 to 1 brings Count to 2 and one over 1 to 2 brings it to 3; the flags
    // keep column 1 from counting twice.
    QHash<QModelIndex, TCover> cover;
    for (const QItemSelectionRange& range : sm->selection()) {
        const QModelIndex parent = range.parent();
        const int columns = model->columnCount(parent);
        for (int r = range.top(); r <= range.bottom(); ++r) {
            const QModelIndex row = model->index(r, 0, parent);
            TCover& c = cover[row];
            if (c.Columns.empty())
                c.Columns.assign(size_t(columns), false);
            const int before = c.Count;
            for (int col = std::max(0, range.left()); col <= std::min(columns - 1, range.right()); ++col)
                if (!c.Columns[size_t(col)]) {
                    c.Columns[size_t(col)] = true;
                    ++c.Count;
                }
            // True only for the range that completes the row, so a row is listed once even if
            // later ranges overlap it.
            if (before < columns && c.Count == columns)
                rows << row;
        }
    }
    return rows;
}

void TQVVirtualStringTree::SaveState(TTreeViewState& state, const TGUIDOf& guidOf) const
{
    state.FExpanded.Clear();
    state.FSelected.Clear();
    const QModelIndexList selectedList = SelectedRows();
    // A set, so that the walk over the whole model need not search the list for each row.
    const QSet<QModelIndex> selected(selectedList.begin(), selectedList.end());
    WalkRows(model(), {}, [&](const QModelIndex& i) {
        if (isExpanded(i))
            TTreeViewState::Put(state.FExpanded, guidOf(i));
        if (selected.contains(i))
            TTreeViewState::Put(state.FSelected, guidOf(i));
    });
    // An empty GUID stands for no focused row, and RestoreState() skips it. Column 0 is used
    // because the walk there compares column 0 indexes.
    state.FFocused = currentIndex().isValid() ? guidOf(currentIndex().siblingAtColumn(0)) : TGUID{};
    // A point just inside the viewport's corner finds the topmost visible row.
    const QModelIndex top = indexAt(QPoint(1, 1));
    state.FTopNode = top.isValid() ? guidOf(top.siblingAtColumn(0)) : TGUID{};
}

void TQVVirtualStringTree::RestoreState(const TTreeViewState& state, const TGUIDOf& guidOf)
{
    // One selection made whole and set once on an empty one: Qt merges every select into
    // all that is selected, which is quadratic in the rows.
    selectionModel()->clearSelection();
    QModelIndex focused, topNode;
    QItemSelection selection;
    QModelIndex runFirst, runLast;
    // Joins neighbouring selected siblings into one range: rows 2, 3, 4 and 7 give 2 to 4 and 7
    // alone. A selected child between two siblings also ends the run.
    const auto closeRun = [&] {
        if (runFirst.isValid())
            selection.append(QItemSelectionRange(runFirst, runLast));
        runFirst = runLast = QModelIndex();
    };
    WalkRows(model(), {}, [&](const QModelIndex& i) {
        const TGUID g = guidOf(i);
        if (model()->hasChildren(i))
            setExpanded(i, state.ShouldExpand(g));
        if (state.IsSelected(g)) {
            if (!(runLast.isValid() && runLast.parent() == i.parent() && runLast.row() + 1 == i.row())) {
                closeRun();
                runFirst = i.siblingAtColumn(0);
            }
            runLast = i.siblingAtColumn(std::max(0, model()->columnCount(i.parent()) - 1));
        }
        if (!state.FFocused.IsEmpty() && g == state.FFocused)
            focused = i;
        if (!state.FTopNode.IsEmpty() && g == state.FTopNode)
            topNode = i;
    });
    // The last run has no following row to close it.
    closeRun();
    // The ranges are whole rows already; the Rows flag would merge them one by one again.
    // Put back settled, as the clicks that made it left it.
    selectionModel()->select(selection, QItemSelectionModel::Select);
    SettleSelection();
    // NoUpdate moves the focus without touching the selection just restored.
    if (focused.isValid())
        selectionModel()->setCurrentIndex(focused, QItemSelectionModel::NoUpdate);
    // Comes last, because expanding rows shifts the contents and making a row current can scroll
    // to it.
    if (topNode.isValid())
        scrollTo(topNode, QAbstractItemView::PositionAtTop);
}

// An edit still open is replaced without being written. PrepareEdit() creates the button the next
// two calls work on. The tree owns the returned editor, so the pointer must not be kept past the
// end of the edit.
TStringEditLink* TQVVirtualStringTree::EditFolderCell(const QModelIndex& index, TStringEditLink::TBrowser browser)
{
    FLink = std::make_unique<TStringEditLink>(std::move(browser));
    FLink->PrepareEdit(this, index);
    FLink->SetBounds(visualRect(index));
    FLink->BeginEdit();
    return FLink.get();
}

void TQVVirtualStringTree::EndFolderEdit()
{
    if (!FLink)
        return;
    FLink->EndEdit();
    // Freed once the click that ended it has returned.
    FLink.release()->deleteLater();
}

} // namespace qv
