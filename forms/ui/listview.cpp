/*
 * Shows tables of rows in a form and turns what the user does with them into form data. The
 * LISTVIEW kind reads one comma list per column from the local data, and after a move, removal,
 * drop, addition or accepted detail edit writes the lists back. The DBLISTVIEW kind takes its rows
 * from a JSON array and stores only the id of the selected row. Both keep their data in a vector
 * of rows and rebuild the tree widget from it, so a row's index is the only link between the two.
 * An edit therefore changes the vector first, then redraws, then writes back.
 */
#include "forms/ui/listview.h"

#include "forms/listmoves.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/gridcontrols.h"
#include "forms/ui/listactions.h"
#include "forms/ui/listfields.h"

#include "core/dataset.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/ui/payloaddrag.h"
#include "platform/xmlparser.h"
#include "ui/dialogs/prompts.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv {

namespace {

// One row of a list view field; its fields are named by the column ids.
class TListViewData : public TGenericDataSet {};

// Bits that are combined in FFlags. The first three come from the "operations" attribute, the last
// from "multiselect".
enum TListViewFlag { lvfCanReorder = 1, lvfCanRemove = 2, lvfPopupMenu = 4, lvfMultiselect = 8 };

// Names in "operations" that match none of the three are skipped. Operations "reorder,remove"
// together with a true "multiselect" give 1 + 2 + 8 = 11.
int ListViewFlags(const std::vector<std::string>& attribs)
{
    int flags = 0;
    for (const std::string& op : CommaTextToList(FormAttribute(attribs, "operations"))) {
        if (XmlSameName(op, "reorder"))
            flags |= lvfCanReorder;
        else if (XmlSameName(op, "remove"))
            flags |= lvfCanRemove;
        else if (XmlSameName(op, "popupmenu"))
            flags |= lvfPopupMenu;
    }
    if (TextToBool(FormAttribute(attribs, "multiselect"), false))
        flags |= lvfMultiselect;
    return flags;
}

// A column of a list view: it has no control; the frame refreshes through it.
class TListViewColumnField : public TFormField {
public:
    // Zero sizes and no attributes: a column is never laid out. It gives the form a field object
    // to name when the list reports a change.
    TListViewColumnField(IQVFieldHost& host, const std::string& id)
        : TFormField(host, id, fftText, 0, 0, std::string(), {})
    {
    }
    TLayoutSize Instantiate(QWidget*, TLayoutPoint) override { return {0, 0}; }
    QWidget* Control() const override { return nullptr; }
    std::string GetData() const override { return {}; }
    void SetData(const std::string&) override {}
    bool SetFocus() override { return false; }
};

// The two views' columns share their implementation; each is a class of its own.
class TFormField_LVColumn final : public TListViewColumnField {
public:
    using TListViewColumnField::TListViewColumnField;
};
class TFormField_DBLVColumn final : public TListViewColumnField {
public:
    using TListViewColumnField::TListViewColumnField;
};

class TListViewFieldBase;

// Passes drags, drops and the Delete key on to its field, which decides about them. FField is a
// plain pointer; it stays valid because the field deletes the view in its own destructor.
class TFormListView : public TDataListView {
public:
    TFormListView(QWidget* parent, TListViewFieldBase* field) : TDataListView(parent), FField(field) {}
    // Rows going with the view are news to nobody (transfer buttons watch them).
    ~TFormListView() override { BlockItemSignals(*this); }

protected:
    void startDrag(Qt::DropActions) override;
    void dragEnterEvent(QDragEnterEvent* e) override { Accept(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { Accept(e); }
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Accept(QDropEvent* e);
    TListViewFieldBase* FField;
};

// The shared part of both list views: it owns the rows and the column objects, builds the widget
// and redraws it. The drop and delete hooks refuse by default, so a subclass takes no changes from
// the view until it overrides them.
class TListViewFieldBase : public TFormField {
public:
    // The column ids are handed in because the two subclasses find them in different places. The
    // zero is the label width: the captions stand in the view's header instead.
    TListViewFieldBase(const TFieldCreateParams& p, std::vector<std::string> columns)
        : TFormField(*p.frame, p.id, p.type, p.width, 0, p.desc, p.attribs), FFrame(p.frame),
          FColumnIds(std::move(columns)), FFlags(ListViewFlags(p.attribs)),
          FColAlign(CommaTextToList(FormAttribute(p.attribs, "column-align"))),
          FColWidths(CommaTextToList(FormAttribute(p.attribs, "column-width"))),
          FDetailsPrompt(FormAttribute(p.attribs, "detail-prompt")), FDropEvent(FormAttribute(p.attribs, "drop-event"))
    {
    }
    // The parent widget may have deleted the view already; FView is then null and the delete does
    // nothing. Otherwise the signals are cut first, so that no handler runs into a field that is
    // half destroyed.
    ~TListViewFieldBase() override
    {
        if (FView) {
            FView->disconnect();
            FView->model()->blockSignals(true);  // nobody hears of rows going with the view
        }
        delete FView.data();
    }
    // Builds the widget without rows; those come with SetData. The returned size holds the real
    // height, including the 100 used when the field has none of its own.
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FView = new TFormListView(parent, this);
        FView->setObjectName(QString::fromStdString(fid));
        FView->setGeometry(pos.x, pos.y, fwidth, fheight > 0 ? fheight : 100);
        FView->setRootIsDecorated(false);
        FView->setAllColumnsShowFocus(true);
        FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        FView->header()->setSectionsClickable(false);
        FView->setSelectionBehavior(QAbstractItemView::SelectRows);
        FView->setSelectionMode((FFlags & lvfMultiselect) ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::SingleSelection);
        FView->setDragEnabled(true);
        FView->setAcceptDrops(true);
        FView->DetailsPromptID = FDetailsPrompt;
        // Details go through the rows the field owns, never through a stored address.
        FView->OnDblClick = [this] { DoEditDetailsOf(FView ? FView->currentIndex().row() : -1); };
        FView->setColumnCount(int(FColumnIds.size()));
        QStringList captions;
        for (const std::string& c : FColumnIds)
            captions << QString::fromStdString(GetUILTextLF("DATA_TEXT", c, c));
        FView->setHeaderLabels(captions);
        // Widths and alignments belong to columns by position, and either list may be shorter than
        // the columns. With three columns and widths "120,80" the third column sizes itself to its
        // contents; a column without an alignment is left-aligned.
        for (size_t i = 0; i < FColumnIds.size(); ++i) {
            if (i < FColWidths.size())
                FView->setColumnWidth(int(i), TextToIntDef(FColWidths[i], 100));
            else
                FView->header()->setSectionResizeMode(int(i), QHeaderView::ResizeToContents);
            if (i < FColAlign.size()) {
                // Any word other than "right" or "center" counts as left.
                const Qt::Alignment a = XmlSameName(FColAlign[i], "right")    ? Qt::AlignRight
                                        : XmlSameName(FColAlign[i], "center") ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft;
                FAlign.push_back(a | Qt::AlignVCenter);
            } else {
                FAlign.push_back(Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
        if (FFlags & lvfPopupMenu) {
            FActions = new TListBoxActionModule(FView, this);
            FActions->setObjectName("ActionModule");
            FView->setContextMenuPolicy(Qt::CustomContextMenu);
            // A scroll area reports this position in viewport coordinates, so it must be mapped
            // from the viewport; mapped from the view, the menu would be off by the header's
            // height. The view is the context object, which ends the connection together with it.
            QObject::connect(FView, &QWidget::customContextMenuRequested, FView, [this](const QPoint& at) {
                if (FActions && FView)
                    FActions->PopupMenu()->exec(FView->viewport()->mapToGlobal(at));
            });
        }
        return {fwidth, FView->height()};
    }
    QWidget* Control() const override { return FView; }
    void SetVisible(bool visible) override
    {
        if (FView)
            FView->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FView)
            FView->setEnabled(Editable());
    }
    // The rows do not go out as one value: the subclasses write what they store straight into the
    // local data.
    std::string GetData() const override { return {}; }
    int RowCount() const { return int(FRows.size()); }
    // Compares the id exactly, case included. The column stays owned by this field.
    TFormField* Column(const std::string& id) const
    {
        for (const auto& c : FColumns)
            if (c->Id() == id)
                return c.get();
        return nullptr;
    }
    virtual bool AcceptsDrop(const TQVDragPayload*) const { return false; }
    virtual void Drop(const TQVDragPayload*, int) {}
    virtual bool DeleteKeyRemoves() const { return false; }
    virtual void RemoveSelected() {}
    // Adds index, first-column text and record together for each selected row, from top to bottom,
    // so entry j of the three lists describes the same row. Drop() counts on that when it pairs
    // texts with records.
    void FillDragObject(TFormFieldDragObject& payload) const
    {
        for (int r = 0; FView && r < FView->topLevelItemCount(); ++r)
            if (FView->topLevelItem(r)->isSelected() && r < RowCount()) {
                payload.AddDragIndex(r);
                payload.AddDragData(FRows[size_t(r)]->GetField(FColumnIds.empty() ? std::string() : FColumnIds[0]));
                payload.AddDragRecord(*FRows[size_t(r)]);
            }
    }

protected:
    // Builds all items anew, which loses the selection and the current row. A caller that wants a
    // row to be current again has to set it afterwards, as WriteBack does.
    void ShowRows()
    {
        if (!FView)
            return;
        FView->setUpdatesEnabled(false);
        FView->clear();
        QList<QTreeWidgetItem*> items;
        for (const auto& row : FRows) {
            auto* it = new QTreeWidgetItem;
            for (size_t c = 0; c < FColumnIds.size(); ++c) {
                const std::string v = row->GetField(FColumnIds[c]);
                // Only the first column is shown through its display text. The row keeps the
                // stored text, so the translation never gets into the data that is written back.
                it->setText(int(c), QString::fromStdString(c == 0 ? ListItemDisplayText(v) : v));
                it->setTextAlignment(int(c), c < FAlign.size() ? FAlign[c] : Qt::AlignLeft);
            }
            items << it;
        }
        FView->addTopLevelItems(items);
        FView->setUpdatesEnabled(true);
    }
    // The prompt gets the row object itself, not a copy. After an accepted edit only the redraw
    // and the storing are left, and RowsEdited does these for a view that stores its rows.
    void DoEditDetailsOf(int row)
    {
        if (FDetailsPrompt.empty() || row < 0 || row >= RowCount() || !FView)
            return;
        TGenericDataSet& record = *FRows[size_t(row)];
        const bool ok = FView->ShowDetails ? FView->ShowDetails(FDetailsPrompt, record)
                                           : ShowDynamicPrompt(FDetailsPrompt, record);
        if (ok)
            RowsEdited(row);
    }
    // A view that stores its rows overrides this to redraw and write back.
    virtual void RowsEdited(int current) { (void)current; }
    // Makes one column object per id in the order of FColumnIds, so FColumns.front() belongs to
    // the first id. The subclass calls it from its constructor because it chooses the column
    // class.
    template <class TColumn>
    void MakeColumns()
    {
        for (const std::string& c : FColumnIds)
            FColumns.push_back(std::make_unique<TColumn>(*FFrame, c));
    }

    TdynamicFrame* FFrame;
    std::vector<std::string> FColumnIds;
    std::vector<std::unique_ptr<TListViewColumnField>> FColumns;
    int FFlags;
    std::vector<std::string> FColAlign, FColWidths;
    std::vector<Qt::Alignment> FAlign;
    std::string FDetailsPrompt, FDropEvent;
    // The data of the list: top-level item r of the view shows FRows[r].
    std::vector<std::unique_ptr<TListViewData>> FRows;
    // Null before Instantiate and again once the parent widget has deleted the view, so the
    // methods test it before use.
    QPointer<TFormListView> FView;
    QPointer<TListBoxActionModule> FActions;
};

// ---- LISTVIEW --------------------------------------------------------------------------

class TFormField_ListView : public TListViewFieldBase, public IQVListViewField {
public:
    // The field's own id is the list of its columns: an id "name,count" makes two columns, each
    // read from and written to the local data field of that name.
    explicit TFormField_ListView(const TFieldCreateParams& p) : TListViewFieldBase(p, CommaTextToList(p.id))
    {
        MakeColumns<TFormField_LVColumn>();
    }

    // The value passed in is ignored, since the data lie under the column ids and not under the
    // field's id.
    void SetData(const std::string&) override { ReadRows(); }
    bool RefreshFromDependents() override
    {
        ReadRows();
        return false;
    }

    // IQVListViewField
    bool CanMoveUp() const override { return (FFlags & lvfCanReorder) && Current() > 0; }
    // The test for 0 is needed because Current() gives -1 when there is no row, and -1 would pass
    // the second test. With three rows, row 1 can move down (1 < 2) and row 2 cannot.
    bool CanMoveDown() const override
    {
        return (FFlags & lvfCanReorder) && Current() >= 0 && Current() < RowCount() - 1;
    }
    bool CanRemoveSelected() const override { return (FFlags & lvfCanRemove) && Current() >= 0; }
    bool CanEditDetails() const override { return !FDetailsPrompt.empty() && Current() >= 0; }
    void MoveSelectedUp() override { Exchange(-1); }
    void MoveSelectedDown() override { Exchange(+1); }
    void RemoveSelectedFromField() override
    {
        if (!FView || !Editable())
            return;
        // Goes from the last row to the first, so an erased row does not shift those still to be
        // checked. With rows 1 and 3 selected, row 3 goes first and index 1 still means the same
        // row in the view and in FRows. The view itself changes only in ShowRows.
        for (int r = FView->topLevelItemCount() - 1; r >= 0; --r)
            if (FView->topLevelItem(r)->isSelected() && r < RowCount())
                FRows.erase(FRows.begin() + r);
        ShowRows();
        WriteBack(-1);
    }
    void DoEditDetails() override { DoEditDetailsOf(Current()); }
    // Appends one row per text and makes the last row current.
    void AddData(const std::vector<std::string>& seldata) override
    {
        for (const std::string& s : seldata)
            FRows.push_back(NewRow(s, nullptr));
        ShowRows();
        WriteBack(RowCount() - 1);
    }

    // Takes any drag of form items, including one that started in this list; Drop() tells the two
    // cases apart.
    bool AcceptsDrop(const TQVDragPayload* payload) const override
    {
        return Editable() && dynamic_cast<const TFormFieldDragObject*>(payload) != nullptr;
    }
    // A drag from this list reorders its rows, while one from another field inserts new rows and
    // leaves the source as it is. A position of -1 means that the drop hit no row.
    void Drop(const TQVDragPayload* payload, int at) override
    {
        auto* d = dynamic_cast<const TFormFieldDragObject*>(payload);
        if (!d || !Editable())
            return;
        int current = -1;
        if (d->Source() == this) {
            // MoveDroppedItems works on texts, so each row is represented by its old index. For
            // rows A, B, C an order of "2", "0", "1" afterwards builds C, A, B.
            std::vector<std::string> order;
            for (size_t i = 0; i < FRows.size(); ++i)
                order.push_back(std::to_string(i));
            current = MoveDroppedItems(order, d->DraggedIndices(), at);
            std::vector<std::unique_ptr<TListViewData>> moved;
            // Each old index must occur exactly once in the order: a missing one would lose its
            // row, and a repeated one would yield an empty pointer the second time.
            for (const std::string& i : order)
                moved.push_back(std::move(FRows[std::stoul(i)]));
            FRows = std::move(moved);
        } else {
            // A drop outside the rows appends. Otherwise the new rows go in front of the row hit
            // and keep their order: two items dropped at 1 land at 1 and 2, and 2 becomes the
            // current row.
            int pos = at < 0 || at > RowCount() ? RowCount() : at;
            for (size_t j = 0; j < d->DraggedData().size(); ++j) {
                // A drag may carry fewer records than texts; such a row gets its text alone.
                const TGenericDataSet* record = j < d->DraggedRecords().size() ? d->DraggedRecords()[j].get() : nullptr;
                FRows.insert(FRows.begin() + pos, NewRow(d->DraggedData()[j], record));
                current = pos++;
            }
        }
        ShowRows();
        WriteBack(current);
    }
    bool DeleteKeyRemoves() const override { return FFlags & lvfCanRemove; }
    void RemoveSelected() override { RemoveSelectedFromField(); }

private:
    // The current row, or -1 without one. Moving and detail editing use this row, whereas removal
    // goes by the selection, which may hold several rows.
    int Current() const
    {
        const int r = FView ? FView->indexOfTopLevelItem(FView->currentItem()) : -1;
        return r < RowCount() ? r : -1;
    }
    // Rows as long as the longest column: a short column leaves its cells empty
    // instead of cutting the rows the other columns hold.
    void ReadRows()
    {
        std::vector<std::vector<std::string>> cols;
        size_t rows = 0;
        // Lists "a,b,c" and "x" make three rows: (a, x), (b, empty) and (c, empty).
        for (const std::string& c : FColumnIds) {
            cols.push_back(CommaTextToList(FHost.FormLocalData().GetField(c)));
            rows = std::max(rows, cols.back().size());
        }
        // Destroys the row objects, so no reference to a row may be kept across a call that can
        // end up here.
        FRows.clear();
        for (size_t r = 0; r < rows; ++r) {
            auto row = std::make_unique<TListViewData>();
            for (size_t c = 0; c < FColumnIds.size(); ++c)
                row->SetField(FColumnIds[c], r < cols[c].size() ? cols[c][r] : std::string());
            FRows.push_back(std::move(row));
        }
        ShowRows();
    }
    // The order counts: defaults first, then the record or the text, and last the drop command,
    // which so finds the row filled. The row is not in FRows until the caller puts it there.
    std::unique_ptr<TListViewData> NewRow(const std::string& text, const TGenericDataSet* record)
    {
        auto row = std::make_unique<TListViewData>();
        row->LoadDefaults("NEW_COLUMN");
        if (record)
            row->Assign(record);
        else if (!FColumnIds.empty())
            row->SetField(FColumnIds[0], text);
        if (!FDropEvent.empty())
            if (QAction* a = FFrame->FindAction(FDropEvent)) {
                // The command reads the row it may fill from the frame, for this call only.
                FFrame->CurrentDropRow = row.get();
                a->trigger();
                FFrame->CurrentDropRow = nullptr;
            }
        return row;
    }
    // dir is -1 for up and +1 for down. The CanMove tests keep r + dir within the rows: row 2
    // moved up swaps places with row 1, and row 1 becomes current.
    void Exchange(int dir)
    {
        if (!Editable() || (dir < 0 ? !CanMoveUp() : !CanMoveDown()))
            return;
        const int r = Current();
        std::swap(FRows[size_t(r)], FRows[size_t(r + dir)]);
        ShowRows();
        WriteBack(r + dir);
    }
    void RowsEdited(int current) override
    {
        ShowRows();
        WriteBack(current);
    }
    // Stores every column before anything is reported, so a handler never sees new values in one
    // column and old ones in another. Each list gets one entry per row, so columns that were
    // shorter come back filled up with empty entries. Pass -1 to leave the current row alone.
    void WriteBack(int current)
    {
        for (const std::string& c : FColumnIds) {
            std::vector<std::string> values;
            for (const auto& row : FRows)
                values.push_back(row->GetField(c));
            FHost.FormLocalData().SetField(c, ListToCommaText(values));
        }
        if (!FColumns.empty()) {
            // The first column stands for the whole table, so a change of several columns is
            // reported once.
            TFormField* first = FColumns.front().get();
            FFrame->RunHandler([this, first] { FHost.FieldChanged(*first); });
        }
        // The frame's refresh read the rows again; the moved or new row is current.
        if (FView && current >= 0 && current < FView->topLevelItemCount())
            FView->setCurrentItem(FView->topLevelItem(current));
    }
};

// ---- DBLISTVIEW ------------------------------------------------------------------------

// Records of the online service as a JSON array; read-only, the clicked row's id goes
// into the "@id_selected" field.
class TFormField_DBListView : public TListViewFieldBase {
public:
    // Here the columns come from an attribute, not from the field's id. "id_column" names the row
    // field that holds the id, "id_selected" the local data field that receives it.
    explicit TFormField_DBListView(const TFieldCreateParams& p)
        : TListViewFieldBase(p, CommaTextToList(FormAttribute(p.attribs, "columns"))),
          FIdSelected(FormAttribute(p.attribs, "id_selected")), FIdColumn(FormAttribute(p.attribs, "id_column"))
    {
        MakeColumns<TFormField_DBLVColumn>();
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        // The base must run first: it creates the view and turns drags and drops on, which are
        // turned off again here.
        const TLayoutSize size = TListViewFieldBase::Instantiate(parent, pos);
        FView->setDragEnabled(false);
        FView->setAcceptDrops(false);
        QObject::connect(FView, &QTreeWidget::itemSelectionChanged, FView, [this] { Clicked(); });
        return size;
    }
    void SetData(const std::string& value) override
    {
        // With exceptions switched off, unreadable text gives a discarded value, which is no array
        // and so ends in the return below.
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(value, nullptr, false);
        if (!json.is_array())
            return;  // unreadable text changes no row
        // Existing row objects are reused, surplus ones are dropped and added places start as null
        // until the loop fills them. Five rows and an array of three leave the first three.
        FRows.resize(json.size());
        for (size_t r = 0; r < json.size(); ++r) {
            if (!FRows[r])
                FRows[r] = std::make_unique<TListViewData>();
            // An element that is no object still keeps its row, so row r remains element r of the
            // array.
            if (json[r].is_object())
                FRows[r]->AssignJSONObject(&json[r]);
        }
        ShowRows();
    }

private:
    // Runs on every change of the selection, also by keyboard. When the current row is not
    // selected, the id stays empty and the field is cleared.
    void Clicked()
    {
        if (FIdSelected.empty() || !FView)
            return;
        const int r = FView->indexOfTopLevelItem(FView->currentItem());
        std::string id;
        // The range test comes first because currentItem() may be null; r is then -1 and the item
        // is not touched.
        if (r >= 0 && r < RowCount() && FView->currentItem()->isSelected()) {
            const std::string raw = FRows[size_t(r)]->GetField(FIdColumn);
            const TGUID guid = TextToGUID(raw);
            // An id that reads as a GUID is stored in the one spelling GUIDToString gives; any
            // other id goes in as it stands.
            id = guid.IsEmpty() ? raw : GUIDToString(guid);
        }
        FHost.FormLocalData().SetField(FIdSelected, id);
    }
    std::string FIdSelected, FIdColumn;
};

// Uses the same test as dropEvent, so the cursor shown during the drag agrees with what a drop
// will do.
void TFormListView::Accept(QDropEvent* e)
{
    const std::shared_ptr<TQVDragPayload> payload = PayloadOfMime(e->mimeData());
    if (payload && FField->AcceptsDrop(payload.get()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TFormListView::dropEvent(QDropEvent* e)
{
    const std::shared_ptr<TQVDragPayload> payload = PayloadOfMime(e->mimeData());
    if (!payload || !FField->AcceptsDrop(payload.get())) {
        e->ignore();
        return;
    }
    QTreeWidgetItem* under = itemAt(e->position().toPoint());
    e->acceptProposedAction();
    // The item is turned into an index before Drop() runs, because Drop() may rebuild the view and
    // delete the item. The local payload pointer keeps the dragged data alive meanwhile.
    FField->Drop(payload.get(), under ? indexOfTopLevelItem(under) : -1);
}

// Replaces the inherited drag, which can remove the dragged items itself after a move. Here the
// rows change only through the field that takes the drop, and without a selected row no drag
// starts.
void TFormListView::startDrag(Qt::DropActions)
{
    auto payload = std::make_shared<TFormFieldDragObject>(FField);
    FField->FillDragObject(*payload);
    if (!payload->DraggedIndices().empty())
        RunPayloadDrag(this, payload, Qt::MoveAction | Qt::CopyAction);
}

// Delete is consumed only if the field allows removal; otherwise it goes to the base like any
// other key.
void TFormListView::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete && FField->DeleteKeyRemoves()) {
        FField->RemoveSelected();
        return;
    }
    TDataListView::keyPressEvent(e);
}

}  // namespace

// A null field gives null, as the cast passes it through. The column belongs to the field and must
// not be used after it.
TFormField* ListViewColumn(TFormFieldBase* field, const std::string& id)
{
    auto* view = dynamic_cast<TListViewFieldBase*>(field);
    return view ? view->Column(id) : nullptr;
}

// Only the two list kinds are registered; their columns are made by the fields themselves.
void RegisterListViewFields()
{
    RegisterFormFieldKind(fftListView, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_ListView>(p); });
    RegisterFormFieldKind(fftDBListView, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_DBListView>(p); });
}

}  // namespace qv
