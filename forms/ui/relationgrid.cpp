/*
 * Shows a column of rows, each pairing a guest picker with a strength box, and turns them into
 * relation text. A user's choice or a click on the remove button updates the row's stored key and
 * strength and is reported through the grid's Changed to OnChange; the setters used by code block
 * the boxes' signals and report nothing. The stored key, not the picker's display, decides whether
 * a row is empty, and new links go to the first empty row. The grid also listens for guest list
 * notices, to mark the pickers' lists stale.
 */
#include "forms/ui/relationgrid.h"

#include "forms/ui/pickers.h"

#include "core/uil.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>

namespace qv {

namespace {

// Runs parallel to kStrengths: entry i of both arrays forms one item, so order and length must
// stay equal. The first character picks the picture and the digit is the number of copies: "H3",
// stored as -3, draws picture 1 three times.
const char* const kStrengthTexts[] = {"L5", "L4", "L3", "L2", "L1", "H1", "H2", "H3", "H4", "H5"};
const int kStrengths[] = {5, 4, 3, 2, 1, -1, -2, -3, -4, -5};
constexpr int kRelationRowHeight = 23;

// The closed strength box shows the pictures of its item too.
class TStrengthCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // The frame and arrow are drawn without a text, since the pictures stand in for it;
        // currentText() below still reads the item itself.
        opt.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        const QString text = currentText();
        // The digit is the second character, so "L4" gives 4. With nothing selected the text is
        // empty, the count is 0 and the box stays blank.
        const int count = text.size() > 1 ? text.mid(1, 1).toInt() : 0;
        if (count <= 0 || !FormsContext())
            return;
        const QPixmap pm = FormsContext()->Image("RelMatrixImages", TStrengthItemDelegate::PictureIndex(text));
        // Centres the picture in the edit field: a field 19 high and a picture 15 high leave 2
        // above it.
        const int top = field.top() + (field.height() - pm.height()) / 2;
        for (int k = 1; k <= count; ++k)
            painter.drawPixmap(field.left() + TStrengthItemDelegate::PictureLeft(k), top, pm);
    }
};

}  // namespace

// ---- Strength items --------------------------------------------------------------------

void TStrengthItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class paint is not called, so the background has to be filled here, highlighted or
    // plain, and the item's text is not drawn.
    painter->fillRect(option.rect, (option.state & QStyle::State_Selected) ? option.palette.highlight() : option.palette.base());
    const QString text = index.data(Qt::DisplayRole).toString();
    const int count = text.size() > 1 ? text.mid(1, 1).toInt() : 0;
    if (count <= 0 || !FormsContext())
        return;
    const QPixmap pm = FormsContext()->Image("RelMatrixImages", PictureIndex(text));
    // "H3" draws its copies 2, 16 and 30 pixels from the item's left edge.
    for (int k = 1; k <= count; ++k)
        painter->drawPixmap(option.rect.left() + PictureLeft(k), option.rect.top(), pm);
}

// ---- Row -------------------------------------------------------------------------------

TRelationsFrame::TRelationsFrame(TRelationsGrid* grid, QWidget* owner) : QWidget(owner), FGrid(grid)
{
    resize(339, kRelationRowHeight);
    IQVFormsContext* c = FormsContext();
    ComboBox1 = new TPickerCombo(this, TPickerKind::Guest,
                                 QString::fromStdString(c ? c->ActionCaption("ADDPERSON_QUICK") : "ADDPERSON_QUICK"));
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setCurrentIndex(-1);
    ComboBox2 = new TStrengthCombo(this);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setMaxVisibleItems(10);
    // The item data carries the strength, which SetERelationIndex and StrengthChosen use to go
    // between strength and item. The bound must match the length of both arrays.
    for (int i = 0; i < 10; ++i)
        ComboBox2->addItem(kStrengthTexts[i], kStrengths[i]);
    ComboBox2->setItemDelegate(new TStrengthItemDelegate(ComboBox2));
    // Adding the first item to an empty combo box makes it current, so the selection is taken back
    // to none.
    ComboBox2->setCurrentIndex(-1);
    Button1 = new QToolButton(this);
    Button1->setObjectName("Button1");
    Button1->setAutoRaise(true);
    if (c) {
        const QPixmap pm = c->Image("ActionImages", c->ActionImageIndex("REMOVERELATION"));
        if (!pm.isNull())
            Button1->setIcon(QIcon(pm));
        else
            Button1->setText("x");
    }
    Button1->setEnabled(false);
    // The widths 217, 97 and 25 add up to the row's 339; change them together.
    ComboBox1->setGeometry(0, 0, 217, kRelationRowHeight);
    ComboBox2->setGeometry(217, 0, 97, kRelationRowHeight);
    Button1->setGeometry(314, 0, 25, kRelationRowHeight);
    // activated is sent for a choice by the user, not for setCurrentIndex, so filling a row from
    // code does not come back as a change.
    connect(ComboBox1, &QComboBox::activated, this, [this](int i) { GuestChosen(i); });
    connect(ComboBox2, &QComboBox::activated, this, [this](int i) { StrengthChosen(i); });
    connect(Button1, &QToolButton::clicked, this, [this] { Removed(); });
}

// The list is refreshed first, so that the key is looked up among the current guests.
void TRelationsFrame::AddGuestLink(const std::string& key, int strength)
{
    UpdateGuestList();
    SetEGuest(key);
    SetERelationIndex(strength);
}

// The key is kept whatever the picker ends up showing: IsEmpty and GetControlData go by the key,
// while the remove button goes by the picker's index.
void TRelationsFrame::SetEGuest(const std::string& key)
{
    FGuest = key;
    const QSignalBlocker block(ComboBox1);
    if (key.empty())
        ComboBox1->setCurrentIndex(-1);
    else
        ComboBox1->SelectKey(key);
    Button1->setEnabled(GuestSelected());
}

// Index 0 is the entry that runs ADDPERSON_QUICK and -1 is no selection, so guests start at 1.
bool TRelationsFrame::GuestSelected() const { return ComboBox1->currentIndex() > 0; }

// Strength 4 selects item 1 and -2 selects item 6. Zero has no item and shows a blank box, as does
// a strength missing from the table, though FRelationIndex still keeps the latter.
void TRelationsFrame::SetERelationIndex(int strength)
{
    FRelationIndex = strength;
    const QSignalBlocker block(ComboBox2);
    ComboBox2->setCurrentIndex(strength == 0 ? -1 : ComboBox2->findData(strength));
}

void TRelationsFrame::Clear()
{
    SetEGuest({});
    SetERelationIndex(0);
}

std::string TRelationsFrame::GetControlData() const
{
    return FGuest.empty() ? std::string() : RelationEntryText({FGuest, FRelationIndex});
}

void TRelationsFrame::UpdateGuestList() { ComboBox1->RefreshList(); }
void TRelationsFrame::InvalidateGuestList() { ComboBox1->List().Invalidate(); }

// An enabled box gets the window colour at double brightness (a grey of 240 becomes white), a
// disabled one the parent's window colour, so that it blends into the form. The remove button is
// switched separately.
void TRelationsFrame::EnableRow(bool enable)
{
    for (QComboBox* c : {static_cast<QComboBox*>(ComboBox1), ComboBox2}) {
        c->setEnabled(enable);
        QPalette pal = c->palette();
        pal.setColor(QPalette::Base, enable ? palette().color(QPalette::Window).lighter(200)
                                            : parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                                             : palette().color(QPalette::Window));
        c->setPalette(pal);
    }
}

void TRelationsFrame::EnableRowButton(bool enable) { Button1->setEnabled(enable); }

// Calls are not counted: a single EndUpdate turns painting on again, however many BeginUpdate
// calls came before.
void TRelationsFrame::BeginUpdate() { setUpdatesEnabled(false); }

void TRelationsFrame::EndUpdate()
{
    setUpdatesEnabled(true);
    ComboBox1->update();
    ComboBox2->update();
    Button1->update();
}

void TRelationsFrame::GuestChosen(int index)
{
    if (index < 0)
        return;
    if (index > 0) {
        const std::string key = ComboBox1->SelectedKey();
        // Both keys are folded before the comparison, so two spellings that fold alike count as
        // the same guest. Without a current guest the check is skipped.
        if (!FGrid->ECurrentGuest().empty() && PickerKeyFold(key) == PickerKeyFold(FGrid->ECurrentGuest())) {
            // A guest has no relation to himself.
            SetEGuest({});
            return;
        }
        FGuest = key;
        Button1->setEnabled(true);
        FGrid->Changed(this);
        return;
    }
    IQVFormsContext* c = FormsContext();
    const std::string made = c ? c->RunCommand("ADDPERSON_QUICK") : std::string();
    if (!made.empty()) {
        // The list must be marked stale before the refresh, so that the new guest is in it when
        // SetEGuest selects his key.
        InvalidateGuestList();
        UpdateGuestList();
    }
    SetEGuest(made);  // none when the command was cancelled
    FGrid->Changed(this);
}

void TRelationsFrame::StrengthChosen(int index)
{
    if (index < 0)
        return;
    FRelationIndex = ComboBox2->itemData(index).toInt();
    FGrid->Changed(this);
}

// The rows below do not move up; the gap is filled by the next AddGuestLink.
void TRelationsFrame::Removed()
{
    Clear();
    FGrid->Changed(this);
}

// ---- Grid ------------------------------------------------------------------------------

TRelationsGrid::TRelationsGrid(QWidget* owner, int rowCount) : QWidget(owner)
{
    setAcceptDrops(true);  // rows take no drops: drags over them come here
    int top = 0;
    for (int i = 0; i < rowCount; ++i) {
        auto* row = new TRelationsFrame(this, this);
        row->move(0, top);
        // Rows stack without gaps: with a height of 23 the third row starts at 46, and five rows
        // make a grid 115 high.
        top += row->height();
        Frows.push_back(row);
    }
    resize(339, top);
    if (IQVFormsContext* c = FormsContext()) {
        c->Listeners().Add(TListenerKind::GuestList, this);
        FListening = true;
    }
}

TRelationsGrid::~TRelationsGrid()
{
    // FListening records that the constructor did register, and the context is asked for again
    // because it may be gone by now.
    if (FListening && FormsContext())
        FormsContext()->Listeners().Remove(TListenerKind::GuestList, this);
}

bool TRelationsGrid::AddGuestLink(const std::string& key, int strength)
{
    for (TRelationsFrame* row : Frows)
        if (row->IsEmpty()) {
            row->AddGuestLink(key, strength);
            return true;
        }
    return false;
}

bool TRelationsGrid::Full() const
{
    for (TRelationsFrame* row : Frows)
        if (row->IsEmpty())
            return false;
    return true;
}

void TRelationsGrid::Clear()
{
    for (TRelationsFrame* row : Frows)
        row->Clear();
}

void TRelationsGrid::BeginUpdate()
{
    for (TRelationsFrame* row : Frows)
        row->BeginUpdate();
}

void TRelationsGrid::EndUpdate()
{
    for (TRelationsFrame* row : Frows)
        row->EndUpdate();
}

// A row opens once the row above it has a guest: with guests in rows 0 and 1 of five, rows 1 and 2
// are enabled, 3 and 4 disabled. Row 0 is left as it is.
void TRelationsGrid::EnableRows()
{
    for (size_t i = 1; i < Frows.size(); ++i)
        Frows[i]->EnableRow(Frows[i - 1]->GuestSelected());
}

void TRelationsGrid::SetGridEnabled(bool enabled)
{
    for (size_t i = 0; i < Frows.size(); ++i) {
        Frows[i]->EnableRow(enabled && (i == 0 || Frows[i - 1]->GuestSelected()));
        Frows[i]->EnableRowButton(enabled && Frows[i]->GuestSelected());
    }
}

// Rows go out from top to bottom with gaps skipped; a guest without a chosen strength goes out
// with 0.
std::string TRelationsGrid::GetControlData() const
{
    std::vector<TRelationEntry> rows;
    for (TRelationsFrame* row : Frows)
        if (!row->IsEmpty())
            rows.push_back({row->EGuest(), row->ERelationIndex()});
    return RelationValue(rows, {});
}

void TRelationsGrid::ListNotice(TListNotice notice)
{
    if (notice != TListNotice::GuestListChange && notice != TListNotice::GuestListClear)
        return;
    for (TRelationsFrame* row : Frows)
        row->InvalidateGuestList();
}

void TRelationsGrid::dragEnterEvent(QDragEnterEvent* e)
{
    if (OnDragOver && OnDragOver(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TRelationsGrid::dragMoveEvent(QDragMoveEvent* e)
{
    if (OnDragOver && OnDragOver(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TRelationsGrid::dropEvent(QDropEvent* e)
{
    // The question is asked again at the drop itself, and without a drop handler the drop is
    // refused even if the drag was accepted.
    if (!OnDragOver || !OnDragOver(e->mimeData()) || !OnDragDrop) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    OnDragDrop(e->mimeData());
}

}  // namespace qv
