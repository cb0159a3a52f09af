/*
 * Builds two form fields that each wrap a grid widget: one edits a guest's relations, the other a
 * set of conditions. Instantiate makes the grid, SetData fills it from stored text and GetData
 * turns the rows back into text. The grid is held by a QPointer, and the data, visibility, state
 * and focus methods test it, so they can be called before it exists or after Qt has freed it. User
 * edits and accepted drops reach the form through ControlChange, run by the frame's RunHandler.
 * RegisterGridFields makes both kinds known to the form code.
 */
#include "forms/ui/gridfields.h"

#include "forms/ui/conditiongrid.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/relationgrid.h"

#include "core/dataset.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/guestdrag.h"
#include "model/guests.h"

#include <QMimeData>
#include <QPointer>

#include <algorithm>

namespace qv {

namespace {

// With no usable rowcount the default 5 applies; "0" is raised to 1 and "250" is cut to 100, so
// heights worked out from the count are positive.
int GridRowCount(const std::vector<std::string>& attribs)
{
    // A grid of a hundred rows is already more than a form can show.
    return std::clamp(TextToIntDef(FormAttribute(attribs, "rowcount"), 5), 1, 100);
}

std::shared_ptr<TQVDragPayload> DroppedPayload(const QMimeData* mime)
{
    return PayloadOfMime(mime);
}

std::string DraggedGuestKey(const TQV_Guest* guest) { return GUIDToIDString(guest->GetGUID()); }

class TFormField_RelationGrid : public TFormField {
public:
    explicit TFormField_RelationGrid(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FRowCount(GridRowCount(p.attribs))
    {
    }
    // The grid's callbacks capture this field, so the grid may not live on after it. If the Qt
    // parent freed the grid first, the QPointer is null and the delete does nothing.
    ~TFormField_RelationGrid() override { delete FGrid.data(); }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FGrid = new TRelationsGrid(parent, FRowCount);
        FGrid->setObjectName(QString::fromStdString(fid));
        FGrid->move(pos.x + flwidth, pos.y);
        FGrid->OnChange = [this](TRelationsFrame*) { Changed(); };
        // The shared pointer returned by DroppedPayload lives until the whole expression ends, so
        // the bare pointer stays valid during the call.
        FGrid->OnDragOver = [this](const QMimeData* mime) { return Accepts(DroppedPayload(mime).get()); };
        FGrid->OnDragDrop = [this](const QMimeData* mime) { Drop(DroppedPayload(mime).get()); };
        // The height is counted as 23 units a row, so the default 5 rows take 115.
        return {FGrid->width() + flwidth, FRowCount * 23};
    }
    QWidget* Control() const override { return FGrid; }
    TRelationsGrid* Grid() const { return FGrid; }
    void SetVisible(bool visible) override
    {
        if (FGrid)
            FGrid->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FGrid)
            FGrid->SetGridEnabled(Editable());
    }
    bool SetFocus() override
    {
        if (FGrid && Editable() && FGrid->isVisible())
            FGrid->setFocus();
        // False is returned whether or not the grid was given the focus.
        return false;
    }
    void SetData(const std::string& value) override
    {
        if (!FGrid)
            return;
        IQVFormsContext* c = FormsContext();
        // LayOutRelations asks through this function whether a guest key exists; without a forms
        // context the answer is no for each key.
        const TRelationLayout layout = LayOutRelations(value, size_t(FRowCount), [c](const std::string& key) {
            return c && c->Exists(TPickerKind::Guest, key);
        });
        // Relations that found no row are kept here and handed to RelationValue in GetData, so
        // loading and storing a long list does not drop them.
        FOverflow = layout.Overflow;
        FGrid->SetGuest(FFrame->UserDataKey);
        FGrid->BeginUpdate();
        FGrid->Clear();
        for (const TRelationEntry& e : layout.Rows)
            FGrid->AddGuestLink(e.Key, e.Strength);
        FGrid->EndUpdate();
        FGrid->EnableRows();
    }
    std::string GetData() const override
    {
        if (!FGrid)
            return {};
        std::vector<TRelationEntry> rows;
        // Empty rows are skipped, so gaps in the grid add no entries to the value.
        for (int i = 0; i < FGrid->RowCount(); ++i)
            if (!FGrid->Row(i)->IsEmpty())
                rows.push_back({FGrid->Row(i)->EGuest(), FGrid->Row(i)->ERelationIndex()});
        return RelationValue(rows, FOverflow);
    }

    // The edited guest is never related to himself; several guests only while the
    // form edits a guest.
    bool Accepts(const TQVDragPayload* payload) const
    {
        auto* g = dynamic_cast<const TGuestDragObject*>(payload);
        if (!g || g->Guests().empty() || !Editable())
            return false;
        // The edited guest may be among several dragged ones; Drop passes over him, so the group
        // is still accepted. A single guest is compared below and refused if he is the edited one.
        if (g->Guests().size() > 1)
            return !FFrame->UserDataKey.empty();
        return PickerKeyFold(DraggedGuestKey(g->Guests().front())) != PickerKeyFold(FFrame->UserDataKey);
    }
    void Drop(const TQVDragPayload* payload)
    {
        // This test also proves the payload's type, which makes the static_cast below valid.
        if (!Accepts(payload))
            return;
        auto* g = static_cast<const TGuestDragObject*>(payload);
        int added = 0;
        for (TQV_Guest* guest : g->Guests()) {
            const std::string key = DraggedGuestKey(guest);
            if (PickerKeyFold(key) == PickerKeyFold(FFrame->UserDataKey))
                continue;
            // A full grid takes nobody, so nobody is invited for a relation not kept.
            if (FGrid->Full()) {
                // The loop ends at the first guest who finds no room, so one drop gives at most
                // one warning, and guests added before him stay.
                if (FFrame->Warn)
                    FFrame->Warn("RELATIONGRID_FULL", std::to_string(FRowCount));
                break;
            }
            guest->SetInvited(true);
            FGrid->AddGuestLink(key, 5);
            ++added;
        }
        // The form hears of the drop once, however many guests it brought, and not at all when
        // nobody was added.
        if (added > 0) {
            FGrid->EnableRows();
            Changed();
        }
    }

private:
    void Changed()
    {
        FFrame->RunHandler([this] { ControlChange(); });
    }

    TdynamicFrame* FFrame;
    int FRowCount;
    QPointer<TRelationsGrid> FGrid;
    std::vector<std::string> FOverflow;  // stored relations beyond the rows
};

class TFormField_ConditionGrid : public TFormField {
public:
    explicit TFormField_ConditionGrid(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FRowCount(GridRowCount(p.attribs))
    {
    }
    ~TFormField_ConditionGrid() override { delete FGrid.data(); }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FGrid = new TConditionGrid(parent, FRowCount);
        FGrid->setObjectName(QString::fromStdString(fid));
        // A width of 0 or less falls back to the grid's size hint. The height is the larger of the
        // rows' and the field's own: 5 rows and a field height of 80 give 115.
        FGrid->setGeometry(pos.x + flwidth, pos.y, fwidth > 0 ? fwidth : FGrid->sizeHint().width(),
                           std::max(FRowCount * 23, fheight));
        FGrid->OnChange = [this](TConditionFrame*) { FFrame->RunHandler([this] { ControlChange(); }); };
        // The field list is filled first, so it is in place when the first row is made.
        FillFields();
        FGrid->AddRow();
        return {FGrid->width() + flwidth, FGrid->height()};
    }
    QWidget* Control() const override { return FGrid; }
    void SetVisible(bool visible) override
    {
        if (FGrid)
            FGrid->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FGrid)
            FGrid->SetRowsEnabled(Editable());
    }
    bool SetFocus() override
    {
        if (FGrid && Editable() && FGrid->isVisible())
            FGrid->setFocus();
        return false;
    }
    void SetData(const std::string& value) override
    {
        if (!FGrid)
            return;
        // Kept so that GetData can still answer with the last value set once the grid has been
        // freed.
        FContents = value;
        FGrid->SetConditions(value);
        FGrid->EnableRows();
    }
    std::string GetData() const override { return FGrid ? FGrid->Conditions() : FContents; }

private:
    // The choices name the fields; "F?C" and "F/T?C" add choice C to field F.
    void FillFields()
    {
        // A reference to the grid's own list, so clearing and filling it changes the grid
        // directly.
        std::vector<TConditionFieldData>& fields = FGrid->FieldList();
        fields.clear();
        // Returns the entry of that name or appends one. It searches from the end, so consecutive
        // choices of one field are found at the first step. An append may move the vector's
        // elements, so a returned reference is good only until the next call.
        auto find = [&](const std::string& name) -> TConditionFieldData& {
            for (auto it = fields.rbegin(); it != fields.rend(); ++it)
                if (it->FieldName() == name)
                    return *it;
            fields.emplace_back(name);
            fields.back().SetTitle(GetUILTextLF("DATA_TEXT", name, name));
            return fields.back();
        };
        for (const std::string& entry : foptions.Entries()) {
            // "F/T?C|D" splits into the value "F/T?C" and the display text "D"; the value then
            // gives field "F", title "T" and choice "C", stored as "C|D". Without a bar the value
            // is its own display text, and without a question mark the entry only makes sure that
            // the field is listed.
            const size_t bar = entry.find('|');
            const std::string value = entry.substr(0, bar);
            const std::string display = bar == std::string::npos ? value : entry.substr(bar + 1);
            const size_t q = value.find('?');
            if (q == std::string::npos) {
                find(value);
                continue;
            }
            std::string field = value.substr(0, q);
            std::string title;
            if (const size_t slash = field.find('/'); slash != std::string::npos) {
                title = field.substr(slash + 1);
                field.resize(slash);
            }
            TConditionFieldData& f = find(field);
            f.AddChoice(value.substr(q + 1) + "|" + display);
            // A title starting with '$' is a DATA_TEXT key, looked up without the '$' and with the
            // bare key as fallback. When several choices of a field carry a title, the last one
            // stays.
            if (!title.empty())
                f.SetTitle(title[0] == '$' ? GetUILTextLF("DATA_TEXT", title.substr(1), title.substr(1)) : title);
        }
    }

    TdynamicFrame* FFrame;
    int FRowCount;
    QPointer<TConditionGrid> FGrid;
    std::string FContents;
};

}  // namespace

void RegisterGridFields()
{
    RegisterFormFieldKind(fftRelationGrid, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_RelationGrid>(p); });
    RegisterFormFieldKind(fftConditionGrid, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_ConditionGrid>(p); });
}

}  // namespace qv
