#include "event/ui/treeframe.h"

#include "core/texts.h"
#include "core/uil.h"
#include "event/ui/fieldselform.h"
#include "ui/controls/qvtrees.h"

#include <QHeaderView>
#include <algorithm>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace qv {

TBaseTreeviewFrame::TBaseTreeviewFrame(QWidget* parent, TQVVirtualStringTree* tree)
    : QWidget(parent), GuestListTreeView(tree ? tree : new TQVVirtualStringTree), FcolumnFields(std::make_unique<TFieldItems>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(ToolBar1);
    GuestListTreeView->setParent(this);
    layout->addWidget(GuestListTreeView, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);
    PopupMenu1 = new QMenu(this);
    PopupMenu2 = new QMenu(this);

    QTreeView* t = GuestListTreeView;
    t->setSelectionMode(QAbstractItemView::ExtendedSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);  // no cell is edited in place
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* h = t->header();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(h, &QHeaderView::sectionClicked, this, [this](int logical) {
        HeaderClick(GuestListTreeView->header()->visualIndex(logical));
    });
    connect(h, &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        if (!FInHeaderMove)
            HeaderDragged(oldVisual, newVisual);
    });
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int width) {
        if (!FInHeaderMove)
            ColumnResized(GuestListTreeView->header()->visualIndex(logical), width);
    });
    connect(h, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        HeaderMenuPopup();
        PopupMenu2->popup(GuestListTreeView->header()->mapToGlobal(p));
    });
    connect(t, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(GuestListTreeView->viewport()->mapToGlobal(p)); });
    connect(t, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { ModifySelection(GuestListTreeView); });

    AddFrameAction(
        "SELECTCOLUMNS", [this] { SelectColumns(); },
        [this](QAction* a) { a->setEnabled(FcolumnFields && FcolumnFields->Count() > 0); });
    AddFrameAction("GUESTLIST_SELECTALL", [this] { SelectAll(); });
    AddFrameAction("TREE_COLLAPSEALL", [this] { GuestListTreeView->collapseAll(); });
    AddFrameAction("TREE_EXPANDALL", [this] { GuestListTreeView->expandAll(); });
}

TBaseTreeviewFrame::~TBaseTreeviewFrame()
{
    // Children go after this frame: their last signals must not reach it.
    GuestListTreeView->header()->disconnect(this);
    GuestListTreeView->disconnect(this);
}

void TBaseTreeviewFrame::Create() { InitializeFrame(); }

QAction* TBaseTreeviewFrame::AddFrameAction(const std::string& name, std::function<void()> execute,
                                            std::function<void(QAction*)> update)
{
    auto* a = new QAction(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)), this);
    a->setObjectName(QString::fromStdString(name));
    if (execute)
        connect(a, &QAction::triggered, this, [execute] { execute(); });
    ActionList1.push_back(a);
    if (update)
        FUpdates.emplace_back(a, std::move(update));
    return a;
}

QAction* TBaseTreeviewFrame::FindFrameAction(const std::string& name) const
{
    for (QAction* a : ActionList1)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void TBaseTreeviewFrame::UpdateActions()
{
    for (auto& [action, update] : FUpdates)
        update(action);
}

void TBaseTreeviewFrame::InitializeFrame()
{
    UpdateFormUIL();
    InitPopupMenu();
    InitToolbar();
    LoadColumnConfig();
    CreateFieldColumnActions();
    CreateColumns();
}

void TBaseTreeviewFrame::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    for (QAction* a : ActionList1) {
        const std::string name = a->objectName().toStdString();
        if (!name.empty() && !a->isCheckable())
            a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)));
    }
    CreateColumns();
}

void TBaseTreeviewFrame::InitToolbar() { ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly); }

bool TBaseTreeviewFrame::GetColumnVisible(const std::string& fname) const
{
    const TFieldItem* f = FcolumnFields ? FcolumnFields->GetByName(fname) : nullptr;
    return f && f->Visible();
}

void TBaseTreeviewFrame::SetColumnVisible(const std::string& fname, bool value)
{
    if (TFieldItem* f = FcolumnFields ? FcolumnFields->GetByName(fname) : nullptr)
        f->SetVisible(value);
    WriteColumnConfig();
}

QAction* TBaseTreeviewFrame::AddColumnAction(const std::string& fieldname, QTreeView* listview)
{
    auto* a = new QAction(QString::fromStdString(fieldname), this);
    a->setObjectName(QString::fromStdString(FColumnActionPrefix + "_" + fieldname));
    a->setCheckable(true);
    a->setData(QString::fromStdString(fieldname));
    connect(a, &QAction::triggered, this, [this, a, listview](bool checked) {
        if (listview != GuestListTreeView)
            return;
        SetColumnVisible(a->data().toString().toStdString(), checked);
        CreateColumns();
    });
    ActionList1.push_back(a);
    FUpdates.emplace_back(a, [this](QAction* act) {
        if (!FcolumnFields)
            return;
        const std::string field = act->data().toString().toStdString();
        const TFieldItem* f = FcolumnFields->GetByName(field);
        if (!f) {
            act->setEnabled(false);
            act->setChecked(false);
            return;
        }
        act->setChecked(f->Visible());
        act->setEnabled(f->Enabled() && field != "NAME" && field != "NAME2");
    });
    return a;
}

void TBaseTreeviewFrame::CreateFieldColumnActions()
{
    for (int i = 0; i < 8; ++i) {
        QAction* a = AddColumnAction("field" + std::to_string(i), GuestListTreeView);
        a->setChecked(false);
        a->setVisible(false);
        PopupMenu2->addAction(a);
        FColumnActions.push_back(a);
    }
}

void TBaseTreeviewFrame::SelectAll() { GuestListTreeView->selectAll(); }

void TBaseTreeviewFrame::SelectColumns(const std::function<bool(std::string& fieldlist)>& dialog)
{
    if (!FcolumnFields || FcolumnFields->Count() == 0)
        return;
    std::string list = FcolumnFields->toString();
    const bool ok = dialog ? dialog(list) : ShowFieldSelectionDialog(list, ColumnFieldMap(), this) == 1;
    if (!ok)
        return;
    FcolumnFields->ClearFields();
    FcolumnFields->AddFields(list);
    CreateColumns();
    WriteColumnConfig();
}

void TBaseTreeviewFrame::HeaderClick(int column)
{
    if (FSortColumn == column && FSortDirection == Qt::DescendingOrder) {
        FSortColumn = -1;
        FSortDirection = Qt::AscendingOrder;
    } else if (FSortColumn == column) {
        FSortDirection = Qt::DescendingOrder;
    } else {
        FSortColumn = column;
        FSortDirection = Qt::AscendingOrder;
    }
    SortTree();
    WriteColumnConfig();
}

void TBaseTreeviewFrame::RebuildColumnList()
{
    columnlist.clear();
    if (!FcolumnFields)
        return;
    for (int i = 0; i < FcolumnFields->Count(); ++i)
        if (TFieldItem* f = FcolumnFields->GetField(i); f && f->Visible())
            columnlist.emplace_back(f->FieldID(), f);
}

void TBaseTreeviewFrame::MoveVisibleField(int from, int to)
{
    TFieldItem* moved = FcolumnFields->GetVisibleField(from);
    TFieldItem* target = FcolumnFields->GetVisibleField(to);
    if (!moved || !target || moved == target)
        return;
    // The field list keeps no order operation of its own: rebuild it from its text.
    std::vector<std::string> entries;
    int movedAt = -1, targetAt = -1;
    for (int i = 0; i < FcolumnFields->Count(); ++i) {
        TFieldItem* f = FcolumnFields->GetField(i);
        if (f == moved)
            movedAt = i;
        if (f == target)
            targetAt = i;
        entries.push_back(f->toString());
    }
    const std::string entry = entries[size_t(movedAt)];
    entries.erase(entries.begin() + movedAt);
    entries.insert(entries.begin() + targetAt, entry);
    FcolumnFields->ClearFields();
    for (const auto& e : entries)
        FcolumnFields->addField(e);
}

void TBaseTreeviewFrame::HeaderDragged(int oldPosition, int newPosition)
{
    if (newPosition != 0 && oldPosition != 0)
        MoveVisibleField(oldPosition, newPosition);
    // The header shows the list's order again (the first column stays first).
    FInHeaderMove = true;
    CreateColumns();
    FInHeaderMove = false;
    if (newPosition != 0 && oldPosition != 0)
        WriteColumnConfig();
}

void TBaseTreeviewFrame::ColumnResized(int column, int width)
{
    if (TFieldItem* f = FcolumnFields ? FcolumnFields->GetVisibleField(column) : nullptr) {
        f->SetWidth(uint32_t(std::max(width, 0)));
        WriteColumnConfig();
    }
}

} // namespace qv
