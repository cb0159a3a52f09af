/*
 * Implements a dockable pane that shows one room in a zoomable, scrollable view control, framed by
 * rulers, toolbars, a zoom box and a status bar. The constructor builds the client area first,
 * then the command set, then the bars and menus that look up their actions in that set, so these
 * steps can't be swapped. Input from the bars, the rulers and the event filter ends in calls on
 * the view control or the room, and changes are reported through RoomEdited or SetEventModified.
 * The view control calls back when its zoom changes, which refreshes the zoom box and rulers. One
 * timer keeps the action states current, and another scrolls the view while a drag rests near an
 * edge.
 */
#include "roomview/tableview.h"

#include "core/colors.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/longjob.h"
#include "core/rects.h"
#include "core/services.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "core/restmodule.h"
#include "model/eventhost.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tables.h"
#include "roomview/cursors.h"
#include "roomview/roomcommands.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/controls/numericedit.h"
#include "ui/controls/panels.h"
#include "ui/controls/qvtoolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragMoveEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Height of the top ruler band, width of the left one, and both sides of the unit box in their
// corner.
constexpr int kRulerThickness = 37;
// Indexed by status panel; entry 0 is not applied because that panel stretches.
constexpr int kStatusWidths[4] = {0, 50, 100, 100};

// Falls back to the default when there is no event host or no system data, so callers need no null
// checks of their own. The integer and boolean readers below follow the same pattern.
std::string SystemText(const std::string& field, const std::string& def)
{
    IQVEventHost* h = GetEventHost();
    const TGenericDataSet* sys = h ? h->GetSystemData() : nullptr;
    return sys ? sys->GetField(field, def) : def;
}

int32_t SystemInt(const std::string& field, int32_t def)
{
    IQVEventHost* h = GetEventHost();
    const TGenericDataSet* sys = h ? h->GetSystemData() : nullptr;
    return sys ? sys->GetFieldAsInteger(field, def) : def;
}

bool SystemBool(const std::string& field, bool def)
{
    IQVEventHost* h = GetEventHost();
    const TGenericDataSet* sys = h ? h->GetSystemData() : nullptr;
    return sys ? sys->GetFieldAsBoolean(field, def) : def;
}

// A colour setting: "#RRGGBB" or a number; empty gives the default.
QColor SettingColor(const std::string& field, uint32_t def)
{
    // Only the low 24 bits are used: 0xF0E2E2 becomes red 240, green 226, blue 226, and a top byte
    // would be dropped.
    const uint32_t c = TextToColor(SystemText(field, ""), def);
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

// The context menu's object as the seat-role entries see it.
class TPaneSeatRoleObject : public IQVSeatRoleObject {
public:
    explicit TPaneSeatRoleObject(TQV_Object* obj) : FObj(obj) {}
    TKind Kind() const override
    {
        if (dynamic_cast<TQV_Seat*>(FObj))
            return TKind::Seat;
        return dynamic_cast<TQV_Table*>(FObj) ? TKind::Table : TKind::Other;
    }
    // A seat yields one role, a table one per seat with duplicates kept, so seats with roles 2, 2
    // and 5 give {2, 2, 5}. Anything else, a null object included, gives an empty list.
    std::vector<int32_t> SeatRoles() const override
    {
        std::vector<int32_t> roles;
        if (auto* s = dynamic_cast<TQV_Seat*>(FObj))
            roles.push_back(s->GetSeatRole());
        else if (auto* t = dynamic_cast<TQV_Table*>(FObj))
            for (TQV_Seat* seat : t->FSeats)
                roles.push_back(seat->GetSeatRole());
        return roles;
    }

private:
    // Borrowed, not owned; the wrapper must not outlive the object it points to.
    TQV_Object* FObj;
};

// Line width entries: a black bar as thick as the entry's width, none for "none".
class TLineWidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        p->fillRect(opt.rect, (opt.state & QStyle::State_Selected) ? opt.palette.highlight() : opt.palette.base());
        // The width comes from the item's UserRole data, not from its text, so each entry must be
        // added with that number.
        const int w = index.data(Qt::UserRole).toInt();
        if (w <= 0)
            return;
        const QRect r = opt.rect.adjusted(2, 0, -2, 0);
        // Centres the bar in the row: in a 20 px row starting at 0 the centre is 9, so a width of
        // 4 covers pixels 7 to 10.
        p->fillRect(QRect(r.left(), r.center().y() - w / 2, r.width(), w), Qt::black);
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // The fixed row height of 20 leaves room for the thickest entry, 16 px.
        return QSize(QStyledItemDelegate::sizeHint(opt, index).width(), 20);
    }
};

// Created on first use and shared by the panes that get no manager from their caller or from the
// main window.
TMyDockManager& FallbackDockManager()
{
    static TMyDockManager manager;
    return manager;
}

// Only counts up, so a number is not reused after a pane closes and the form names ROOMVIEW_1,
// ROOMVIEW_2 and so on stay distinct.
int gPaneCount = 0;

} // namespace

// ---- rulers and unit box ----

std::vector<TRulerTick> ComputeRulerTicks(TQVUnit unit, double sf, int32_t zoom, int32_t scroll, int32_t length,
                                          bool horizontal)
{
    // Positions are measured from the start of the plan in zoomed pixels, without the scroll
    // offset, which PaintRuler applies as a shift. The scroll value only helps decide how many
    // ticks are needed.
    std::vector<TRulerTick> ticks;
    const double z = zoom / 100.0;
    const double t = WorldUnitsPerTick(unit, sf);
    // A zoom or tick distance of zero or less gives no ticks, which also keeps such values out of
    // the tick count.
    if (z <= 0 || t <= 0)
        return ticks;
    const TRulerPattern pat = RulerPattern(z);
    const int32_t n = RulerTickCount(scroll, length, t, z);
    const int32_t base = horizontal ? 8 : 5;
    for (int32_t i = 0; i <= n; ++i) {
        if (i % pat.Every != 0)
            continue;
        TRulerTick tick;
        tick.Index = i;
        tick.Pos = i * t * z;
        // The extras add up. If Major were 10, tick 5 on a horizontal ruler would be 8 + Extra5
        // long and tick 10 would be 8 + Extra5 + ExtraM. Tick 0 is a multiple of everything and
        // gets both.
        tick.Length = base + (i % 5 == 0 ? pat.Extra5 : 0) + (i % pat.Major == 0 ? pat.ExtraM : 0);
        tick.Labelled = i % pat.LabelEvery == 0;
        ticks.push_back(tick);
    }
    return ticks;
}

TQVPaneRuler::TQVPaneRuler(TTableView* pane, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), FPane(pane), FOrientation(orientation)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

// The ruler keeps no drawing state; the pane paints it because the pane knows the unit, zoom and
// scroll position.
void TQVPaneRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    FPane->PaintRuler(p, *this);
}

void TQVPaneRuler::mousePressEvent(QMouseEvent*) { FPane->RulerMouseDown(*this); }
// Qt keeps sending moves to the widget that was pressed, so the position may lie far outside the
// ruler. That is how a help line is dragged from here into the plan.
void TQVPaneRuler::mouseMoveEvent(QMouseEvent* e) { FPane->RulerMouseMove(*this, e->position().toPoint()); }
void TQVPaneRuler::mouseReleaseEvent(QMouseEvent*) { FPane->RulerMouseUp(*this); }

TQVUnitBox::TQVUnitBox(TTableView* pane, QWidget* parent) : QWidget(parent), FPane(pane) {}

void TQVUnitBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 3, width(), height() - 3), Qt::AlignCenter,
               QString::fromStdString(UnitToStr(FPane->RulerUnit())));
}

void TQVUnitBox::mousePressEvent(QMouseEvent*) { FPane->CycleRulerUnit(); }

// ---- creation and destruction ----

TTableView::TTableView(TMyDockManager* manager)
    : TDockableForm("ROOMVIEW_" + std::to_string(++gPaneCount), QString(),
                    manager ? manager
                            : (RoomViewMainForm().DockManager() ? RoomViewMainForm().DockManager()
                                                                : &FallbackDockManager()))
{
    // Undone by RemoveTableView in the destructor; the two calls must stay paired.
    RoomViewMainForm().AddTableView(this);
    // Created without a parent because buildClient hands it to the scroll box, which then owns it.
    FQVView = new TQV_ViewControl(nullptr, this);
    buildClient();
    FQVView->setGeometry(0, 0, 400, 400);
    FQVView->OnZoomChanged = [this](TQV_ViewControl*) { zoomChanged(); };
    FQVView->installEventFilter(this);

    // Must come before buildBars, which adds actions by name: FindAction returns null as long as
    // there is no command set.
    FCommands = std::make_unique<TRoomViewCommands>(*this);
    buildBars();

    const int32_t zoom = std::clamp(SystemInt("SYS_ROOMVIEW_ZOOMFACTOR", 100), kMinZoom, kMaxZoom);
    FRulerUnit = StrToUnit(SystemText("SYS_ROOMVIEW_RULERUNIT", "m"), TQVUnit::qvUnitMeter);
    FQVView->SetZoomFactor(zoom);
    // The list has to be filled before the zoom is shown, since showZoomInBox looks for a matching
    // entry.
    fillZoomList();
    showZoomInBox(zoom);

    if (QTabWidget* pages = Manager()->PageControl())
        if (auto* pc = dynamic_cast<TQVPageControl*>(pages))
            pc->DockForm(this);

    buildMenusAndToolbars();
    SetRulersVisible(SystemBool("SYS_ROOMVIEW_SHOWRULER", false));
    SetShowGrid(SystemBool("SYS_ROOMVIEW_SHOWGRID", false));
    // The shared zoom action carries the main window's zoom; a new pane keeps its own.
    if (QAction* za = RoomViewMainForm().ZoomAction()) {
        FQVView->SetZoomAction(za);
        SetEZoomFactor(zoom);
    }
    SetViewmode(RoomViewMainForm().CurrentRoomViewMode());

    // Action states are polled every 100 ms, so code that changes the selection or the room need
    // not refresh the buttons itself. ExecuteAction and ShowContextMenu refresh at once because
    // they can't wait for the next tick.
    FIdleTimer = new QTimer(this);
    FIdleTimer->setInterval(100);
    connect(FIdleTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    FIdleTimer->start();
    UpdateCaption();
}

TTableView::~TTableView()
{
    // The timer is a child object and is deleted only after this body has run, so it is stopped
    // before the things its handler uses go away.
    FIdleTimer->stop();
    // The pane leaves the room before its view control is deleted, so the room no longer lists a
    // view that is being torn down.
    if (FRoom)
        FRoom->RemoveView(this);
    FRoom = nullptr;
    FQVView->SetObjTree(nullptr);
    RoomViewMainForm().RemoveTableView(this);
    // The control goes before the commands and the pane's members it calls back into.
    delete ScrollBox1->takeWidget();
    // takeWidget gave ownership back, which is why the control is deleted by hand. UpdateActions
    // and resizeEvent test this pointer and skip the control once it is null.
    FQVView = nullptr;
}

// Stacks the toolbar strip, a middle row and the status bar. It runs before the command set
// exists, so nothing in here may look up an action.
void TTableView::buildClient()
{
    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    ToolBar2 = new QWidget(ClientArea());
    ToolBar2->setObjectName("ToolBar2");
    auto* barLay = new QHBoxLayout(ToolBar2);
    barLay->setContentsMargins(0, 0, 0, 0);
    barLay->setSpacing(2);
    lay->addWidget(ToolBar2);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    lay->addLayout(middle, 1);
    // The two vertical toolbars sit side by side in the layout; SetViewmode shows one and hides
    // the other.
    RoomDesignerToolbar = new TQVToolbar(ClientArea());
    RoomDesignerToolbar->setObjectName("RoomDesignerToolbar");
    RoomDesignerToolbar->setOrientation(Qt::Vertical);
    RoomGuestmodeToolbar = new TQVToolbar(ClientArea());
    RoomGuestmodeToolbar->setObjectName("RoomGuestmodeToolbar");
    RoomGuestmodeToolbar->setOrientation(Qt::Vertical);
    middle->addWidget(RoomDesignerToolbar);
    middle->addWidget(RoomGuestmodeToolbar);

    auto* panel1 = new QWidget(ClientArea());
    panel1->setObjectName("Panel1");
    middle->addWidget(panel1, 1);
    auto* grid = new QGridLayout(panel1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    // The unit box and the rulers are not in a layout. The box keeps a fixed place, while the
    // rulers are placed by hand whenever the pane or one of the bands is resized.
    chdXPPanel4 = new QWidget(panel1);
    chdXPPanel4->setObjectName("chdXPPanel4");
    chdXPPanel4->setFixedHeight(kRulerThickness);
    PaintBox3 = new TQVUnitBox(this, chdXPPanel4);
    PaintBox3->setObjectName("PaintBox3");
    PaintBox3->setGeometry(0, 0, kRulerThickness, kRulerThickness);
    HorizontalRuler = new TQVPaneRuler(this, Qt::Horizontal, chdXPPanel4);
    HorizontalRuler->setObjectName("HorizontalRuler");
    chdXPPanel3 = new QWidget(panel1);
    chdXPPanel3->setObjectName("chdXPPanel3");
    chdXPPanel3->setFixedWidth(kRulerThickness);
    VerticalRuler = new TQVPaneRuler(this, Qt::Vertical, chdXPPanel3);
    VerticalRuler->setObjectName("VerticalRuler");
    for (QWidget* w : {chdXPPanel3, chdXPPanel4}) {
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, Qt::white);
        w->setPalette(pal);
        // Lets eventFilter place the rulers again when a band changes size without the pane doing
        // so, for instance when the bands are first shown.
        w->installEventFilter(this);
        w->hide();
    }

    ScrollBox1 = new TQVScrollBox(panel1);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->EnableScrollInView = false;
    // The control keeps its own size instead of being stretched to the viewport; otherwise a plan
    // larger than the pane would not get scroll bars.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setWidget(FQVView);
    // Rulers are drawn relative to the scroll position, so the one along the scrolled axis has to
    // be repainted.
    ScrollBox1->OnScrollNotify = [this](Qt::Orientation o) {
        (o == Qt::Horizontal ? HorizontalRuler : VerticalRuler)->update();
    };
    // Context menu events are taken at the viewport, which also covers the empty area around the
    // control.
    ScrollBox1->viewport()->installEventFilter(this);
    // The top band spans both columns, so it also covers the corner above the vertical ruler,
    // where the unit box sits.
    grid->addWidget(chdXPPanel4, 0, 0, 1, 2);
    grid->addWidget(chdXPPanel3, 1, 0);
    grid->addWidget(ScrollBox1, 1, 1);

    StatusBar1 = new TQVColoredStatusBar(ClientArea());
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    // Panel 0 takes the spare width. UpdateStatusBar fills the others with the seat count, the
    // position and the size of the selection.
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(StatusBar1);
        l->setObjectName(QString("StatusPanel%1").arg(i));
        if (i == 0) {
            StatusBar1->addWidget(l, 1);
        } else {
            l->setFixedWidth(kStatusWidths[i]);
            l->setAlignment(i == 1 ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
            l->setIndent(i == 1 ? 2 : 20);
            StatusBar1->addPermanentWidget(l);
        }
        FPanels[i] = l;
    }
    lay->addWidget(StatusBar1);

    // Left stopped here; DragOver starts it when a drag comes near an edge.
    ScrollTimer = new QTimer(this);
    ScrollTimer->setInterval(50);
    connect(ScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTick(); });
}

// Needs both the command set and the ToolBar2 strip made by buildClient.
void TTableView::buildBars()
{
    auto makeBar = [this](const char* name) {
        auto* bar = new TQVToolbar(ToolBar2);
        bar->setObjectName(name);
        bar->setIconSize(QSize(16, 16));
        return bar;
    };
    RoomSelBar = makeBar("RoomSelBar");
    RoomSelCombo = new TFlatComboBox(RoomSelBar);
    RoomSelCombo->setObjectName("RoomSelCombo");
    RoomSelCombo->setMinimumWidth(140);
    RoomSelBar->addWidget(RoomSelCombo);
    connect(RoomSelCombo, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { roomChosen(i); });

    RoomZoomToolbar = makeBar("RoomZoomToolbar");
    RoomZoomToolbar->addAction(FindAction("ZOOM_MINUS"));
    // The button exists only after addAction has created it, so it can be named only now.
    RoomZoomToolbar->widgetForAction(FindAction("ZOOM_MINUS"))->setObjectName("ZOOM_MINUS");
    ZoomCombo = new QComboBox(RoomZoomToolbar);
    ZoomCombo->setObjectName("ZoomCombo");
    ZoomCombo->setEditable(true);
    // A typed zoom such as 83% is applied but not added to the list, which keeps the entries read
    // by fillZoomList.
    ZoomCombo->setInsertPolicy(QComboBox::NoInsert);
    ZoomCombo->setMinimumWidth(70);
    // Typing and loss of focus are handled in eventFilter, on the inner line edit that receives
    // those events.
    ZoomCombo->lineEdit()->installEventFilter(this);
    RoomZoomToolbar->addWidget(ZoomCombo);
    RoomZoomToolbar->addAction(FindAction("ZOOM_PLUS"));
    RoomZoomToolbar->widgetForAction(FindAction("ZOOM_PLUS"))->setObjectName("ZOOM_PLUS");
    // activated is sent only for a choice made by the user, so showZoomInBox can set the index
    // without coming back here.
    connect(ZoomCombo, QOverload<int>::of(&QComboBox::activated), this, [this](int) { ZoomComboExit(); });
    connect(ZoomCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        ZoomComboExit();
        ZoomCombo->lineEdit()->selectAll();
    });

    RoomZoomToolbar1 = makeBar("RoomZoomToolbar1");
    auto* sep = new QFrame(ToolBar2);
    sep->setObjectName("ToolButton4");
    sep->setFrameShape(QFrame::VLine);
    ToolButton4 = sep;
    DesignModeToolbar = makeBar("DesignModeToolbar");
    GuestModeToolbar = makeBar("GuestModeToolbar");

    RoomDesignerToolbarTop = makeBar("RoomDesignerToolbarTop");
    auto paintBox = [this](const char* name, const char* action) {
        auto* b = new QToolButton(RoomDesignerToolbarTop);
        b->setObjectName(name);
        b->setDefaultAction(FindAction(action));
        b->setAutoRaise(true);
        RoomDesignerToolbarTop->addWidget(b);
    };
    paintBox("PaintBox2", "SEL_FILLCOLOR");
    QVColorBox2 = new TColorPickCombo(RoomDesignerToolbarTop);
    QVColorBox2->setObjectName("QVColorBox2");
    // True stands for the fill colour, false for the line colour, here and in colourPicked.
    QVColorBox2->OnChanged = [this] { colourPicked(true); };
    RoomDesignerToolbarTop->addWidget(QVColorBox2);
    paintBox("PaintBox1", "SEL_LINECOLOR");
    QVColorBox1 = new TColorPickCombo(RoomDesignerToolbarTop);
    QVColorBox1->setObjectName("QVColorBox1");
    QVColorBox1->OnChanged = [this] { colourPicked(false); };
    RoomDesignerToolbarTop->addWidget(QVColorBox1);
    paintBox("ActionPaintBox2", "SEL_LINEWIDTH");
    LineWidthCombo = new QComboBox(RoomDesignerToolbarTop);
    LineWidthCombo->setObjectName("LineWidthCombo");
    LineWidthCombo->setItemDelegate(new TLineWidthDelegate(LineWidthCombo));
    // The item data is the width in pixels that TLineWidthDelegate draws, with 0 for no line.
    LineWidthCombo->addItem("none", 0);
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16})
        LineWidthCombo->addItem(QString("%1px").arg(w), w);
    // No width is shown as chosen until something selects one.
    LineWidthCombo->setCurrentIndex(-1);
    LineWidthCombo->setMinimumWidth(70);
    connect(LineWidthCombo, QOverload<int>::of(&QComboBox::activated), this, [this](int) { lineWidthChosen(); });
    RoomDesignerToolbarTop->addWidget(LineWidthCombo);
    paintBox("ActionPaintBox1", "SEL_ROTATE");
    AngleEdit = new TNumericEdit(RoomDesignerToolbarTop);
    AngleEdit->setObjectName("AngleEdit");
    AngleEdit->setText("0");
    AngleEdit->setMaxLength(4);
    AngleEdit->setFixedWidth(40);
    AngleEdit->installEventFilter(this);
    RoomDesignerToolbarTop->addWidget(AngleEdit);
    UpDown2 = new QSpinBox(RoomDesignerToolbarTop);
    UpDown2->setObjectName("UpDown2");
    UpDown2->setRange(-360, 360);
    UpDown2->setFixedWidth(18);
    // Runs on each change of value, including one made by code, so setting this spin box also
    // turns the selected object. While the angle box has focus its text is left alone, so typing
    // is not overwritten.
    connect(UpDown2, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) {
        if (!AngleEdit->hasFocus())
            AngleEdit->setText(QString::number(v));
        applyAngle(v);
    });
    RoomDesignerToolbarTop->addWidget(UpDown2);

    // The cast relies on buildClient having given ToolBar2 a horizontal box layout.
    auto* barLay = static_cast<QHBoxLayout*>(ToolBar2->layout());
    for (QWidget* w : std::initializer_list<QWidget*>{RoomSelBar, RoomZoomToolbar, RoomZoomToolbar1, ToolButton4,
                                                      DesignModeToolbar, RoomDesignerToolbarTop, GuestModeToolbar})
        barLay->addWidget(w);
    barLay->addStretch(1);
    RoomSelBar->hide();

    // Both menus start empty; buildMenusAndToolbars fills them, and PreparePopup refills them
    // after role changes.
    GuestMode_PopupMenu = new QMenu(this);
    GuestMode_PopupMenu->setObjectName("GuestMode_PopupMenu");
    DesignMode_PopupMenu = new QMenu(this);
    DesignMode_PopupMenu->setObjectName("DesignMode_PopupMenu");
}

void TTableView::buildMenusAndToolbars()
{
    IQVRoomViewMainForm& mf = RoomViewMainForm();
    const TActionList& actions = FCommands->Actions();
    // Read before the menus are built: a role change during the build then counts as newer, and
    // PreparePopup builds the menu again.
    const uint64_t stamp = RolesChangedStamp();
    ConfigurePopupMenu(mf.MenuDefinition("ROOM_GUESTCONTEXTMENU"), &actions, GuestMode_PopupMenu);
    ConfigurePopupMenu(mf.MenuDefinition("ROOM_DESIGNERCONTEXTMENU"), &actions, DesignMode_PopupMenu);
    FGuestMenuStamp = FDesignMenuStamp = stamp;
    const std::pair<const char*, TQVToolbar*> bars[] = {
        {"ROOM_GUESTTOOLBAR", GuestModeToolbar},        {"ROOM_DESIGNTOOLBAR", DesignModeToolbar},
        {"ROOM_DESIGNTOOLBAR_LEFT", RoomDesignerToolbar}, {"ROOM_GUESTTOOLBAR_LEFT", RoomGuestmodeToolbar},
        {"ROOM_ZOOMTOOLBAR", RoomZoomToolbar1}};
    for (const auto& [id, bar] : bars)
        if (const TQV_MenuItem* def = mf.MenuDefinition(id))
            def->ConfigureToolbar(&actions, bar);
}

// ---- room binding ----

void TTableView::SetRoom(TQV_Group* room)
{
    // Setting the same room again must not take this pane off the room's list of views.
    if (FRoom && FRoom != room)
        FRoom->RemoveView(this);
    // The selection refers to objects of the old tree, so it is dropped before the tree is
    // replaced.
    FQVView->ClearSelection();
    FQVView->SetObjTree(room);
    FRoom = room;
    // A negative count is cut to 0 first; converted directly, -1 would become 4294967295.
    FSeatCount = room ? uint32_t(std::max(0, room->GetSeatCount())) : 0;
    FObjTreeChanged = false;
    UpdateCaption();
    RoomViewMainForm().UpdateRoomLists();
    UpdateRoomList();
}

std::string TTableView::GetCurrentRoomName() const { return FRoom ? FRoom->GetObjectName() : std::string(); }

// For a room named Hall and the prefix "Room:", a multi-room pane shows "Room: Hall" and a
// single-room pane "Hall". Without a room only the prefix is left.
void TTableView::UpdateCaption()
{
    const std::string prefix = GetUILText("DEFAULT_DESCRIPTIONS", "ROOM_PREFIX", "Room:");
    std::string caption;
    if (!FRoom)
        caption = prefix;
    else if (FMultiRoomView)
        caption = prefix + " " + FRoom->GetObjectName();
    else
        caption = FRoom->GetObjectName();
    setWindowTitle(QString::fromStdString(caption));
}

// Rebuilds the list from the open event. Each item carries its group as a bare pointer, so the
// list must not be trusted to outlive the rooms; roomChosen checks the pointer before using it.
void TTableView::UpdateRoomList()
{
    RoomSelCombo->clear();
    TRoomList* rooms = EventRooms(dynamic_cast<TQV_Event*>(OpenEvent()));
    if (!rooms)
        return;
    std::vector<std::pair<QString, TQV_Group*>> entries;
    for (int32_t i = 0; i < rooms->GetCount(); ++i)
        if (TQV_Group* g = rooms->GetRoomGroup(i))
            entries.emplace_back(QString::fromStdString(g->GetObjectName()), g);
    // Sorts by the rules of the user's language; rooms with equal names keep the order they have
    // in the event.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first.localeAwareCompare(b.first) < 0; });
    for (const auto& [name, group] : entries) {
        RoomSelCombo->addItem(name, QVariant::fromValue<void*>(group));
        if (group == FRoom)
            RoomSelCombo->setCurrentIndex(RoomSelCombo->count() - 1);
    }
}

void TTableView::roomChosen(int index)
{
    auto* group = static_cast<TQV_Group*>(RoomSelCombo->itemData(index).value<void*>());
    // The room may have gone since the list was filled.
    TRoomList* rooms = EventRooms(dynamic_cast<TQV_Event*>(OpenEvent()));
    // The stored pointer is only compared with the current groups here, not followed, so a stale
    // one does no harm. The null test below is still needed, because a room without a group could
    // match an empty pointer.
    bool known = false;
    for (int32_t i = 0; rooms && i < rooms->GetCount(); ++i)
        known = known || rooms->GetRoomGroup(i) == group;
    if (!group || !known)
        return;
    // The switch is made through the group; this method does not set FRoom itself.
    group->SetView(this);
    update();
    FQVView->update();
}

void TTableView::SetEMultiRoomView(bool on)
{
    FMultiRoomView = on;
    applyToolbarOrder();
    UpdateCaption();
}

void TTableView::AddTable(std::unique_ptr<TQV_Object> obj)
{
    // The pane takes ownership in any case: without a room, the object is destroyed on return.
    if (!FRoom || !obj)
        return;
    FRoom->AddChild(std::move(obj));
    // The room takes its new size first, since the control is then fitted to it.
    FRoom->AdjustSize();
    FQVView->FitSize();
}

// Counts only when TreeChanged has been called since the last read, so many changes in a row cost
// a single count.
uint32_t TTableView::SeatCount()
{
    if (FObjTreeChanged && FRoom) {
        FSeatCount = uint32_t(std::max(0, FRoom->GetSeatCount()));
        FObjTreeChanged = false;
    }
    return FSeatCount;
}

// ---- IQVTableView ----

void TTableView::TreeChanged() { FObjTreeChanged = true; }

// With a room bound the change is reported through the room; otherwise the event is marked as
// modified directly.
void TTableView::RoomEdited()
{
    if (FRoom)
        FRoom->RoomChanged();
    else
        SetEventModified();
}

void TTableView::FitSize() { FQVView->FitSize(); }

void TTableView::Invalidate() { FQVView->update(); }

void TTableView::InvalidateRulers()
{
    HorizontalRuler->update();
    VerticalRuler->update();
}

void TTableView::UpdateFormUIL()
{
    FCommands->Translate();
    UpdateCaption();
    FQVView->update();
}

// ---- IQVRoomViewHost ----

void TTableView::SetToolChecked(const std::string& action, bool checked)
{
    // An unknown name is ignored. setChecked sends toggled but not triggered, so it shows a state
    // without triggering the action.
    if (QAction* a = FindAction(action))
        a->setChecked(checked);
}

int32_t TTableView::NextZoomStep(int32_t zoom, bool up)
{
    // The qv:: prefix is required: inside the class, the plain name would find this member instead
    // of the free function.
    return up ? qv::NextZoomStep(ZoomSteps(), zoom) : PreviousZoomStep(ZoomSteps(), zoom);
}

void TTableView::ApplyZoom(int32_t zoom, const TQVRect& rcnew)
{
    // Zoom first, then scroll, because the zoom decides where the rectangle lies in the control
    // and how far it can scroll.
    SetEZoomFactor(zoom);
    FQVView->ScrollRectIntoView(rcnew);
}

void TTableView::ExecuteAction(const std::string& action)
{
    if (QAction* a = FindAction(action)) {
        // The enabled state can be as old as the last idle tick, so it is refreshed before it
        // decides whether the action runs.
        FCommands->Update(a);
        if (a->isEnabled())
            a->trigger();
    }
}

// ---- modes ----

void TTableView::SetViewmode(TViewmode mode)
{
    // Painting is held back while the bars change, so that the steps in between are not drawn. A
    // hidden pane needs no such pause.
    const bool suspend = isVisible();
    if (suspend)
        setUpdatesEnabled(false);
    const TViewmode old = FViewMode;
    // Leaving the designer while the online service is connected marks the room as modified and
    // passes on the seat data of all rooms. FViewModeSet keeps the very first call from counting
    // as a change of mode.
    if (FViewModeSet && old == vmRoomDesigner && mode != vmRoomDesigner && FRoom) {
        IQVRESTModule* rest = GetRESTModule();
        if (rest && rest->GetERESTOnline()) {
            if (TRoom* room = FRoom->GetRoom())
                rest->MarkModified(room);
            TRoomList* rooms = EventRooms(dynamic_cast<TQV_Event*>(OpenEvent()));
            if (IQVEventSyncModule* sync = GetEventSyncModule(); sync && rooms) {
                TSeatInfoList seatInfo(*rooms);
                sync->SyncObjectListToREST(seatInfo);
            }
        }
    }
    // Images cached under the previous mode are released so that the next paint makes them anew.
    if (FViewModeSet && old != mode && FRoom)
        FRoom->FreeImageCache();
    FViewMode = mode;
    FViewModeSet = true;
    applyToolbarOrder();
    const bool guest = mode == vmGuestMode;
    RoomDesignerToolbar->setVisible(!guest);
    RoomDesignerToolbarTop->setVisible(!guest);
    DesignModeToolbar->setVisible(!guest);
    RoomGuestmodeToolbar->setVisible(guest);
    GuestModeToolbar->setVisible(guest);
    // Must follow the assignment of FViewMode, which decides which set of colours is read.
    readColours();
    FQVView->SetShowGrid(FShowGrid);
    applyToolbarOrder();
    if (suspend) {
        setUpdatesEnabled(true);
        update();
    }
    // Runs even when the mode stays the same, so calling this method always empties the selection.
    FQVView->ClearSelection();
    FQVView->update();
}

void TTableView::readColours()
{
    const bool guest = FViewMode == vmGuestMode;
    const QColor bg = guest ? SettingColor("SYS_COLOR_PLACEMENT", 0xF0E2E2) : SettingColor("SYS_COLOR_ROOMDESIGNER", 0xE2E2F0);
    QPalette pal = ScrollBox1->viewport()->palette();
    pal.setColor(QPalette::Window, bg);
    ScrollBox1->viewport()->setPalette(pal);
    ScrollBox1->viewport()->setAutoFillBackground(true);
    const std::string grid =
        SystemText(guest ? "SYS_COLOR_GRID_PLACEMENT" : "SYS_COLOR_GRID_ROOMDESIGNER", "");
    // The grid colour is passed on as a full 32-bit value, whereas SettingColor keeps only the
    // lower 24 bits for the background.
    FQVView->SetGridColor(TextToColor(grid, 0x040000FF));
}

void TTableView::applyToolbarOrder()
{
    RoomSelBar->setVisible(FMultiRoomView);
    // The layout keeps the bands in their order; only visibility changes.
}

// ---- zoom ----

void TTableView::fillZoomList()
{
    // Used when there is no program configuration, and as the default when the setting is missing.
    // An entry in the configuration must keep this form of quoted, comma-separated texts.
    std::string text = "\"100%\",\" 80%\",\" 75%\",\" 60%\",\" 50%\",\" 40%\",\" 25%\"";
    if (const IQVMainForm* mf = CoreServices().MainForm)
        if (const TCustomIniFile* ini = mf->ProgramConfig())
            text = ini->ReadString("Room Settings", "ZoomFactors", text);
    FZoomEntries = ParseZoomList(text);
    InitZoomStepsOnce(FZoomEntries);
    // While the flag is set, eventFilter does not take a loss of focus as the end of typing, so a
    // half-filled box is not read as a zoom.
    FUpdatingZoomBox = true;
    ZoomCombo->clear();
    for (const TZoomEntry& e : FZoomEntries)
        ZoomCombo->addItem(QString::fromStdString(e.Text), e.Value);
    FUpdatingZoomBox = false;
}

// With the default list, 80 selects the " 80%" entry, while 83 has no entry and is written into
// the edit field as text.
void TTableView::showZoomInBox(int32_t zoom)
{
    FUpdatingZoomBox = true;
    const int i = ZoomCombo->findData(zoom);
    if (i >= 0)
        ZoomCombo->setCurrentIndex(i);
    else
        ZoomCombo->setEditText(QString::fromStdString(ZoomText(zoom)));
    FUpdatingZoomBox = false;
}

void TTableView::zoomChanged()
{
    // The callback is connected before buildBars creates the box, hence the test.
    if (ZoomCombo)
        showZoomInBox(FQVView->zoomfactor());
    if (HorizontalRuler)
        InvalidateRulers();
}

void TTableView::SetZoomFactor(int32_t zoom)
{
    FQVView->SetZoomFactor(zoom);
    InvalidateRulers();
}

// Writes the box itself instead of relying on the control's callback, so typed text is put into
// the usual form even when the zoom stays the same.
void TTableView::SetEZoomFactor(int32_t zoom)
{
    SetZoomFactor(zoom);
    showZoomInBox(zoom);
}

// Shared end point for a choice from the list, the Enter key and loss of focus.
void TTableView::ZoomComboExit()
{
    const int32_t zoom = TypedZoom(ZoomCombo->currentText().toStdString(), ZoomFactor());
    SetEZoomFactor(zoom);
}

// ---- units, rulers, grid ----

void TTableView::SetRulerUnit(TQVUnit unit)
{
    // The status bar uses the same unit and picks it up the next time UpdateStatusBar runs.
    FRulerUnit = unit;
    PaintBox3->update();
    InvalidateRulers();
}

void TTableView::CycleRulerUnit() { SetRulerUnit(NextRulerUnit(FRulerUnit)); }

void TTableView::SetRulersVisible(bool on)
{
    FRulersShown = on;
    chdXPPanel3->setVisible(on);
    chdXPPanel4->setVisible(on);
}

void TTableView::SetShowGrid(bool on)
{
    // Kept in the pane as well, because SetViewmode hands it to the control again on each call.
    FShowGrid = on;
    FQVView->SetShowGrid(on);
    FQVView->update();
}

std::vector<TRulerTick> TTableView::RulerTicks(bool horizontal, int32_t scroll, int32_t length) const
{
    return ComputeRulerTicks(FRulerUnit, RoomViewMainForm().GetSeatScaleFactor(), ZoomFactor(), scroll, length,
                             horizontal);
}

void TTableView::PaintRuler(QPainter& p, const TQVPaneRuler& ruler)
{
    const bool horz = ruler.Orientation() == Qt::Horizontal;
    const int32_t scroll = horz ? ScrollBox1->horizontalScrollBar()->value() : ScrollBox1->verticalScrollBar()->value();
    const double dpi = horz ? ruler.logicalDpiX() : ruler.logicalDpiY();
    // Moves the origin by 0.3 mm less the scroll offset. At 96 dpi, 0.3 mm is about 1.13 px, so
    // with a scroll of 200 the drawing shifts by about -198.87 and the ticks line up with the
    // scrolled plan.
    const double shift = dpi * 0.3 / 25.4 - scroll;
    p.translate(horz ? QPointF(shift, 0) : QPointF(0, shift));
    QFont f("Arial");
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Qt::black);
    const QFontMetrics fm(f);
    for (const TRulerTick& t : RulerTicks(horz, scroll, horz ? ruler.width() : ruler.height())) {
        if (horz)
            p.drawLine(QPointF(t.Pos, 0), QPointF(t.Pos, t.Length));
        else
            p.drawLine(QPointF(0, t.Pos), QPointF(t.Length, t.Pos));
        if (!t.Labelled)
            continue;
        // Labels count groups of ten ticks, so tick 30 is labelled 3.
        const int units = t.Index / 10;
        if (!horz) {
            const QString s = QString::number(units);
            // The baseline is chosen so that the figure is centred 8 px below its tick.
            p.drawText(QPointF(12, t.Pos + 8 + fm.ascent() / 2.0 - fm.descent() / 2.0), s);
            continue;
        }
        const double base = 18 + fm.ascent() / 2.0 - fm.descent() / 2.0;
        // Zero has no tens to put left of the tick, so it is set apart: its right edge ends 9 px
        // after the tick.
        if (t.Index == 0) {
            p.drawText(QPointF(t.Pos + 9 - fm.horizontalAdvance("0"), base), "0");
            continue;
        }
        // The number straddles its tick: leading digits end, the last digit begins at it.
        const int lead = units / 10;
        // At tick 120 the label is 12: "1" ends 1 px after the tick and "2" begins there. For 123
        // the split is "12" and "3"; below 10 there is only the last digit.
        const QString last = QString::number(units % 10);
        if (lead != 0) {
            const QString head = QString::number(lead);
            p.drawText(QPointF(t.Pos + 1 - fm.horizontalAdvance(head), base), head);
        }
        p.drawText(QPointF(t.Pos + 1, base), last);
    }
}

void TTableView::RulerMouseDown(const TQVPaneRuler& ruler)
{
    // The horizontal ruler drags a horizontal line, which is a height in the plan; the vertical
    // ruler drags a vertical one.
    if (ruler.Orientation() == Qt::Horizontal)
        FTrackingHorzHelpLine = true;
    else
        FTrackingVertHelpLine = true;
}

void TTableView::RulerMouseMove(const TQVPaneRuler& ruler, const QPoint& pos)
{
    if (!TrackingHelpLine())
        return;
    // The ruler and the control have different parents, so the point goes through global
    // coordinates.
    const QPoint p = FQVView->mapFromGlobal(ruler.mapToGlobal(pos));
    // The part of the control now in view, in its own coordinates. The control can be larger than
    // the viewport, so lying inside the control alone doesn't mean the point can be seen.
    const QRect visible(FQVView->mapFrom(ScrollBox1->viewport(), QPoint(0, 0)), ScrollBox1->viewport()->size());
    const bool inside = FQVView->rect().contains(p) && visible.contains(p);
    if (inside) {
        // The help line is tracked in the plan's coordinates, not in pixels of the control, so its
        // place holds at any zoom.
        const TQVPoint w = FQVView->GetPoint(TQVPoint{p.x(), p.y()});
        if (FTrackingHorzHelpLine)
            FQVView->SetHorzHelpLinePos(w.Y);
        else
            FQVView->SetVertHelpLinePos(w.X);
        const_cast<TQVPaneRuler&>(ruler).setCursor(RoomCursor(FTrackingHorzHelpLine ? 23 : 22));
    } else if (FTrackingHorzHelpLine) {
        // -1 means there is no line to place; RulerMouseUp then sets none, which is how a drag is
        // called off.
        FQVView->SetHorzHelpLinePos(-1);
    } else {
        FQVView->SetVertHelpLinePos(-1);
    }
}

void TTableView::RulerMouseUp(const TQVPaneRuler& ruler)
{
    const_cast<TQVPaneRuler&>(ruler).unsetCursor();
    // Help lines are kept in the event file, not in the plan the online service holds.
    if (FTrackingHorzHelpLine) {
        const int32_t pos = FQVView->HorzHelpLinePos();
        // The line is set only if the drag ended over the visible plan, no long job is running and
        // a room is bound. The tracking position is cleared below in any case.
        if (pos >= 0 && !LongJobActive() && FRoom) {
            FQVView->SetHorzHelpLine(float(pos));
            SetEventModified();
        }
        FQVView->SetHorzHelpLinePos(-1);
    } else if (FTrackingVertHelpLine) {
        const int32_t pos = FQVView->VertHelpLinePos();
        if (pos >= 0 && !LongJobActive() && FRoom) {
            FQVView->SetVertHelpLine(float(pos));
            SetEventModified();
        }
        FQVView->SetVertHelpLinePos(-1);
    }
    FTrackingHorzHelpLine = FTrackingVertHelpLine = false;
    // Redraws through the room rather than through this pane, so other panes showing the same room
    // get the line too.
    if (FRoom)
        FRoom->InvalidateViews();
}

// ---- edge auto-scroll ----

bool TTableView::DragOver(QDragMoveEvent* e)
{
    FHasDragObject = true;
    // The event gives a point in the control, but the edges are those of the viewport.
    const QPoint p = FQVView->mapTo(ScrollBox1->viewport(), e->position().toPoint());
    const QScrollBar* h = ScrollBox1->horizontalScrollBar();
    const QScrollBar* v = ScrollBox1->verticalScrollBar();
    const TScrollBarState hs{h->isVisible(), h->value(), h->maximum()};
    const TScrollBarState vs{v->isVisible(), v->value(), v->maximum()};
    const QSize vp = ScrollBox1->viewport()->size();
    FScrollTimerKind = AutoScrollEdge(p.x(), p.y(), vp.width(), vp.height(), hs, vs);
    if (FScrollTimerKind != TScrollEdge::None) {
        // A running timer is left alone: starting it again on each drag move would restart its 50
        // ms interval, and steady movement could hold off the tick.
        if (!ScrollTimer->isActive())
            ScrollTimer->start();
    } else {
        ScrollTimer->stop();
    }
    return true;
}

bool TTableView::ScrollTimerActive() const { return ScrollTimer->isActive(); }

// The DragInProgress hook, if set, overrides the flag kept by DragOver and eventFilter.
// scrollBoxPos treats its own hook in the same way.
bool TTableView::dragInProgress() const { return DragInProgress ? DragInProgress() : FHasDragObject; }

QPoint TTableView::scrollBoxPos() const
{
    return CursorPosInScrollBox ? CursorPosInScrollBox() : ScrollBox1->viewport()->mapFromGlobal(QCursor::pos());
}

// FScrollTimerTag is a delay counted in ticks. From 10, ten ticks count down and the eleventh
// scrolls, about 550 ms after the start; from 5 it takes about 300 ms. At 0 each further tick
// scrolls one step until the drag ends or leaves the edge zone.
void TTableView::ScrollTimerTick()
{
    if (!dragInProgress()) {
        ScrollTimer->stop();
        FScrollTimerTag = 10;
        FHasDragObject = false;
        return;
    }
    if (FScrollTimerTag >= 1) {
        --FScrollTimerTag;
        return;
    }
    const QPoint p = scrollBoxPos();
    const QSize vp = ScrollBox1->viewport()->size();
    // Checks where the cursor is now against the edge that DragOver last recorded.
    if (!InAutoScrollZone(FScrollTimerKind, p.x(), p.y(), vp.width(), vp.height())) {
        ScrollTimer->stop();
        FScrollTimerTag = 5;
        return;
    }
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    switch (FScrollTimerKind) {
    case TScrollEdge::Left: h->setValue(h->value() - h->singleStep()); break;
    case TScrollEdge::Right: h->setValue(h->value() + h->singleStep()); break;
    case TScrollEdge::Top: v->setValue(v->value() - v->singleStep()); break;
    case TScrollEdge::Bottom: v->setValue(v->value() + v->singleStep()); break;
    case TScrollEdge::None: break;
    }
    // Painted at once rather than queued, so each step is visible during the drag.
    ScrollBox1->viewport()->repaint();
}

// ---- status bar ----

void TTableView::UpdateStatusBar()
{
    // Without a room the panels keep their last text.
    if (!FRoom)
        return;
    FPanels[1]->setText(QString::number(SeatCount()));
    if (FQVView->SelectionCount() == 0) {
        FPanels[2]->clear();
        FPanels[3]->clear();
        return;
    }
    const TQVRect r = FQVView->SelectionRect();
    const double sf = RoomViewMainForm().GetSeatScaleFactor();
    // Panel 2 shows the left and top of the selection, panel 3 its width and height, both in the
    // ruler's unit.
    FPanels[2]->setText(QString::fromStdString(StatusUnitText(FRulerUnit, sf, r.X, r.Y)));
    FPanels[3]->setText(QString::fromStdString(StatusUnitText(FRulerUnit, sf, r.Width, r.Height)));
}

std::string TTableView::StatusText(int panel) const
{
    // An index outside 0 to 3 gives an empty text rather than reading past the array.
    return panel >= 0 && panel < 4 && FPanels[panel] ? FPanels[panel]->text().toStdString() : std::string();
}

// ---- actions and menus ----

void TTableView::UpdateActions()
{
    if (!FQVView)
        return;
    FCommands->UpdateAll();
}

QAction* TTableView::FindAction(const std::string& name) const { return FCommands ? FCommands->Find(name) : nullptr; }

const std::vector<QAction*>& TTableView::Actions() const { return FCommands->Actions(); }

QMenu* TTableView::CurrentPopup() const
{
    return FViewMode == vmGuestMode ? GuestMode_PopupMenu : DesignMode_PopupMenu;
}

void TTableView::PreparePopup(QMenu* menu)
{
    const bool guest = menu == GuestMode_PopupMenu;
    // A reference, so the assignment below updates the stamp of this menu alone; the other one is
    // still rebuilt when it is next opened.
    uint64_t& built = guest ? FGuestMenuStamp : FDesignMenuStamp;
    const uint64_t stamp = RolesChangedStamp();
    if (stamp > built) {
        ConfigurePopupMenu(RoomViewMainForm().MenuDefinition(guest ? "ROOM_GUESTCONTEXTMENU" : "ROOM_DESIGNERCONTEXTMENU"),
                           &FCommands->Actions(), menu);
        built = stamp;
    }
    TQV_Object* obj = FQVView->ContextMenuObject();
    // Lives only until this method returns, so the menu code may use it during the call but must
    // not keep the pointer.
    const TPaneSeatRoleObject ctx(obj);
    ConfigureSeatRoleMenu(menu, obj ? &ctx : nullptr);
}

void TTableView::ShowContextMenu(const QPoint& globalPos)
{
    QMenu* menu = CurrentPopup();
    // Rebuild first, then refresh the actions, so the menu opens with current states. popup
    // returns at once and does not wait for a choice.
    PreparePopup(menu);
    UpdateActions();
    menu->popup(globalPos);
}

// ---- property bar ----

int32_t TTableView::typedAngle() const
{
    // In the user's own digits as the box takes them (Arabic, Persian, Bengali too).
    double v = 0;
    // Unreadable text, or a number beyond one million either way, gives the spin box's value
    // instead. The limit also keeps the rounded result within 32 bits; 44.6 becomes 45.
    if (!ReadTypedNumber(AngleEdit->text(), v) || std::abs(v) > 1e6)
        return UpDown2->value();
    return int32_t(std::lround(v));
}

void TTableView::applyAngle(int32_t angle)
{
    // Acts only on exactly one selected object, and not while a long job is running.
    if (FQVView->SelectionCount() != 1 || LongJobActive())
        return;
    TQV_Object* obj = FQVView->SelectedObjects().front();
    const int32_t before = NormalizeAngle(obj->GetAngle());
    obj->SetAngle(angle);
    // The angle is read back from the object and compared in normalised form, so a request that
    // leaves it where it was does not mark the room as edited.
    if (NormalizeAngle(obj->GetAngle()) == before)
        return;
    RoomEdited();
    // A turned object can take up more room, so the control is fitted again.
    FQVView->FitSize();
    if (FRoom)
        FRoom->InvalidateViews();
}

// Changes the selected shape if there is exactly one and no long job is running. In any case the
// colour also becomes the control's current fill or line colour.
void TTableView::colourPicked(bool fill)
{
    TColorPickCombo* box = fill ? QVColorBox2 : QVColorBox1;
    const uint32_t c = box->ActiveGPColor();
    if (FQVView->SelectionCount() == 1 && !LongJobActive())
        if (auto* shape = dynamic_cast<TQV_ShapeObject*>(FQVView->SelectedObjects().front())) {
            if (fill)
                shape->SetFillColor(c);
            else
                shape->SetLineColor(c);
            RoomEdited();
            FQVView->update();
        }
    (fill ? FQVView->FCurrentFillColor : FQVView->FCurrentLineColor) = c;
}

void TTableView::lineWidthChosen()
{
    // Goes through the command, so the combo and the button run the same action.
    if (QAction* a = FindAction("SEL_LINEWIDTH"))
        a->trigger();
}

// ---- window events ----

void TTableView::closeEvent(QCloseEvent* e)
{
    // A room pane is never freed by closing: it goes back into the page control.
    e->ignore();
    // Without a page control the pane simply stays open, since the close has already been refused.
    if (QTabWidget* pages = Manager()->PageControl())
        if (auto* pc = dynamic_cast<TQVPageControl*>(pages))
            pc->DockForm(this);
}

// Both rulers start 39 px from the corner of the ruler frame: the horizontal one at 39 in its
// band, the vertical one at 2 in a band that begins 37 px down. eventFilter repeats these numbers,
// so change them together.
void TTableView::resizeEvent(QResizeEvent* e)
{
    TDockableForm::resizeEvent(e);
    if (FQVView)
        FQVView->FitSize();
    if (HorizontalRuler)
        HorizontalRuler->setGeometry(39, 0, std::max(0, chdXPPanel4->width() - 39), kRulerThickness);
    if (VerticalRuler)
        VerticalRuler->setGeometry(0, 2, kRulerThickness, std::max(0, chdXPPanel3->height() - 2));
}

bool TTableView::eventFilter(QObject* watched, QEvent* e)
{
    if ((watched == chdXPPanel3 || watched == chdXPPanel4) && e->type() == QEvent::Resize) {
        HorizontalRuler->setGeometry(39, 0, std::max(0, chdXPPanel4->width() - 39), kRulerThickness);
        VerticalRuler->setGeometry(0, 2, kRulerThickness, std::max(0, chdXPPanel3->height() - 2));
        return false;
    }
    if (ZoomCombo && watched == ZoomCombo->lineEdit()) {
        if (e->type() == QEvent::KeyPress) {
            const QString t = static_cast<QKeyEvent*>(e)->text();
            // Only digits, backspace and "%" are typed; other keys (Enter, arrows) act.
            if (t.size() == 1 && t[0].isPrint() && !t[0].isDigit() && t[0] != QChar('%'))
                return true;
        } else if (e->type() == QEvent::FocusOut && !FUpdatingZoomBox) {
            // Leaving the box applies the typed zoom, but not while the code itself is filling it.
            ZoomComboExit();
        }
        return false;
    }
    // Enter applies the angle: the numeric edit itself swallows it, so it is taken here.
    if (watched == AngleEdit && e->type() == QEvent::KeyPress &&
        (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter)) {
        applyAngle(typedAngle());
        return true;
    }
    if (watched == AngleEdit && e->type() == QEvent::FocusOut) {
        // If Enter has already applied the angle, this second call finds it unchanged and marks
        // nothing. The event is passed on so that the edit box still sees the loss of focus.
        applyAngle(typedAngle());
        return false;
    }
    if (watched == FQVView && (e->type() == QEvent::DragLeave || e->type() == QEvent::Drop)) {
        // ScrollTimerTick sees the cleared flag on its next tick and stops the timer, unless the
        // DragInProgress hook decides instead.
        FHasDragObject = false;
        return false;
    }
    if (ScrollBox1 && watched == ScrollBox1->viewport() && e->type() == QEvent::ContextMenu) {
        auto* ce = static_cast<QContextMenuEvent*>(e);
        const QPoint inView = FQVView->mapFrom(ScrollBox1->viewport(), ce->pos());
        // The click handed on below comes back here when the control passes it up.
        if (FForwardingContext)
            return true;
        // A click inside the control has already been through it and was passed up to the
        // viewport. One outside has not, so the control is sent a copy in its own coordinates
        // before PreparePopup asks it for the object clicked.
        if (!FQVView->rect().contains(inView)) {
            // Outside the control: the control takes the point as its context click.
            QContextMenuEvent own(ce->reason(), inView, ce->globalPos(), ce->modifiers());
            // sendEvent runs the handlers before it returns, so the flag is set exactly as long as
            // the copy is on its way; without it, a copy passed up would open a second menu.
            FForwardingContext = true;
            QApplication::sendEvent(FQVView, &own);
            FForwardingContext = false;
        }
        ShowContextMenu(ce->globalPos());
        return true;
    }
    return TDockableForm::eventFilter(watched, e);
}

} // namespace qv
