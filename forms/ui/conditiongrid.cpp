/*
 * Edits a selection condition as rows, each with a link, a field, and either an operator with a
 * value or a choice. SetConditions splits the text and gives each row its part; Conditions joins
 * the rows again. A row keeps its state in FRow and the controls display it, so a value the
 * controls cannot offer is still kept. FFilling silences a row's combo handlers while the program
 * fills them, and FInUpdate silences the grid's OnChange during a load. A user's change goes from
 * the row to the grid, which repairs links or adds the next row before reporting it.
 */
#include "forms/ui/conditiongrid.h"

#include "core/uil.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {
namespace {

QString CondLabel(const std::string& key)
{
    return QString::fromStdString(GetUILText("UI_LABELS", key, key));
}

// Field names match regardless of letter case; QString makes this work beyond ASCII.
bool CondSameName(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Splits at the first bar into the stored name and the shown text: "a|b|c" gives "a" and "b|c".
// Without a bar the shown text is empty.
void TConditionFieldData::AddChoice(const std::string& entry)
{
    const auto bar = entry.find('|');
    if (bar == std::string::npos)
        FChoices.emplace_back(entry, "");
    else
        FChoices.emplace_back(entry.substr(0, bar), entry.substr(bar + 1));
}

// The fields are taken from the grid's list as it stands now. rowIndex must be the position the
// row gets in the grid, because the link labels and the look at the row above depend on it.
TConditionFrame::TConditionFrame(TConditionGrid* grid, int rowIndex)
    : QWidget(grid), FGrid(grid), FRowIndex(rowIndex)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    BoolOpCombo = new QComboBox(this);
    BoolOpCombo->setFixedWidth(81);
    FieldCombo = new QComboBox(this);
    FieldCombo->setFixedWidth(203);
    OpCombo = new QComboBox(this);
    OpCombo->setFixedWidth(80);
    OpCombo->setMaxVisibleItems(9);
    ContentEdit = new QLineEdit(this);
    ContentEdit->setFixedWidth(161);
    CondChoiceCombo = new QComboBox(this);
    CondChoiceCombo->setFixedWidth(247);
    CondChoiceCombo->hide();
    for (auto* w : {static_cast<QWidget*>(BoolOpCombo), static_cast<QWidget*>(FieldCombo),
                    static_cast<QWidget*>(OpCombo), static_cast<QWidget*>(ContentEdit),
                    static_cast<QWidget*>(CondChoiceCombo)})
        lay->addWidget(w);
    lay->addStretch(1);

    FFilling = true;
    // The combos show labels but carry the stored key as item data; selecting and reading back go
    // by that data.
    for (const auto& op : ConditionOperators())
        OpCombo->addItem(CondLabel(op), QString::fromStdString(op));
    OpCombo->setCurrentIndex(0);
    FillBoolOps({"AND", "AND("});
    for (const auto& f : grid->FieldList()) {
        FieldCombo->addItem(QString::fromStdString(f.Title().empty() ? f.FieldName() : f.Title()),
                            QString::fromStdString(f.FieldName()));
        const int i = FieldCombo->count() - 1;
        if (f.IsChoiceField()) {
            QFont font = FieldCombo->font();
            font.setItalic(true);
            FieldCombo->setItemData(i, font, Qt::FontRole);
            FieldCombo->setItemData(i, QColor(Qt::darkBlue), Qt::ForegroundRole);
        }
    }
    FieldCombo->setCurrentIndex(-1);
    FFilling = false;

    // Connected only after the filling above, so building a row reports no change.
    connect(BoolOpCombo, &QComboBox::currentIndexChanged, this, [this] { BoolOpComboChange(); });
    connect(FieldCombo, &QComboBox::currentIndexChanged, this, [this] { FieldComboChange(); });
    connect(OpCombo, &QComboBox::currentIndexChanged, this, [this] { OpComboChange(); });
    connect(CondChoiceCombo, &QComboBox::currentIndexChanged, this, [this] { CondChoiceComboChange(); });
    // Return and leaving the edit both commit the value.
    connect(ContentEdit, &QLineEdit::editingFinished, this, [this] { CommitContents(); });
    FieldCombo->installEventFilter(this);
}

// Refills the links and selects the stored one. In the first row the label for AND is looked up as
// AND_FIRST while the item data stays AND. A stored link that is not offered leaves the combo
// blank, but FRow keeps it.
void TConditionFrame::FillBoolOps(const std::vector<std::string>& links)
{
    // The old flag is put back at the end instead of being cleared, since a caller such as
    // SetCondition may still be filling.
    const bool was = FFilling;
    FFilling = true;
    BoolOpCombo->clear();
    for (const auto& l : links)
        BoolOpCombo->addItem(CondLabel(FRowIndex == 0 ? l + "_FIRST" : l), QString::fromStdString(l));
    BoolOpCombo->setCurrentIndex(BoolOpCombo->findData(QString::fromStdString(FRow.BoolOp)));
    FFilling = was;
}

// Null when the stored name is not in the grid's list; FillChoices then leaves its combo empty.
const TConditionFieldData* TConditionFrame::FieldData() const
{
    for (const auto& f : FGrid->FieldList())
        if (CondSameName(f.FieldName(), FRow.FieldName))
            return &f;
    return nullptr;
}

void TConditionFrame::ShowChoiceControls(bool choice)
{
    OpCombo->setVisible(!choice);
    ContentEdit->setVisible(!choice);
    CondChoiceCombo->setVisible(choice);
}

void TConditionFrame::FillChoices()
{
    const bool was = FFilling;
    FFilling = true;
    CondChoiceCombo->clear();
    if (const auto* fd = FieldData())
        for (const auto& [name, shown] : fd->Choices())
            CondChoiceCombo->addItem(QString::fromStdString(shown), QString::fromStdString(name));
    CondChoiceCombo->setCurrentIndex(CondChoiceCombo->findData(QString::fromStdString(FRow.CondChoice)));
    FFilling = was;
}

void TConditionFrame::SetCondition(const std::string& text)
{
    // Typed text not yet committed goes into FRow first, because ReadConditionRow starts from the
    // copy made below.
    CommitContents();
    TConditionRow row = FRow;
    ReadConditionRow(text, row);
    FFilling = true;
    SetBoolOp(row.BoolOp);
    SetOp(row.Op);
    // The name goes in before the choice, since SetCondChoice fills its list from the field stored
    // in FRow. A leading % marks a choice field, which uses the choice instead of the contents.
    SetFieldName(row.FieldName);
    if (!row.FieldName.empty() && row.FieldName.front() == '%')
        SetCondChoice(row.CondChoice);
    else
        SetContents(row.Contents);
    FFilling = false;
}

std::string TConditionFrame::ECondition() const
{
    return ConditionRowText(FRow, static_cast<std::size_t>(FRowIndex));
}

void TConditionFrame::SetBoolOp(const std::string& link)
{
    // Stored before the refill, which selects what FRow holds. The offered links depend on the row
    // above, so that row needs its link first; SetConditions loads from the top down.
    FRow.BoolOp = link;
    if (FRowIndex > 0)
        UpdateBoolOpCombo(FGrid->GetBoolOp(FRowIndex - 1));
    const bool was = FFilling;
    FFilling = true;
    BoolOpCombo->setCurrentIndex(BoolOpCombo->findData(QString::fromStdString(link)));
    FFilling = was;
}

void TConditionFrame::SetFieldName(const std::string& name)
{
    FRow.FieldName = name;
    const bool was = FFilling;
    FFilling = true;
    int found = -1;
    for (int i = 0; i < FieldCombo->count(); ++i)
        if (CondSameName(FieldCombo->itemData(i).toString().toStdString(), name))
            found = i;
    // An unknown name gives -1: the combo goes blank while FRow keeps the name.
    FieldCombo->setCurrentIndex(found);
    const bool choice = !name.empty() && name.front() == '%';
    ShowChoiceControls(choice);
    if (choice)
        FillChoices();
    FFilling = was;
}

void TConditionFrame::SetOp(const std::string& op)
{
    FRow.Op = op;
    const bool was = FFilling;
    FFilling = true;
    OpCombo->setCurrentIndex(OpCombo->findData(QString::fromStdString(op)));
    FFilling = was;
}

void TConditionFrame::SetContents(const std::string& value)
{
    FRow.Contents = value;
    // Setting the same text again would drop the undo history and move the cursor to the end.
    if (ContentEdit->text().toStdString() != value)
        ContentEdit->setText(QString::fromStdString(value));
}

void TConditionFrame::SetCondChoice(const std::string& name)
{
    FRow.CondChoice = name;
    FillChoices();
}

void TConditionFrame::UpdateBoolOpCombo(const std::string& previousLink)
{
    FillBoolOps(OfferedBoolOps(previousLink));
}

// Empties the stored values along with the controls, except CondChoice, which stays as it was. The
// setters used here report no change.
void TConditionFrame::Clear()
{
    SetBoolOp("AND");
    SetFieldName("");
    SetOp("");
    SetContents("");
}

// The link and choice combos are not touched.
void TConditionFrame::EnableRow(bool enable)
{
    FieldCombo->setEnabled(enable);
    OpCombo->setEnabled(enable);
    ContentEdit->setEnabled(enable);
}

void TConditionFrame::CommitContents()
{
    // A cleared field keeps its stored value while the edit shows nothing.
    if (FRow.FieldName.empty() || FRow.FieldName.front() == '%')
        return;
    const auto text = ContentEdit->text().toStdString();
    // Return and then leaving the edit finish it twice; the second time the text matches and no
    // change is reported.
    if (text == FRow.Contents)
        return;
    FRow.Contents = text;
    FGrid->DoChange(this);
}

void TConditionFrame::BoolOpComboChange()
{
    if (FFilling)
        return;
    const int i = BoolOpCombo->currentIndex();
    FRow.BoolOp = i < 0 ? std::string() : BoolOpCombo->itemData(i).toString().toStdString();
    // The links further down are fitted to the new one before OnChange can read the rows.
    FGrid->RepairLinks();
    FGrid->DoChange(this);
}

void TConditionFrame::FieldComboChange()
{
    if (FFilling)
        return;
    const int i = FieldCombo->currentIndex();
    FRow.FieldName = i < 0 ? std::string() : FieldCombo->itemData(i).toString().toStdString();
    const bool choice = !FRow.FieldName.empty() && FRow.FieldName.front() == '%';
    ShowChoiceControls(choice);
    if (choice)
        FillChoices();
    // Comes before DoChange so that the default operator and the following row are in place when
    // OnChange runs.
    FGrid->RowFieldChanged(this);
    FGrid->DoChange(this);
}

void TConditionFrame::OpComboChange()
{
    if (FFilling)
        return;
    const int i = OpCombo->currentIndex();
    FRow.Op = i < 0 ? std::string() : OpCombo->itemData(i).toString().toStdString();
    FGrid->DoChange(this);
}

void TConditionFrame::CondChoiceComboChange()
{
    if (FFilling)
        return;
    const int i = CondChoiceCombo->currentIndex();
    FRow.CondChoice = i < 0 ? std::string() : CondChoiceCombo->itemData(i).toString().toStdString();
    FGrid->DoChange(this);
}

bool TConditionFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FieldCombo && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Delete takes the field out of the row: the new index runs FieldComboChange with -1.
        // Returning true keeps the key from the combo itself.
        FieldCombo->setCurrentIndex(-1);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TConditionGrid::TConditionGrid(QWidget* parent, int rowCount) : QWidget(parent)
{
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(2);
    FMessage = new QLabel(this);
    FMessage->setWordWrap(true);
    FMessage->hide();
    FLayout->addWidget(FMessage);
    // The stretch stays the last item and holds the rows at the top. rowCount only sets the
    // minimum height, so 5 gives 120 pixels; no row is created here.
    FLayout->addStretch(1);
    setMinimumHeight(rowCount * 24);
}

int TConditionGrid::AddRow()
{
    auto* row = new TConditionFrame(this, RowCount());
    // Goes in before the closing stretch: message, two rows and stretch make a count of 4, so the
    // new row lands at 3.
    FLayout->insertWidget(FLayout->count() - 1, row);
    FRows.push_back(row);
    row->show();
    return RowCount() - 1;
}

std::string TConditionGrid::Conditions()
{
    // Must come before the raw text test: text still being typed counts as a user's change, and
    // DoChange then gives up the raw text for the rows. OnChange may therefore be called from
    // here.
    for (auto* r : FRows)
        r->CommitContents();
    if (FHoldsRawText)
        return FRawText;
    std::vector<TConditionRow> rows;
    for (auto* r : FRows)
        rows.push_back(r->Row());
    return ConditionText(rows);
}

void TConditionGrid::SetConditions(const std::string& text)
{
    std::vector<std::string> parts;
    const auto err = SplitConditionText(text, parts);
    FInUpdate = true;
    if (err != TConditionTextError::None) {
        // Text that cannot be split is kept word for word, and Conditions returns it until a row
        // is edited or another text is set. Loading and saving alone do not alter it.
        FHoldsRawText = true;
        FRawText = text;
        FMessage->setText(QString::fromStdString(
            GetUILText("UI_LABELS", ConditionTextErrorKey(err), "The selection cannot be shown in rows.")));
        FMessage->show();
        for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
            (*it)->Clear();
        FInUpdate = false;
        return;
    }
    FHoldsRawText = false;
    FRawText.clear();
    FMessage->hide();
    for (std::size_t k = 0; k < parts.size(); ++k) {
        while (FRows.size() <= k)
            AddRow();
        FRows[k]->SetCondition(parts[k]);
    }
    // Surplus rows are emptied, not removed: with five rows and two parts, rows 4, 3 and 2 are
    // cleared.
    for (std::size_t k = FRows.size(); k-- > parts.size();)
        FRows[k]->Clear();
    FInUpdate = false;
}

std::string TConditionGrid::GetBoolOp(int index) const
{
    if (index < 0 || index >= RowCount())
        return {};
    return FRows[static_cast<std::size_t>(index)]->Row().BoolOp;
}

void TConditionGrid::Clear()
{
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
        (*it)->Clear();
}

// Shows the filled rows and one empty row after a filled one: with fields in rows 0 and 1 of four,
// row 2 is shown and row 3 hidden. The first row is left alone.
void TConditionGrid::EnableRows()
{
    for (std::size_t i = 1; i < FRows.size(); ++i)
        FRows[i]->setVisible(FRows[i]->HasFieldSelected() || FRows[i - 1]->HasFieldSelected());
}

void TConditionGrid::SetRowsEnabled(bool enabled)
{
    // The grid itself stays enabled, since a disabled parent would disable its rows whatever is
    // set on them.
    setEnabled(true);
    for (std::size_t i = 0; i < FRows.size(); ++i)
        FRows[i]->EnableRow(enabled && (i == 0 || FRows[i - 1]->HasFieldSelected()));
}

void TConditionGrid::DoChange(TConditionFrame* row)
{
    // A change made while loading must neither reach OnChange nor end the raw text state.
    if (FInUpdate)
        return;
    // The user took the rows over: their text is the value from now on.
    if (FHoldsRawText) {
        FHoldsRawText = false;
        FMessage->hide();
    }
    if (OnChange)
        OnChange(row);
}

// Walks down the chain and fits each link to the one above it. The repaired link is carried on, so
// a correction in row 1 also decides what row 2 may have.
void TConditionGrid::RepairLinks()
{
    if (FRows.size() < 2)
        return;
    std::string previous = FRows[0]->Row().BoolOp;
    for (std::size_t i = 1; i < FRows.size(); ++i) {
        const std::string link = FRows[i]->Row().BoolOp;
        if (link.empty()) {
            if (!previous.empty())
                FRows[i]->UpdateBoolOpCombo(previous);
            // The first row without a link ends the chain; only its list of offered links is
            // renewed.
            break;
        }
        const auto repaired = RepairedBoolOp(previous, link);
        if (repaired != link)
            FRows[i]->SetBoolOp(repaired);
        previous = repaired;
    }
}

// With a field chosen, makes sure an open row follows and that an operator is set, EQUALS if there
// was none.
void TConditionGrid::RowFieldChanged(TConditionFrame* row)
{
    const auto r = static_cast<std::size_t>(row->RowIndex());
    if (row->HasFieldSelected()) {
        if (r + 1 >= FRows.size())
            AddRow();
        FRows[r + 1]->show();
        if (!row->HasOpSelected() || row->Row().Op.empty())
            row->SetOp("EQUALS");
    } else {
        // Only the controls are cleared; the stored operator and value stay.
        const QSignalBlocker block(row->OpCombo);
        // Without the blocker the -1 would run OpComboChange and empty the stored operator.
        // Clearing the edit needs none, as it does not emit editingFinished.
        row->OpCombo->setCurrentIndex(-1);
        row->ContentEdit->clear();
    }
}

}  // namespace qv
