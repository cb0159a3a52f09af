/*
 * Fills and runs the controls that composite fields embed. The import preview keeps its state in a
 * TImportGridData, which a table model reads directly; a change the data reports resets the model,
 * updates the note line and then reaches the grid's own OnChange. A choice in a column menu is
 * handed to the data, not to the model. In the grid frame and the record list, a double click runs
 * the owner's handler if one is set, otherwise it leads to the details of the line that was hit.
 */
#include "forms/ui/gridcontrols.h"

#include "core/dataset.h"
#include "core/format.h"
#include "core/texts.h"
#include "core/uil.h"
#include "forms/ui/listfields.h"
#include "ui/dialogs/prompts.h"
#include "ui/imagelist.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

namespace qv {

// The icons are copies made during this call, so a later change of the image list shows only after
// another call. Null leaves the box empty.
void TImageComboBox::SetImageList(TImageList* images)
{
    FImageList = images;
    clear();
    if (!images)
        return;
    setIconSize(QSize(images->Width(), images->Height()));
    for (int i = 0; i < images->Count(); ++i)
        addItem(QIcon(QPixmap::fromImage(images->GetImage(i))), QString(), i);
}

namespace {
std::function<void()>& ContextReset()
{
    static std::function<void()> f;
    return f;
}
}  // namespace

void SetContextTableViewReset(std::function<void()> reset) { ContextReset() = std::move(reset); }

// ---- Import grid -----------------------------------------------------------------------

class TImportGrid1::Model : public QAbstractTableModel {
public:
    explicit Model(TImportGridData& data) : FData(data) {}
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // A preview: whatever the source's shape, the view holds a bounded table.
    int rowCount(const QModelIndex& = {}) const override
    {
        // Row 0 of the data is left out, so view row 0 shows data row 1. With 2501 rows in the
        // data this gives min(2500, 1000) = 1000.
        return std::min(FData.RowCount() - 1, TImportGrid1::kPreviewRows);
    }
    int columnCount(const QModelIndex& = {}) const override
    {
        return std::min(FData.ColumnCount(), TImportGrid1::kPreviewColumns);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const bool imported = FData.ColumnImported(index.column());
        if (role == Qt::DisplayRole)
            return QString::fromStdString(FData.Cell(index.row() + 1, index.column()));
        if (role == Qt::BackgroundRole && !imported)
            return QColor(230, 230, 230);
        if (role == Qt::ForegroundRole && !imported)
            return QColor(Qt::red);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal)
            return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
        const bool imported = FData.ColumnImported(section);
        if (role == Qt::DisplayRole) {
            if (!imported)
                return QString::fromStdString(GetUILText("UI_LABELS", "UNMAPPED_COL", "<none>"));
            const std::string& h = FData.Header(section);
            return QString::fromStdString(ListItemDisplayText(h));
        }
        if (role == Qt::ForegroundRole && !imported)
            return QColor(Qt::red);
        return {};
    }

private:
    TImportGridData& FData;
};

TImportGrid1::TImportGrid1(QWidget* parent, TGridMode mode, std::vector<std::string> fieldNames)
    : QTableView(parent),
      FData(std::make_unique<TImportGridData>(mode, std::move(fieldNames), ListItemDisplayText,
                                              GetUILText("UI_LABELS", "UNMAPPED", "do not import")))
{
    FModel = new Model(*FData);
    setModel(FModel);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(16);
    horizontalHeader()->setDefaultSectionSize(100);
    horizontalHeader()->setFixedHeight(20);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { OpenColumnMenu(c); });
    // The model is reset before the outside handler runs, so that handler already finds the view
    // and the note up to date.
    FData->OnChange = [this] {
        FModel->Reset();
        UpdateNote();
        if (OnChange)
            OnChange();
    };
}

void TImportGrid1::SetEncodingNote(const std::string& note)
{
    FEncodingText = QString::fromStdString(note);
    UpdateNote();
}

QString TImportGrid1::EncodingNote() const { return FEncodingText; }

// Both counts are given as soon as either limit is passed: 2500 lines and 12 columns give "1000 of
// 2500 lines and 12 of 12 columns". Exactly 1000 of each still gives no note.
QString TImportGrid1::CutNote() const
{
    const int rows = FData->RowCount() - 1, columns = FData->ColumnCount();
    if (rows <= kPreviewRows && columns <= kPreviewColumns)
        return {};
    return QString::fromStdString(Format(GetUILText("UI_LABELS", "IMPORT_PREVIEW_CUT",
                                                    "The preview shows %d of %d lines and %d of %d columns."),
                                         std::min(rows, kPreviewRows), rows, std::min(columns, kPreviewColumns),
                                         columns));
}

// The label is made when there is first something to say; after that it is hidden rather than
// deleted. Visibility is set before PlaceEncodingNote, which reads it to decide how much room to
// reserve.
void TImportGrid1::UpdateNote()
{
    QStringList parts;
    for (const QString& t : {FEncodingText, CutNote()})
        if (!t.isEmpty())
            parts << t;
    if (parts.isEmpty() && !FEncoding)
        return;
    if (!FEncoding) {
        FEncoding = new QLabel(this);
        FEncoding->setObjectName("encoding");
        FEncoding->setWordWrap(false);
        FEncoding->setContentsMargins(3, 0, 3, 0);
    }
    FEncoding->setText(parts.join(QStringLiteral("  ")));
    FEncoding->setToolTip(FEncoding->text());
    FEncoding->setVisible(!parts.isEmpty());
    PlaceEncodingNote();
}

// Asks isHidden and not isVisible, so the text is also reported while the grid itself is not on
// screen yet.
QString TImportGrid1::NoteText() const { return FEncoding && !FEncoding->isHidden() ? FEncoding->text() : QString(); }

void TImportGrid1::PlaceEncodingNote()
{
    const bool shown = FEncoding && !FEncoding->isHidden();
    const int h = shown ? FEncoding->sizeHint().height() : 0;
    QMargins m = viewportMargins();
    // Setting the margins lays out the view again, which can lead back here through
    // updateGeometries; writing them only on a difference ends that loop.
    if (m.bottom() != h) {
        m.setBottom(h);
        setViewportMargins(m);
    }
    if (shown) {
        const QRect v = viewport()->geometry();
        // The note starts further left by the left margin, so it also runs below a row header.
        // QRect::bottom() is the last row inside: a viewport with top 20 and height 100 has bottom
        // 119, and the note begins at 120.
        FEncoding->setGeometry(v.left() - m.left(), v.bottom() + 1, v.width() + m.left(), h);
    }
}

// The base class sets the margins anew for its headers and knows nothing of the note, so the
// bottom room is put back afterwards.
void TImportGrid1::updateGeometries()
{
    QTableView::updateGeometries();
    PlaceEncodingNote();
}

TImportGrid1::~TImportGrid1()
{
    // The callback uses this grid and its model, so it is cut off before either goes away.
    FData->OnChange = nullptr;
    // The view does not own its model.
    setModel(nullptr);
    // Deleted here because the model holds a reference to FData, which is destroyed as a member
    // only after this body.
    delete FModel;
}

void TImportGrid1::SetData(const std::vector<std::string>& lines, char separator, bool ignoreFirstLine)
{
    FData->SetData(lines, separator, ignoreFirstLine);
}

void TImportGrid1::SetDataColMapping(const std::string& mapping)
{
    FData->SetDataColMapping(mapping);
    FModel->Reset();
    UpdateNote();
}

// Builds the menu afresh, so captions and check marks match the current mapping. With exec false
// the menu is filled but not shown, and its actions can still be triggered from code.
void TImportGrid1::OpenColumnMenu(int column, bool exec)
{
    FPopupCol = column;
    if (ContextReset())
        ContextReset()();
    FMenu.clear();
    for (const TImportGridData::TMenuEntry& e : FData->Menu()) {
        if (e.target == "-") {
            FMenu.addSeparator();
            continue;
        }
        QAction* a = FMenu.addAction(QString::fromStdString(e.caption));
        a->setData(QString::fromStdString(e.target));
        if (!e.target.empty()) {
            a->setCheckable(true);
            a->setChecked(FData->IsMapped(e.target));
        }
        // The action runs after the loop is over, so it holds its own copy of the target; the
        // column is read from FPopupCol at that moment.
        const std::string target = e.target;
        connect(a, &QAction::triggered, this, [this, target] { FData->SelectColumn(FPopupCol, target); });
    }
    if (exec) {
        const QPoint at(horizontalHeader()->sectionViewportPosition(column), horizontalHeader()->height());
        // Unlike QMenu::exec, popup returns at once; the choice arrives later through the
        // triggered signal.
        FMenu.popup(horizontalHeader()->mapToGlobal(at));
    }
}

// ---- Grid frame ------------------------------------------------------------------------

TGridFrame::TGridFrame(QWidget* parent) : QTableWidget(1, 3, parent)
{
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(16);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Column 0 decides the number of rows, so it must be filled before the others: after "a,b,c" there
// are three rows, and a fourth value for column 1 is dropped. Missing columns are added as needed.
void TGridFrame::SetData(int column, const std::string& commaValues)
{
    const std::vector<std::string> values = CommaTextToList(commaValues);
    if (column == 0)
        setRowCount(std::max<int>(int(values.size()), 1));
    if (column >= columnCount())
        setColumnCount(column + 1);
    for (size_t i = 0; i < values.size() && int(i) < rowCount(); ++i) {
        // The first column shows its values' texts; they are data, not program texts.
        const std::string shown = column == 0 ? ListItemDisplayText(values[i]) : values[i];
        auto* item = new QTableWidgetItem(QString::fromStdString(shown));
        // Keeps the raw value beside the shown text, which in column 0 may differ from it.
        item->setData(Qt::UserRole, QString::fromStdString(values[i]));
        setItem(int(i), column, item);
    }
}

void TGridFrame::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (OnDblClick) {
        OnDblClick();
        return;
    }
    // rowAt gives -1 below the last row, so a double click on the empty area opens nothing.
    const int row = rowAt(int(e->position().y()));
    if (row >= 0 && OnDetails)
        OnDetails(row);
}

// ---- Data list view --------------------------------------------------------------------

namespace {
TGenericDataSet* RecordOf(const QTreeWidgetItem* item)
{
    // The cast gives null for a null item as well as for an item of another class, so callers need
    // just one check.
    const auto* line = dynamic_cast<const TDataListItem*>(item);
    return line ? line->Record : nullptr;
}
}  // namespace

TGenericDataSet* TDataListView::GetSelectedLine() const { return RecordOf(currentItem()); }

// The dialog gets the record itself, not a copy. OnChange follows only a confirmed dialog; without
// a prompt ID or a record nothing happens, which also covers a double click beside the items.
void TDataListView::Details(QTreeWidgetItem* item)
{
    TGenericDataSet* record = RecordOf(item);
    if (DetailsPromptID.empty() || !record)
        return;
    const bool ok = ShowDetails ? ShowDetails(DetailsPromptID, *record) : ShowDynamicPrompt(DetailsPromptID, *record);
    if (ok && OnChange)
        OnChange();
}

void TDataListView::ExecuteDetailsPrompt() { Details(currentItem()); }

void TDataListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (OnDblClick) {
        OnDblClick();  // an own handler wins over the details dialog
        return;
    }
    Details(itemAt(e->position().toPoint()));
}

}  // namespace qv
