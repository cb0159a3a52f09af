/*
 * Form fields that wrap whole widgets, made by factories keyed on the field type. A field starts
 * without its widget; Instantiate builds it and returns the room taken, and until then the calls
 * that need the widget do nothing. Values come in through SetData, and the field selection and the
 * import mapping also go back through GetData. The table keeps no value itself: its columns push
 * their lists into it, and a row edited in the details dialog is written to the form's local data
 * column by column. The widget pointers go null when Qt destroys a widget with its parent, which
 * the null checks cover too.
 */
#include "forms/ui/compositefields.h"

#include "forms/ui/fieldselbox.h"
#include "forms/ui/gridcontrols.h"
#include "forms/ui/labelledfield.h"
#include "forms/ui/listactions.h"
#include "forms/ui/ticketsel.h"

#include "core/dataset.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "event/guestrecords.h"
#include "ui/dialogs/prompts.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QListWidget>

namespace qv {

namespace {

// The field selection box; "@fieldmap" names the local field holding the mapping
// its captions follow.
class TFormField_FieldSel : public TLabelledFieldBase {
public:
    explicit TFormField_FieldSel(const TFieldCreateParams& p)
        : TLabelledFieldBase(p), FFieldMapName(FormAttribute(p.attribs, "fieldmap"))
    {
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* box = new TFieldSelListBox(parent);
        box->OnChange = [this] { Changed(); };
        // A height of 0 in the form keeps the height the box gave itself.
        return Place(box, parent, pos, fheight > 0 ? fheight : box->height());
    }
    // The unchecked cast holds because Instantiate places nothing but a TFieldSelListBox; before
    // that the result is null.
    TFieldSelListBox* Box() const { return static_cast<TFieldSelListBox*>(FControl.data()); }
    void SetData(const std::string& value) override
    {
        if (!Box())
            return;
        Box()->SetFields(value);
        // The mapping is read from the local data as it stands now, so here it follows the other
        // field only when SetData runs. Without a fieldmap attribute the mapping is set empty.
        Box()->SetfieldMapping(FFieldMapName.empty() ? std::string() : FHost.FormLocalData().GetField(FFieldMapName));
    }
    std::string GetData() const override { return Box() ? Box()->GetFields() : std::string(); }
    void UpdateControlState() override
    {
        // Only the check list is switched, not the box around it; SetFocus tests the same list.
        if (Box())
            Box()->CheckList()->setEnabled(Editable());
    }
    bool SetFocus() override
    {
        if (!Box() || !Box()->CheckList()->isEnabled() || !Box()->isVisible())
            return false;
        Box()->CheckList()->setFocus();
        return true;
    }

private:
    std::string FFieldMapName;
};

// The "->" and "<-" buttons between a list-box field and a list-view field.
class TFormField_TransferButtons : public TFormField {
public:
    explicit TFormField_TransferButtons(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, 0, p.desc, p.attribs), FFrame(p.frame),
          FLeftFieldID(FormAttribute(p.attribs, "left-field")), FRightFieldID(FormAttribute(p.attribs, "right-field"))
    {
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FButtons = new TTransferButtonFrame(parent);
        FButtons->setObjectName(QString::fromStdString(fid));
        TdynamicFrame* frame = FFrame;
        // The lookup captures the frame rather than this field and resolves an id at the time of
        // the call.
        FButtons->SetFieldLookup([frame](const std::string& id) { return frame->GetField(id); });
        FButtons->SetLeftField(FLeftFieldID);
        FButtons->SetRightField(FRightFieldID);
        // The height is 55 whatever the form asks for, and the same number is reported to the
        // layout.
        FButtons->setGeometry(pos.x, pos.y, fwidth, 55);
        return {fwidth, 55};
    }
    // No control is offered to callers, so showing and enabling go through FButtons in the
    // overrides below.
    QWidget* Control() const override { return nullptr; }
    TTransferButtonFrame* Buttons() const { return FButtons; }
    // Binding comes after the layout pass, when both list fields have their views.
    void SetData(const std::string&) override
    {
        // Before Instantiate this returns without setting FWatching, so a later call can still
        // bind. Once bound it returns too, so the views are not watched twice.
        if (!FButtons || FWatching)
            return;
        // An unknown id, a field without a control and a control that is no item view all end as
        // null, and that null is handed to WatchViews.
        auto view = [this](const std::string& id) -> QAbstractItemView* {
            auto* f = dynamic_cast<TFormField*>(FFrame->GetField(id));
            return f ? qobject_cast<QAbstractItemView*>(f->Control()) : nullptr;
        };
        FButtons->WatchViews(view(FLeftFieldID), view(FRightFieldID));
        FWatching = true;
    }
    std::string GetData() const override { return {}; }
    void SetVisible(bool visible) override
    {
        if (FButtons)
            FButtons->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FButtons)
            FButtons->setEnabled(Editable());
    }
    bool SetFocus() override { return false; }

private:
    TdynamicFrame* FFrame;
    std::string FLeftFieldID, FRightFieldID;
    QPointer<TTransferButtonFrame> FButtons;
    bool FWatching = false;
};

// Declared ahead because a column points to its grid; the two column methods that need the full
// type are defined after the grid.
class TFormField_Grid;

// One column of a grid: its value is a comma list with one entry per row.
class TformField_GridColumn : public TFormField {
public:
    // Type, width and caption come from the column's own attributes. A width that is missing or
    // not a number becomes 0, which Instantiate of the grid takes as "leave the width alone". The
    // index counts from 0.
    TformField_GridColumn(TdynamicFrame& frame, TFormField_Grid* grid, int index, const std::string& id,
                     const std::vector<std::string>& attribs)
        : TFormField(frame, id, StrToFieldType(FormAttribute(attribs, "type")),
                     TextToIntDef(FormAttribute(attribs, "width"), 0), 0, FormAttribute(attribs, "description"), attribs),
          FGrid(grid), FColIdx(index)
    {
    }
    // A column takes no room in the layout, since it is shown inside the grid's table.
    TLayoutSize Instantiate(QWidget*, TLayoutPoint) override { return {0, 0}; }
    QWidget* Control() const override { return nullptr; }
    TFormField* GridOwner() const override;
    void SetData(const std::string& value) override;
    std::string GetData() const override { return {}; }  // the grid writes nothing back itself
    bool SetFocus() override { return false; }
    int ColIdx() const { return FColIdx; }

private:
    // Not owned. The grid owns its columns, so the pointer holds as long as the column exists.
    TFormField_Grid* FGrid;
    int FColIdx;
};

// A read-mostly table whose columns are COLUMN fields; a confirmed details dialog
// of a row writes the row's values back into the columns.
class TFormField_Grid : public TFormField {
public:
    explicit TFormField_Grid(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FDetailsPrompt(FormAttribute(p.attribs, "detail-prompt"))
    {
    }
    // The pointer is null when Qt has already destroyed the widget with its parent, and the delete
    // then does nothing.
    ~TFormField_Grid() override { delete FControl.data(); }
    TFormField* AddGridColumn(const std::string& id, const std::vector<std::string>& attribs) override
    {
        // The size before the insertion is the new column's index, so the third column gets 2. The
        // vector holds unique_ptrs, so the returned pointer stays valid when further columns make
        // it grow.
        FGridColumns.push_back(std::make_unique<TformField_GridColumn>(*FFrame, this, int(FGridColumns.size()), id, attribs));
        return FGridColumns.back().get();
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FControl = new TGridFrame(parent);
        FControl->setObjectName(QString::fromStdString(fid));
        FControl->setGeometry(pos.x + flwidth, pos.y, fwidth, fheight > 0 ? fheight : 120);
        // The columns must have been added by now: count, widths and captions are set in this one
        // pass.
        FControl->setColumnCount(int(FGridColumns.size()));
        QStringList captions;
        for (const auto& c : FGridColumns) {
            captions << QString::fromStdString(c->fdesc);  // as written, not translated
            // The caption was appended just above, so size() - 1 is the index of this column.
            if (c->fwidth > 0)
                FControl->setColumnWidth(int(captions.size() - 1), c->fwidth);
        }
        FControl->setHorizontalHeaderLabels(captions);
        FControl->OnDetails = [this](int row) { EditRow(row); };
        return {FControl->width() + flwidth, FControl->height()};
    }
    QWidget* Control() const override { return FControl; }
    TGridFrame* Frame() const { return FControl; }
    // Nothing to set here; the table is filled by the SetData of its columns.
    void SetData(const std::string&) override {}
    std::string GetData() const override { return {}; }
    bool SetFocus() override { return false; }
    void SetVisible(bool visible) override
    {
        if (FControl)
            FControl->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FControl)
            FControl->setEnabled(Editable());
    }
    // Edits a row through a copy: each column's entry goes into a record under the column id, the
    // dialog works on that record, and only a confirmed dialog touches the local data. Nothing
    // happens without a detail-prompt attribute, for a negative row or while the field is not
    // editable.
    void EditRow(int row)
    {
        if (FDetailsPrompt.empty() || row < 0 || !Editable())
            return;
        TGenericDataSet& local = FHost.FormLocalData();
        TGenericDataSet record;
        for (const auto& c : FGridColumns) {
            const std::vector<std::string> values = CommaTextToList(local.GetField(c->Id()));
            // The lists may differ in length: for row 2 a column holding "a,b" has no entry, and
            // the dialog gets an empty string for it.
            record.SetField(c->Id(), size_t(row) < values.size() ? values[size_t(row)] : std::string());
        }
        // A ShowDetails callback set on the table takes the place of the standard prompt; either
        // one gets the same record.
        const bool ok = FControl && FControl->ShowDetails ? FControl->ShowDetails(FDetailsPrompt, record)
                                                          : ShowDynamicPrompt(FDetailsPrompt, record);
        if (!ok)
            return;
        for (const auto& c : FGridColumns) {
            // The list is read again instead of being kept from before the dialog, so entries
            // changed in the meantime, for instance by the handler of an earlier column, are not
            // overwritten with old ones.
            std::vector<std::string> values = CommaTextToList(local.GetField(c->Id()));
            // A short list is padded up to the row: one entry and row 2 give three entries, the
            // middle one empty.
            if (values.size() <= size_t(row))
                values.resize(size_t(row) + 1);
            values[size_t(row)] = record.GetField(c->Id());
            local.SetField(c->Id(), ListToCommaText(values));
            TformField_GridColumn* column = c.get();
            // The new list is already in the local data when the handler runs. Columns are
            // reported whether or not their value changed.
            FFrame->RunHandler([this, column] { FHost.FieldChanged(*column); });
        }
    }

private:
    TdynamicFrame* FFrame;
    std::string FDetailsPrompt;
    std::vector<std::unique_ptr<TformField_GridColumn>> FGridColumns;
    QPointer<TGridFrame> FControl;
};

TFormField* TformField_GridColumn::GridOwner() const { return FGrid; }

// Fills one table column from its comma list. Until the grid is laid out Frame() is null and the
// value is dropped.
void TformField_GridColumn::SetData(const std::string& value)
{
    if (TGridFrame* f = FGrid->Frame())
        f->SetData(FColIdx, value);
}

// The preview of an import; its value is the column mapping.
class TFormField_ImportGrid : public TFormField, public IQVImportGridField {
public:
    // Only GROUP, in any letter case, selects the group import; a missing or unknown gridmode
    // means persons. Instantiate picks the target fields by this mode.
    explicit TFormField_ImportGrid(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FGridMode(SameAsciiNoCase(FormAttribute(p.attribs, "gridmode"), "GROUP") ? TGridMode::gmGroup
                                                                                     : TGridMode::gmPerson)
    {
    }
    ~TFormField_ImportGrid() override
    {
        // The callback captures this field, so it is taken off before the delete; a change
        // signalled during the grid's destruction then cannot reach a field that is itself being
        // destroyed.
        if (FGrid)
            FGrid->OnChange = nullptr;
        delete FGrid.data();
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FGrid = new TImportGrid1(parent, FGridMode, TargetFields(FGridMode));
        FGrid->setObjectName(QString::fromStdString(fid));
        // A width or height the form leaves at 0 falls back to 249 or 106.
        FGrid->setGeometry(pos.x + flwidth, pos.y, fwidth > 0 ? fwidth : 249, fheight > 0 ? fheight : 106);
        FGrid->OnChange = [this] { FFrame->RunHandler([this] { ControlChange(); }); };
        return {FGrid->width() + flwidth, FGrid->height()};
    }
    QWidget* Control() const override { return FGrid; }
    TImportGrid1* ImportGrid() const override { return FGrid; }
    void SetData(const std::string& value) override
    {
        if (FGrid)
            FGrid->SetDataColMapping(value);
    }
    // The mapping is asked from the preview each time and no copy is kept, so it is empty before
    // the layout.
    std::string GetData() const override { return FGrid ? FGrid->GetDataColMapping() : std::string(); }
    void SetImportData(const std::vector<std::string>* data, char datacolsep, char, bool bIgnoreFirst) override
    {
        // The lines come as a pointer that may be null, and the preview exists only after
        // Instantiate, so both are tested.
        if (data && FGrid)
            FGrid->SetData(*data, datacolsep, bIgnoreFirst);
    }
    void SetImportEncoding(const std::string& note) override
    {
        if (FGrid)
            FGrid->SetEncodingNote(note);
    }
    void SetVisible(bool visible) override
    {
        if (FGrid)
            FGrid->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FGrid)
            FGrid->setEnabled(Editable());
    }

private:
    // Guest import: every guest field but the record stamps; group import: every group field.
    static std::vector<std::string> TargetFields(TGridMode mode)
    {
        if (mode == TGridMode::gmGroup)
            return CommaTextToList(GroupDatasetFields().GetFieldNames());
        std::vector<std::string> names = CommaTextToList(GuestDatasetFields().GetFieldNames());
        // The comparison is exact, letter case included: a stamp spelled differently in the guest
        // dataset would stay among the targets.
        std::erase_if(names, [](const std::string& n) {
            for (const char* stamp : {"Ts_create", "Ts_modif", "Created_by", "Modified_by"})
                if (n == stamp)
                    return true;
            return false;
        });
        return names;
    }

    TdynamicFrame* FFrame;
    TGridMode FGridMode;
    QPointer<TImportGrid1> FGrid;
};

// The ticket, mail or letter receivers of the place cards' windows. The value
// sets the frame's name filter; nothing is written back (hosts ask the frame).
class TFormField_TicketSel : public TFormField {
public:
    explicit TFormField_TicketSel(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs),
          FNature(TicketSelNatureFromText(FormAttribute(p.attribs, "nature")))
    {
    }
    ~TFormField_TicketSel() override { delete FWidget.data(); }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FSel = CreateTicketSelFrame(parent, FNature);
        FWidget = FSel ? FSel->Widget() : nullptr;
        // The factory may give no frame, or a frame without a widget. An empty panel then takes
        // the place, so the layout and the show and enable calls still have a widget, and FSel is
        // null so that no value is sent.
        if (!FWidget) {
            FSel = nullptr;
            auto* panel = new QFrame(parent);
            panel->setFrameShape(QFrame::StyledPanel);
            FWidget = panel;
        }
        FWidget->setObjectName(QString::fromStdString(fid));
        FWidget->setGeometry(pos.x + flwidth, pos.y, fwidth, fheight > 0 ? fheight : 200);
        return {FWidget->width() + flwidth, FWidget->height()};
    }
    QWidget* Control() const override { return FWidget; }
    TTicketSelNature Nature() const { return FNature; }
    void SetData(const std::string& value) override
    {
        // FWidget is tested as well because FSel is a plain pointer and does not notice when the
        // widget is destroyed.
        if (FWidget && FSel)
            FSel->SetESelString(value);
    }
    std::string GetData() const override { return {}; }
    bool SetFocus() override { return true; }
    void SetVisible(bool visible) override
    {
        if (FWidget)
            FWidget->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FWidget)
            FWidget->setEnabled(Editable());
    }

private:
    TTicketSelNature FNature;
    QPointer<QWidget> FWidget;
    IQVTicketSelFrame* FSel = nullptr;  // valid while FWidget lives
};

}  // namespace

// Has to run before a form with one of these field types is built. The grid columns have no entry
// here, as they are made by AddGridColumn of their grid.
void RegisterCompositeFields()
{
    RegisterFormFieldKind(fftFieldSel, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_FieldSel>(p); });
    RegisterFormFieldKind(fftGrid, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Grid>(p); });
    RegisterFormFieldKind(fftImportGrid, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_ImportGrid>(p); });
    RegisterFormFieldKind(fftTicketSel, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_TicketSel>(p); });
    RegisterFormFieldKind(fftTransferButtons,
                          [](const TFieldCreateParams& p) { return std::make_unique<TFormField_TransferButtons>(p); });
}

}  // namespace qv
