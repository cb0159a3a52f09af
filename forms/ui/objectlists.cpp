/*
 * Shows guests, roles or one of several pictures in a form. Guest and role lists share a field
 * class that holds its value as keys separated by "|" and looks these up in the forms context for
 * display. Its view asks it through callbacks whether a drag is welcome and hands it drops and the
 * Delete key. A change goes into the key list first, is then reported to the frame, and the view
 * is rebuilt last. The views build their own drags from the keys stored in their items. The
 * picture field loads its pictures once, when its widget is built, and its value then picks one.
 */
#include "forms/ui/objectlists.h"

#include "forms/ui/dynframe.h"
#include "forms/ui/fieldhelpers.h"
#include "forms/ui/formscontext.h"

#include "core/dataset.h"
#include "core/logger.h"
#include "core/paths.h"
#include "forms/formtemplate.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/guestdrag.h"
#include "model/eventhost.h"
#include "model/eventmodel.h"
#include "model/guests.h"
#include "ui/picturereader.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

namespace qv {

namespace {

std::shared_ptr<TQVDragPayload> DropPayloadOf(const QDropEvent* e)
{
    // Another process's drag finds no payload here.
    return PayloadOfMime(e->mimeData());
}

// The entries stay as written, also those naming nothing the event holds; only
// entries with an object are shown.
class TObjectListField : public TFormField {
public:
    // Only a role list has a label. A guest list gets label width 0, so the layout sums below hold
    // for both kinds.
    TObjectListField(const TFieldCreateParams& p, TPickerKind kind)
        : TFormField(*p.frame, p.id, p.type, p.width, kind == TPickerKind::Role ? p.labelWidth : 0, p.desc, p.attribs),
          FFrame(p.frame), FKind(kind)
    {
    }
    // Deletes the view together with the field, because the view's callbacks hold a plain pointer
    // to it. If the parent widget was faster, FView is already null.
    ~TObjectListField() override
    {
        if (FView)
            FView->disconnect();
        delete FView.data();
    }
    // The view starts to the right of the label, and the returned width covers both: a label of 60
    // and a field of 200 give 260. UpdateControlState comes last, as it does nothing without a
    // view.
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        if (FKind == TPickerKind::Role && flwidth > 0)
            FLabel = MakeCaptionLabel(*this, parent, pos);
        // The class of the view decides what a drag out of it carries: guests or roles.
        if (FKind == TPickerKind::Guest)
            FView = new TGuestListView(parent);
        else
            FView = new TRoleListView(parent);
        FView->setObjectName(QString::fromStdString(fid));
        FView->setGeometry(pos.x + flwidth, pos.y, fwidth, fheight > 0 ? fheight : 80);
        FView->OnDragOver = [this](const TQVDragPayload* p) { return Accepts(p); };
        FView->OnDragDrop = [this](const TQVDragPayload* p) { Drop(p); };
        FView->OnDeleteKey = [this] { DeleteSelected(); };
        UpdateControlState();
        return {fwidth + flwidth, FView->height()};
    }
    QWidget* Control() const override { return FView; }
    QWidget* Label() const override { return FLabel; }
    void SetVisible(bool visible) override
    {
        if (FView)
            FView->setVisible(visible);
        if (FLabel)  // a hidden role list hides its label too
            FLabel->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (!FView)
            return;
        if (FKind == TPickerKind::Guest) {
            FView->setEnabled(Editable());
            return;
        }
        // A role list stays enabled, so its roles can still be dragged away; only
        // its background tells whether it takes drops.
        QPalette pal = FView->palette();
        // A list that cannot be edited takes on the window colour of its parent, or of its own
        // palette if it has no parent.
        const QWidget* owner = FView->parentWidget();
        pal.setColor(QPalette::Base, Editable() ? QColor(Qt::white)
                                                : (owner ? owner->palette() : pal).color(QPalette::Window));
        FView->setPalette(pal);
    }
    // Keeps every entry, whether it can be shown or not, so that GetData returns the text
    // unchanged. "3||7" becomes "3", an empty entry and "7", and is joined to "3||7" again.
    void SetData(const std::string& value) override
    {
        FContents = SplitPipe(value);
        ShowEntries();
    }
    std::string GetData() const override
    {
        std::string out;
        for (size_t i = 0; i < FContents.size(); ++i)
            out += (i ? "|" : "") + FContents[i];
        return out;
    }

    // Only the role list asks Editable() here. A guest list that cannot be edited is disabled and
    // gets no drops from Qt, while a role list stays enabled and has to refuse them itself.
    bool Accepts(const TQVDragPayload* payload) const
    {
        if (FKind == TPickerKind::Guest)
            return dynamic_cast<const TGuestDragObject*>(payload) != nullptr;
        return Editable() && dynamic_cast<const TRoleDragObject*>(payload) != nullptr;
    }
    // Both the payload and the list must be of the same kind; otherwise nothing changes and
    // nothing is reported.
    void Drop(const TQVDragPayload* payload)
    {
        if (auto* g = dynamic_cast<const TGuestDragObject*>(payload); g && FKind == TPickerKind::Guest) {
            if (TQV_Guest* guest = g->Getguest())
                FContents.push_back(GUIDToIDString(guest->GetGUID()));
        } else if (auto* r = dynamic_cast<const TRoleDragObject*>(payload); r && FKind == TPickerKind::Role) {
            // A role is stored as its number in decimal text. A negative number stands for no role
            // and is dropped.
            const std::string id = std::to_string(r->GetRole());
            if (r->GetRole() < 0 || std::find(FContents.begin(), FContents.end(), id) != FContents.end())
                return;  // a role is listed once
            FContents.push_back(id);
        } else {
            return;
        }
        Changed();
    }
    // Works for role lists only; in a guest list the Delete key has no effect.
    void DeleteSelected()
    {
        if (FKind != TPickerKind::Role || !Editable() || !FView)
            return;
        for (int i = FView->count() - 1; i >= 0; --i)
            if (FView->item(i)->isSelected()) {
                // The item carries the entry as it was written, so "07" is found and erased
                // although it is shown as role 7. All entries with the same text go at once. The
                // loop leaves the view alone; Changed() rebuilds it.
                const std::string key = FView->item(i)->data(Qt::UserRole).toString().toStdString();
                std::erase(FContents, key);
            }
        Changed();
    }

private:
    // Empty text gives no entries, but empty parts are kept: "a|" gives "a" and an empty entry.
    // The part after the last bar is added behind the loop.
    static std::vector<std::string> SplitPipe(const std::string& value)
    {
        std::vector<std::string> out;
        if (value.empty())
            return out;
        size_t start = 0;
        for (size_t bar; (bar = value.find('|', start)) != std::string::npos; start = bar + 1)
            out.push_back(value.substr(start, bar - start));
        out.push_back(value.substr(start));
        return out;
    }
    // The redraw comes after the handler, so the view shows the list as it stands once the handler
    // is done with it.
    void Changed()
    {
        FFrame->RunHandler([this] { ControlChange(); });
        ShowEntries();
    }
    void ShowEntries()
    {
        if (!FView)
            return;
        IQVFormsContext* c = FormsContext();
        // Without a forms context there are no objects to match: the view stays empty while
        // FContents keeps its entries.
        const std::vector<TPickerEntry> objects = c ? c->Entries(FKind) : std::vector<TPickerEntry>();
        FView->clear();
        for (const std::string& e : FContents) {
            // Role entries are brought to plain numbers before the comparison, so " 07 " looks for
            // "7"; text that is no number becomes "-1".
            const std::string key = FKind == TPickerKind::Role ? std::to_string(TextToIntDef(TrimView(e), -1)) : e;
            const auto it = std::find_if(objects.begin(), objects.end(), [&](const TPickerEntry& o) {
                return PickerKeyFold(o.Key) == PickerKeyFold(key);
            });
            if (it == objects.end())
                continue;
            // An item created with the view as its parent is added to the view and owned by it.
            auto* item = new QListWidgetItem(QString::fromStdString(it->Name), FView);
            // Entries without an object are left out, so a row number of the view is no index into
            // FContents. This stored entry is the link back.
            item->setData(Qt::UserRole, QString::fromStdString(e));
            if (c && it->Image >= 0)
                item->setIcon(QIcon(c->Image("TinyRoleImages", it->Image)));
        }
    }

    TdynamicFrame* FFrame;
    TPickerKind FKind;
    // All entries of the value in their order, including those the view does not show.
    std::vector<std::string> FContents;
    QPointer<TObjectListViewBase> FView;
    QPointer<QLabel> FLabel;
};

// One picture of a table of pictures, chosen by the value; the field writes nothing.
class TFormField_ImageList : public TFormField {
public:
    explicit TFormField_ImageList(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame)
    {
    }
    ~TFormField_ImageList() override { delete FDisplay.data(); }
    // Reads all pictures here, so a later change of the value touches no file. Until this has run,
    // SetData has no effect.
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FDisplay = new QLabel(parent);
        FDisplay->setObjectName(QString::fromStdString(fid));
        FDisplay->setGeometry(pos.x, pos.y, fwidth, fheight > 0 ? fheight : 32);
        for (const std::string& entry : foptions.Entries()) {
            // An option has the form "value|file": "2|moon" shows picture "moon" for value "2".
            // Without a bar the whole text is the value and there is no file, so the entry is
            // skipped.
            const size_t bar = entry.find('|');
            const std::string value = entry.substr(0, bar);
            const std::string file = bar == std::string::npos ? std::string() : entry.substr(bar + 1);
            if (file.empty())
                continue;
            // Pictures come from the role pictures folder only.
            if (!IsSafeFormName(file)) {
                TQVLogger::Log("form " + FFrame->FrameName() + ": picture \"" + file + "\" of field " + fid +
                               " refused: only a plain name of the roles pictures folder is allowed");
                continue;
            }
            const QImage picture = ReadPicture(GetImagePath(file, "roles")).Image;
            // The entry is kept even with an empty picture, so its value shows nothing instead of
            // matching a later entry with the same value.
            FTable.emplace_back(value, picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));  // an unreadable file gives no picture
        }
        return {FDisplay->width(), FDisplay->height()};
    }
    QWidget* Control() const override { return nullptr; }  // anchors leave the display alone
    QLabel* Display() const { return FDisplay; }
    void SetVisible(bool visible) override
    {
        if (FDisplay)
            FDisplay->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FDisplay)
            FDisplay->setEnabled(Editable());
    }
    bool SetFocus() override { return false; }
    // The old picture is cleared first, so a value that is not in the table shows none. Letter
    // case does not matter, and the first of several equal values wins.
    void SetData(const std::string& value) override
    {
        if (!FDisplay)
            return;
        FDisplay->clear();
        for (const auto& [v, pm] : FTable)
            if (SameAsciiNoCase(v, value)) {
                FDisplay->setPixmap(pm);
                break;
            }
    }
    std::string GetData() const override { return {}; }

private:
    TdynamicFrame* FFrame;
    std::vector<std::pair<std::string, QPixmap>> FTable;
    QPointer<QLabel> FDisplay;
};

}  // namespace

// ---- Views -----------------------------------------------------------------------------

TObjectListViewBase::TObjectListViewBase(QWidget* parent) : QListWidget(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without tracking, move events come only while a button is held, which is all mouseMoveEvent
    // needs.
    setMouseTracking(false);
}

// Decides for entering and moving drags alike. A view without an OnDragOver callback refuses
// everything.
void TObjectListViewBase::Accept(QDropEvent* e)
{
    const auto payload = DropPayloadOf(e);
    if (payload && OnDragOver && OnDragOver(payload.get()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TObjectListViewBase::dragEnterEvent(QDragEnterEvent* e) { Accept(e); }

void TObjectListViewBase::dragMoveEvent(QDragMoveEvent* e) { Accept(e); }

void TObjectListViewBase::dropEvent(QDropEvent* e)
{
    const auto payload = DropPayloadOf(e);
    // Asks again at the drop itself instead of relying on the last move event. OnDragDrop thus
    // gets only payloads that OnDragOver has just agreed to.
    if (!payload || !OnDragOver || !OnDragOver(payload.get())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (OnDragDrop)
        OnDragDrop(payload.get());
}

// Delete ends here even without a callback and never reaches the list widget.
void TObjectListViewBase::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete) {
        if (OnDeleteKey)
            OnDeleteKey();
        return;
    }
    QListWidget::keyPressEvent(e);
}

// Notes where a left press began, then lets the base update the selection, which a following drag
// carries.
void TObjectListViewBase::mousePressEvent(QMouseEvent* e)
{
    FPressed = e->button() == Qt::LeftButton;
    FPressPos = e->position().toPoint();
    QListWidget::mousePressEvent(e);
}

// Starts the drag itself and does not call the base, so moving with the button held does not
// extend the selection.
void TObjectListViewBase::mouseMoveEvent(QMouseEvent* e)
{
    if (!FPressed || !(e->buttons() & Qt::LeftButton) || !isEnabled() || selectedItems().isEmpty())
        return;
    // The distance is the sum of both directions: 6 across and 4 down count as 10. Shorter moves
    // are taken as an unsteady click.
    if ((e->position().toPoint() - FPressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Reset before the drag starts, because the drag takes the button's release for itself; a
    // later move must not start a second drag from the old press.
    FPressed = false;
    startDrag(Qt::CopyAction);
}

// Takes the data from the subclass and removes no items afterwards, whichever action the target
// chose.
void TObjectListViewBase::startDrag(Qt::DropActions)
{
    const std::shared_ptr<TQVDragPayload> payload = CreateDragPayload();
    RunPayloadDrag(this, payload, Qt::CopyAction | Qt::MoveAction, Qt::IgnoreAction, [this](QDrag& drag) {
        // The drag shows the icon of a selected item if it has one, at 16 by 16 when the view has
        // no valid icon size.
        if (const QList<QListWidgetItem*> sel = selectedItems(); !sel.isEmpty() && !sel.front()->icon().isNull())
            drag.setPixmap(sel.front()->icon().pixmap(iconSize().isValid() ? iconSize() : QSize(16, 16)));
    });
}

namespace {

// The selected items' keys in list order (the first selected item to the end).
std::vector<std::string> SelectedKeys(const QListWidget& view)
{
    std::vector<std::string> keys;
    for (int i = 0; i < view.count(); ++i)
        if (view.item(i)->isSelected())
            keys.push_back(view.item(i)->data(Qt::UserRole).toString().toStdString());
    return keys;
}

// The kinds share their implementation; each is a class of its own.
class TFormField_GuestList final : public TObjectListField {
public:
    explicit TFormField_GuestList(const TFieldCreateParams& p) : TObjectListField(p, TPickerKind::Guest) {}
};
class TFormField_RoleList final : public TObjectListField {
public:
    explicit TFormField_RoleList(const TFieldCreateParams& p) : TObjectListField(p, TPickerKind::Role) {}
};

}  // namespace

// Keys that are no GUID are passed over, and without an open event the payload stays empty.
std::shared_ptr<TQVDragPayload> TGuestListView::CreateDragPayload() const
{
    auto payload = std::make_shared<TGuestDragObject>();
    IQVEvent* event = OpenEvent();
    for (const std::string& key : SelectedKeys(*this))
        if (event && IsGUIDText(key))
            payload->AddGuest(event->GetGuest(TextToGUID(key)));  // a guest gone meanwhile adds nothing
    return payload;
}

std::shared_ptr<TQVDragPayload> TRoleListView::CreateDragPayload() const
{
    auto payload = std::make_shared<TRoleDragObject>();
    for (const std::string& key : SelectedKeys(*this))
        payload->AddRole(dynamic_cast<TQV_Role*>(FindRole(TextToIntDef(TrimView(key), -1))));
    return payload;
}

// Guest and role lists differ only in the kind their constructors pass on; each form field kind
// gets its own factory.
void RegisterObjectListFields()
{
    RegisterFormFieldKind(fftGuestList, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_GuestList>(p); });
    RegisterFormFieldKind(fftImageList, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_ImageList>(p); });
    RegisterFormFieldKind(fftRoleList, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_RoleList>(p); });
}

}  // namespace qv
