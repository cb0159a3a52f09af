/*
 * Connects list fields with the buttons and menu entries that edit them. Button clicks trigger
 * actions, the actions call the fields through the list-box and list-view interfaces, and the
 * fields' own queries decide which actions are enabled. The transfer frame finds its two fields
 * anew by id at each use, while the action module holds one field pointer for its whole life.
 * Neither reports an edit to the form; that is left to the fields. The transfer buttons follow
 * selection changes only after WatchViews has been called.
 */
#include "forms/ui/listactions.h"

#include "forms/fieldbase.h"
#include "forms/ui/listfields.h"

#include "core/texts.h"
#include "core/uil.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPushButton>

namespace qv {

// ---- Transfer buttons ---------------------------------------------------------------

TTransferButtonFrame::TTransferButtonFrame(QWidget* owner) : QWidget(owner)
{
    setObjectName("TransferButtonFrame");
    resize(51, 55);
    ActionTransferRight = new QAction("->", this);
    ActionTransferRight->setObjectName("ActionTransferRight");
    ActionTransferLeft = new QAction("<-", this);
    ActionTransferLeft->setObjectName("ActionTransferLeft");
    Button1 = new QPushButton("->", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 2, 35, 23);
    Button2 = new QPushButton("<-", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(8, 30, 35, 23);
    // A click only triggers the action, so the button and any other user of the action run the
    // same code.
    connect(Button1, &QPushButton::clicked, ActionTransferRight, &QAction::trigger);
    connect(Button2, &QPushButton::clicked, ActionTransferLeft, &QAction::trigger);
    // A plain QPushButton does not follow a QAction by itself, so the enabled state is copied over
    // at each change.
    connect(ActionTransferRight, &QAction::changed, Button1, [this] { Button1->setEnabled(ActionTransferRight->isEnabled()); });
    connect(ActionTransferLeft, &QAction::changed, Button2, [this] { Button2->setEnabled(ActionTransferLeft->isEnabled()); });
    connect(ActionTransferRight, &QAction::triggered, this, [this] { TransferRight(); });
    connect(ActionTransferLeft, &QAction::triggered, this, [this] { TransferLeft(); });
    // Runs after the connections above, so the state set here also reaches the buttons. No lookup
    // is set yet, so both start disabled.
    UpdateActions();
}

IQVListBoxField* TTransferButtonFrame::LeftField() const
{
    // The result is null without a lookup or an id, when the lookup finds nothing, and when the
    // field is of another kind, because dynamic_cast gives null in the last two cases.
    return FLookup && !FLeftField.empty() ? dynamic_cast<IQVListBoxField*>(FLookup(FLeftField)) : nullptr;
}

IQVListViewField* TTransferButtonFrame::RightField() const
{
    return FLookup && !FRightField.empty() ? dynamic_cast<IQVListViewField*>(FLookup(FRightField)) : nullptr;
}

void TTransferButtonFrame::UpdateActions()
{
    IQVListBoxField* left = LeftField();
    IQVListViewField* right = RightField();
    // Going right needs both ends: a selection on the left and a list view to take it. Going left
    // concerns the right field alone.
    ActionTransferRight->setEnabled(left && left->HasSelection() && right);
    ActionTransferLeft->setEnabled(right && right->CanRemoveSelected());
}

void BlockItemSignals(QAbstractItemView& view)
{
    // Both objects are blocked because Watch listens to both. Nothing here unblocks them, so this
    // suits only a view that is about to be destroyed.
    if (view.model())
        view.model()->blockSignals(true);
    if (view.selectionModel())
        view.selectionModel()->blockSignals(true);
}

// Each call adds new connections, so watching one view twice makes every change run UpdateActions
// twice.
void TTransferButtonFrame::Watch(QAbstractItemView* view)
{
    if (!view)
        return;
    // The views outlive no frame rebuild, and the connections end with either side.
    if (view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    // The current row can change apart from the selection, and a field may base its answers on it,
    // as the list box field does in CanRemoveSelected.
    if (view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    if (view->model()) {
        connect(view->model(), &QAbstractItemModel::rowsInserted, this, [this] { UpdateActions(); });
        connect(view->model(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
        // A model reset drops its rows without sending rowsRemoved, so it needs a connection of
        // its own.
        connect(view->model(), &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
    }
}

void TTransferButtonFrame::WatchViews(QAbstractItemView* left, QAbstractItemView* right)
{
    Watch(left);
    Watch(right);
    UpdateActions();
}

void TTransferButtonFrame::TransferRight()
{
    IQVListBoxField* left = LeftField();
    if (!left)
        return;
    // The data is copied out before the right field changes, and an empty selection never reaches
    // AddData. The left field is only read here, so this method takes nothing out of it.
    const std::vector<std::string> data = left->GetSelectedData();
    if (IQVListViewField* right = RightField(); right && !data.empty())
        right->AddData(data);
    UpdateActions();
}

void TTransferButtonFrame::TransferLeft()
{
    if (IQVListViewField* right = RightField())
        right->RemoveSelectedFromField();
    // The right field may now have nothing left to remove, so the buttons are brought up to date
    // even if its views are not watched.
    UpdateActions();
}

// ---- List actions -------------------------------------------------------------------

TListBoxActionModule::TListBoxActionModule(QObject* owner, TFormFieldBase* contextField)
    : QObject(owner), FContextField(contextField)
{
    // Each slot points at one of the public action members. The loop below fills them, and the
    // connections after it rely on that.
    struct Spec {
        QAction** slot;
        const char* name;
        std::string caption;
    };
    const Spec specs[] = {
        {&ITEM_REMOVE, "ITEM_REMOVE", GetUILText("ACTION_CAPTIONS", "ITEM_REMOVE", "Remove")},
        {&ITEM_MOVEUP, "ITEM_MOVEUP", GetUILText("ACTION_CAPTIONS", "ITEM_MOVEUP", "Move up")},
        {&ITEM_MOVEDOWN, "ITEM_MOVEDOWN", GetUILText("ACTION_CAPTIONS", "ITEM_MOVEDOWN", "Move down")},
        {&ITEM_PROPERTIES, "ITEM_PROPERTIES", GetUILText("ACTION_CAPTIONS", "ITEM_PROPERTIES", "Properties...")},
    };
    // The id can be a comma list: "GUESTS,OTHER" gives the prefix "GUESTS_" and so the name
    // "GUESTS_ITEM_REMOVE". Without a field, or with an empty id, the bare names are used.
    const std::vector<std::string> ids = CommaTextToList(contextField ? contextField->Id() : std::string());
    const std::string prefix = ids.empty() ? std::string() : ids.front() + "_";
    for (const Spec& s : specs) {
        const std::string name = prefix + s.name;
        auto* a = new QAction(this);
        a->setObjectName(QString::fromStdString(name));
        // The field's own text when the language file has one, else the common one.
        a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, s.caption)));
        *s.slot = a;
    }
    // The field's kind is found at each trigger, the list-box interface first. A field of neither
    // kind leaves the action without effect.
    connect(ITEM_REMOVE, &QAction::triggered, this, [this] {
        if (IQVListBoxField* b = ListBox())
            b->RemoveSelectedFromField();
        else if (IQVListViewField* v = ListView())
            v->RemoveSelectedFromField();
    });
    connect(ITEM_MOVEUP, &QAction::triggered, this, [this] {
        if (IQVListBoxField* b = ListBox())
            b->MoveSelectedUp();
        else if (IQVListViewField* v = ListView())
            v->MoveSelectedUp();
    });
    connect(ITEM_MOVEDOWN, &QAction::triggered, this, [this] {
        if (IQVListBoxField* b = ListBox())
            b->MoveSelectedDown();
        else if (IQVListViewField* v = ListView())
            v->MoveSelectedDown();
    });
    connect(ITEM_PROPERTIES, &QAction::triggered, this, [this] {
        if (IQVListViewField* v = ListView())
            v->DoEditDetails();
    });
    PopupMenu1.addAction(ITEM_REMOVE);
    PopupMenu1.addSeparator();
    PopupMenu1.addAction(ITEM_MOVEUP);
    PopupMenu1.addAction(ITEM_MOVEDOWN);
    PopupMenu1.addSeparator();
    PopupMenu1.addAction(ITEM_PROPERTIES);
    // States are worked out as the menu opens, so the module need not follow the selection in
    // between.
    connect(&PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    // Only list views have details; a field that is neither list kind (the database
    // list view) is read-only here.
    ITEM_PROPERTIES->setVisible(ListView() != nullptr);
    // UpdateActions leaves the actions alone for a field of neither kind, so switching them off
    // once here is enough.
    if (!ListBox() && !ListView())
        for (QAction* a : {ITEM_REMOVE, ITEM_MOVEUP, ITEM_MOVEDOWN})
            a->setEnabled(false);
    UpdateActions();
}

IQVListBoxField* TListBoxActionModule::ListBox() const { return dynamic_cast<IQVListBoxField*>(FContextField); }
IQVListViewField* TListBoxActionModule::ListView() const { return dynamic_cast<IQVListViewField*>(FContextField); }

void TListBoxActionModule::UpdateActions()
{
    if (IQVListBoxField* b = ListBox()) {
        ITEM_REMOVE->setEnabled(b->CanRemoveSelected());
        ITEM_MOVEUP->setEnabled(b->CanMoveUp());
        ITEM_MOVEDOWN->setEnabled(b->CanMoveDown());
    } else if (IQVListViewField* v = ListView()) {
        ITEM_REMOVE->setEnabled(v->CanRemoveSelected());
        ITEM_MOVEUP->setEnabled(v->CanMoveUp());
        ITEM_MOVEDOWN->setEnabled(v->CanMoveDown());
        ITEM_PROPERTIES->setEnabled(v->CanEditDetails());
    }
}

}  // namespace qv
