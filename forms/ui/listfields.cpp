/*
 * Provides three form fields: a list box with drag and drop, a radio button grouped by field id,
 * and a check box that stands for several yes/no fields. Instantiate creates the widget, SetData
 * updates it, and user edits go through the frame's RunHandler. In the list box, the widget turns
 * mouse and key events into calls, and the field holds the permissions and changes the rows. Rows
 * show a text from a replaceable lookup, while their stored value is kept apart. The multi-field
 * check box has no value of its own and works on the form's local data.
 */
#include "forms/ui/listfields.h"

#include "forms/formtemplate.h"
#include "forms/listmoves.h"
#include "forms/ui/listactions.h"
#include "forms/ui/fieldhelpers.h"

#include "core/numbers.h"
#include "core/paths.h"
#include "core/qvlangini.h"
#include "core/uil.h"
#include "event/ui/payloaddrag.h"
#include "core/texts.h"
#include "platform/xmlparser.h"

#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace qv {

namespace {

// Reads DATA_TEXT straight from the shipped language files of the user's language, with
// English under it: the program's own look-up would record every guest name as a
// missing text.
bool ShippedDataText(const std::string& key, std::string& text)
{
    // One lock covers both the cached files and the reads from them, so a caller that switches the
    // language cannot replace a file while another is reading it.
    static std::mutex lock;
    static std::string loadedCode;
    static std::unique_ptr<TQVLangInifile> file, english;
    std::lock_guard guard(lock);
    const std::string code = GetCurrentUILanguageCode();
    const auto load = [](const std::string& c) {
        auto f = std::make_unique<TQVLangInifile>();
        f->AddInifile(GetInstallConfigPath("qvlang_" + LowerAscii(c) + ".ini"), TQVLangType::qvlMain);
        return f;
    };
    // The files are loaded at the first call and again only when the language code differs from
    // the loaded one.
    if (!file || code != loadedCode) {
        file = load(code);
        // If the user's language is the fallback itself, no second copy is loaded, and the null
        // pointer ends the search after the first file.
        english = code == kFallbackUILanguage ? nullptr : load(std::string(kFallbackUILanguage));
        loadedCode = code;
    }
    return file->TryGetString("DATA_TEXT", key, text) || (english && english->TryGetString("DATA_TEXT", key, text));
}

// The static inside the function is built at first use, so the lookup is ready whenever it is
// asked for. It is returned by reference so that SetListItemTextLookup can replace it.
std::function<bool(const std::string&, std::string&)>& ItemLookup()
{
    static std::function<bool(const std::string&, std::string&)> f = ShippedDataText;
    return f;
}

}  // namespace

void SetListItemTextLookup(std::function<bool(const std::string& key, std::string& text)> lookup)
{
    // An empty function puts the shipped lookup back, so callers can undo their own replacement by
    // passing nothing.
    ItemLookup() = lookup ? std::move(lookup) : ShippedDataText;
}

std::string ListItemDisplayText(const std::string& item)
{
    // An item without a text, such as a guest name, is shown as it stands. Line breaks are decoded
    // only in texts that the lookup found.
    std::string text;
    if (ItemLookup() && ItemLookup()(item, text))
        return DecodeLineBreaks(text);
    return item;
}

QPixmap CopyDragCursor()
{
    QPixmap pm;
    // A failed load leaves the pixmap null, and startDrag tests for that before using it.
    pm.load(QString::fromStdString(GetInstallPath("cursors/CAT_DRAG_COPY.png")));
    return pm;
}

// ---- Radio button ----------------------------------------------------------------------

TQVRadioButton::TQVRadioButton(const QString& caption, QWidget* parent, std::string groupId)
    : QRadioButton(caption, parent), FGroupID(std::move(groupId))
{
    // Qt would join every radio button of the parent; the group id decides instead.
    setAutoExclusive(false);
    // The button starts unchecked and so is no tab stop; SetChecked changes this together with the
    // state.
    setFocusPolicy(Qt::NoFocus);
}

// Checking B while A of the same group is checked sets B, then calls SetChecked(false) on A, which
// returns before the search for neighbours, so the calls go one level deep. Plain setChecked would
// leave both the neighbours and the focus policy as they were.
void TQVRadioButton::SetChecked(bool checked)
{
    if (checked == isChecked())
        return;
    setChecked(checked);
    setFocusPolicy(checked ? Qt::StrongFocus : Qt::NoFocus);  // tab stop only while checked
    if (!checked || !parentWidget())
        return;
    // Only direct children of the same parent are searched, so buttons with equal group ids under
    // different parents do not affect each other.
    for (TQVRadioButton* other : parentWidget()->findChildren<TQVRadioButton*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->FGroupID == FGroupID)
            other->SetChecked(false);
}

void TQVRadioButton::nextCheckState()
{
    // A click on a checked button leaves it checked, so a user cannot empty a group by clicking.
    if (!isChecked()) {
        SetChecked(true);
        emit clicked(true);
    }
}

namespace {

// ---- List box --------------------------------------------------------------------------

enum TListBoxFlag { lbfSorted = 1, lbfCanDrag = 2, lbfCanDrop = 4, lbfCanReorder = 8, lbfCanRemove = 16, lbfMultiselect = 32, lbfPopupMenu = 64 };

class TFormField_ListBox;

// The widget half of the list box. It keeps a bare pointer to its field and asks it what may be
// dropped or removed, so the field has to be alive while events can arrive.
class TFormListBox : public QListWidget {
public:
    TFormListBox(QWidget* parent, TFormField_ListBox* field) : QListWidget(parent), FField(field)
    {
        // Drops are let in generally here; whether one is taken is decided for each payload in
        // Accepts.
        setAcceptDrops(true);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragDrop);
    }
    // Rows going with the view are news to nobody (transfer buttons watch them).
    ~TFormListBox() override { BlockItemSignals(*this); }
    void keyboardSearch(const QString& search) override;

protected:
    void startDrag(Qt::DropActions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool Accepts(const QMimeData* mime) const;
    TFormField_ListBox* FField;
};

// The field half of the list box. Without a choice set the rows are the field's value, kept as
// comma text. With one the list offers the items of that set and has no value of its own, so
// SetData ignores its input and GetData gives an empty string.
class TFormField_ListBox : public TFormField, public IQVListBoxField {
public:
    TFormField_ListBox(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, 0, p.desc, p.attribs), FFrame(p.frame)
    {
        FChoiceSet = FormAttribute(p.attribs, "choice-set");
        // Each known word adds its flag, so "drag,remove" gives 2 + 16 = 18. Unknown words are
        // passed over, and repeating a word changes nothing.
        for (const std::string& op : CommaTextToList(FormAttribute(p.attribs, "operations"))) {
            if (XmlSameName(op, "drag"))
                FFlags |= lbfCanDrag;
            else if (XmlSameName(op, "drop"))
                FFlags |= lbfCanDrop;
            else if (XmlSameName(op, "reorder"))
                FFlags |= lbfCanReorder;
            else if (XmlSameName(op, "remove"))
                FFlags |= lbfCanRemove;
            else if (XmlSameName(op, "popupmenu"))
                FFlags |= lbfPopupMenu;
        }
        if (TextToBool(FormAttribute(p.attribs, "multiselect"), false))
            FFlags |= lbfMultiselect;
        if (TextToBool(FormAttribute(p.attribs, "sorted"), false))
            FFlags |= lbfSorted;
    }
    ~TFormField_ListBox() override
    {
        if (FList)
            FList->disconnect();
        // The module holds a bare pointer to this field but is a child of the list, which may
        // outlive the field, so it is deleted here. If the list went first, the QPointer is
        // already null.
        delete FActionModule.data();
    }

    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FList = new TFormListBox(parent, this);
        FList->setObjectName(QString::fromStdString(fid));
        // The height is at least 20, so a field with no height set still shows a list.
        FList->setGeometry(pos.x, pos.y, fwidth, std::max(fheight, 20));
        FList->setSelectionMode((FFlags & lbfMultiselect) ? QAbstractItemView::ExtendedSelection
                                                           : QAbstractItemView::SingleSelection);
        if (FFlags & lbfPopupMenu) {
            FActionModule = new TListBoxActionModule(FList, this);
            FActionModule->setObjectName("ActionModule");
            FList->setContextMenuPolicy(Qt::CustomContextMenu);
            // The list is the connection's context object, so the connection ends with it. Both
            // pointers are tested because the menu needs the module and the position needs the
            // list.
            QObject::connect(FList, &QWidget::customContextMenuRequested, FList, [this](const QPoint& at) {
                if (FActionModule && FList)
                    FActionModule->PopupMenu()->exec(FList->viewport()->mapToGlobal(at));
            });
        }
        if (!FChoiceSet.empty()) {
            std::vector<std::string> items;
            // The set is read as a form field named "VALUESET." plus its name. An EFormError
            // leaves the list empty and does not stop the form from being built.
            try {
                items = CommaTextToList(EvaluateFormValue(ReadFormField("VALUESET." + FChoiceSet, nullptr)));
            } catch (const EFormError&) {
            }
            // Only items that have a text of their own are offered.
            std::string text;
            // The text itself is not used here, only whether the lookup finds one; Show fetches it
            // again for display.
            std::erase_if(items, [&](const std::string& i) { return !(ItemLookup() && ItemLookup()(i, text)); });
            Show(items);
        }
        return {fwidth, FList->height()};
    }
    QWidget* Control() const override { return FList; }
    void SetVisible(bool visible) override
    {
        if (FList)
            FList->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FList)
            FList->setEnabled(Editable());
    }
    void SetData(const std::string& value) override
    {
        if (!FList || !FChoiceSet.empty())
            return;
        Show(CommaTextToList(value));
    }
    std::string GetData() const override { return FChoiceSet.empty() ? ListToCommaText(Items()) : std::string(); }

    // IQVListBoxField
    bool CanMoveUp() const override { return (FFlags & lbfCanReorder) && FList && FList->currentRow() > 0; }
    // With 4 rows the current row may be 0 to 2. Row 3 has nothing below it, and -1, which Qt
    // gives when no row is current, is refused.
    bool CanMoveDown() const override
    {
        return (FFlags & lbfCanReorder) && FList && FList->currentRow() >= 0 && FList->currentRow() < FList->count() - 1;
    }
    bool CanRemoveSelected() const override { return (FFlags & lbfCanRemove) && FList && FList->currentRow() >= 0; }
    // A single-selection list reports its selected item too.
    bool HasSelection() const override { return FList && !FList->selectedItems().isEmpty(); }
    void MoveSelectedUp() override { Exchange(-1); }
    void MoveSelectedDown() override { Exchange(+1); }
    void RemoveSelectedFromField() override
    {
        if (!FList)
            return;
        // Going from the end keeps the indices still to come valid: taking row 3 does not shift
        // rows 0 to 2. takeItem passes ownership to the caller, hence the delete.
        for (int i = FList->count() - 1; i >= 0; --i)
            if (FList->item(i)->isSelected())
                delete FList->takeItem(i);
        Changed();  // removing is an edit, as a drop is
    }
    std::vector<std::string> GetSelectedData() const override
    {
        std::vector<std::string> out;
        // The list is tested in the loop condition, so without one the result is simply empty.
        for (int i = 0; FList && i < FList->count(); ++i)
            if (FList->item(i)->isSelected())
                out.push_back(ItemText(i));
        return out;
    }

    int Flags() const { return FFlags; }
    std::vector<std::string> Items() const
    {
        std::vector<std::string> out;
        for (int i = 0; FList && i < FList->count(); ++i)
            out.push_back(ItemText(i));
        return out;
    }
    // Reads the stored value, not the text shown. The row has to exist, since item() gives null
    // for any other index.
    std::string ItemText(int i) const { return FList->item(i)->data(Qt::UserRole).toString().toStdString(); }
    void Show(std::vector<std::string> items)
    {
        // Each display text is looked up once, also for sorting.
        std::vector<std::pair<QString, std::string>> shown;
        shown.reserve(items.size());
        // The display text is complete before the string is moved into the pair, because std::move
        // by itself moves nothing. Afterwards the items left in the vector are not used again.
        for (std::string& s : items)
            shown.emplace_back(QString::fromStdString(ListItemDisplayText(s)), std::move(s));
        // The order goes by the text shown, not by the stored value, and ignores case. Items with
        // equal texts keep the order they came in.
        if (FFlags & lbfSorted)
            std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
                return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
            });
        // Painting is off while the rows are replaced, so the list is not drawn half filled.
        FList->setUpdatesEnabled(false);
        FList->clear();
        for (const auto& [text, value] : shown) {
            auto* it = new QListWidgetItem(text);
            it->setData(Qt::UserRole, QString::fromStdString(value));
            FList->addItem(it);
        }
        FList->setUpdatesEnabled(true);
    }
    // Works on a copy of the values and then shows the result. With A, B, C in the list, dropping
    // X, Y on row 1 gives A, X, Y, B, C with row 1 current. With row -1 they are appended, and the
    // current row is 3 + 2 - 1 = 4, the last new one. A drag from this same list moves the
    // existing items by their indices and adds nothing.
    void Drop(const TQVDragPayload* payload, int row)
    {
        std::vector<std::string> items = Items();
        int current = -1;
        if (auto* d = dynamic_cast<const TFormFieldDragObject*>(payload)) {
            if (d->Source() == this) {
                current = MoveDroppedItems(items, d->DraggedIndices(), row);
            } else if (!d->DraggedData().empty()) {
                int at = row < 0 ? int(items.size()) : row;
                current = row < 0 ? int(items.size() + d->DraggedData().size()) - 1 : row;
                // The position goes up with each insertion, so the dragged items keep their order.
                for (const std::string& s : d->DraggedData())
                    items.insert(items.begin() + at++, s);
            }
        }
        Show(items);
        if (current >= 0)
            FList->setCurrentRow(current);
        Changed();
    }
    // A drag from this list is a reorder and needs that permission; any other payload needs the
    // drop permission. The two are independent, so a list can be reordered and still take nothing
    // from outside.
    bool AcceptsFrom(const TQVDragPayload* payload) const
    {
        auto* d = dynamic_cast<const TFormFieldDragObject*>(payload);
        if (d && d->Source() == this)
            return FFlags & lbfCanReorder;
        return FFlags & lbfCanDrop;
    }
    void Changed()
    {
        FFrame->RunHandler([this] { ControlChange(); });
    }

private:
    // Moves the current row by one place, with dir -1 for up and +1 for down. The test at the
    // start also ensures that row + dir lies inside the list.
    void Exchange(int dir)
    {
        if (!FList || (dir < 0 ? !CanMoveUp() : !CanMoveDown()))
            return;
        const int row = FList->currentRow();
        QListWidgetItem* it = FList->takeItem(row);
        // The target index holds in both directions although the list is one shorter by now:
        // moving row 1 of 4 down leaves 3 rows, and inserting at 2 puts it after its former
        // neighbour.
        FList->insertItem(row + dir, it);
        FList->setCurrentRow(row + dir);
        Changed();  // reordering is an edit, as a drop is
    }

    TdynamicFrame* FFrame;
    QPointer<TFormListBox> FList;
    QPointer<TListBoxActionModule> FActionModule;
    std::string FChoiceSet;
    int FFlags = 0;
};

void TFormListBox::keyboardSearch(const QString& search)
{
    // The search uses the texts shown, since those are what the user sees while typing. A negative
    // result leaves the current row as it is.
    std::vector<std::string> texts;
    for (int i = 0; i < count(); ++i)
        texts.push_back(item(i)->text().toStdString());
    const int found = FindTypeAhead(texts, currentRow(), search.toStdString());
    if (found >= 0)
        setCurrentRow(found);
}

void TFormListBox::keyPressEvent(QKeyEvent* e)
{
    // Without the remove permission, Delete goes on to the base class as other keys do.
    if (e->key() == Qt::Key_Delete && (FField->Flags() & lbfCanRemove)) {
        FField->RemoveSelectedFromField();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void TFormListBox::startDrag(Qt::DropActions)
{
    // The payload carries positions and values: a drop on this list uses the positions, a drop on
    // another list the values. Rows are visited from top to bottom, so both are in the order
    // shown.
    auto payload = std::make_shared<TFormFieldDragObject>(FField);
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected()) {
            payload->AddDragIndex(i);
            payload->AddDragData(FField->ItemText(i));
        }
    RunPayloadDrag(this, payload, Qt::MoveAction | Qt::CopyAction, Qt::IgnoreAction, [](QDrag& drag) {
        // When the picture could not be loaded, no cursor is set and Qt's own copy cursor stays.
        if (const QPixmap copy = CopyDragCursor(); !copy.isNull())
            drag.setDragCursor(copy, Qt::CopyAction);
    });
}

bool TFormListBox::Accepts(const QMimeData* mime) const
{
    // Another process's drag finds no payload here and is refused.
    const auto payload = PayloadOfMime(mime);
    return payload && FField->AcceptsFrom(payload.get());
}

void TFormListBox::dragEnterEvent(QDragEnterEvent* e)
{
    if (Accepts(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TFormListBox::dragMoveEvent(QDragMoveEvent* e)
{
    if (Accepts(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TFormListBox::dropEvent(QDropEvent* e)
{
    if (!Accepts(e->mimeData())) {
        e->ignore();
        return;
    }
    const auto payload = PayloadOfMime(e->mimeData());
    // Where no item lies under the pointer, as below the last row, itemAt gives null and Drop
    // receives -1, its sign to append.
    QListWidgetItem* under = itemAt(e->position().toPoint());
    FField->Drop(payload.get(), under ? row(under) : -1);
    e->acceptProposedAction();
}

// ---- Radio -----------------------------------------------------------------------------

class TFormField_Radio : public TFormField {
public:
    // One field object stands for one button. The buttons of a group share the field id and differ
    // in the value each one stands for.
    TFormField_Radio(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FSelValue(FormAttribute(p.attribs, "value"))
    {
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        // The field id is passed as the group id, which makes the buttons of one field exclude
        // each other under the same parent.
        FButton = new TQVRadioButton(QString::fromStdString(fdesc), parent, fid);
        // Buttons of a group share the id, so the value is added to tell their names apart, as in
        // "SIZE=2".
        FButton->setObjectName(QString::fromStdString(fid + "=" + FSelValue));
        FButton->setGeometry(pos.x + flwidth, pos.y, fwidth, 20);
        QObject::connect(FButton, &QRadioButton::clicked, FButton, [this] { FFrame->RunHandler([this] { ControlChange(); }); });
        return {flwidth + fwidth, 20};
    }
    QWidget* Control() const override { return FButton; }
    void SetVisible(bool visible) override
    {
        if (FButton)
            FButton->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FButton)
            FButton->setEnabled(Editable());
    }
    void SetData(const std::string& value) override
    {
        if (FButton) {
            // This button's signals are held back while stored data is shown. Checking it still
            // unchecks its neighbours, because SetChecked calls them directly and not by signal.
            QSignalBlocker b(FButton);
            FButton->SetChecked(value == FSelValue);
        }
    }
    // An unchecked button gives an empty string, the same answer as when there is no button, so
    // only the checked one of a group supplies its value.
    std::string GetData() const override { return FButton && FButton->isChecked() ? FSelValue : std::string(); }

private:
    TdynamicFrame* FFrame;
    std::string FSelValue;
    QPointer<TQVRadioButton> FButton;
};

// ---- Multi-check -----------------------------------------------------------------------

class TMultiCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // A click only checks or unchecks; grey is shown, never chosen.
    void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

// One check box for several yes/no fields: checked when all are on, unchecked when none is, grey
// in between. The state is worked out from those fields each time, so there is nothing to store,
// and GetData gives an empty string.
class TFormField_MultiCheck : public TFormField {
public:
    // The id is itself the list of fields: "A,B,C" makes the box stand for A, B and C.
    TFormField_MultiCheck(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FDependentFields(CommaTextToList(p.id))
    {
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FBox = new TMultiCheckBox(QString::fromStdString(fdesc), parent);
        FBox->setObjectName(QString::fromStdString(fid));
        FBox->setTristate(true);
        FBox->setGeometry(pos.x + flwidth, pos.y, fwidth, 20);
        QObject::connect(FBox, &QCheckBox::clicked, FBox, [this] { FFrame->RunHandler([this] { Click(); }); });
        return {flwidth + fwidth, 20};
    }
    QWidget* Control() const override { return FBox; }
    void SetVisible(bool visible) override
    {
        if (FBox)
            FBox->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FBox)
            FBox->setEnabled(Editable());
    }
    // The value passed in is ignored, since the state depends on the listed fields alone.
    void SetData(const std::string&) override { Recompute(); }
    std::string GetData() const override { return {}; }
    bool RefreshFromDependents() override
    {
        Recompute();
        return false;  // the dependent field's own change marked the form
    }

private:
    void Recompute()
    {
        if (!FBox)
            return;
        size_t on = 0;
        // The values come from the form's local data and not from other controls, so a listed
        // field counts even if the form shows no control for it. A missing or unreadable value
        // counts as off.
        for (const std::string& id : FDependentFields)
            on += TextToBool(FHost.FormLocalData().GetField(id), false) ? 1 : 0;
        QSignalBlocker b(FBox);
        // With three fields, 0 on gives unchecked, 1 or 2 give grey and 3 gives checked. Zero is
        // tested first, so an empty list of fields counts as unchecked and not as complete.
        FBox->setCheckState(on == 0 ? Qt::Unchecked : on == FDependentFields.size() ? Qt::Checked : Qt::PartiallyChecked);
    }
    void Click()
    {
        // nextCheckState gives only the two plain states, so a click does not normally arrive here
        // with grey. The test keeps a grey box from being written to the fields as "0".
        if (FBox->checkState() == Qt::PartiallyChecked)
            return;
        const std::string v = FBox->checkState() == Qt::Checked ? "1" : "0";
        // All values are stored before the first field is updated, so whatever an update reads of
        // these fields is the complete new state and not half of it.
        for (const std::string& id : FDependentFields)
            FHost.FormLocalData().SetField(id, v);
        for (const std::string& id : FDependentFields)
            FHost.UpdateField(id, false);
        // Reads the stored values back, so the box shows what the fields hold after their updates.
        Recompute();
    }

    TdynamicFrame* FFrame;
    QPointer<TMultiCheckBox> FBox;
    std::vector<std::string> FDependentFields;
};

}  // namespace

void RegisterListFields()
{
    // Each entry makes a new field from its parameters and hands over ownership by unique_ptr.
    RegisterFormFieldKind(fftListBox, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_ListBox>(p); });
    RegisterFormFieldKind(fftRadio, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Radio>(p); });
    RegisterFormFieldKind(fftMultiCheck, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_MultiCheck>(p); });
}

}  // namespace qv
