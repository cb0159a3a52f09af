/*
 * Runs the table design pane: a canvas in a scroll box, with rulers, tool bars and status panels
 * around a design tree that the pane owns. User commands are named actions; they change the tree
 * or the canvas, mark the design modified and then refresh the state of the actions. The same
 * refresh runs on an idle timer, so the bars follow the selection without being told. Tables come
 * in as copies that are split into loose segments, and saving builds one table from the tree and
 * puts it into the library. The canvas, the tree and the pane point at each other, so replacing
 * the tree means detaching the old one first.
 */
#include "roomview/tbdesigner.h"

#include "core/dataset.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/rects.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/helplines.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/objlibrary.h"
#include "model/pictures.h"
#include "model/segobjects.h"
#include "model/tablefactory.h"
#include "model/tablelibrary.h"
#include "model/tables.h"
#include "model/tegroups.h"
#include "roomview/panescale.h"
#include "roomview/tblibrary.h"
#include "roomview/tbview.h"
#include "roomview/textobjectadapter.h"
#include "core/format.h"
#include "roomview/cursors.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/controls/numericedit.h"
#include "ui/controls/panels.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/namedimagelist.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv {

namespace {

constexpr const char* kOwnTablesCategory = "OWN_TABLES";

// The library, as the save commands hand it to AddCopyToCategory: every call goes
// through, the object added or put in place is remembered, and the library windows
// are refreshed.
class TRecordingLibrary : public IQVObjectLibrary {
public:
    // The library is held by reference and must outlive this wrapper; saveToLibrary makes one on
    // the stack for a single save.
    explicit TRecordingLibrary(TTableLibrary& lib) : FLib(lib) {}
    std::string getUniqueName(const std::string& name) override { return FLib.getUniqueName(name); }
    bool IsValidName(const std::string& name) override { return FLib.IsValidName(name); }
    bool HasObject(const TQV_Object* obj) override { return FLib.HasObject(obj); }
    TQV_Object* SubstObject(TQV_Object* old, std::unique_ptr<TQV_Object> copy, const std::string& category,
                            const std::string& description, const std::string& name) override
    {
        // The flag goes up before the call. If SubstObject throws, Added is still null, so
        // saveToLibrary finds nothing to take back and keeps the loaded object as it was.
        Substituted = true;
        return Added = FLib.SubstObject(old, std::move(copy), category, description, name);
    }
    TQV_Object* AddObject(std::unique_ptr<TQV_Object> obj, const std::string& id, const std::string& description,
                          const std::string& category, bool user) override
    {
        return Added = FLib.AddObject(std::move(obj), id, description, category, user);
    }
    void SetUserObjectsModified() override { FLib.SetUserObjectsModified(); }
    void AddThumbnail(TQV_Object* obj, const std::string& category) override { FLib.AddThumbnail(obj, category); }
    void RefreshLibraryWindows() override { qv::RefreshLibraryWindows(); }
    void SaveUserObjects(const std::string& fileName) override { FLib.SaveUserObjects(fileName); }
    // Null until an object has really gone in. The error path of saveToLibrary reads it together
    // with Substituted: added alone means the new entry is deleted again, added with Substituted
    // means it stays and becomes the loaded object.
    TQV_Object* Added = nullptr;
    bool Substituted = false;

private:
    TTableLibrary& FLib;
};

// Whether a file can be made in the folder of fileName: a save that would fail at
// the end must not change the library first.
bool folderWritable(const std::string& fileName)
{
    // Made new, never through whatever already has the name (a link someone planted).
    const std::string probe = fileName + ".probe";
    // Creating a file is the test itself, so a missing folder or a read-only mount counts as not
    // writable just as missing rights do. The probe is closed and unlinked at once.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Accepts null, since dynamic_cast of a null pointer gives null. Callers can therefore pass
// singleSelected() straight in and treat "nothing selected", "several selected" and "not a shape"
// as one case.
TQV_SegmentObject* asShapeSegment(TQV_Object* o)
{
    auto* s = dynamic_cast<TQV_SegmentObject*>(o);
    return s && s->IsShapeObject() ? s : nullptr;
}

// A line width as a black bar of that many pixels, inset by 2 left and right; none
// for "none".
void drawLineWidthBar(QPainter& p, const QRect& r, int width)
{
    if (width <= 0)
        return;
    const QRect inner = r.adjusted(2, 0, -2, 0);
    // The bar is centred by halving the height left over: a 4 pixel bar in a row 20 high starts 8
    // pixels below the top.
    p.fillRect(QRect(inner.left(), r.top() + (r.height() - width) / 2, inner.width(), width), Qt::black);
}

class TDesignLineWidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // The background is drawn here because the base paint is not called; without it the
        // selected row would not stand out from the others.
        p->fillRect(opt.rect, (opt.state & QStyle::State_Selected) ? opt.palette.highlight() : opt.palette.base());
        // The width travels in the item's user data, not in its text. A value of 0 leaves the row
        // empty.
        drawLineWidthBar(*p, opt.rect, index.data(Qt::UserRole).toInt());
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // With rows 20 pixels high the widest entry, 16, still has 2 pixels of space above and
        // below its bar.
        return QSize(QStyledItemDelegate::sizeHint(opt, index).width(), 20);
    }
};

// The closed box shows the chosen width as its bar too.
class TDesignLineWidthBox : public QComboBox {
public:
    explicit TDesignLineWidthBox(QWidget* parent) : QComboBox(parent)
    {
        setItemDelegate(new TDesignLineWidthDelegate(this));
        setMinimumWidth(70);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText.clear();
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        // Only the frame and arrow come from the style. The edit field is then filled and gets the
        // bar, so the item text such as "4px" does not show in the closed box.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        p.fillRect(field, opt.palette.base());
        drawLineWidthBar(p, field, currentData().toInt());
    }
};

// A status panel: a picture at the left, then the text (right-aligned, or 20
// pixels in from the left edge).
class TDesignStatusPanel : public QLabel {
public:
    TDesignStatusPanel(QWidget* parent, QImage picture, bool rightAligned)
        : QLabel(parent), FPicture(std::move(picture)), FRightAligned(rightAligned)
    {
        setFrameShape(QFrame::StyledPanel);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // Calls the frame's painting and skips QLabel's, which would draw the text a second time
        // at the label's own place.
        QFrame::paintEvent(e);
        QPainter p(this);
        const QRect r = contentsRect();
        if (!FPicture.isNull())
            p.drawImage(r.left() + 1, r.top() + (r.height() - FPicture.height()) / 2, FPicture);
        p.setPen(palette().color(QPalette::WindowText));
        if (FRightAligned)
            p.drawText(r.adjusted(20, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, text());
        else
            p.drawText(r.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QImage FPicture;
    bool FRightAligned;
};

} // namespace

// ---------------------------------------------------------------------------------
// Ruler arithmetic

std::vector<TDesignRulerTick> DesignRulerTicks(TQVUnit unit, double sf, int32_t zoom, int32_t scroll, int32_t length)
{
    // Positions are canvas pixels before the scroll shift; the ruler's paintEvent moves its origin
    // by the scroll value. Indices count from 0 at the canvas origin, so a tick keeps its place
    // and label while the pane scrolls.
    std::vector<TDesignRulerTick> ticks;
    const double t = WorldUnitsPerTick(unit, sf);
    const double z = zoom / 100.0;
    // The pattern depends on the zoom and thins the ticks out: indices that are not a multiple of
    // Every are dropped before anything is computed for them.
    const TRulerPattern p = RulerPattern(z);
    const int32_t n = RulerTickCount(scroll, length, t, z);
    for (int32_t i = 0; i <= n; ++i) {
        if (i % p.Every != 0)
            continue;
        TDesignRulerTick tick;
        // Each position is rounded from the index itself, so rounding errors do not add up along
        // the ruler. With 10 world units per tick and zoom 50, tick 3 lies at 3 * 10 * 0.5 = 15
        // pixels.
        tick.Pos = int32_t(std::lround(i * t * z));
        // The two lengths add up: an index that is a multiple of both Major and 5 gets ExtraM plus
        // Extra5, and one that is neither keeps the base length that the ruler draws.
        tick.Extra = (i % p.Major == 0 ? p.ExtraM : 0) + (i % 5 == 0 ? p.Extra5 : 0);
        // Ten ticks make one labelled unit, so index 30 is labelled 3. A tick that gets no label
        // keeps the default, which the painting recognises by its being negative.
        if (i % p.LabelEvery == 0)
            tick.Label = i / 10;
        ticks.push_back(tick);
    }
    return ticks;
}

// ---------------------------------------------------------------------------------
// Rulers and the unit box

class TTableEditorView::TRuler : public QWidget {
public:
    // The 24 pixel thickness equals the unit box's side, so the corner cell of the grid closes
    // flush with both rulers.
    TRuler(TTableEditorView& pane, bool horizontal) : QWidget(&pane), FPane(pane), FHorizontal(horizontal)
    {
        if (horizontal)
            setFixedHeight(24);
        else
            setFixedWidth(24);
        // Tells Qt not to clear the widget before painting, so paintEvent has to fill the whole
        // rectangle itself before it draws a tick.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        const QScrollBar* bar = FHorizontal ? FPane.FScrollBox->horizontalScrollBar()
                                            : FPane.FScrollBox->verticalScrollBar();
        const int32_t scroll = bar->value();
        const int32_t length = FHorizontal ? width() : height();
        // 0.3 mm in from the edge, as the canvas sits inside the scroll area's frame.
        const double lead = logicalDpiX() * 0.3 / 25.4;
        // Shifting by the scroll value turns canvas positions into ruler positions: with the bar
        // at 200, a tick at 250 is drawn about 50 pixels in. At 96 dpi the lead adds roughly 1.1
        // pixels.
        p.translate(FHorizontal ? lead - scroll : 0, FHorizontal ? 0 : lead - scroll);
        p.setPen(QPen(Qt::black, 1));
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(9);
        p.setFont(f);
        const auto ticks = DesignRulerTicks(FPane.FRulerUnit, TableDesignerMainForm().GetSeatScaleFactor(),
                                            FPane.ZoomFactor(), scroll, length);
        for (const TDesignRulerTick& t : ticks) {
            if (FHorizontal) {
                p.drawLine(t.Pos, 0, t.Pos, 8 + t.Extra);
                if (t.Label < 0)
                    continue;
                const int y = 18;
                if (t.Label == 0) {
                    // There is nothing to straddle for zero, so it is set wholly to the right of
                    // its line, ending about 8 pixels past it.
                    p.drawText(QRect(t.Pos + 9 - 40, y - 6, 40, 12), Qt::AlignRight | Qt::AlignVCenter, "0");
                } else {
                    // The number straddles its tick: the tens are right-aligned up to the line and
                    // the last digit starts just after it. Label 23 is drawn as "2", the line,
                    // then "3"; label 7 has no tens and shows only the 7.
                    if (t.Label / 10 != 0)
                        p.drawText(QRect(t.Pos + 1 - 40, y - 6, 40, 12), Qt::AlignRight | Qt::AlignVCenter,
                                   QString::number(t.Label / 10));
                    p.drawText(QRect(t.Pos + 1, y - 6, 20, 12), Qt::AlignLeft | Qt::AlignVCenter,
                               QString::number(t.Label % 10));
                }
            } else {
                p.drawLine(0, t.Pos, 5 + t.Extra, t.Pos);
                // On the vertical ruler the whole number stands beside the scale, centred 8 pixels
                // below its tick, so it needs no splitting.
                if (t.Label >= 0)
                    p.drawText(QRect(12, t.Pos + 8 - 6, 40, 12), Qt::AlignLeft | Qt::AlignVCenter,
                               QString::number(t.Label));
            }
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FPane.RulerPressed(FHorizontal);
    }
    // Passes the global position because Qt keeps sending moves to the ruler that was pressed,
    // even when the pointer is over the canvas. RulerMoved ignores moves while no help line is
    // being pulled.
    void mouseMoveEvent(QMouseEvent* e) override { FPane.RulerMoved(FHorizontal, e->globalPosition().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FPane.RulerReleased(FHorizontal);
    }

private:
    TTableEditorView& FPane;
    bool FHorizontal;
};

class TTableEditorView::TUnitBox : public QLabel {
public:
    explicit TUnitBox(TTableEditorView& pane) : QLabel(&pane), FPane(pane)
    {
        setFixedSize(24, 24);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FPane.CycleRulerUnit();
    }

private:
    TTableEditorView& FPane;
};

QWidget* TTableEditorView::HorzRuler() const { return FHorzRuler; }
QWidget* TTableEditorView::VertRuler() const { return FVertRuler; }
QWidget* TTableEditorView::UnitBox() const { return FUnitBox; }

// ---------------------------------------------------------------------------------
// Creation

TTableEditorView::TTableEditorView(QWidget* parent) : QWidget(parent)
{
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    // The actions must exist before buildBars, which hands them to the tool bars and looks some up
    // by name. Their handlers use the canvas created below, which is fine because they run on a
    // trigger and not here.
    createActions();

    FScrollBox = new QScrollArea(this);
    FScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    QPalette pal = FScrollBox->palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xD4, 0xCC));
    FScrollBox->setPalette(pal);
    FScrollBox->setBackgroundRole(QPalette::Window);
    FQVView = new TQV_TableViewControl;
    FQVView->setGeometry(0, 0, 400, 400);
    FQVView->setFocusPolicy(Qt::StrongFocus);
    FScrollBox->setWidget(FQVView);
    // The canvas keeps its own size instead of being stretched to the viewport; scrolling and
    // FitSize depend on that.
    FScrollBox->setWidgetResizable(false);
    FQVView->OnModifiedChanged = [this] {
        if (OnModifiedChanged)
            OnModifiedChanged();
    };
    // The canvas asks for a removal by name and the pane does it, so a delete on the canvas takes
    // the same path as TE_REMOVESEGMENT.
    FQVView->OnExecute = [this](const std::string& action) {
        if (action == "REMOVEOBJECT")
            removeSegments();
    };
    FQVView->OnDragOverHook = [this](QDragMoveEvent* e) { return dragOverEdge(e); };
    // Keeps the zoom box in step when the canvas changes its zoom by itself. The box is tested
    // because this callback is set before buildBars creates it. A zoom that is not in the list is
    // shown as text without selecting an entry.
    FQVView->OnZoomChanged = [this](TQV_ViewControl*) {
        if (FZoomBox) {
            const int32_t z = ZoomFactor();
            const int idx = FZoomBox->findData(z);
            if (idx >= 0)
                FZoomBox->setCurrentIndex(idx);
            else
                FZoomBox->setEditText(QString::fromStdString(ZoomText(z)));
        }
        InvalidateRulers();
    };

    FHorzRuler = new TRuler(*this, true);
    FVertRuler = new TRuler(*this, false);
    FUnitBox = new TUnitBox(*this);
    // A ruler's ticks depend on the scroll value read during painting, so each ruler has to
    // repaint when its own bar moves.
    connect(FScrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, FHorzRuler, qOverload<>(&QWidget::update));
    connect(FScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, FVertRuler, qOverload<>(&QWidget::update));

    // Settings: the room view's zoom and ruler unit.
    FRulerUnit = StrToUnit(mf.GetSystemField("SYS_ROOMVIEW_RULERUNIT", "m"), TQVUnit::qvUnitMeter);

    // Has to follow the creation of the canvas, whose current colours seed the pickers, and come
    // before the layouts, which take the finished bars.
    buildBars();

    FClientPanel = new QFrame(this);
    FClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    auto* grid = new QGridLayout(FClientPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(FUnitBox, 0, 0);
    grid->addWidget(FHorzRuler, 0, 1);
    grid->addWidget(FVertRuler, 1, 0);
    grid->addWidget(FScrollBox, 1, 1);
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(FLeftBar);
    middle->addWidget(FClientPanel, 1);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->addWidget(FZoomBar);
    zoomRow->addWidget(FPropertyBar);
    zoomRow->addStretch(1);
    auto* designRow = new QHBoxLayout;
    designRow->setContentsMargins(0, 0, 0, 0);
    designRow->addWidget(FDesignBar);
    designRow->addStretch(1);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addLayout(zoomRow);
    top->addLayout(designRow);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(2, 0, 2, 0);
    const int widths[4] = {0, 50, 100, 100};
    // Panel 0 has no fixed width and takes the stretch; the other three are 50, 100 and 100 pixels
    // wide.
    for (int i = 0; i < 4; ++i) {
        if (i == 0) {
            FStatus[i] = new QLabel(this);
            FStatus[i]->setFrameShape(QFrame::StyledPanel);
        } else {
            // Panels 1 to 3 show picture 6, 7 and 8 of the status-bar pictures.
            FStatus[i] = new TDesignStatusPanel(this, mf.StatusBarImage(i + 5), i == 1);
            FStatus[i]->setFixedWidth(widths[i]);
        }
        FStatus[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        status->addWidget(FStatus[i], i == 0 ? 1 : 0);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top);
    outer->addLayout(middle, 1);
    outer->addLayout(status);

    FScrollTimer = new QTimer(this);
    // The interval is also the unit of the scroll delay: FScrollTimerTag counts these 50 ms ticks.
    FScrollTimer->setInterval(50);
    connect(FScrollTimer, &QTimer::timeout, this, [this] { AutoScrollTick(); });
    applyToolbarColors();

    // The tree is made only after the bars and status panels, since the first UpdateActions at the
    // end of the constructor touches all three.
    FTree = std::make_unique<TQV_TEGroup>(TQVRect{0, 0, 60, 60});
    bindTree();

    // Needs the rulers, the unit box and the client panel, because it shows or hides the former
    // and sets the frame of the latter.
    ShowRulers(mf.GetSystemFlag("SYS_TABLEEDITOR_SHOWRULER", true));
    FShowGrid = mf.GetSystemFlag("SYS_TABLEEDITOR_SHOWGRID", true);
    FQVView->SetShowGrid(FShowGrid);

    // The main window's ZOOM action sets the zoom; without it the room view's setting.
    if (QAction* zoom = mf.ZoomAction()) {
        FQVView->SetZoomAction(zoom);
        FQVView->SetZoom(zoom->data().toInt());
    } else {
        FQVView->SetZoom(TextToIntDef(mf.GetSystemField("SYS_ROOMVIEW_ZOOMFACTOR", "100"), 100));
    }
    SetRulerUnit(FRulerUnit);
    // Called by hand once, so that the zoom box shows the starting zoom even if SetZoom found
    // nothing to change.
    FQVView->OnZoomChanged(FQVView);

    // Stands in for an idle handler: the selection can change on the canvas without any action
    // running, and within a quarter of a second the bars and status panels follow. A hidden pane
    // skips the work.
    auto* idle = new QTimer(this);
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, [this] {
        if (isVisible())
            UpdateActions();
    });
    idle->start();
    UpdateActions();
}

TTableEditorView::~TTableEditorView()
{
    // The canvas is a child widget and is destroyed by the QWidget base, after this class's
    // members are gone. Callbacks that capture this pane are dropped here so that they cannot
    // reach those members.
    FQVView->OnModifiedChanged = nullptr;
    FQVView->OnZoomChanged = nullptr;
    // The link between tree and canvas has to be cut while the tree still exists; FTree is freed
    // with the members, before the canvas is.
    FQVView->SetDesignTree(nullptr);
    if (FTree)
        FTree->RemoveView(this);
}

// Links the tree both ways: the canvas shows it and the tree reports to this pane. The flag makes
// SeatCount count afresh, since the cached number belongs to the former tree. The old tree must
// have been detached by the caller, as NewTable does.
void TTableEditorView::bindTree()
{
    FQVView->SetDesignTree(FTree.get());
    FTree->SetView(this);
    FObjTreeChanged = true;
}

// Creates a named action and appends it to FActions, the list that FindAction searches and the
// bars and menus are filled from. A group above 0 makes it checkable as well. The pane is the
// QObject parent and deletes it.
QAction* TTableEditorView::addAction(const char* name, std::function<void()> run, int32_t group)
{
    auto* a = new QAction(QString::fromLatin1(name), this);
    a->setObjectName(QString::fromLatin1(name));
    if (group > 0) {
        SetActionGroupIndex(a, group);
        a->setCheckable(true);
    }
    // The handler hangs on triggered, which setChecked does not emit. UpdateActions can therefore
    // set check marks freely without running commands. For a checkable action Qt flips the mark
    // before triggered, so handlers read isChecked() as the wanted new state.
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        UpdateActions();
    });
    FActions.push_back(a);
    return a;
}

void TTableEditorView::setTool(int tool) { FQVView->SetCurrentEditMode(TRoomEditMode(tool)); }

void TTableEditorView::createActions()
{
    const std::pair<const char*, TRoomEditMode> tools[] = {
        {"TE_TOOL_SELECT", remSelect},          {"TE_TOOL_RECTSEGMENT", remRect},
        {"TE_TOOL_RRECTSEGMENT", remRoundRect}, {"TE_TOOL_OVALSEGMENT", remOval},
        {"TE_TOOL_LABELSEGMENT", remText},      {"TE_TOOL_IMAGESEGMENT", remImage},
        {"ZOOM_SELECTION", remZoomRect},        {"ZOOM_OBJECT", remZoomObj}};
    for (const auto& entry : tools) {
        const TRoomEditMode tool = entry.second;
        addAction(entry.first, [this, tool] { setTool(int(tool)); }, 30);
    }

    // Steps come from the shared zoom list that buildBars initialises, not from fixed amounts.
    addAction("ZOOM_MINUS", [this] { SetEZoomFactor(PreviousZoomStep(ZoomSteps(), ZoomFactor())); });
    addAction("ZOOM_PLUS", [this] { SetEZoomFactor(NextZoomStep(ZoomSteps(), ZoomFactor())); });
    addAction("ZOOM_OPT", [this] { SetEZoomFactor(100); });
    addAction("LABEL_ZOOM", [] {});

    // These four have no command of their own. They give the paint boxes in the property bar a
    // picture, a tooltip and an enabled state, while the controls beside them do the work.
    addAction("SEL_FILLCOLOR", [] {});
    addAction("SEL_LINECOLOR", [] {});
    addAction("SEL_LINEWIDTH", [] {});
    addAction("SEL_ROTATE", [] {});
    addAction("TEXT_PROPERTIES", [this] { showTextProperties(); });
    addAction("GRAPH_PROPERTIES", [this] { showGraphProperties(); });

    // The order of this list is part of the data: the index is the tag, and tag + 7 is cast to the
    // label position. TE_LABELPOS_RIGHT has index 2 and so stores position 9. UpdateActions uses
    // the same offset to set the check mark; change both together.
    const char* labelPositions[] = {"TE_LABELPOS_TOP",    "TE_LABELPOS_TOPRIGHT",   "TE_LABELPOS_RIGHT",
                                    "TE_LABELPOS_BOTTOMRIGHT", "TE_LABELPOS_BOTTOM", "TE_LABELPOS_BOTTOMLEFT",
                                    "TE_LABELPOS_LEFT",   "TE_LABELPOS_TOPLEFT"};
    for (int tag = 0; tag < 8; ++tag) {
        QAction* a = addAction(labelPositions[tag], [this, tag] {
            if (auto* s = dynamic_cast<TQV_SegmentObject*>(singleSelected()); s && s->IsSeat()) {
                s->FLabelPos = TSeatLabelPosition(tag + 7);
                SetEmodified(true);
                Invalidate();
            }
        });
        a->setCheckable(true);
        a->setData(tag);
    }
    // Carries no data, unlike the eight positions above. That is how UpdateActions leaves it out
    // of the loop that checks them.
    addAction("TE_LABELPOS_SEL", [] {});

    addAction("ONE_TO_FRONT", [this] { arrange(0); });
    addAction("ONE_TO_BACK", [this] { arrange(1); });
    addAction("TO_FRONT", [this] { arrange(2); });
    addAction("TO_BACK", [this] { arrange(3); });
    addAction("TE_REMOVESEGMENT", [this] { removeSegments(); });
    addAction("GROUP_SEGMENTS", [this] { groupSegments(); });
    addAction("UNGROUP_SEGMENTS", [this] { ungroupSegments(); });
    addAction("CONVERT_TO_SEGMENTS", [this] { convertToSegments(); });
    addAction("DUPLICATE_SELECTION", [this] { FQVView->DuplicateSelection(); });
    addAction("COPY_SELECTION", [this] { FQVView->CopySelectionToClipboard(); });
    addAction("INSERT_FROM_CLIPBOARD", [this] { FQVView->PasteFromClipboard(); });
    // Plain Tab belongs to the canvas; the command keeps no shortcut.
    addAction("SELECT_NEXT", [this] { FQVView->SelectNextObject(false); });

    const std::pair<const char*, TViewOption> options[] = {{"SHOW_SEATNUMBER", voSeatNumbers},
                                                           {"SHOW_GUESTNAME", voGuestLabelsFull},
                                                           {"SHOW_TABLENAME", voTableLabels},
                                                           {"SHOW_SEGMENT_FRAMES", voTableEditorSegmentFrames},
                                                           {"SHOW_DISTANCE", voDistanceCircle}};
    for (const auto& entry : options) {
        const char* name = entry.first;
        const TViewOption opt = entry.second;
        // The lambda looks the action up again by name because the pointer is not yet assigned
        // while addAction is being called.
        QAction* a = addAction(name, [this, opt, name] {
            FQVView->SetViewOption(opt, FindAction(name)->isChecked());
        });
        a->setCheckable(true);
    }
    addAction("SHOW_GRID", [this] {
        FShowGrid = FindAction("SHOW_GRID")->isChecked();
        FQVView->SetShowGrid(FShowGrid);
    })->setCheckable(true);
    // Switching off clears the help line snapping along with the grid's. The check mark is read
    // back from the grid mode alone.
    addAction("SNAP_TO_GRID", [this] {
        FQVView->SetMagnetModes(FindAction("SNAP_TO_GRID")->isChecked()
                                    ? TMagnetModes{mmGridMagnetic, mmHelpLineMagnetic}
                                    : TMagnetModes{});
    })->setCheckable(true);
    addAction("SHOW_RULER", [this] { ShowRulers(FindAction("SHOW_RULER")->isChecked()); })->setCheckable(true);

    addAction("TE_SAVE_AS_TABLE", [this] { SaveAsTable(); });
    addAction("TE_SAVE_TABLE_AS", [this] { SaveTableAs(); });
    addAction("TE_SAVE_TABLE", [this] { SaveTable(); });
    addAction("SAVE_SELECTION", [this] { SaveSelection(); });

    // Only sets the mark; no tool is chosen on the canvas, which does not exist at this point.
    FindAction("TE_TOOL_SELECT")->setChecked(true);
    // The group makes the tools exclusive for clicks. UpdateActions still sets the marks from the
    // canvas, because the edit mode can change there without an action.
    auto* group = new QActionGroup(this);
    for (QAction* a : FActions)
        if (ActionGroupIndex(a) == 30)
            group->addAction(a);
    group->setExclusive(true);

    FImages = std::make_unique<TNamedImageList>();
    TranslateDesignerActions(*FImages, FActions);
    // Has to come after the translation, which may give the action a shortcut from the texts.
    // UpdateFormUIL repeats the pair in the same order.
    for (QAction* a : FActions)
        if (a->objectName() == QLatin1String("SELECT_NEXT"))
            a->setShortcut(QKeySequence());
}

// The colour is read once and copied into palettes and drawing callbacks, so a new tool bar colour
// takes effect only when this runs again. It needs the bars and the status panels to exist.
void TTableEditorView::applyToolbarColors()
{
    const QColor c = TableDesignerMainForm().ToolbarColor();
    std::vector<QWidget*> widgets{this, FDesignBar, FLeftBar, FZoomBar, FPropertyBar, FHorzRuler, FVertRuler, FUnitBox};
    for (QLabel* l : FStatus)
        widgets.push_back(l);
    for (QWidget* w : widgets) {
        if (!w)
            continue;
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, c);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    // Tool bars fill with their own role; the children's buttons keep theirs.
    for (TQVToolbar* bar : {FDesignBar, FLeftBar, FZoomBar, FPropertyBar})
        bar->OnCustomDraw = [bar, c](QPainter& p, bool&) { p.fillRect(bar->rect(), c); };
    for (auto* box : FPropertyBar->findChildren<TActionPaintBox*>()) {
        QPalette pal = box->palette();
        pal.setColor(QPalette::Window, c);
        box->setPalette(pal);
    }
}

void TTableEditorView::buildBars()
{
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    // A snapshot of the list: an action added after this point would not be found by the bar
    // definitions.
    const TActionList actions(FActions.begin(), FActions.end());
    auto makeBar = [this](const char* name, Qt::Orientation o) {
        auto* bar = new TQVToolbar(this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setOrientation(o);
        bar->setIconSize(QSize(16, 16));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return bar;
    };
    FZoomBar = makeBar("ZoomToolbar", Qt::Horizontal);
    FZoomBox = new QComboBox(FZoomBar);
    FZoomBox->setObjectName(QStringLiteral("ZoomBox"));
    FZoomBox->setEditable(true);
    // A typed zoom such as 63% stays text in the box and does not become a new entry.
    FZoomBox->setInsertPolicy(QComboBox::NoInsert);
    const std::vector<TZoomEntry> entries = ParseZoomList(ReadDesignerConfig(
        "Room Settings", "ZoomFactors", "\"100%\",\" 80%\",\" 75%\",\" 60%\",\" 50%\",\" 40%\",\" 25%\""));
    InitZoomStepsOnce(entries);
    // The number is stored as item data, which is what the findData calls search when a zoom is to
    // be shown; the text may contain padding.
    for (const TZoomEntry& e : entries)
        FZoomBox->addItem(QString::fromStdString(e.Text), e.Value);
    // Only digits, backspace and the percent sign reach the box.
    class TZoomKeys : public QObject {
    public:
        explicit TZoomKeys(TTableEditorView& pane) : QObject(&pane), FPane(pane) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress) {
                auto* k = static_cast<QKeyEvent*>(e);
                if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                    // Return applies the zoom and is swallowed. The text is selected so that the
                    // next digits replace it.
                    FPane.ZoomTyped();
                    FPane.ZoomBox()->lineEdit()->selectAll();
                    return true;
                }
                const QString t = k->text();
                const bool digit = t.size() == 1 && t[0].isDigit();
                // Keys that produce no text, such as the arrows, pass through, so the cursor can
                // still be moved in the box.
                if (!digit && k->key() != Qt::Key_Backspace && t != QLatin1String("%") && !t.isEmpty())
                    return true;
            } else if (e->type() == QEvent::FocusOut) {
                // Leaving the box applies the typed zoom too. The event itself is passed on,
                // because the line edit needs it to drop its cursor.
                FPane.ZoomTyped();
            }
            return false;
        }

    private:
        TTableEditorView& FPane;
    };
    FZoomBox->lineEdit()->installEventFilter(new TZoomKeys(*this));
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // showing a zoom in the box does not set it again.
    connect(FZoomBox, qOverload<int>(&QComboBox::activated), this, [this](int) { ZoomTyped(); });
    if (auto* def = mf.MenuDefinition("TABLE_ZOOMTOOLBAR"))
        def->ConfigureToolbar(&actions, FZoomBar);
    // The zoom box sits between ZOOM_MINUS and ZOOM_PLUS when the bar has both.
    QAction* before = nullptr;
    // Tool bar definitions can come without ZOOM_PLUS; then before stays null and the box goes to
    // the end of the bar.
    for (QAction* a : FZoomBar->actions())
        if (auto* w = FZoomBar->widgetForAction(a); w && w->objectName() == QLatin1String("ZOOM_PLUS"))
            before = a;
    if (before)
        FZoomBar->insertWidget(before, FZoomBox);
    else
        FZoomBar->addWidget(FZoomBox);

    FDesignBar = makeBar("DesignToolbar", Qt::Horizontal);
    if (auto* def = mf.MenuDefinition("TABLE_DESIGNTOOLBAR"))
        def->ConfigureToolbar(&actions, FDesignBar);
    FLeftBar = makeBar("LeftToolbar", Qt::Vertical);
    if (auto* def = mf.MenuDefinition("TABLE_DESIGNTOOLBAR_LEFT"))
        def->ConfigureToolbar(&actions, FLeftBar);

    FPropertyBar = makeBar("RoomDesignerToolbarTop", Qt::Horizontal);
    FFillPicker = new TColorPickCombo(FPropertyBar);
    FFillPicker->setObjectName(QStringLiteral("FillColor"));
    FFillPicker->SetActiveGPColor(FQVView->FCurrentFillColor);
    FFillPicker->OnChanged = [this] { fillColourChanged(true); };
    FLinePicker = new TColorPickCombo(FPropertyBar);
    FLinePicker->setObjectName(QStringLiteral("LineColor"));
    FLinePicker->SetActiveGPColor(FQVView->FCurrentLineColor);
    FLinePicker->OnChanged = [this] { fillColourChanged(false); };
    FAngleEdit = new QSpinBox(FPropertyBar);
    FAngleEdit->setObjectName(QStringLiteral("AngleEdit"));
    FAngleEdit->setRange(-360, 360);
    FAngleEdit->setAlignment(Qt::AlignRight);
    // With tracking off, valueChanged waits until the entry is finished: typing 90 turns the
    // object once, not first to 9 and then to 90.
    FAngleEdit->setKeyboardTracking(false);
    connect(FAngleEdit, qOverload<int>(&QSpinBox::valueChanged), this, [this](int) { applyAngle(); });
    // Pressing Return on an unchanged number also ends up here; applyAngle returns early when the
    // turn is the same, so the double connection costs nothing.
    connect(FAngleEdit, &QSpinBox::editingFinished, this, [this] { applyAngle(); });
    FLineWidthBox = new TDesignLineWidthBox(FPropertyBar);
    FLineWidthBox->setObjectName(QStringLiteral("LineWidth"));
    FLineWidthBox->addItem(QString::fromStdString(GetUILText("UI_LABELS", "LINEWIDTH_NONE", "none")), 0);
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16})
        FLineWidthBox->addItem(QStringLiteral("%1px").arg(w), w);
    // Index 0 is "none", so this starts the box at 1px.
    FLineWidthBox->setCurrentIndex(1);
    connect(FLineWidthBox, qOverload<int>(&QComboBox::activated), this, [this](int) { lineWidthChosen(); });
    // Each box shows its action's picture, greyed while the action is disabled.
    auto paintBox = [this](const char* name, const char* action) {
        // FindAction is used unchecked, so the names passed below must be actions made in
        // createActions.
        auto* box = new TActionPaintBox(FindAction(action), FPropertyBar);
        box->setObjectName(QString::fromLatin1(name));
        box->setToolTip(FindAction(action)->toolTip());
        FPropertyBar->addWidget(box);
    };
    paintBox("FillColorPaintBox", "SEL_FILLCOLOR");
    FPropertyBar->addWidget(FFillPicker);
    paintBox("RotatePaintBox", "SEL_ROTATE");
    FPropertyBar->addWidget(FAngleEdit);
    paintBox("LineColorPaintBox", "SEL_LINECOLOR");
    FPropertyBar->addWidget(FLinePicker);
    paintBox("LineWidthPaintBox", "SEL_LINEWIDTH");
    FPropertyBar->addWidget(FLineWidthBox);
}

// ---------------------------------------------------------------------------------
// Flags and caption

void TTableEditorView::SetModifiedFlag(bool* flag)
{
    // The flag belongs to the caller and must outlive the pane or be replaced. Canvas and pane
    // share it: writing goes through the canvas, reading goes straight to the pointer. Without a
    // flag the design reads as unmodified.
    FModified = flag;
    FQVView->SetModifiedFlag(flag);
}

bool TTableEditorView::Emodified() const { return FModified && *FModified; }

void TTableEditorView::SetEmodified(bool v) { FQVView->SetEModified(v); }

void TTableEditorView::SetELoadedTableObject(TQV_Object* obj)
{
    // The listener hears of real changes only; loading or saving onto the same library object
    // stays silent.
    if (FLoadedTableObject == obj)
        return;
    FLoadedTableObject = obj;
    if (OnLoadedObjectChanged)
        OnLoadedObjectChanged();
}

// Stores the text only. The window title follows in UpdateCaption, which also replaces this text
// by the tree's object name.
void TTableEditorView::SetCaption(const std::string& caption) { FCaption = caption; }

void TTableEditorView::UpdateCaption()
{
    FCaption = FTree ? FTree->GetObjectName() : std::string();
    setWindowTitle(QString::fromStdString(FCaption));
}

void TTableEditorView::UpdateFormUIL()
{
    FImages = std::make_unique<TNamedImageList>();
    TranslateDesignerActions(*FImages, FActions);
    for (QAction* a : FActions)
        if (a->objectName() == QLatin1String("SELECT_NEXT"))
            a->setShortcut(QKeySequence());
    FQVView->update();
}

// ---------------------------------------------------------------------------------
// IQVTableView

void TTableEditorView::TreeChanged()
{
    // Called by the tree when its structure changes. It marks the design modified as well, which
    // is why code that only builds or loads a tree has to clear the modified flag afterwards.
    FObjTreeChanged = true;
    SetEmodified(true);
}

void TTableEditorView::FitSize() { FQVView->FitSize(); }

void TTableEditorView::Invalidate() { FQVView->update(); }

void TTableEditorView::InvalidateRulers()
{
    if (FHorzRuler)
        FHorzRuler->update();
    if (FVertRuler)
        FVertRuler->update();
}

int32_t TTableEditorView::SeatCount()
{
    // Counting is put off until someone asks and is then kept until the next tree change; the
    // status bar asks several times a second.
    if (FObjTreeChanged && FTree) {
        FSeatCount = FTree->GetSeatCount();
        FObjTreeChanged = false;
    }
    return FSeatCount;
}

// ---------------------------------------------------------------------------------
// New and load

void TTableEditorView::NewTable()
{
    // Selection and edit object point into the old tree, so they are dropped first; then the
    // canvas and the pane are detached, and only then does the assignment below free the tree.
    FQVView->SelectObject(nullptr, true);
    FQVView->ClearSelection();
    FQVView->ClearEditObject();
    FQVView->SetDesignTree(nullptr);
    FTree->RemoveView(this);
    FTree = std::make_unique<TQV_TEGroup>(TQVRect{0, 0, 60, 60});
    bindTree();
    SetELoadedTableObject(nullptr);
    // Comes after the new tree is bound, so that nothing reported during the setup leaves an empty
    // design marked as modified.
    SetEmodified(false);
    UpdateCaption();
    FQVView->FitSize();
    FQVView->update();
}

// Adds the table's parts to whatever the tree already holds and does not set the loaded object;
// both are up to the caller. Null does nothing.
void TTableEditorView::LoadTable(TQV_Object* table)
{
    if (!table)
        return;
    // The library's object stays untouched: the design works on copies.
    TQV_Object* copy = FTree->AddChild(table->CreateCopy(false, false));
    std::unique_ptr<TQV_Object> te = copy->CreateTableEditorCopy();
    std::unique_ptr<TQV_Object> intermediate = FTree->RemoveChild(copy);
    if (te) {
        if (auto* g = dynamic_cast<TQV_ObjectGroup*>(te.get())) {
            // The group is put into the tree before it is ungrouped, so that its members have a
            // place in the design to go to. What Ungroup returns is the emptied group, freed at
            // the end of this block.
            TQV_Object* placed = FTree->AddChild(std::move(te));
            std::unique_ptr<TQV_Object> emptied = static_cast<TQV_ObjectGroup*>(placed)->Ungroup();
            (void)g;
        } else {
            FTree->AddChild(std::move(te));
        }
    }
    intermediate.reset();
    TreeChanged();
    int32_t counter = 0;
    // Numbers the seats through from a counter starting at 0, since the parts bring the numbers of
    // their former table.
    FTree->RenumSeats(counter);
    FTree->FitSize();
    FQVView->FitSize();
    FQVView->update();
    // Last on purpose: TreeChanged above has set the flag, but a freshly loaded table has no
    // unsaved edits.
    SetEmodified(false);
}

// ---------------------------------------------------------------------------------
// Selection helpers and commands

TQV_Object* TTableEditorView::singleSelected()
{
    // Gives an object only when exactly one is selected. Commands that work on one object test the
    // result for null and so do nothing for an empty or a multiple selection.
    const TQV_ObjectList sel = FQVView->SelectedObjects();
    return sel.size() == 1 ? sel.front() : nullptr;
}

void TTableEditorView::removeSegments()
{
    FQVView->ClearEditObject();
    // A copy of the list, so it stays complete after the selection on the canvas has been cleared.
    const TQV_ObjectList sel = FQVView->SelectedObjects();
    if (sel.empty())
        return;
    // Guests are unseated while the table is still in the tree.
    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
        if (auto* t = dynamic_cast<TQV_Table*>(*it))
            t->UnseatAllGuests();
    FQVView->SelectObject(nullptr, true);
    FQVView->ClearSelection();
    // Removed objects are parked here and stay alive until the tree has reported its change, so a
    // view that still looks at one during TreeChange does not meet freed memory. Objects without a
    // parent are left alone.
    std::vector<std::unique_ptr<TQV_Object>> gone;
    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
        if (TQV_Object* parent = (*it)->GetParent())
            gone.push_back(parent->RemoveChild(*it));
    FTree->TreeChange();
    FQVView->update();
    gone.clear();
    SetEmodified(true);
}

void TTableEditorView::groupSegments()
{
    const TQV_ObjectList sel = FQVView->SelectedObjects();
    if (sel.size() < 2)
        return;
    // Group may give null; then the old selection stays.
    if (TQV_Object* g = FQVView->Group(sel))
        FQVView->SelectObject(g, true);
    FQVView->update();
}

void TTableEditorView::ungroupSegments()
{
    auto* group = dynamic_cast<TQV_ObjectGroup*>(singleSelected());
    if (!group)
        return;
    // The group is about to be emptied and freed, so the canvas must not keep it selected.
    FQVView->SelectObject(nullptr, true);
    FQVView->ClearSelection();
    std::unique_ptr<TQV_Object> emptied = group->Ungroup();
    emptied.reset();
    // The members now count as direct parts of the design, so the seats are numbered afresh from
    // the start.
    int32_t counter = 0;
    FTree->RenumSeats(counter);
    FTree->TreeChange();
    FQVView->update();
}

void TTableEditorView::convertToSegments()
{
    auto* table = dynamic_cast<TQV_Table*>(singleSelected());
    if (!table)
        return;
    // The segments are made from the table while it is still in the tree, and go in before it is
    // taken out. The table is deselected before it is freed, as in the other commands that remove
    // objects.
    std::unique_ptr<TQV_Object> te = table->CreateTableEditorCopy();
    std::unique_ptr<TQV_Object> emptied;
    if (te) {
        TQV_Object* placed = FTree->AddChild(std::move(te));
        if (auto* g = dynamic_cast<TQV_ObjectGroup*>(placed))
            emptied = g->Ungroup();
    }
    FQVView->SelectObject(nullptr, true);
    FQVView->ClearSelection();
    std::unique_ptr<TQV_Object> old = table->GetParent()->RemoveChild(table);
    old.reset();
    TreeChanged();
    int32_t counter = 0;
    FTree->RenumSeats(counter);
    FQVView->update();
    emptied.reset();
}

void TTableEditorView::arrange(int how)
{
    TQV_Object* o = singleSelected();
    if (!o)
        return;
    // The codes are those passed in createActions: 0 one step forward, 1 one step back, 2 to the
    // very front, anything else to the very back.
    switch (how) {
    case 0: o->BringOneFront(); break;
    case 1: o->SendOneBack(); break;
    case 2: o->BringToFront(); break;
    default: o->SendToBack(); break;
    }
    o->TreeChange();
    FTree->InvalidateViews();
    SetEmodified(true);
}

void TTableEditorView::showGraphProperties()
{
    auto* seg = dynamic_cast<TQV_SegmentObject*>(singleSelected());
    if (!seg)
        return;
    // The form works on a data set and not on the segment, so cancelling it leaves the segment
    // untouched.
    TGenericDataSet ds;
    ds.SetFieldAsInteger("XPOS", seg->FRect.X);
    ds.SetFieldAsInteger("YPOS", seg->FRect.Y);
    ds.SetFieldAsInteger("WIDTH", seg->FRect.Width);
    ds.SetFieldAsInteger("HEIGHT", seg->FRect.Height);
    if (!seg->CanResize()) {
        // A segment that cannot be resized tells the form to offer the position only; the sizes
        // are then not written back below either.
        ds.SetField("_UPDATEFIELDS_", "_POS_ONLY");
        ds.SetField("_POS_ONLY", "1");
    }
    if (!TableDesignerMainForm().EditInForm("OBJ_PROP", ds))
        return;
    auto read = [&ds](const char* field, int32_t old) {
        int32_t v = 0;
        // A field that is not a number falls back to the present value, so a half-typed entry
        // changes nothing in that field.
        return ParseTypedInt(QString::fromStdString(ds.GetField(field)), v) ? v : old;
    };
    // The world's limits, as for geometry read from files.
    const int32_t x = std::clamp(read("XPOS", seg->FRect.X), -kMaxWorldUnits, kMaxWorldUnits);
    const int32_t y = std::clamp(read("YPOS", seg->FRect.Y), -kMaxWorldUnits, kMaxWorldUnits);
    int32_t w = read("WIDTH", seg->FRect.Width), h = read("HEIGHT", seg->FRect.Height);
    // A segment without extent could no longer be picked or seen.
    if (w < 1)
        w = seg->FRect.Width;
    // A typed height of 0 or -5 keeps the old height; the width has been treated the same way
    // above.
    if (h < 1)
        h = seg->FRect.Height;
    w = std::min(w, kMaxWorldUnits);
    h = std::min(h, kMaxWorldUnits);
    if (seg->CanResize()) {
        seg->SetWidth(w);
        seg->SetHeight(h);
    }
    seg->MoveAbsolute(x, y);
    seg->UpdateObject();
    SetEmodified(true);
    FQVView->FitSize();
    FTree->InvalidateViews();
}

void TTableEditorView::showTextProperties()
{
    auto* text = dynamic_cast<TQV_TextObject*>(singleSelected());
    if (!text)
        return;
    // The adapter lets the general text editor work on the object itself. When the editor is
    // cancelled the design is not marked as modified.
    TTextObjectAdapter adapter(*text);
    if (!RoomViewMainForm().EditText(adapter))
        return;
    FQVView->FitSize();
    FTree->InvalidateViews();
    SetEmodified(true);
}

void TTableEditorView::applyAngle()
{
    TQV_Object* o = singleSelected();
    if (!o || !o->CanRotate())
        return;
    const int32_t v = FAngleEdit->value();
    // Compares turns, not numbers: 360 typed for an object at 0 is no change and must not mark the
    // design modified. It also absorbs the second call when both signals of the spin box fire for
    // one entry.
    if (NormalizeAngle(v) == NormalizeAngle(o->GetAngle()))
        return;
    o->SetAngle(v);
    SetEmodified(true);
    FQVView->FitSize();
    FTree->InvalidateViews();
}

void TTableEditorView::fillColourChanged(bool fill)
{
    // One handler for both pickers. The colour goes to the selected shape if there is exactly one,
    // and becomes the canvas's current colour in either case.
    TColorPickCombo* picker = fill ? FFillPicker : FLinePicker;
    const uint32_t c = picker->ActiveGPColor();
    if (auto* s = asShapeSegment(singleSelected())) {
        if (fill)
            s->SetFillColor(c);
        else
            s->SetLineColor(c);
        SetEmodified(true);
        FQVView->update();
    }
    if (fill)
        FQVView->FCurrentFillColor = c;
    else
        FQVView->FCurrentLineColor = c;
}

void TTableEditorView::lineWidthChosen()
{
    const int32_t w = FLineWidthBox->currentData().toInt();
    if (auto* s = asShapeSegment(singleSelected())) {
        s->SetLineWidth(w);
        s->UpdateObject();
        SetEmodified(true);
        FQVView->update();
    }
    // Kept even when no shape is selected, so the choice is not lost.
    FQVView->FCurrentLineWidth = float(w);
}

// ---------------------------------------------------------------------------------
// Saving

bool TTableEditorView::saveToLibrary(TQV_Object* replace, bool askName)
{
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    TTableLibrary* lib = mf.TableLibrary();
    if (!lib)
        return false;
    // The whole tree becomes one table, which serves only as the source for the library's copy and
    // is freed on return.
    std::unique_ptr<TQV_Table> table = TableFactory().CreateCustomTable(FTree.get());
    if (!table)
        return false;
    const std::string userFile = GetUserConfigPath("user_objects.xml");
    // Tested before the library is touched, because the entry is put in place first and the file
    // is written afterwards.
    if (!folderWritable(userFile)) {
        mf.ShowError(Format(GetUILText("PROMPT_TEXTS", "TE_SAVE_FAILED", "The table library \"%s\" cannot be written."),
                            userFile));
        return false;
    }
    // The wrapper remembers how far the save got; a thrown error alone would not tell whether an
    // entry has already been added or replaced.
    TRecordingLibrary rec(*lib);
    TQV_Object* added = nullptr;
    try {
        // When a name is to be asked for, replace is not passed on, so the result is a new entry
        // even if a table is loaded.
        added = AddCopyToCategory(*table, kOwnTablesCategory, askName ? nullptr : replace, rec, mf.ObjectPrompts());
    } catch (const std::exception& e) {
        // A new entry that could not be written goes again; an entry that replaced the
        // loaded one has taken its place and stays the loaded one, still unsaved.
        if (rec.Added && !rec.Substituted) {
            lib->DeleteUserObject(rec.Added);
            RefreshLibraryWindows();
        } else if (rec.Added) {
            // The former object has been replaced in the library, so the pane must stop pointing
            // at it. The modified flag is left set, and a later SaveTable writes over this entry.
            SetELoadedTableObject(rec.Added);
        }
        mf.ShowError(e.what());
        return false;
    }
    // No entry without an error: the loaded object and the modified flag stay as they were.
    if (!added)
        return false;
    SetELoadedTableObject(added);
    SetEmodified(false);
    return true;
}

bool TTableEditorView::SaveAsTable()
{
    if (!saveToLibrary(nullptr, true))
        return false;
    UpdateCaption();
    return true;
}

// Differs from SaveAsTable only in leaving the caption as it is.
bool TTableEditorView::SaveTableAs() { return saveToLibrary(nullptr, true); }

bool TTableEditorView::SaveTable()
{
    TTableLibrary* lib = TableDesignerMainForm().TableLibrary();
    // The loaded object belongs to the library and may have been deleted there meanwhile. The
    // pointer is used only if the library still has it; otherwise the save asks for a name and
    // makes a new entry.
    TQV_Object* loaded = FLoadedTableObject && lib && lib->HasObject(FLoadedTableObject) ? FLoadedTableObject
                                                                                          : nullptr;
    return saveToLibrary(loaded, loaded == nullptr);
}

bool TTableEditorView::SaveSelection()
{
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    const TQV_ObjectList sel = FQVView->SelectedObjects();
    if (sel.empty())
        return false;
    const std::string filter =
        GetUILText("FILE_FILTERS", "OBJECT_FILES", "Quorvel Objects (*.qvo)") + "|*.qvo";
    // The folder last used is remembered in the settings; with none stored the table folder is the
    // start.
    std::string folder = mf.GetSystemField("QVO_DATADIR", "");
    if (folder.empty())
        folder = GetTablePath("");
    std::string fileName;
    if (!mf.SaveDialog(filter, "qvo", folder, fileName))
        return false;
    try {
        // Remembered before writing, so the folder is kept even if the write fails.
        mf.SetSystemField("QVO_DATADIR", std::filesystem::path(fileName).parent_path().string());
        // On failure errno is read straight away for the message. The throw joins the path for
        // other errors, so each is shown to the user and ends in false.
        if (!ReplaceFileContents(fileName, ObjectsFileText(sel)))
            throw std::runtime_error(fileName + ": " + std::strerror(errno));
    } catch (const std::exception& e) {
        mf.ShowError(e.what());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Zoom, rulers, status

int32_t TTableEditorView::ZoomFactor() const { return FQVView->zoomfactor(); }

void TTableEditorView::SetZoomFactor(int32_t zoom)
{
    FQVView->SetZoom(zoom);
    InvalidateRulers();
}

void TTableEditorView::SetEZoomFactor(int32_t zoom)
{
    SetZoomFactor(zoom);
    // Reads the zoom back from the canvas, so the box shows the zoom in force and not the one
    // asked for.
    const int32_t z = ZoomFactor();
    const int idx = FZoomBox->findData(z);
    if (idx >= 0)
        FZoomBox->setCurrentIndex(idx);
    else
        FZoomBox->setEditText(QString::fromStdString(ZoomText(z)));
}

void TTableEditorView::ZoomTyped()
{
    // Reached by Return, by leaving the box and by picking an entry. Setting the zoom again
    // rewrites the box, which turns a loosely typed text into the usual form.
    const int32_t z = TypedZoom(FZoomBox->currentText().toStdString(), ZoomFactor());
    SetEZoomFactor(z);
}

void TTableEditorView::SetRulerUnit(TQVUnit unit)
{
    FRulerUnit = unit;
    FUnitBox->setText(QString::fromStdString(UnitToStr(unit)));
    InvalidateRulers();
}

void TTableEditorView::CycleRulerUnit() { SetRulerUnit(NextRulerUnit(FRulerUnit)); }

// Asks whether the ruler would show if the pane did, so the SHOW_RULER mark stays right while the
// pane itself is hidden.
bool TTableEditorView::RulersVisible() const { return FHorzRuler->isVisibleTo(this); }

void TTableEditorView::ShowRulers(bool on)
{
    FHorzRuler->setVisible(on);
    FVertRuler->setVisible(on);
    FUnitBox->setVisible(on);
    // A soft one-pixel bevel sets the rulers off from the bars around them.
    FClientPanel->setFrameStyle(on ? QFrame::Panel | QFrame::Raised : QFrame::NoFrame);
    FClientPanel->setLineWidth(1);
}

QString TTableEditorView::StatusText(int panel) const
{
    // Panels count from 0 to 3; another number gives an empty text.
    return panel >= 0 && panel < 4 ? FStatus[panel]->text() : QString();
}

void TTableEditorView::UpdateStatusBar()
{
    FStatus[1]->setText(QString::number(SeatCount()));
    // Without a selection the position and size panels are emptied, so no values of an earlier
    // selection linger. Panel 0 is not written here.
    if (FQVView->SelectionCount() == 0) {
        FStatus[2]->clear();
        FStatus[3]->clear();
        return;
    }
    const TQVRect r = FQVView->SelectionRect();
    const double sf = TableDesignerMainForm().GetSeatScaleFactor();
    // World units are converted with the ruler's unit and the seat scale factor, so the panels
    // agree with the rulers.
    FStatus[2]->setText(QString::fromStdString(StatusUnitText(FRulerUnit, sf, r.X, r.Y)));
    FStatus[3]->setText(QString::fromStdString(StatusUnitText(FRulerUnit, sf, r.Width, r.Height)));
}

// ---------------------------------------------------------------------------------
// Help lines from the rulers

void TTableEditorView::RulerPressed(bool horizontal)
{
    (horizontal ? FTrackingHorzHelpLine : FTrackingVertHelpLine) = true;
}

void TTableEditorView::RulerMoved(bool horizontal, const QPoint& globalPos)
{
    if (!(horizontal ? FTrackingHorzHelpLine : FTrackingVertHelpLine))
        return;
    // The ruler holds the mouse during the pull, so its position arrives in global coordinates and
    // is brought into the canvas's own.
    const QPoint local = FQVView->mapFromGlobal(globalPos);
    // The part of the canvas now in view, in canvas pixels: with the bar at 200 and a viewport 300
    // wide it runs from 200 to 499. A point scrolled out of sight is on the canvas but does not
    // count.
    const QRect visible = FScrollBox->viewport()->rect().translated(
        FScrollBox->horizontalScrollBar()->value(), FScrollBox->verticalScrollBar()->value());
    const bool inside = FQVView->rect().contains(local) && visible.contains(local);
    const TQVPoint w = FQVView->GetPoint(TQVPoint{local.x(), local.y()});
    if (horizontal) {
        // The horizontal ruler pulls a horizontal line, so its place is a Y; the vertical one
        // takes X. While the pointer is outside, -1 takes the moving line away.
        FQVView->SetHorzHelpLinePos(inside ? w.Y : -1);
        FQVView->setCursor(RoomCursor(23));
    } else {
        FQVView->SetVertHelpLinePos(inside ? w.X : -1);
        FQVView->setCursor(RoomCursor(22));
    }
    SetEmodified(true);
}

void TTableEditorView::RulerReleased(bool horizontal)
{
    if (horizontal && FTrackingHorzHelpLine) {
        FTrackingHorzHelpLine = false;
        const int32_t pos = FQVView->HorzHelpLinePos();
        // The line is set only when the pointer was let go over the visible canvas. Released
        // elsewhere, the position is -1 and the existing help line stays where it was.
        if (pos >= 0)
            FQVView->SetHorzHelpLine(float(pos));
        FQVView->SetHorzHelpLinePos(-1);
    } else if (!horizontal && FTrackingVertHelpLine) {
        FTrackingVertHelpLine = false;
        const int32_t pos = FQVView->VertHelpLinePos();
        if (pos >= 0)
            FQVView->SetVertHelpLine(float(pos));
        FQVView->SetVertHelpLinePos(-1);
    } else {
        // A release without a pull of this ruler leaves cursor and views alone.
        return;
    }
    FQVView->unsetCursor();
    FTree->InvalidateViews();
}

// ---------------------------------------------------------------------------------
// Edge auto-scroll while dragging

bool TTableEditorView::dragOverEdge(QDragMoveEvent* e)
{
    // Only a weak hold on the payload: it is how AutoScrollTick notices the end of a drag, and a
    // strong one would keep the payload alive.
    if (e->mimeData() && e->mimeData()->hasFormat(kQuorvelDragMimeType))
        FCurrentDragObject = PayloadOfMime(e->mimeData());
    // Canvas coordinates change as it scrolls, so the position is kept relative to the viewport,
    // where the edge zones lie still.
    const QPoint p = FQVView->mapTo(FScrollBox->viewport(), e->position().toPoint());
    FLastDragPos = p;
    const QSize s = FScrollBox->viewport()->size();
    const QScrollBar* h = FScrollBox->horizontalScrollBar();
    const QScrollBar* v = FScrollBox->verticalScrollBar();
    // The bars' state goes in as well as the pointer, so the choice of an edge can take into
    // account whether there is anything left to scroll on that side.
    const TScrollEdge edge = AutoScrollEdge(p.x(), p.y(), s.width(), s.height(),
                                            {h->isVisible(), h->value(), h->maximum()},
                                            {v->isVisible(), v->value(), v->maximum()});
    FScrollEdge = int(edge);
    if (edge != TScrollEdge::None) {
        // Drag moves come in quick succession; starting a running timer again would reset its
        // interval each time and could keep it from ever firing.
        if (!FScrollTimer->isActive())
            FScrollTimer->start();
    } else {
        FScrollTimer->stop();
    }
    return true;
}

bool TTableEditorView::AutoScrolling() const { return FScrollTimer->isActive(); }

void TTableEditorView::AutoScrollTick()
{
    // The drag is over once its payload is gone.
    if (FCurrentDragObject.expired()) {
        FScrollTimer->stop();
        // The next drag waits longer before scrolling: ten ticks are counted down and the eleventh
        // scrolls, 550 ms after the timer starts.
        FScrollTimerTag = 10;
        FCurrentDragObject.reset();
        return;
    }
    // Delay before the first step. From 5 the count needs five ticks, so the sixth scrolls, after
    // 300 ms; from then on the tag is 0 and each tick scrolls.
    if (FScrollTimerTag >= 1) {
        --FScrollTimerTag;
        return;
    }
    // A pointer at rest sends no drag events: where it was last is where it is.
    const QPoint p = FLastDragPos;
    const QSize s = FScrollBox->viewport()->size();
    const auto edge = TScrollEdge(FScrollEdge);
    if (!InAutoScrollZone(edge, p.x(), p.y(), s.width(), s.height())) {
        FScrollTimer->stop();
        FScrollTimerTag = 5;
        return;
    }
    // Left and right move the horizontal bar, the other edges the vertical one; left and top step
    // backwards. setValue keeps the result within the bar's range.
    QScrollBar* bar = edge == TScrollEdge::Left || edge == TScrollEdge::Right ? FScrollBox->horizontalScrollBar()
                                                                               : FScrollBox->verticalScrollBar();
    const int step = edge == TScrollEdge::Left || edge == TScrollEdge::Top ? -bar->singleStep() : bar->singleStep();
    bar->setValue(bar->value() + step);
    FScrollBox->viewport()->update();
}

// ---------------------------------------------------------------------------------
// Context menu and update handlers

void TTableEditorView::contextMenuEvent(QContextMenuEvent* e)
{
    const QPoint g = e->globalPos();
    // Compared in global coordinates, since the event may come from a child. Outside the scroll
    // box, on a ruler or tool bar, the event is passed on and no design menu opens.
    const QRect box(FScrollBox->mapToGlobal(QPoint(0, 0)), FScrollBox->size());
    if (!box.contains(g)) {
        e->ignore();
        return;
    }
    // The canvas has already taken a click on itself; one beside it is taken here as
    // the canvas would take it.
    const QPoint onCanvas = FQVView->mapFromGlobal(g);
    const QRect shown = FScrollBox->viewport()->rect().translated(FScrollBox->horizontalScrollBar()->value(),
                                                                  FScrollBox->verticalScrollBar()->value());
    // Done before the menu is shown, because the entries are set from the selection this call may
    // change.
    if (!FQVView->rect().contains(onCanvas) || !shown.contains(onCanvas))
        FQVView->ContextPopupAt(onCanvas);
    ContextMenu()->popup(g);
    e->accept();
}

QMenu* TTableEditorView::ContextMenu()
{
    IQVTableDesignerMainForm& mf = TableDesignerMainForm();
    if (!FContextMenu)
        FContextMenu = new QMenu(this);
    // The menu is built on first need and rebuilt only after the main window's menu generation has
    // moved on. The entries are the pane's own actions, so clear() empties the menu without
    // deleting them.
    if (FContextMenuTag < mf.MenuGeneration()) {
        FContextMenu->clear();
        const TActionList actions(FActions.begin(), FActions.end());
        ConfigurePopupMenu(mf.MenuDefinition("TABLEEDITOR_CONTEXTMENU"), &actions, FContextMenu);
        FContextMenuTag = mf.MenuGeneration();
    }
    // Run for each request, as the timer's last pass may be up to 250 ms old and the selection has
    // possibly changed since.
    UpdateActions();
    return FContextMenu;
}

QAction* TTableEditorView::FindAction(const std::string& name) const
{
    // Compares without regard to ASCII case and gives null for an unknown name.
    for (QAction* a : FActions)
        if (SameAsciiNoCase(a->objectName().toStdString(), name))
            return a;
    return nullptr;
}

// Sets the state of actions and controls from the canvas and the selection, and changes nothing in
// the design. It runs after each command, before the context menu opens and on the idle timer, so
// it must stay cheap and free of side effects on the user's typing.
void TTableEditorView::UpdateActions()
{
    const TQV_ObjectList sel = FQVView->SelectedObjects();
    TQV_Object* one = sel.size() == 1 ? sel.front() : nullptr;
    const bool hasChildren = FTree && FTree->GetChildCount() > 0;
    // A name without an action is passed over silently.
    auto set = [this](const char* name, bool enabled, bool visible = true) {
        if (QAction* a = FindAction(name)) {
            a->setEnabled(enabled);
            a->setVisible(visible);
        }
    };
    auto check = [this](const char* name, bool on) {
        if (QAction* a = FindAction(name))
            a->setChecked(on);
    };
    const TRoomEditMode tool = FQVView->CurrentEditMode();
    check("TE_TOOL_SELECT", tool == remSelect);
    check("TE_TOOL_RECTSEGMENT", tool == remRect);
    check("TE_TOOL_RRECTSEGMENT", tool == remRoundRect);
    check("TE_TOOL_OVALSEGMENT", tool == remOval);
    check("TE_TOOL_LABELSEGMENT", tool == remText);
    check("ZOOM_SELECTION", tool == remZoomRect);
    check("ZOOM_OBJECT", tool == remZoomObj);

    // The limits below differ from the typed zoom's: at 100 only stepping down is offered, at 75
    // all three commands are.
    const int32_t z = ZoomFactor();
    set("ZOOM_OPT", z != 100);
    set("ZOOM_MINUS", z > 10);
    set("ZOOM_PLUS", z < 100);

    TQV_SegmentObject* shape = asShapeSegment(one);
    // With nothing selected the pickers set the current colours, with one shape they edit it.
    // Several objects, or one that is no shape, disable them.
    const bool colours = FTree && (sel.empty() || shape);
    set("SEL_FILLCOLOR", colours);
    set("SEL_LINECOLOR", colours);
    set("SEL_LINEWIDTH", colours);
    FFillPicker->setEnabled(colours);
    FLinePicker->setEnabled(colours);
    FLineWidthBox->setEnabled(colours);
    if (shape) {
        FFillPicker->SetActiveGPColor(shape->GetFillColor());
        FLinePicker->SetActiveGPColor(shape->GetLineColor());
        // While the list is open its current entry is left alone, or the idle refresh would pull
        // the user's choice back. A width that is not in the list leaves the box as it is.
        if (!FLineWidthBox->view()->isVisible()) {
            const int idx = FLineWidthBox->findData(shape->GetLineWidth());
            if (idx >= 0)
                FLineWidthBox->setCurrentIndex(idx);
        }
    }
    const bool rotate = one && one->CanRotate();
    set("SEL_ROTATE", rotate);
    FAngleEdit->setEnabled(rotate);
    // The value is not written while the user is typing an angle, as the refresh would overwrite
    // the unfinished number.
    if (!FAngleEdit->hasFocus()) {
        // Without the blocker setValue would fire valueChanged and applyAngle would treat the
        // refresh as an edit by the user.
        const QSignalBlocker block(FAngleEdit);
        // A member of an ungrouped group may hold its turn beyond 359.
        FAngleEdit->setValue(rotate ? NormalizeAngle(one->GetAngle()) : 0);
    }
    set("TEXT_PROPERTIES", dynamic_cast<TQV_TextObject*>(one) != nullptr, one != nullptr);
    set("GRAPH_PROPERTIES", dynamic_cast<TQV_SegmentObject*>(one) != nullptr, one != nullptr);

    auto* seat = dynamic_cast<TQV_SegmentObject*>(one);
    const bool isSeat = seat && seat->IsSeat();
    for (QAction* a : FActions)
        if (a->objectName().startsWith(QLatin1String("TE_LABELPOS_")) && a->data().isValid()) {
            a->setEnabled(isSeat);
            // The counterpart of the + 7 in createActions: a seat with position 9 checks the
            // action with tag 2. Without a single selected seat all eight are unchecked.
            a->setChecked(isSeat && int(seat->FLabelPos) == a->data().toInt() + 7);
        }
    set("TE_LABELPOS_SEL", isSeat, isSeat);

    // Later children lie in front, so an object with a next sibling can go forward and one with a
    // previous sibling can go back. The only child of its parent offers neither.
    const bool hasNext = one && one->GetParent() && one->GetParent()->GetNextChild(one) != nullptr;
    const bool hasPrev = one && one->GetParent() && one->GetParent()->GetPreviousChild(one) != nullptr;
    set("ONE_TO_FRONT", hasNext);
    set("TO_FRONT", hasNext);
    set("ONE_TO_BACK", hasPrev);
    set("TO_BACK", hasPrev);
    set("TE_REMOVESEGMENT", !sel.empty(), FTree != nullptr);
    set("GROUP_SEGMENTS", sel.size() > 1);
    set("UNGROUP_SEGMENTS", dynamic_cast<TQV_ObjectGroup*>(one) != nullptr);
    set("CONVERT_TO_SEGMENTS", dynamic_cast<TQV_Table*>(one) != nullptr);
    set("DUPLICATE_SELECTION", !sel.empty());
    set("COPY_SELECTION", !sel.empty());
    set("INSERT_FROM_CLIPBOARD", TQV_TableViewControl::CanPaste());
    set("SAVE_SELECTION", !sel.empty());
    set("TE_SAVE_AS_TABLE", hasChildren);
    set("TE_SAVE_TABLE_AS", hasChildren);

    // The marks are read from the canvas and not remembered in the actions, so they stay right
    // when an option is changed some other way.
    const TViewOptions vo = FQVView->viewoptions();
    check("SHOW_SEATNUMBER", vo.Contains(voSeatNumbers));
    check("SHOW_GUESTNAME", vo.Contains(voGuestLabelsFull));
    check("SHOW_TABLENAME", vo.Contains(voTableLabels));
    check("SHOW_SEGMENT_FRAMES", vo.Contains(voTableEditorSegmentFrames));
    check("SHOW_DISTANCE", vo.Contains(voDistanceCircle));
    check("SHOW_GRID", FQVView->ShowGrid());
    check("SNAP_TO_GRID", FQVView->MagnetModes().Contains(mmGridMagnetic));
    check("SHOW_RULER", RulersVisible());
    UpdateStatusBar();
}

} // namespace qv
