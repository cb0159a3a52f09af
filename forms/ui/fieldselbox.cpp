/*
 * Lets the user order, show, hide and size the fields of a field list. FFields holds the state and
 * the list shows it; a line finds its field by the id stored in it, because fields without a
 * caption have no line and positions can differ. A user's change goes into FFields, the lines are
 * adjusted with signals blocked, and ReportChange then stores the new text and calls OnChange.
 * SetFields and SetfieldMapping come from the program and report nothing.
 */
#include "forms/ui/fieldselbox.h"

#include "core/texts.h"
#include "core/uil.h"
#include "ui/controls/actiontexts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

QAction* MakeFieldSelAction(QWidget* owner, const char* name, const char* caption)
{
    auto* a = new QAction(QString::fromUtf8(caption), owner);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// The button mirrors its action: a click triggers it, and each change of the action copies its
// text and enabled state back. UpdateActions therefore has to set the actions alone.
QPushButton* MakeFieldSelButton(QWidget* owner, QAction* action)
{
    auto* b = new QPushButton(action->text(), owner);
    b->setObjectName(action->objectName());
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, b, [b, action] {
        b->setEnabled(action->isEnabled());
        b->setText(action->text());
    });
    b->setEnabled(action->isEnabled());
    return b;
}

}  // namespace

TFieldSelListBox::TFieldSelListBox(QWidget* owner) : QWidget(owner)
{
    setObjectName("FieldSelListBox");
    resize(318, 278);
    CaptionText = [](const std::string& key) { return GetUILTextLF("DATA_TEXT", key, key); };

    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName("CheckListBox1");
    CheckListBox1->setUniformItemSizes(true);  // fixed item height

    FIELDSEL_MOVEUP = MakeFieldSelAction(this, "FIELDSEL_MOVEUP", "Up");
    FIELDSEL_MOVEDOWN = MakeFieldSelAction(this, "FIELDSEL_MOVEDOWN", "Down");
    FIELDSEL_SHOWFIELD = MakeFieldSelAction(this, "FIELDSEL_SHOWFIELD", "Show");
    FIELDSEL_HIDEFIELD = MakeFieldSelAction(this, "FIELDSEL_HIDEFIELD", "Hide");
    TranslateActionListImages(nullptr, {FIELDSEL_MOVEUP, FIELDSEL_MOVEDOWN, FIELDSEL_SHOWFIELD, FIELDSEL_HIDEFIELD});
    Button1 = MakeFieldSelButton(this, FIELDSEL_MOVEUP);
    Button2 = MakeFieldSelButton(this, FIELDSEL_MOVEDOWN);
    Button3 = MakeFieldSelButton(this, FIELDSEL_SHOWFIELD);
    Button4 = MakeFieldSelButton(this, FIELDSEL_HIDEFIELD);

    Label1 = new QLabel(this);
    Label1->setWordWrap(true);
    Label1->setFixedWidth(96);
    Label1->setText(QString::fromStdString(
        GetUILText("UI_LABELS", "FIELDSEL_WIDTHLABEL", "Width of the selected column (in pixel):")));
    UpDown2 = new QSpinBox(this);
    UpDown2->setObjectName("WidthEdit");
    // Range and value are set before valueChanged is connected below, so building the box writes
    // no width and reports nothing.
    UpDown2->setRange(kMinWidth, kMaxWidth);
    UpDown2->setValue(kMinWidth);
    UpDown2->setAlignment(Qt::AlignRight);

    auto* side = new QVBoxLayout;
    side->addWidget(Button1);
    side->addWidget(Button2);
    side->addSpacing(10);
    side->addWidget(Button3);
    side->addWidget(Button4);
    side->addSpacing(10);
    side->addWidget(Label1);
    side->addWidget(UpDown2);
    side->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(CheckListBox1, 1);
    row->addLayout(side);

    connect(FIELDSEL_MOVEUP, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(FIELDSEL_MOVEDOWN, &QAction::triggered, this, [this] { MoveSelected(+1); });
    connect(FIELDSEL_SHOWFIELD, &QAction::triggered, this, [this] { SetSelectedVisible(true); });
    connect(FIELDSEL_HIDEFIELD, &QAction::triggered, this, [this] { SetSelectedVisible(false); });
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) { CheckClicked(it); });
    connect(CheckListBox1, &QListWidget::currentRowChanged, this, [this] { LineSelected(); });
    connect(UpDown2, &QSpinBox::valueChanged, this, [this](int v) { WidthChanged(v); });
    UpdateActions();
}

// The child widgets are deleted by the base class, after FFields and the other members are gone. A
// signal they send while being deleted would reach the handlers above with dead members, so both
// are cut off first.
TFieldSelListBox::~TFieldSelListBox()
{
    CheckListBox1->disconnect(this);
    UpDown2->disconnect(this);
}

// Null for a line outside the list, so callers may pass -1 or a neighbour beyond either end. The
// pointer is good until FFields is cleared.
TFieldItem* TFieldSelListBox::LineField(int line) const
{
    if (line < 0 || line >= CheckListBox1->count())
        return nullptr;
    return FFields.GetByName(CheckListBox1->item(line)->data(Qt::UserRole).toString().toStdString());
}

void TFieldSelListBox::SetFields(const std::string& fieldList)
{
    // ReportChange stores the text it reports, so writing that text back from OnChange returns
    // here and keeps the lines and the selection.
    if (SameAsciiNoCase(fieldList, FFieldContent))
        return;
    FFields.ClearFields();
    FFields.AddFields(fieldList);
    // The fields have just been created anew, so the mapping has to be applied to them again.
    if (!FFieldMap.empty()) {
        TFieldMap map;
        map.SetFieldMapping(FFieldMap);
        FFields.SetFieldMapping(map);
    }
    Refill();
    UpdateActions();
}

void TFieldSelListBox::Refill()
{
    const QSignalBlocker block(CheckListBox1);
    // CheckClicked copies the check states of the lines into FFields; while the list is half
    // filled that would overwrite the visibility of fields not yet drawn.
    FFilling = true;
    CheckListBox1->clear();
    for (int i = 0; i < FFields.Count(); ++i) {
        const TFieldItem& f = *FFields.GetField(i);
        const std::string& key = f.QVFieldID().empty() ? f.FieldID() : f.QVFieldID();
        // A field without a caption is not offered but stays in the value.
        if (CaptionText(key).empty())
            continue;
        auto* it = new QListWidgetItem(CheckListBox1);
        it->setData(Qt::UserRole, QString::fromStdString(f.FieldID()));
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        ShowLine(it, f);
    }
    FFilling = false;
}

// Without a mapping a line shows its caption; with one, a linked field shows the caption of its
// program field in blue. Grey for a field that may not be moved is set last and wins over blue.
// The setters can raise itemChanged, so callers block the list's signals.
void TFieldSelListBox::ShowLine(QListWidgetItem* it, const TFieldItem& f) const
{
    std::string text;
    QBrush colour;
    if (FFieldMap.empty()) {
        text = CaptionText(f.QVFieldID().empty() ? f.FieldID() : f.QVFieldID());
    } else if (!f.QVFieldID().empty()) {
        text = CaptionText(f.QVFieldID());
        colour = QBrush(Qt::blue);
    } else {
        text = f.FieldID();  // an unmapped field shows its own id, untranslated
    }
    // A field that may not be moved is greyed; it can still be shown or hidden.
    if (!f.Enabled())
        colour = CheckListBox1->palette().brush(QPalette::Disabled, QPalette::Text);
    it->setText(QString::fromStdString(text));
    it->setForeground(colour);
    it->setCheckState(f.Visible() ? Qt::Checked : Qt::Unchecked);
    it->setData(Qt::UserRole + 1, f.Enabled());
}

void TFieldSelListBox::SetfieldMapping(const std::string& fieldMap)
{
    FFieldMap = fieldMap;
    TFieldMap map;
    map.SetFieldMapping(fieldMap);
    FFields.SetFieldMapping(map);
    const QSignalBlocker block(CheckListBox1);
    // Lines are redrawn in place, which keeps their order and the selected line.
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (const TFieldItem* f = LineField(i))
            ShowLine(CheckListBox1->item(i), *f);
}

// Without a current line f is null, so all four actions go off and item(i) is not touched. On the
// first line LineField(-1) is null, which turns moving up off; a line that may not be moved cannot
// be passed upwards either.
void TFieldSelListBox::UpdateActions()
{
    const int i = CheckListBox1->currentRow();
    const TFieldItem* f = LineField(i);
    const TFieldItem* above = LineField(i - 1);
    FIELDSEL_MOVEUP->setEnabled(f && above && f->Enabled() && above->Enabled());
    FIELDSEL_MOVEDOWN->setEnabled(f && i < CheckListBox1->count() - 1 && f->Enabled());
    FIELDSEL_SHOWFIELD->setEnabled(f && CheckListBox1->item(i)->checkState() != Qt::Checked);
    FIELDSEL_HIDEFIELD->setEnabled(f && CheckListBox1->item(i)->checkState() == Qt::Checked);
}

void TFieldSelListBox::MoveSelected(int dir)
{
    const int i = CheckListBox1->currentRow();
    const TFieldItem* f = LineField(i);
    const TFieldItem* other = LineField(i + dir);
    if (!f || !other || !(dir < 0 ? FIELDSEL_MOVEUP : FIELDSEL_MOVEDOWN)->isEnabled())
        return;
    // Lines and collection positions differ where fields have no caption: the two
    // fields change places in the collection, whatever lies between them.
    std::vector<std::string> entries;
    // Example: A, B and C, where B has no caption, show the lines A and C. Moving C up finds a = 2
    // and b = 0, and the collection becomes C, B, A. Both fields come from FFields, so both
    // positions are found.
    int a = -1, b = -1;
    for (int k = 0; k < FFields.Count(); ++k) {
        const TFieldItem* item = FFields.GetField(k);
        if (item == f)
            a = k;
        if (item == other)
            b = k;
        entries.push_back(item->toString());
    }
    std::swap(entries[size_t(a)], entries[size_t(b)]);
    // Clearing deletes the fields, so f and other must not be used from here on. The texts were
    // taken before, and the mapping is applied again to the rebuilt fields.
    FFields.ClearFields();
    for (const std::string& e : entries)
        FFields.addField(e);
    if (!FFieldMap.empty()) {
        TFieldMap map;
        map.SetFieldMapping(FFieldMap);
        FFields.SetFieldMapping(map);
    }
    {
        // Taking the line out changes the current row, which would run LineSelected halfway
        // through the move. It is called by hand once the line is back in place.
        const QSignalBlocker block(CheckListBox1);
        QListWidgetItem* it = CheckListBox1->takeItem(i);
        CheckListBox1->insertItem(i + dir, it);
        CheckListBox1->setCurrentRow(i + dir);
    }
    LineSelected();
    ReportChange();
}

void TFieldSelListBox::SetSelectedVisible(bool visible)
{
    const int i = CheckListBox1->currentRow();
    TFieldItem* f = LineField(i);
    if (!f)
        return;
    f->SetVisible(visible);
    {
        // Without the block the new check state would run CheckClicked and report the same change
        // twice.
        const QSignalBlocker block(CheckListBox1);
        CheckListBox1->item(i)->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
    }
    UpdateActions();
    ReportChange();
}

void TFieldSelListBox::CheckClicked(QListWidgetItem*)
{
    if (FFilling)
        return;
    // itemChanged does not say what changed, so the check states of all lines are copied. Fields
    // without a line keep their visibility.
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (TFieldItem* f = LineField(i))
            f->SetVisible(CheckListBox1->item(i)->checkState() == Qt::Checked);
    UpdateActions();
    ReportChange();
}

void TFieldSelListBox::LineSelected()
{
    const TFieldItem* f = LineField(CheckListBox1->currentRow());
    {
        // Showing a width must not write it. A stored width outside the range appears clamped, and
        // without the block WidthChanged would store the clamped number just because the line was
        // selected.
        const QSignalBlocker block(UpDown2);
        UpDown2->setValue(f ? std::clamp(int(f->Width()), kMinWidth, kMaxWidth) : kMinWidth);
    }
    UpdateActions();
}

void TFieldSelListBox::WidthChanged(int width)
{
    TFieldItem* f = LineField(CheckListBox1->currentRow());
    // No line selected or the same width: nothing to store and nothing to report.
    if (!f || f->Width() == uint32_t(width))
        return;
    f->SetWidth(uint32_t(width));
    ReportChange();
}

void TFieldSelListBox::ReportChange()
{
    // Stored before OnChange runs, so that SetFields recognises the text if the handler writes it
    // back.
    FFieldContent = GetFields();
    if (OnChange)
        OnChange();
}

}  // namespace qv
