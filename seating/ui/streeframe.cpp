#include "seating/ui/streeframe.h"

#include "core/services.h"
#include "core/uil.h"
#include "event/ui/fieldselform.h"
#include "seating/ui/seatinguihost.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/qvtrees.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace qv {

TSBaseTreeviewFrame::TSBaseTreeviewFrame(QWidget* parent, TQVVirtualStringTree* tree) : QWidget(parent)
{
    setObjectName(QStringLiteral("SBaseTreeviewFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new TQVToolbar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    layout->addWidget(ToolBar1);

    SeatListTreeView = tree ? tree : new TQVVirtualStringTree(this);
    SeatListTreeView->setParent(this);
    SeatListTreeView->setObjectName(QStringLiteral("SeatListTreeView"));
    SeatListTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SeatListTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SeatListTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    SeatListTreeView->setUniformRowHeights(false);
    SeatListTreeView->setSortingEnabled(false);
    SeatListTreeView->setMouseTracking(true);
    QHeaderView* header = SeatListTreeView->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setHighlightSections(true);
    header->setStretchLastSection(false);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    SeatListTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(SeatListTreeView, 1);

    SearchPanel = new QWidget(this);
    SearchPanel->setObjectName(QStringLiteral("SearchPanel"));
    auto* find = new QHBoxLayout(SearchPanel);
    find->setContentsMargins(2, 2, 2, 2);
    UpButton = new QToolButton(SearchPanel);
    UpButton->setArrowType(Qt::UpArrow);
    DownButton = new QToolButton(SearchPanel);
    DownButton->setArrowType(Qt::DownArrow);
    SpeedButton1 = new QToolButton(SearchPanel);
    SpeedButton1->setText(QStringLiteral("Aa"));
    FindEdit = new QLineEdit(SearchPanel);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->installEventFilter(this);
    FindTextStatic = new QLabel(FindEdit);
    FindTextStatic->setObjectName(QStringLiteral("FindTextStatic"));
    FindTextStatic->move(5, 3);
    FindTextStatic->setStyleSheet(QStringLiteral("color: gray"));
    FindTextStatic->installEventFilter(this);
    find->addWidget(FindEdit, 1);
    find->addWidget(UpButton);
    find->addWidget(DownButton);
    find->addWidget(SpeedButton1);
    SearchPanel->hide();
    layout->addWidget(SearchPanel);

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAutoFillBackground(true);
    StatusBar1->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    PopupMenu2 = new QMenu(this);

    AddFrameAction("SELECTCOLUMNS", [this] { SelectColumns(); },
                   [this](QAction* a) { a->setEnabled(FcolumnFields && FcolumnFields->Count() > 0); });
    AddFrameAction("SEATLIST_SELECTALL", [this] { SelectAll(); });
    QAction* matchCase = AddFrameAction("FIND_MATCHCASE", [this] { UpdateFindButtons(); });
    matchCase->setCheckable(true);
    SpeedButton1->setCheckable(true);
    connect(SpeedButton1, &QToolButton::toggled, matchCase, [matchCase](bool on) {
        if (matchCase->isChecked() != on) {
            matchCase->setChecked(on);
            matchCase->trigger();
            matchCase->setChecked(on);
        }
    });
    QAction* prev = AddFrameAction(
        "FINDGUEST_PREVIOUS",
        [this] { SelectGuestByName(FindEdit->text().toStdString(), TSearchDirection::sdAbove, SpeedButton1->isChecked(), true); },
        [this](QAction* a) { a->setEnabled(FHasPrevResult); });
    QAction* next = AddFrameAction(
        "FINDGUEST_NEXT",
        [this] { SelectGuestByName(FindEdit->text().toStdString(), TSearchDirection::sdBelow, SpeedButton1->isChecked(), true); },
        [this](QAction* a) { a->setEnabled(FHasNextResult); });
    connect(UpButton, &QToolButton::clicked, prev, &QAction::trigger);
    connect(DownButton, &QToolButton::clicked, next, &QAction::trigger);
    connect(prev, &QAction::enabledChanged, UpButton, &QWidget::setEnabled);
    connect(next, &QAction::enabledChanged, DownButton, &QWidget::setEnabled);
    prev->setEnabled(false);
    next->setEnabled(false);
    UpButton->setEnabled(false);
    DownButton->setEnabled(false);

    connect(FindEdit, &QLineEdit::textChanged, this, &TSBaseTreeviewFrame::FindEditChanged);
    connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (QGuiApplication::mouseButtons() & Qt::RightButton)
            return;
        HeaderClick(logical);
    });
    connect(header, &QHeaderView::sectionMoved, this,
            [this](int, int oldVisual, int newVisual) { HeaderDragged(oldVisual, newVisual); });
    connect(header, &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { ColumnResized(logical, size); });
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        HeaderMenuPopup();
        UpdateActions();
        PopupMenu2->popup(header->mapToGlobal(pos));
    });
    connect(SeatListTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (IQVSeatingUIHost* host = GetSeatingUIHost())
            host->ForgetContext();
        UpdateActions();
        PopupMenu1->popup(SeatListTreeView->viewport()->mapToGlobal(pos));
    });
    connect(SeatListTreeView, &QAbstractItemView::doubleClicked, this, [this] { EditSelected(SeatListTreeView); });
}

TSBaseTreeviewFrame::~TSBaseTreeviewFrame() { UnregisterListeners(); }

void TSBaseTreeviewFrame::Create()
{
    if (IQVSeatingUIHost* host = GetSeatingUIHost())
        host->TranslateActionList(ActionList1);
    InitializeFrame();
}

QAction* TSBaseTreeviewFrame::AddFrameAction(const std::string& name, std::function<void()> execute,
                                             std::function<void(QAction*)> update)
{
    auto* a = new QAction(QString::fromStdString(name), this);
    a->setObjectName(QString::fromStdString(name));
    if (execute)
        connect(a, &QAction::triggered, this, [execute = std::move(execute)] { execute(); });
    if (update)
        FUpdates.emplace_back(a, std::move(update));
    ActionList1.push_back(a);
    addAction(a);
    return a;
}

QAction* TSBaseTreeviewFrame::FindFrameAction(const std::string& name) const
{
    const QString n = QString::fromStdString(name);
    for (QAction* a : ActionList1)
        if (a->objectName().compare(n, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

void TSBaseTreeviewFrame::UpdateActions()
{
    for (auto& [action, update] : FUpdates)
        update(action);
    for (QAction* a : ActionList1)
        if (auto* c = qobject_cast<TTreeListViewColumnAction*>(a))
            c->Update();
}

void TSBaseTreeviewFrame::RegisterListener(TListenerKind kind)
{
    IQVEventMainForm* mf = GetEventMainForm();
    if (!mf)
        return;
    TQVListenerLists& lists = mf->Listeners();
    if (!lists.Contains(kind, this))
        lists.Add(kind, this);
    FRegistered.emplace_back(kind, &lists);
}

void TSBaseTreeviewFrame::UnregisterListeners()
{
    // The main window may already be gone at program end: only a registered host's
    // lists are touched.
    IQVEventMainForm* mf = GetEventMainForm();
    for (auto& [kind, lists] : FRegistered)
        if (mf && lists == &mf->Listeners())
            lists->Remove(kind, this);
    FRegistered.clear();
}

void TSBaseTreeviewFrame::ListNotice(TListNotice notice) { (void)notice; }

void TSBaseTreeviewFrame::InitializeFrame()
{
    IQVSeatingUIHost* host = GetSeatingUIHost();
    if (host) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, host->FormBackgroundColor());
        setPalette(pal);
        setAutoFillBackground(true);
        QPalette sp = StatusBar1->palette();
        sp.setColor(QPalette::Window, host->FormBackgroundColor());
        StatusBar1->setPalette(sp);
    }
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    RegisterListener(TListenerKind::GuestList);
    RegisterListener(TListenerKind::SeatList);
    if (host)
        host->TranslateActionList(ActionList1);
    InitPopupMenu();
    InitToolbar();
    LoadColumnConfig();
    CreateFieldColumnActions();
    CreateColumns();
    setVisible(true);
}

void TSBaseTreeviewFrame::InitToolbar()
{
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (IQVSeatingUIHost* host = GetSeatingUIHost()) {
        QPalette pal = ToolBar1->palette();
        pal.setColor(QPalette::Window, host->ToolbarColor());
        ToolBar1->setPalette(pal);
        ToolBar1->setAutoFillBackground(true);
    }
}

void TSBaseTreeviewFrame::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    CreateColumns();
}

bool TSBaseTreeviewFrame::GetColumnVisible(const std::string& fieldid) const
{
    if (!FcolumnFields)
        return false;
    const TFieldItem* f = FcolumnFields->GetByName(fieldid);
    return f && f->Visible();
}

void TSBaseTreeviewFrame::SetColumnVisible(const std::string& fieldid, bool visible)
{
    if (!FcolumnFields)
        return;
    if (TFieldItem* f = FcolumnFields->GetByName(fieldid)) {
        f->SetVisible(visible);
        WriteColumnConfig();
    }
}

TTreeListViewColumnAction* TSBaseTreeviewFrame::AddColumnAction(const std::string& fieldid, QTreeView* tree)
{
    auto* a = new TTreeListViewColumnAction(this);
    a->FFieldName = fieldid;
    a->FListView = tree;
    a->setCheckable(true);
    const std::string name = FColumnActionPrefix + "_" + fieldid;
    a->setObjectName(QString::fromStdString(name));
    a->setText(QString::fromStdString(fieldid));
    a->OnUpdate = [this](TTreeListViewColumnAction* c) { ColumnUpdate(c); };
    connect(a, &QAction::triggered, this, [this, a] { ColumnExecute(a); });
    ActionList1.push_back(a);
    addAction(a);
    return a;
}

void TSBaseTreeviewFrame::ColumnUpdate(TTreeListViewColumnAction* action)
{
    if (!FcolumnFields)
        return;
    const TFieldItem* f = FcolumnFields->GetByName(action->FFieldName);
    if (!f) {
        action->setEnabled(false);
        action->setChecked(false);
        return;
    }
    action->setChecked(f->Visible());
    const bool fixed = action->FFieldName == "NAME" || action->FFieldName == "NAME2";
    action->setEnabled(f->Enabled() && !fixed);
}

void TSBaseTreeviewFrame::ColumnExecute(TTreeListViewColumnAction* action)
{
    if (action->FListView != SeatListTreeView)
        return;
    SetColumnVisible(action->FFieldName, action->isChecked());
    CreateColumns();
}

void TSBaseTreeviewFrame::CreateFieldColumnActions()
{
    for (int i = 0; i < 8; ++i) {
        TTreeListViewColumnAction* a = AddColumnAction("field" + std::to_string(i), SeatListTreeView);
        a->setVisible(false);
        a->setChecked(false);
        PopupMenu2->addAction(a);
    }
}

void TSBaseTreeviewFrame::SelectColumns(const std::function<bool(std::string& fieldlist)>& dialog)
{
    if (!FcolumnFields || FcolumnFields->Count() == 0)
        return;
    std::string text = FcolumnFields->toString();
    const bool ok = dialog ? dialog(text) : ShowFieldSelectionDialog(text, "", this) == QDialog::Accepted;
    if (!ok)
        return;
    FcolumnFields->ClearFields();
    FcolumnFields->AddFields(text);
    CreateColumns();
    WriteColumnConfig();
}

void TSBaseTreeviewFrame::SelectAll()
{
    // Every node, hidden ones too, whatever the one-level rule of a manual selection.
    FSelectingAll = true;
    QAbstractItemModel* m = SeatListTreeView->model();
    QItemSelection all;
    const std::function<void(const QModelIndex&)> add = [&](const QModelIndex& parent) {
        const int rows = m->rowCount(parent);
        if (rows == 0)
            return;
        all.select(m->index(0, 0, parent), m->index(rows - 1, m->columnCount(parent) - 1, parent));
        for (int r = 0; r < rows; ++r)
            add(m->index(r, 0, parent));
    };
    if (m)
        add({});
    SeatListTreeView->selectionModel()->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    FSelectingAll = false;
    SelectionChanged();
}

void TSBaseTreeviewFrame::HeaderClick(int column)
{
    if (column == FSortColumn) {
        if (FSortDirection == Qt::DescendingOrder) {
            FSortColumn = -1;
            FSortDirection = Qt::AscendingOrder;
        } else {
            FSortDirection = Qt::DescendingOrder;
        }
    } else {
        FSortColumn = column;
        FSortDirection = Qt::AscendingOrder;
    }
    SortTree();
    SeatListTreeView->header()->setSortIndicator(FSortColumn, FSortDirection);
    WriteColumnConfig();
}

void TSBaseTreeviewFrame::HeaderDragged(int oldPosition, int newPosition)
{
    if (FRestoringColumn || oldPosition == newPosition)
        return;
    QHeaderView* header = SeatListTreeView->header();
    if (newPosition == 0 || oldPosition == 0) {
        // The first column stays first: the dragged column goes back.
        FRestoringColumn = true;
        header->moveSection(newPosition, oldPosition);
        FRestoringColumn = false;
        return;
    }
    if (!FcolumnFields)
        return;
    TFieldItem* moved = FcolumnFields->GetVisibleField(oldPosition);
    TFieldItem* target = FcolumnFields->GetVisibleField(newPosition);
    if (!moved || !target)
        return;
    int from = -1, to = -1;
    std::vector<std::string> texts;
    std::map<std::string, TQVDatatype> types;
    for (int i = 0; i < FcolumnFields->Count(); ++i) {
        TFieldItem* f = FcolumnFields->GetField(i);
        if (f == moved)
            from = i;
        if (f == target)
            to = i;
        texts.push_back(f->toString());
        types[f->FieldID()] = f->Datatype();
    }
    const std::string t = texts[size_t(from)];
    texts.erase(texts.begin() + from);
    texts.insert(texts.begin() + to, t);
    // The shown columns keep their items: rebuild them in place by id.
    std::vector<std::string> shownIds;
    for (auto& [id, item] : columnlist)
        shownIds.push_back(id);
    FcolumnFields->ClearFields();
    for (const std::string& s : texts)
        if (TFieldItem* f = FcolumnFields->addField(s))
            f->SetDatatype(types[f->FieldID()]);
    for (size_t i = 0; i < columnlist.size(); ++i)
        columnlist[i].second = FcolumnFields->GetByName(shownIds[i]);
    WriteColumnConfig();
}

void TSBaseTreeviewFrame::ColumnResized(int column, int width)
{
    if (column < 0 || size_t(column) >= columnlist.size() || !columnlist[size_t(column)].second)
        return;
    columnlist[size_t(column)].second->SetWidth(uint32_t(std::max(0, width)));
    WriteColumnConfig();
}

// ---- find bar ----

void TSBaseTreeviewFrame::ShowFindBar()
{
    SearchPanel->show();
    UpdateFindButtons();
    FindEdit->setFocus();
}

void TSBaseTreeviewFrame::FindEditChanged(const QString& text)
{
    FFindText = text.toStdString();
    FindTextStatic->setVisible(text.isEmpty());
    UpdateFindButtons();
}

void TSBaseTreeviewFrame::UpdateFindButtons()
{
    const bool matchCase = SpeedButton1->isChecked();
    if (!FFindText.empty() && !SearchPanel->isHidden()) {
        FHasNextResult = FindGuestByName(FFindText, TSearchDirection::sdBelow, matchCase, true);
        FHasPrevResult = FindGuestByName(FFindText, TSearchDirection::sdAbove, matchCase, true);
    } else {
        FHasNextResult = FHasPrevResult = false;
    }
    const bool ok = FHasNextResult || FHasPrevResult || FFindText.empty();
    QPalette pal = FindEdit->palette();
    pal.setColor(QPalette::Base, ok ? QColor(Qt::white) : QColor(Qt::red));
    pal.setColor(QPalette::Text, ok ? QColor(Qt::black) : QColor(Qt::white));
    FindEdit->setPalette(pal);
    if (QAction* a = FindFrameAction("FINDGUEST_NEXT"))
        a->setEnabled(FHasNextResult);
    if (QAction* a = FindFrameAction("FINDGUEST_PREVIOUS"))
        a->setEnabled(FHasPrevResult);
}

bool TSBaseTreeviewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FindEdit && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        switch (k->key()) {
        case Qt::Key_Escape:
            SearchPanel->hide();
            SeatListTreeView->setFocus();
            return true;
        case Qt::Key_Down:
            DownButton->click();
            return true;
        case Qt::Key_Up:
            UpButton->click();
            return true;
        default: break;
        }
    }
    if (watched == FindTextStatic && event->type() == QEvent::MouseButtonPress) {
        FindEdit->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
