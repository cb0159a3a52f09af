/*
 * Backs an editable text grid: a table model with a text and an attached value per cell, delegates
 * that edit cells in place with a combo, a numeric field or a check box, and the table view that
 * ties them together. A printable key pressed in the grid is parked in FTypedChar before edit()
 * runs, and the combo and numeric editors take it back while loading, so the edit starts with that
 * character. A key that ends an edit commits the text, closes the editor and then moves the
 * current cell, in that order. Sorting rearranges the model's own rows, so a row number means a
 * present position and not a lasting identity. A second, smaller view repaints a cell together
 * with its mirror across the diagonal.
 */
#include "ui/controls/stringgrid.h"

#include "ui/controls/numericedit.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace qv {

namespace {
int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// Text that is not a whole decimal number within int range, the empty text included, reads as 0: "
// 12 " gives 12, "12a" gives 0.
int ReadInt(const QString& s)
{
    bool ok = false;
    const int v = QStringView(s).trimmed().toInt(&ok); // no copy: sorting calls this often
    return ok ? v : 0;
}

// The key code a typed character arrives with: a lower-case letter as its
// upper-case key, anything else as it is.
int TypedKeyCode(QChar c)
{
    if (c >= u'a' && c <= u'z')
        return Qt::Key_A + (c.unicode() - u'a');
    // Upper-casing still changes lower-case letters outside a to z, such as é to É; digits and
    // punctuation pass through.
    return c.toUpper().unicode();
}

bool IsArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}
} // namespace

// Empty texts are ranked after all others before the locale's answer is used. SortRows swaps the
// two texts for a descending sort, so empty cells come first there. Texts that rank equal fall
// back to the row numbers, which keeps two different rows from comparing equal.
int CompareCellTexts(const QString& a, const QString& b, int rowA, int rowB)
{
    const int c = QString::localeAwareCompare(a, b);
    // Locale rules can rank two different texts as equal. The second test still lets an empty text
    // be recognised in that case, while two non-empty ones go on to the row order.
    if (c != 0 || a != b) {
        if (a.isEmpty())
            return 1;
        if (b.isEmpty())
            return -1;
        if (c != 0)
            return Sign(c);
    }
    return rowA - rowB;
}

int CompareCellNumbers(const QString& a, const QString& b, int rowA, int rowB)
{
    const int x = ReadInt(a), y = ReadInt(b);
    if (x != y) {
        if (a.isEmpty())
            return 1;
        if (b.isEmpty())
            return -1;
        // Compared rather than subtracted, because x - y can overflow for numbers far apart.
        return x < y ? -1 : 1;
    }
    return rowA - rowB;
}

// ---- model

QVariant TStringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TRow& r = FRows[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return r.Cells[size_t(index.column())];
    if (role == Qt::UserRole)
        return r.Objects[size_t(index.column())];
    // Alignments holds the horizontal part; vertical centring is added here for every column.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(index.column()) | Qt::AlignVCenter);
    return {};
}

// Any role other than Qt::UserRole writes the text. The signal names no roles, so views treat
// everything about the cell as changed.
bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    TRow& r = FRows[size_t(index.row())];
    if (role == Qt::UserRole)
        r.Objects[size_t(index.column())] = value;
    else
        r.Cells[size_t(index.column())] = value.toString();
    emit dataChanged(index, index);
    return true;
}

QVariant TStringGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::DisplayRole && o == Qt::Horizontal && section < int(Headers.size()))
        return Headers[size_t(section)];
    // Rows are numbered from 1 by position, so the numbers stay put when a sort moves the rows.
    if (role == Qt::DisplayRole && o == Qt::Vertical)
        return section + 1;
    return {};
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const
{
    // The base class does not mark cells editable, and without this flag edit() would open no
    // editor.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

// Alignments may be shorter than the column count; columns past its end are left-aligned.
Qt::Alignment TStringGridModel::ColumnAlignment(int col) const
{
    return col < int(Alignments.size()) ? Alignments[size_t(col)] : Qt::AlignLeft;
}

// Cells inside both the old and the new size keep their text and object, and added ones start
// empty. Both counts must be zero or more, since they are cast to size_t. The reset makes attached
// views drop their selection and current cell.
void TStringGridModel::SetSize(int cols, int rows)
{
    beginResetModel();
    FColCount = cols;
    FRows.resize(size_t(rows));
    for (TRow& r : FRows) {
        r.Cells.resize(size_t(cols));
        r.Objects.resize(size_t(cols));
    }
    Headers.resize(size_t(cols));
    endResetModel();
}

// ---- cell editors

TMetaCellEditor::TMetaCellEditor(TQVStringGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

// Gives the default answer for a key; eventFilter still passes it to OnAllowEndEdit, which can
// overrule it.
bool TMetaCellEditor::KeyEndsEdit(QWidget*, int key) const
{
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return FGrid->GoTabs;
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The text must be committed while the editor still exists, and the current cell may move only
// after that, or the text would belong to the wrong cell. NoHint keeps Qt from moving as well:
// Enter in row 2 stores row 2, then KeyAfterEdit alone goes to row 3.
void TMetaCellEditor::EndEdit(QWidget* editor, int key)
{
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    FGrid->KeyAfterEdit(key);
    FGrid->setFocus();
}

bool TMetaCellEditor::eventFilter(QObject* obj, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(obj);
    if (editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool special = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                             key == Qt::Key_Backtab;
        bool end = KeyEndsEdit(editor, key);
        if (special || end) {
            // The handler sees Enter and Tab even when they would not end the edit, and can turn
            // end either way.
            if (OnAllowEndEdit)
                OnAllowEndEdit(key, end);
            if (end) {
                EndEdit(editor, key);
                return true;
            }
            if (special)
                return true; // Enter and Tab never reach the control
        }
        // Ordinary keys go straight to the control. Escape and events other than key presses fall
        // through to Qt, which closes without storing on Escape and commits when the editor loses
        // the focus.
        if (key != Qt::Key_Escape)
            return false;
    }
    return QStyledItemDelegate::eventFilter(obj, event);
}

// -- combo

void TQVComboCellEditor::SetItems(const QStringList& items)
{
    // The list is read when an editor loads its data, so a combo already open keeps its old items
    // until the next edit.
    FItems = items;
}

QStringList TQVComboCellEditor::Items() const
{
    return FItems;
}

// Typing free text is allowed for csDropDown alone; other styles pick from the list. An open combo
// switches at once.
void TQVComboCellEditor::SetStyle(TComboStyle s)
{
    FStyle = s;
    if (FCombo)
        FCombo->setEditable(s == TComboStyle::csDropDown);
}

QComboBox* TQVComboCellEditor::NewInplace(QWidget* parent) const
{
    return new QComboBox(parent);
}

QWidget* TQVComboCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    QComboBox* c = NewInplace(parent);
    c->setFrame(false);
    c->setEditable(GetStyle() == TComboStyle::csDropDown);
    FCombo = c;
    return c;
}

void TQVComboCellEditor::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* c = static_cast<QComboBox*>(editor);
    c->clear();
    c->addItems(FItems);
    // Taking the character also clears it, so the next edit opened by mouse or edit key shows the
    // cell's text again.
    const QChar typed = FGrid->TakeTypedChar();
    if (!typed.isNull()) {
        // Posted rather than sent, so the key arrives from the event loop after the editor has
        // been set up. A pick-only combo then searches its list with it and an editable one types
        // it. The cell's text and DefaultText are skipped on this path.
        QApplication::postEvent(c, new QKeyEvent(QEvent::KeyPress, TypedKeyCode(typed), Qt::NoModifier, QString(typed)));
        return;
    }
    const QString cell = index.data(Qt::EditRole).toString();
    if (c->isEditable())
        c->setEditText(cell);
    else
        c->setCurrentIndex(c->findText(cell));
    // Reached with nothing shown when the cell is empty or, in a pick-only combo, when its text is
    // not in the list: with items "a" and "b", a cell "x" gives index -1 and an empty currentText.
    // A DefaultText missing from the list leaves the combo blank.
    if (c->currentText().isEmpty()) {
        if (c->isEditable())
            c->setEditText(DefaultText);
        else
            c->setCurrentIndex(c->findText(DefaultText));
    }
}

// Stores whatever the combo shows, so a DefaultText filled in on opening is written even if the
// user changed nothing.
void TQVComboCellEditor::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

bool TQVComboCellEditor::KeyEndsEdit(QWidget* editor, int key) const
{
    auto* c = static_cast<QComboBox*>(editor);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && c->view() && c->view()->isVisible())
        return false; // Enter picks from an open list first
    return TMetaCellEditor::KeyEndsEdit(editor, key);
}

// -- group combo

namespace {
// Paints and measures the list rows of a group combo through the owner's handlers, with Qt's
// painting when OnDrawItem is unset. FOwner is a bare pointer, so the owner must outlive the combo
// that carries this delegate.
class TGroupItemDelegate : public QStyledItemDelegate {
public:
    TGroupItemDelegate(const TQVGroupComboCellEditor* owner, QObject* parent)
        : QStyledItemDelegate(parent), FOwner(owner)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        if (!FOwner->OnDrawItem) {
            QStyledItemDelegate::paint(p, opt, index);
            return;
        }
        FOwner->OnDrawItem(*p, opt.rect, index.row(), opt.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // A row is 15 high unless OnMeasureItem changes h; the width still comes from Qt.
        int h = 15;
        if (FOwner->OnMeasureItem)
            FOwner->OnMeasureItem(index.row(), h);
        return QSize(QStyledItemDelegate::sizeHint(opt, index).width(), h);
    }

private:
    const TQVGroupComboCellEditor* FOwner;
};
} // namespace

TQVGroupComboCellEditor::TQVGroupComboCellEditor(TQVStringGrid* grid) : TQVComboCellEditor(grid)
{
    // Any style but csDropDown makes createEditor build a pick-only combo.
    FStyle = TComboStyle::csOwnerDrawVariable;
}

QComboBox* TQVGroupComboCellEditor::NewInplace(QWidget* parent) const
{
    auto* c = new QComboBox(parent);
    c->setItemDelegate(new TGroupItemDelegate(this, c));
    return c;
}

// -- numeric

void TQVNumericCellEditor::SetStaticTextWidth(int w)
{
    FStaticTextWidth = w;
    if (FEdit)
        FEdit->SetStaticTextWidth(w);
}

void TQVNumericCellEditor::SetStaticText(const QString& s)
{
    FStaticText = s;
    if (FEdit)
        FEdit->SetStaticText(s);
}

void TQVNumericCellEditor::SetShowSpinEdit(bool b)
{
    FShowSpinEdit = b;
    if (FEdit)
        FEdit->SetShowSpinEdit(b);
}

void TQVNumericCellEditor::SetMaxDigits(int n)
{
    FMaxDigits = n;
    // A count of 0 or less means no limit for editors created later, but leaves the limit of an
    // open field as it is.
    if (FEdit && n > 0)
        FEdit->setMaxLength(n);
}

TNumericStaticEdit* TQVNumericCellEditor::InplaceControl() const
{
    return FEdit;
}

// While an open field has a spin control, the spin's own bound is the answer; otherwise the stored
// one is.
int TQVNumericCellEditor::MinValue() const
{
    return (FEdit && FEdit->SpinEdit()) ? FEdit->SpinEdit()->Min() : FMinValue;
}

int TQVNumericCellEditor::MaxValue() const
{
    return (FEdit && FEdit->SpinEdit()) ? FEdit->SpinEdit()->Max() : FMaxValue;
}

// With a spin open the bound goes to that spin alone. FMinValue, from which createEditor sets up
// the next editor, is left unchanged; SetMaxValue works the same way.
void TQVNumericCellEditor::SetMinValue(int v)
{
    if (FEdit && FEdit->SpinEdit())
        FEdit->SpinEdit()->SetMin(v);
    else
        FMinValue = v;
}

void TQVNumericCellEditor::SetMaxValue(int v)
{
    if (FEdit && FEdit->SpinEdit())
        FEdit->SpinEdit()->SetMax(v);
    else
        FMaxValue = v;
}

QWidget* TQVNumericCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* e = new TNumericStaticEdit(parent);
    e->setFrame(false);
    if (FMaxDigits > 0)
        e->setMaxLength(FMaxDigits);
    // Must come before SpinEdit() is asked for, which can answer null; the bounds and the click
    // handler are set up just when there is a spin.
    e->SetShowSpinEdit(FShowSpinEdit);
    if (TUpDown32* spin = e->SpinEdit()) {
        spin->SetMin(FMinValue);
        spin->SetMax(FMaxValue);
        spin->OnClick = [e, spin](TUpDown32::TUDBtnType) { e->setText(QString::number(spin->Position())); };
    }
    e->SetAlignment(Qt::AlignRight);
    FEdit = e;
    return e;
}

// Offers each printable character to OnKeypress before the field sees it. The handler can clear it
// to swallow the key, replace it, or leave it alone. If it turns ',' into '.', the '.' is inserted
// here and the original key is dropped. Enter and Tab are not printable and go on to the common
// handling.
bool TQVNumericCellEditor::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && OnKeypress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->text().size() == 1 && ke->text()[0].isPrint()) {
            QChar c = ke->text()[0];
            OnKeypress(c);
            if (c.isNull())
                return true;
            if (c != ke->text()[0]) {
                static_cast<QLineEdit*>(obj)->insert(QString(c));
                return true;
            }
        }
    }
    return TMetaCellEditor::eventFilter(obj, event);
}

void TQVNumericCellEditor::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* e = static_cast<TNumericStaticEdit*>(editor);
    e->UpdateEditRect();
    const QChar typed = FGrid->TakeTypedChar();
    // The typed character replaces the cell's old text, as in a spreadsheet, and neither the cell
    // nor DefaultText is read.
    if (!typed.isNull()) {
        e->setText(QString(typed));
        e->setCursorPosition(1);
        // Taking the focus selects all; the caret belongs after the typed character.
        QTimer::singleShot(0, e, [e] {
            e->deselect();
            e->setCursorPosition(int(e->text().size()));
        });
        return;
    }
    QString text = index.data(Qt::EditRole).toString();
    if (text.isEmpty())
        text = DefaultText;
    e->setText(text);
    // The spin has to start from the number shown, because its click handler overwrites the text
    // with its own position. Text that is no number starts it at 0.
    if (!text.isEmpty() && e->SpinEdit())
        e->SpinEdit()->SetPosition(ReadInt(text));
    e->selectAll();
}

void TQVNumericCellEditor::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    model->setData(index, static_cast<TNumericStaticEdit*>(editor)->text(), Qt::EditRole);
}

// The field fills the whole cell, where Qt's own version would fit it to the style's text area.
void TQVNumericCellEditor::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// -- check box

Qt::CheckState TCheckBoxCellEditor::State() const
{
    return FBox ? FBox->checkState() : FState;
}

// Sets both the stored state and an open box, so OnSetState may call it after createEditor has
// already built the box from FState.
void TCheckBoxCellEditor::SetState(Qt::CheckState s)
{
    FState = s;
    if (FBox)
        FBox->setCheckState(s);
}

QWidget* TCheckBoxCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* b = new QCheckBox(parent);
    b->setFocusPolicy(Qt::StrongFocus);
    // The third state is offered when the box starts out partly checked; otherwise clicks
    // alternate between two states.
    b->setTristate(FState == Qt::PartiallyChecked);
    b->setCheckState(FState);
    b->setAutoFillBackground(true);
    // Qt declares createEditor const, while the handlers take an editor they may change through
    // SetState.
    auto* self = const_cast<TCheckBoxCellEditor*>(this);
    QObject::connect(b, &QCheckBox::clicked, self, [self] {
        if (self->OnClick)
            self->OnClick(self);
    });
    FBox = b;
    return b;
}

// The cell's text is not interpreted here: OnSetState has to turn it into a state. Without that
// handler the box keeps the state createEditor gave it.
void TCheckBoxCellEditor::setEditorData(QWidget*, const QModelIndex&) const
{
    if (OnSetState)
        OnSetState(const_cast<TCheckBoxCellEditor*>(this));
}

void TCheckBoxCellEditor::setModelData(QWidget*, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!OnSetText)
        return; // the cell stays as it was
    // The handler starts from the present text, so one that leaves it alone writes the same text
    // back.
    QString text = index.data(Qt::EditRole).toString();
    OnSetText(const_cast<TCheckBoxCellEditor*>(this), text);
    model->setData(index, text, Qt::EditRole);
}

void TCheckBoxCellEditor::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    const QRect r = option.rect;
    // Centres a 13 pixel box across the cell, 3 pixels below its top. For a cell from 10 to 49,
    // (10 + 49 + 1) / 2 - 7 gives 23, so the box covers 23 to 35.
    editor->setGeometry((r.left() + r.right() + 1) / 2 - 7, r.top() + 3, 13, 13);
}

// Arrows end the edit because a check box has no caret to move, and KeyAfterEdit then steps in
// that direction. Enter does not end it unless OnAllowEndEdit says so.
bool TCheckBoxCellEditor::KeyEndsEdit(QWidget*, int key) const
{
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return FGrid->GoTabs;
    return IsArrow(key);
}

bool TCheckBoxCellEditor::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // Null works because this class's KeyEndsEdit ignores its editor argument; an override
        // that reads it would need obj here.
        bool end = KeyEndsEdit(nullptr, ke->key());
        if (end || IsArrow(ke->key()) || ke->key() == Qt::Key_Tab) {
            if (OnAllowEndEdit)
                OnAllowEndEdit(ke->key(), end);
            if (end) {
                EndEdit(static_cast<QWidget*>(obj), ke->key());
                return true;
            }
        }
        // Every character fires the click instead of the box's own toggle.
        if (!ke->text().isEmpty() && ke->text()[0].isPrint()) {
            if (OnClick)
                OnClick(this);
            return true;
        }
    }
    return TMetaCellEditor::eventFilter(obj, event);
}

// ---- grid

TQVStringGrid::TQVStringGrid(QWidget* parent) : QTableView(parent), FModel(new TStringGridModel(this))
{
    setModel(FModel);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setMouseTracking(true);
    // A header's mouse events arrive at its viewport, so the filter has to sit there and not on
    // the header.
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { SortByColumn(col); });
    FHeaderTimer.setInterval(50);
    // Mouse moves stop arriving once the pointer is outside the header, so the position is polled
    // every 50 ms while a column is hovered.
    connect(&FHeaderTimer, &QTimer::timeout, this, [this] {
        const QPoint p = horizontalHeader()->mapFromGlobal(QCursor::pos());
        if (p.x() < 0 || p.x() >= width() || p.y() < 0 || p.y() >= horizontalHeader()->height())
            SetHover(-1);
    });
}

QString TQVStringGrid::Cells(int col, int row) const
{
    return FModel->Rows().at(size_t(row)).Cells.at(size_t(col));
}

// Takes the column first, unlike the model's index(row, col). A cell outside the grid gives an
// invalid index, which setData refuses, so the call does nothing; reading a row out of range
// through Cells throws instead.
void TQVStringGrid::SetCells(int col, int row, const QString& text)
{
    FModel->setData(FModel->index(row, col), text, Qt::EditRole);
}

QVariant TQVStringGrid::Objects(int col, int row) const
{
    return FModel->Rows().at(size_t(row)).Objects.at(size_t(col));
}

void TQVStringGrid::SetObjects(int col, int row, const QVariant& object)
{
    FModel->setData(FModel->index(row, col), object, Qt::UserRole);
}

void TQVStringGrid::SetHeader(int col, const QString& text)
{
    FModel->Headers.at(size_t(col)) = text;
    // Headers is plain data, so views learn of the new text through this signal.
    emit FModel->headerDataChanged(Qt::Horizontal, col, col);
}

// The view does not take ownership of the delegate; the editor's constructor already makes it a
// child of its grid. Typing opens an edit just in columns given such an editor.
void TQVStringGrid::SetColumnEditor(int col, TMetaCellEditor* editor)
{
    setItemDelegateForColumn(col, editor);
}

// Does nothing for the first column, or while the view is busy, for instance with an open editor
// whose row would move away. An order of 1 or -1 sorts; any other answer, such as 0, asks for the
// natural order, which without a handler is column 0 sorted ascending as numbers.
void TQVStringGrid::SortByColumn(int col)
{
    if (col <= 0 || state() != QAbstractItemView::NoState)
        return;
    TCompareProc proc = CompareCellTexts;
    if (OnGetCompareProc)
        OnGetCompareProc(col, proc);
    int order = 1; // without a handler, ascending
    if (OnGetSortOrder)
        OnGetSortOrder(this, col, order);
    if (order == 1 || order == -1)
        SortRows(col, order, proc);
    else if (OnRestoreNaturalOrder)
        OnRestoreNaturalOrder(this);
    else
        SortRows(0, 1, CompareCellNumbers);
}

// Sorts row indices first and moves the rows once at the end. The column must exist in every row.
// A custom compare has to be a consistent ordering and should settle ties with the row numbers it
// receives, because std::sort does not preserve the order of equal items.
void TQVStringGrid::SortRows(int col, int order, const TCompareProc& compare)
{
    auto& rows = FModel->Rows();
    std::vector<int> idx(rows.size());
    std::iota(idx.begin(), idx.end(), 0);
    // The column's texts side by side, so that comparing does not walk every row.
    std::vector<const QString*> texts(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        texts[i] = &rows[i].Cells[size_t(col)];
    using TProc = int (*)(const QString&, const QString&, int, int);
    // target() gives null when compare holds a lambda or another kind of callable, which then
    // takes the general path below.
    const TProc* plain = compare.target<TProc>();
    if (plain && *plain == &CompareCellNumbers) {
        // The numbers read once instead of at every comparison; the same order.
        std::vector<int> numbers(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            numbers[i] = ReadInt(*texts[i]);
        // Repeats the rules of CompareCellNumbers on the numbers already read, so a change to one
        // must be made in the other.
        auto cmp = [&](int a, int b) {
            const int x = numbers[size_t(a)], y = numbers[size_t(b)];
            if (x != y) {
                if (texts[size_t(a)]->isEmpty())
                    return 1;
                if (texts[size_t(b)]->isEmpty())
                    return -1;
                return x < y ? -1 : 1;
            }
            return a - b;
        };
        // With the texts "5", "7", "5" in rows 0 to 2, descending gives 1, 0, 2: the 7 moves up by
        // the swapped comparison, and the two fives are settled by a - b.
        std::sort(idx.begin(), idx.end(), [&](int a, int b) {
            // Descending compares the other way round but keeps equal rows in order.
            return (order >= 0 ? cmp(a, b) : (numbers[size_t(a)] != numbers[size_t(b)] ? cmp(b, a) : a - b)) < 0;
        });
    } else {
        // Descending swaps the texts but not the row indices, so equal rows keep their order.
        std::sort(idx.begin(), idx.end(), [&](int a, int b) {
            const QString& x = *texts[size_t(a)];
            const QString& y = *texts[size_t(b)];
            return (order >= 0 ? compare(x, y, a, b) : compare(y, x, a, b)) < 0;
        });
    }
    std::vector<TStringGridModel::TRow> sorted;
    sorted.reserve(rows.size());
    // idx holds each row once, so nothing is moved twice. The pointers in texts refer to the old
    // rows and must not be used from here on.
    for (int i : idx)
        sorted.push_back(std::move(rows[size_t(i)]));
    rows = std::move(sorted);
    // The rows were changed through a plain reference, without any signal, so the model is told
    // once they are back in place.
    FModel->RowsReordered();
}

QChar TQVStringGrid::TakeTypedChar()
{
    const QChar c = FTypedChar;
    FTypedChar = QChar();
    return c;
}

// Enter and Down go down, Tab and Right go right, Backtab and Left go left. There is no wrapping:
// Tab in the last column or Enter in the last row leaves the current cell where it is.
void TQVStringGrid::KeyAfterEdit(int key)
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) && cur.row() + 1 < RowCount())
        setCurrentIndex(FModel->index(cur.row() + 1, cur.column()));
    else if (key == Qt::Key_Up && cur.row() > 0)
        setCurrentIndex(FModel->index(cur.row() - 1, cur.column()));
    else if ((key == Qt::Key_Tab || key == Qt::Key_Right) && cur.column() + 1 < ColCount())
        setCurrentIndex(FModel->index(cur.row(), cur.column() + 1));
    else if ((key == Qt::Key_Backtab || key == Qt::Key_Left) && cur.column() > 0)
        setCurrentIndex(FModel->index(cur.row(), cur.column() - 1));
}

// A single printable character, a space included, opens the editor if none is open and the column
// has a TMetaCellEditor. Everything else keeps the table's usual key handling.
void TQVStringGrid::keyPressEvent(QKeyEvent* e)
{
    const QString t = e->text();
    if (state() != QAbstractItemView::EditingState && currentIndex().isValid() && t.size() == 1 && t[0].isPrint() &&
        qobject_cast<TMetaCellEditor*>(itemDelegateForColumn(currentIndex().column()))) {
        // Must be set before edit(), which creates the editor and loads its data during the call.
        FTypedChar = t[0];
        edit(currentIndex());
        return;
    }
    QTableView::keyPressEvent(e);
}

void TQVStringGrid::SetHover(int col)
{
    // Without this, every mouse move within one column would repaint the header and restart the
    // timer.
    if (col == FHeaderHoverColumn)
        return;
    if (FHeaderHoverColumn >= 0)
        horizontalHeader()->viewport()->update();
    FHeaderHoverColumn = col;
    if (col >= 0) {
        horizontalHeader()->viewport()->update();
        FHeaderTimer.start();
    } else {
        FHeaderTimer.stop();
    }
}

bool TQVStringGrid::eventFilter(QObject* obj, QEvent* e)
{
    if (obj == horizontalHeader()->viewport()) {
        if (e->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(e);
            const int col = horizontalHeader()->logicalIndexAt(me->position().toPoint());
            // No hover is shown while a button is held, nor on column 0, which SortByColumn
            // ignores.
            SetHover(me->buttons() == Qt::NoButton && col >= 1 ? col : -1);
        } else if (e->type() == QEvent::MouseButtonPress) {
            SetHover(-1);
            auto* me = static_cast<QMouseEvent*>(e);
            const QPoint pos = me->position().toPoint();
            QHeaderView* h = horizontalHeader();
            // The header sizes a column when the press is on a section's right edge.
            TGridState st = TGridState::gsNormal;
            int index = -1;
            const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, h);
            // Walks the columns in the order shown, and a later match replaces an earlier one.
            // With a grip of 4 and edges at 100 and 103, a press at 101 is near both and picks the
            // second column, the one a user could otherwise not widen from nothing.
            for (int v = 0; v < h->count(); ++v) {
                const int col = h->logicalIndex(v);
                const int edge = h->sectionViewportPosition(col) + h->sectionSize(col);
                if (!h->isSectionHidden(col) && std::abs(pos.x() - edge) <= grip) {
                    st = TGridState::gsColSizing;
                    index = col;
                }
            }
            const bool wouldSize = st == TGridState::gsColSizing;
            // The handler can refuse the sizing or change the column; what it leaves in st and
            // index decides what the release reports.
            if (OnCalcSizingState)
                OnCalcSizingState(this, pos.x(), pos.y(), st, index);
            FSizingIndex = st == TGridState::gsColSizing ? index : -1;
            if (wouldSize && st != TGridState::gsColSizing)
                return true; // sizing refused: the header never sees the press
        } else if (e->type() == QEvent::MouseButtonRelease && FSizingIndex >= 0) {
            const int col = FSizingIndex;
            // Cleared before the handler runs, so each sizing press is reported at most once. The
            // report comes even if the width did not change.
            FSizingIndex = -1;
            if (OnColumnSized)
                OnColumnSized(this, col);
        }
    }
    return QTableView::eventFilter(obj, e);
}

// ---- cross grid

TQVCrossGrid::TQVCrossGrid(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->setFixedWidth(80);
    horizontalHeader()->setFixedHeight(80);
}

void TQVCrossGrid::Invalidate(const QRect& r)
{
    // Hidden or invalid cells have an empty rectangle, so they cause neither a repaint nor a call
    // to OnInvalidate.
    if (r.isEmpty())
        return;
    viewport()->update(r);
    if (OnInvalidate)
        OnInvalidate(r);
}

void TQVCrossGrid::InvalidateRow(int row)
{
    if (!model())
        return;
    // columnAt gives -1 when no column lies at the left edge; the count then starts at column 0.
    const int left = std::max(0, columnAt(0));
    int visible = 0;
    for (int c = left; c < model()->columnCount() && columnViewportPosition(c) < viewport()->width(); ++c)
        ++visible;
    // Reaches a little past the visible columns, up to the last one. With column 3 at the left
    // edge and three columns of 100 in a viewport of 300, visible is 3 and last is 7, though 5 is
    // the last in view.
    const int last = std::min(model()->columnCount() - 1, left + visible + 1);
    QRect r;
    for (int c = left; c <= last; ++c)
        r = r.united(visualRect(model()->index(row, c)));
    Invalidate(r);
}

// Repaints the cell and its mirror: UpdateCell(2, 5) covers row 5, column 2 and row 2, column 5.
// If the model is not square, a mirror outside it has an empty rectangle and is dropped by
// Invalidate.
void TQVCrossGrid::UpdateCell(int col, int row)
{
    if (!model())
        return;
    Invalidate(visualRect(model()->index(row, col)));
    Invalidate(visualRect(model()->index(col, row)));
}

} // namespace qv
