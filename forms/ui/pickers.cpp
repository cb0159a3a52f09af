/*
 * Builds the form fields that choose one guest, group or role from a drop-down list, with a small
 * add button beside it. Fields of one kind share a list model; each combo wraps it in a model of
 * its own that puts one extra item in front, so combo row n is list row n - 1. The selection is
 * carried as a key across refills, because rows can shift. User choices, drops and newly made
 * objects end in the field's change handler, while values set by the form do not. Callers refresh
 * the list before selecting a key, since selecting searches just the rows already loaded.
 */
#include "forms/ui/pickers.h"

#include "forms/ui/fieldhelpers.h"

#include "core/dataset.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/roledrag.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/guestdrag.h"
#include "model/guests.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyleOptionButton>

namespace qv {

// ---- Button -----------------------------------------------------------------------------

TBtnActionPaintBox::TBtnActionPaintBox(QWidget* owner) : QWidget(owner)
{
    // Without tracking, move events would arrive only while a mouse button is held, and the hot
    // state could not start on a plain hover.
    setMouseTracking(true);
    FTimer.setInterval(50);
    // Polls the pointer every 50 ms while the button is hot. The first tick that finds it outside
    // stops the timer and clears both states, so leaving needs no event of its own.
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (rect().contains(mapFromGlobal(QCursor::pos())))
            return;
        FTimer.stop();
        FHot = FPushed = false;
        update();
    });
}

void TBtnActionPaintBox::Click()
{
    // An empty Action makes the button inert as well as invisible. The command itself is run by
    // the owner's OnButtonClicked, not here.
    if (Action.empty())
        return;
    if (OnButtonClicked)
        OnButtonClicked();
}

void TBtnActionPaintBox::paintEvent(QPaintEvent*)
{
    if (Action.empty() || (CanPaint && !CanPaint()))
        return;
    QPainter p(this);
    // Under the plain classic style the button is a flat frame around a glyph; any
    // other style draws the themed faces of the main window's utility pictures.
    const bool classic = style()->name().compare("windows", Qt::CaseInsensitive) == 0;
    // Pushed wins over hot: a button both hovered and pressed shows picture 2, hovered alone 1,
    // idle 0. The classic style uses picture 3 in every state.
    const int image = classic ? 3 : FPushed ? 2 : FHot ? 1 : 0;
    const QPixmap pm = FormsContext() ? FormsContext()->Image("UtilImageList1", image) : QPixmap();
    if (classic) {
        const QRect frame(0, 0, width() - 2, height() - 2);
        p.fillRect(frame, palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Dark));
        // A one-pixel outline covers one pixel more than its rectangle each way, so the rectangle
        // is shrunk by one. For a 20 by 24 button the fill is 18 by 22, and a 17 by 21 rectangle
        // draws the line exactly on its edge.
        p.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    if (!pm.isNull()) {
        p.drawPixmap(2, 2, pm);
        return;
    }
    // Without the pictures a plain button with a plus.
    if (!classic) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = QRect(0, 0, width() - 2, height() - 2);
        opt.state |= FPushed ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    }
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(QRect(0, 0, width() - 2, height() - 2), Qt::AlignCenter, "+");
}

void TBtnActionPaintBox::mousePressEvent(QMouseEvent*)
{
    FPushed = true;
    update();
}

void TBtnActionPaintBox::mouseMoveEvent(QMouseEvent*)
{
    // A running timer means the button is already hot, so further moves neither restart the timer
    // nor repaint.
    if (FTimer.isActive())
        return;
    FTimer.start();
    FHot = true;
    update();
}

void TBtnActionPaintBox::mouseReleaseEvent(QMouseEvent* e)
{
    // Releasing outside the button cancels the click. The pushed state is dropped before Click, so
    // it is already cleared when the handler runs.
    const bool inside = rect().contains(e->position().toPoint());
    FPushed = false;
    update();
    if (inside && isEnabled())
        Click();
}

// ---- Combo ------------------------------------------------------------------------------

namespace {

// The combo's own first item, then the shared list; a refill of the shared list is
// a reset here too, after which the combo puts its selection back.
class TPickerComboModel : public QAbstractListModel {
public:
    // The handlers are tied to this model as context object, so they end with it even though the
    // shared list may live on. They use FList because the list parameter has been moved from.
    TPickerComboModel(QObject* parent, std::shared_ptr<TPickerListModel> list, QString first,
                      std::function<void()> before, std::function<void()> after)
        : QAbstractListModel(parent), FList(std::move(list)), FFirstItem(std::move(first))
    {
        // The order matters: before() must read the selection while the old rows are still valid,
        // and after() can select again only once endResetModel has made the new rows visible to
        // the combo.
        connect(FList.get(), &QAbstractItemModel::modelAboutToBeReset, this, [this, before] {
            before();
            beginResetModel();
        });
        connect(FList.get(), &QAbstractItemModel::modelReset, this, [this, after] {
            endResetModel();
            after();
        });
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FList->rowCount() + 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // The extra item answers for its text alone. It has no key under Qt::UserRole.
        if (index.row() == 0)
            return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(FFirstItem) : QVariant();
        return FList->data(FList->index(index.row() - 1), role);
    }

private:
    std::shared_ptr<TPickerListModel> FList;
    QString FFirstItem;
};

}  // namespace

TPickerCombo::TPickerCombo(QWidget* parent, TPickerKind kind, const QString& firstItem)
    : QComboBox(parent), FList(SharedPickerList(kind))
{
    // Before a refill: remember the selection and report nothing until it is back.
    auto before = [this] {
        // Index and key are both kept, because an empty key alone cannot tell the first item
        // (index 0) from no selection (index -1).
        FKeptIndex = currentIndex();
        FKeptKey = SelectedKey();
        blockSignals(true);
    };
    auto after = [this] {
        // Three cases: the first item stays first, no selection stays none, and a key is looked up
        // again, perhaps at another row. When the key is gone, SelectKey has already left -1,
        // which GoneSelectsFirst turns into 0.
        if (FKeptIndex == 0)
            setCurrentIndex(0);
        else if (FKeptKey.empty())
            setCurrentIndex(-1);
        else if (!SelectKey(FKeptKey) && GoneSelectsFirst)
            setCurrentIndex(0);
        blockSignals(false);
    };
    FModel = new TPickerComboModel(this, FList, firstItem, before, after);
    setModel(FModel);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto* lv = qobject_cast<QListView*>(view()))
        lv->setUniformItemSizes(true);
    setMaxVisibleItems(16);
}

TPickerCombo::~TPickerCombo()
{
    // The shared list can outlive this combo through its other owners. FModel is a child of the
    // combo and is deleted with it, which ends its connections to the list.
    disconnect(FList.get(), nullptr, this, nullptr);
    FModel->disconnect();
}

void TPickerCombo::RefreshList() { FList->Refresh(); }

std::string TPickerCombo::SelectedKey() const
{
    const int i = currentIndex();
    return i > 0 ? itemData(i, Qt::UserRole).toString().toStdString() : std::string();
}

bool TPickerCombo::SelectKey(const std::string& key)
{
    const int row = FList->RowOfKey(key);
    // Shifts past the combo's own item: list row 4 becomes combo row 5. An unlisted key clears the
    // selection instead of keeping the old one.
    setCurrentIndex(row < 0 ? -1 : row + 1);
    return row >= 0;
}

void TPickerCombo::showPopup()
{
    RefreshList();
    QComboBox::showPopup();
}

void TPickerCombo::keyPressEvent(QKeyEvent* e)
{
    // Keys can change the selection without opening the popup, so the list is brought up to date
    // here too.
    RefreshList();
    QComboBox::keyPressEvent(e);
}

namespace {

constexpr const char* kBracedEmptyGUID = "{00000000-0000-0000-0000-000000000000}";

class TPickerField;

// Drops on the combo go to the field.
class TPickerDropFilter : public QObject {
public:
    // The filter is a child of the combo, which the field's destructor deletes, so the plain
    // FField pointer does not outlast the field.
    TPickerDropFilter(QObject* parent, TPickerField* field) : QObject(parent), FField(field) {}
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TPickerField* FField;
};

// The field behind all three kinds; FKind picks texts, command, listener list and drop rules. The
// widgets are held in QPointers because their parent may delete them before the field goes.
class TPickerField : public TFormField, public IQVListListener {
public:
    TPickerField(const TFieldCreateParams& p, TPickerKind kind)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame), FKind(kind)
    {
    }
    ~TPickerField() override
    {
        // No notice may reach a field that is gone.
        if (FListening && FormsContext())
            FormsContext()->Listeners().Remove(ListenerKind(), this);
        // The activated handler captures the field, so it is cut before the combo is deleted.
        // Deleting through a QPointer that has become null does nothing.
        if (FCombo)
            FCombo->disconnect();
        delete FCombo.data();
        delete FButton.data();
    }

    // Lays out caption, combo and a 20-pixel button from left to right. With pos.x 10, label width
    // 100 and field width 200, the combo starts at 110, the button at 310, and the returned width
    // is 320.
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        const char* key = FKind == TPickerKind::Guest ? "NO_SELECTION" : FKind == TPickerKind::Group ? "NO_GROUP" : "NO_ROLE";
        const char* def = FKind == TPickerKind::Guest ? "<no selection>" : FKind == TPickerKind::Group ? "<no group>" : "<no role>";
        FCombo = new TPickerCombo(parent, FKind, QString::fromStdString(GetUILText("UI_LABELS", key, def)));
        FCombo->setObjectName(QString::fromStdString(fid));
        // Only guest pickers follow the field's height, and only from 24 up: 40 stays 40, 23 gives
        // 24.
        const int height = FKind == TPickerKind::Guest && fheight > 23 ? fheight : 24;
        FCombo->setGeometry(pos.x + flwidth, pos.y, fwidth, height);
        // Setting the model made QComboBox select its first item; a new field starts with nothing
        // selected.
        FCombo->setCurrentIndex(-1);
        FCombo->GoneSelectsFirst = FKind == TPickerKind::Group;
        FCombo->setAcceptDrops(true);
        FCombo->installEventFilter(new TPickerDropFilter(FCombo, this));
        // The activated signal comes from user choices, not from setCurrentIndex, so loading a
        // value through SetData does not run Chosen.
        QObject::connect(FCombo, &QComboBox::activated, FCombo, [this](int i) { Chosen(i); });

        FButton = new TBtnActionPaintBox(parent);
        FButton->setObjectName(QString::fromStdString(fid + "_BUTTON"));
        FButton->Action = FKind == TPickerKind::Guest ? "ADDPERSON_QUICK" : FKind == TPickerKind::Group ? "ADDGROUP" : "WINDOW_ROLEMANAGER";
        FButton->setGeometry(pos.x + flwidth + fwidth, pos.y, 20, height);
        FButton->CanPaint = [this] { return Editable(); };
        FButton->OnButtonClicked = [this] { ButtonClicked(); };

        if (IQVFormsContext* c = FormsContext()) {
            c->Listeners().Add(ListenerKind(), this);
            FListening = true;
        }
        if (flwidth > 0)
            FLabel = MakeCaptionLabel(*this, parent, pos);
        return {flwidth + fwidth + 20, std::max(height, FLabel ? FLabel->height() + 3 : 0)};
    }
    QWidget* Control() const override { return FCombo; }
    QWidget* Label() const override { return FLabel; }
    TPickerCombo* Combo() const { return FCombo; }
    void SetVisible(bool visible) override
    {
        if (FCombo)
            FCombo->setVisible(visible);
        if (FLabel)
            FLabel->setVisible(visible);
        if (FButton)  // a hidden picker hides its button too
            FButton->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FCombo)
            FCombo->setEnabled(Editable());
        if (FButton) {
            FButton->setEnabled(Editable());
            FButton->setToolTip(Editable() && FormsContext()
                                    ? QString::fromStdString(FormsContext()->ActionCaption(FButton->Action))
                                    : QString());
            // CanPaint depends on Editable(), so the button must repaint to appear or vanish.
            FButton->update();
        }
    }

    // Three outcomes: an object that does not exist selects the first item, one that exists but is
    // not listed selects nothing, and a listed one is selected. This does not call the change
    // handler.
    void SetData(const std::string& value) override
    {
        if (!FCombo)
            return;
        FCombo->RefreshList();
        if (FKind == TPickerKind::Role) {
            if (TrimView(value).empty()) {
                FCombo->SelectFirst();
                return;
            }
            // Goes through an integer and back, so that the key has the plain decimal form of
            // std::to_string.
            const std::string id = std::to_string(TextToIntDef(value, 0));
            if (!Exists(id))
                FCombo->SelectFirst();
            else
                FCombo->SelectKey(id);  // a group role or role 0 is not listed: nothing
            return;
        }
        if (value.empty() || value == kBracedEmptyGUID) {
            FCombo->setCurrentIndex(-1);
            return;
        }
        if (!Exists(value))
            FCombo->SelectFirst();
        else
            FCombo->SelectKey(value);
    }
    std::string GetData() const override
    {
        const std::string key = FCombo ? FCombo->SelectedKey() : std::string();
        // No selection and the first item both give an empty key. For groups that is stored as the
        // empty GUID constant, which SetData reads back as no selection.
        if (FKind == TPickerKind::Group && key.empty())
            return kBracedEmptyGUID;
        return key;
    }
    bool SetFocus() override
    {
        if (!FCombo || !FCombo->isEnabled() || !FCombo->isVisible())
            return false;
        FCombo->setFocus();
        return true;
    }

    void ListNotice(TListNotice notice) override
    {
        // Fields of each kind register as listeners, but only guest pickers react, and only to a
        // changed guest list.
        if (!FCombo || FKind != TPickerKind::Guest || notice != TListNotice::GuestListChange)
            return;
        // A selected guest removed elsewhere is no longer shown.
        const std::string key = FCombo->SelectedKey();
        if (!key.empty() && !Exists(key)) {
            // The removal is shown without signals and without calling the change handler.
            // Clearing first means a refill finds no key to put back.
            const QSignalBlocker block(FCombo);
            FCombo->setCurrentIndex(-1);
            FCombo->RefreshList();
            FCombo->update();
        }
    }

    // A guest dragged alone, not the one the form edits, or a role dragged alone.
    bool AcceptsDrop(const TQVDragPayload* payload) const
    {
        if (FKind == TPickerKind::Guest) {
            // A null payload or one of another type fails the cast and is refused. A form with an
            // empty UserDataKey accepts no guest at all.
            auto* g = dynamic_cast<const TGuestDragObject*>(payload);
            TQV_Guest* guest = g ? g->Getguest() : nullptr;
            return guest && !FFrame->UserDataKey.empty() && !SameKey(GUIDToString(guest->GetGUID()), FFrame->UserDataKey);
        }
        if (FKind == TPickerKind::Role) {
            // Any one role is taken; one the list does not show leaves nothing selected.
            auto* r = dynamic_cast<const TRoleDragObject*>(payload);
            return r && r->GetRole() >= 0;
        }
        return false;  // groups take no drops
    }
    void Drop(const TQVDragPayload* payload)
    {
        // Checks again for itself, then refreshes so that a recently added object can be found.
        // The change is reported even when the key is not listed and the selection ends up empty.
        if (!FCombo || !AcceptsDrop(payload))
            return;
        FCombo->RefreshList();
        if (auto* g = dynamic_cast<const TGuestDragObject*>(payload))
            FCombo->SelectKey(GUIDToString(g->Getguest()->GetGUID()));
        else if (auto* r = dynamic_cast<const TRoleDragObject*>(payload))
            FCombo->SelectKey(std::to_string(r->GetRole()));
        Changed();
    }

private:
    TListenerKind ListenerKind() const
    {
        // Add and Remove must name the same list; FKind is set once in the constructor, so both
        // get the same answer.
        return FKind == TPickerKind::Guest ? TListenerKind::GuestList
               : FKind == TPickerKind::Group ? TListenerKind::GroupList
                                             : TListenerKind::RoleList;
    }
    // Without a forms context nothing exists, so SetData then falls back to the first item for a
    // key it looks up.
    bool Exists(const std::string& key) const { return FormsContext() && FormsContext()->Exists(FKind, key); }
    // Both keys are folded before comparing, so spellings that fold alike count as one object.
    static bool SameKey(const std::string& a, const std::string& b) { return PickerKeyFold(a) == PickerKeyFold(b); }
    void Changed()
    {
        FFrame->RunHandler([this] { ControlChange(); });
    }
    void Chosen(int index)
    {
        if (!FCombo)
            return;
        // The key is read before the selection is touched. Choosing the first item ends at -1 and
        // thus an empty key; these setCurrentIndex calls do not emit activated, so Chosen is not
        // entered again.
        const std::string key = FCombo->SelectedKey();
        if (FKind != TPickerKind::Role && index > 0 && !FFrame->UserDataKey.empty() && SameKey(key, FFrame->UserDataKey))
            FCombo->setCurrentIndex(-1);  // an object cannot be chosen for itself
        else if (index == 0)
            FCombo->setCurrentIndex(-1);
        Changed();
    }
    void ButtonClicked()
    {
        IQVFormsContext* c = FormsContext();
        if (!c || !FCombo)
            return;
        const std::string made = c->RunCommand(FButton->Action);
        // The result is used for guests and groups only, and an empty one means there is nothing
        // to select. The combo is tested again because the command may have run for a while and
        // the widget may be gone.
        if (FKind == TPickerKind::Role || made.empty() || !FCombo)
            return;
        // Marks the shared list stale so that the refresh rebuilds it with the new object;
        // otherwise SelectKey could miss it.
        FCombo->List().Invalidate();
        FCombo->RefreshList();
        if (FCombo->SelectKey(made))
            Chosen(FCombo->currentIndex());
    }

    TdynamicFrame* FFrame;
    TPickerKind FKind;
    QPointer<TPickerCombo> FCombo;
    QPointer<TBtnActionPaintBox> FButton;
    QPointer<QLabel> FLabel;
    bool FListening = false;
};

bool TPickerDropFilter::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::DragEnter && e->type() != QEvent::DragMove && e->type() != QEvent::Drop)
        return QObject::eventFilter(watched, e);
    // Drag-enter and drag-move events derive from QDropEvent in Qt, so one cast serves all three
    // types.
    auto* de = static_cast<QDropEvent*>(e);
    const QMimeData* mime = de->mimeData();
    const std::shared_ptr<TQVDragPayload> payload = PayloadOfMime(mime);
    if (!payload || !FField->AcceptsDrop(payload.get())) {
        // Returning true on refusal as well keeps the combo's own drag handling from seeing the
        // event. The local shared pointer keeps the payload alive through Drop.
        de->ignore();
        return true;
    }
    de->acceptProposedAction();
    if (e->type() == QEvent::Drop)
        FField->Drop(payload.get());
    return true;
}

// The kinds share their implementation; each is a class of its own.
class TFormField_GuestCombo final : public TPickerField {
public:
    explicit TFormField_GuestCombo(const TFieldCreateParams& p) : TPickerField(p, TPickerKind::Guest) {}
};
class TFormField_GroupCombo final : public TPickerField {
public:
    explicit TFormField_GroupCombo(const TFieldCreateParams& p) : TPickerField(p, TPickerKind::Group) {}
};
class TFormField_RoleCombo final : public TPickerField {
public:
    explicit TFormField_RoleCombo(const TFieldCreateParams& p) : TPickerField(p, TPickerKind::Role) {}
};

}  // namespace

// Ties each field type to a factory; the caller owns the new field through the returned
// unique_ptr.
void RegisterPickerFields()
{
    RegisterFormFieldKind(fftGuestCombo, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_GuestCombo>(p); });
    RegisterFormFieldKind(fftGroupCombo, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_GroupCombo>(p); });
    RegisterFormFieldKind(fftRoleCombo, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_RoleCombo>(p); });
}

}  // namespace qv
