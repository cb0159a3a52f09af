/*
 * Shows a report's pages in a dockable window and lets the user page, zoom, print, save and mail
 * them. Commands are actions that run through one wrapper, which passes exceptions to the host and
 * then refreshes what is enabled. ExecuteReport hands the report's lines to the painter and notes
 * in FPagesOf whose pages they are; the output commands compare that with FReport and run the
 * report again when they differ. The painter owns zoom and page number, and the boxes, rulers and
 * scroll area are brought into line after each change.
 */
#include "reports/ui/gvxviewer.h"
#include "reports/ui/gvxreportadapter.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/paths.h"
#include "core/replacefile.h"
#include "core/uil.h"
#include "reports/gvx/gvxparser.h"
#include "reports/ui/gvxpainter.h"
#include "ui/gdiplus.h"

namespace qv {

namespace {

// The zoom box's steps, largest first.
constexpr int32_t kZoomSteps[] = {200, 150, 125, 100, 75, 50, 25};

// What printing and the PDF say of a report without pages.
std::string NothingToPrintText()
{
    return GetUILText("PROMPT_TEXTS", "REPORT_NOTHING_TO_PRINT", "There is nothing to print: the report has no pages.");
}

// A widget that paints through a routine (rulers and their corner).
class TPaintBox : public QWidget {
public:
    TPaintBox(QWidget* parent, std::function<void(QPainter&, QWidget&)> paint) : QWidget(parent), fpaint(std::move(paint))
    {
    }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        // A paint handler has no one to tell: a ruler that cannot be drawn stays empty.
        try {
            fpaint(p, *this);
        } catch (const std::exception&) {
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (onClick)
            onClick();
    }

private:
    std::function<void(QPainter&, QWidget&)> fpaint;
};

// The hourglass while a command runs, restored also on failure.
struct TWaitCursor {
    // Qt keeps override cursors on a stack, so each construction needs its one destruction, and
    // nested waits unwind in order.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

std::string ParentFolder(const std::string& file)
{
    return std::filesystem::path(file).parent_path().string();
}

} // namespace

std::function<void(const std::vector<TGvxMailAttachment>&)>& GvxMailSender()
{
    // One sender serves the whole process. It is empty until somebody assigns it, which SendPdf
    // tests before it makes a file.
    static std::function<void(const std::vector<TGvxMailAttachment>&)> sender;
    return sender;
}

TGvxViewer::TGvxViewer(TMyDockManager* manager, IGvxViewerHost& host)
    : TDockableForm("GvxViewer", QString(), manager), FHost(host)
{
    setObjectName("GvxViewer");
    // The window registers itself before its widgets exist, so the host cannot use the painter or
    // the boxes within this call.
    FHost.AddReportGvxView(*this);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    FReportSelBar = new QToolBar(this);
    FReportSelBar->setObjectName("ReportSelBar");
    FReportSelCombo = new QComboBox(FReportSelBar);
    FReportSelCombo->setObjectName("ReportSelCombo");
    FReportSelCombo->setMinimumWidth(160);
    FReportSelBar->addWidget(FReportSelCombo);
    top->addWidget(FReportSelBar);

    auto* zoomBar = new QToolBar(this);
    zoomBar->setObjectName("ZoomBar1");
    auto* toolBar1 = new QToolBar(this);
    toolBar1->setObjectName("ToolBar1");
    auto* qvToolbar1 = new QToolBar(this);
    qvToolbar1->setObjectName("QVToolbar1");

    // The tag of a zoom command is its percentage, with -1 for fit width and -2 for fit height.
    // ZoomClick and updateActions both rely on these values.
    for (const int32_t z : {200, 125, 100, 75, 50}) {
        const std::string name = "XmlActionZoom" + std::to_string(z);
        QAction* a = addAction(name.c_str(), z, [this, z] { ZoomClick(z); });
        a->setText(QString::number(z) + "%");
    }
    addAction("XmlActionFitWidth", -1, [this] { ZoomClick(-1); })->setText("Fit Width");
    addAction("XmlActionFitHeight", -2, [this] { ZoomClick(-2); })->setText("Fit Height");
    addAction("ZOOM_WIDTH", -1, [this] { ZoomClick(-1); });
    addAction("ZOOM_HEIGHT", -2, [this] { ZoomClick(-2); });
    addAction("ZOOM_PLUS", 0, [this] { ZoomPlus(); });
    addAction("ZOOM_MINUS", 0, [this] { ZoomMinus(); });
    addAction("ZOOM_OPT", 0, [this] { ZoomClick(100); });
    addAction("SEL_ZOOM", 0, [] {});
    addAction("DOC_FIRST_PAGE", -2, [this] { ShowPage(0); });
    addAction("DOC_PREV_PAGE", -1, [this] { ShowPage(FGvxPainter->CurrentPage() - 1); });
    addAction("DOC_NEXT_PAGE", 1, [this] { ShowPage(FGvxPainter->CurrentPage() + 1); });
    addAction("DOC_LAST_PAGE", 2, [this] { ShowPage(pageCount() - 1); });
    addAction("ActionPrint", 0, [this] { PrintPages(); });
    addAction("SAVE_PDF", 0, [this] { SavePdf(); });
    addAction("SEND_PDF", 0, [this] { SendPdf(); });
    addAction("CONFIG_REPORT", 0, [this] { ConfigReport(); });
    addAction("EXECUTE_REPORT", 0, [this] { ExecuteReport(); });
    addAction("SHOW_RULER", 0, [this] { ShowRulers(!RulersShown()); })->setCheckable(true);
    addAction("XmlActionAllPages", 0, [] {})->setText("ActionAllPages");
    auto* zoomGroup = new QActionGroup(this);
    for (const char* n : {"XmlActionZoom200", "XmlActionZoom125", "XmlActionZoom100", "XmlActionZoom75",
                          "XmlActionZoom50", "XmlActionFitWidth", "XmlActionFitHeight"}) {
        // updateActions sets check marks on checkable actions only. ZOOM_WIDTH and ZOOM_HEIGHT
        // carry the same tags but are not made checkable, so they stay plain buttons.
        Action(n)->setCheckable(true);
        zoomGroup->addAction(Action(n));
    }

    zoomBar->addAction(Action("ZOOM_MINUS"));
    FZoomCombo = new QComboBox(zoomBar);
    FZoomCombo->setObjectName("ZoomCombo");
    FZoomCombo->setEditable(true);
    // Without this a typed zoom such as 110 would be added to the list when Enter is pressed.
    FZoomCombo->setInsertPolicy(QComboBox::NoInsert);
    // Digits and "%" only; what is pasted is cleaned when it is taken.
    FZoomCombo->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9% ]*"), FZoomCombo));
    // The number is stored as item data beside the padded text, so updateZoomBox can look a zoom
    // up without parsing text like " 75%".
    for (const int32_t z : kZoomSteps)
        FZoomCombo->addItem(QString::asprintf("%3d%%", z), z);
    zoomBar->addWidget(FZoomCombo);
    zoomBar->addAction(Action("ZOOM_PLUS"));
    zoomBar->addAction(Action("ZOOM_OPT"));
    zoomBar->addAction(Action("ZOOM_WIDTH"));
    zoomBar->addAction(Action("ZOOM_HEIGHT"));
    top->addWidget(zoomBar);

    toolBar1->addAction(Action("ActionPrint"));
    toolBar1->addAction(Action("SAVE_PDF"));
    toolBar1->addAction(Action("SEND_PDF"));
    toolBar1->addSeparator();
    toolBar1->addAction(Action("DOC_FIRST_PAGE"));
    toolBar1->addAction(Action("DOC_PREV_PAGE"));
    FPageEdit = new QLineEdit("1", toolBar1);
    FPageEdit->setObjectName("NumericEdit1");
    FPageEdit->setMaxLength(3);
    FPageEdit->setAlignment(Qt::AlignRight);
    FPageEdit->setFixedWidth(40);
    FPageEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), FPageEdit));
    toolBar1->addWidget(FPageEdit);
    FPageUnit = new QLabel(toolBar1);
    FPageUnit->setMinimumWidth(25);
    toolBar1->addWidget(FPageUnit);
    toolBar1->addAction(Action("DOC_NEXT_PAGE"));
    toolBar1->addAction(Action("DOC_LAST_PAGE"));
    top->addWidget(toolBar1);
    qvToolbar1->addAction(Action("CONFIG_REPORT"));
    top->addWidget(qvToolbar1);
    top->addStretch(1);

    FScrollBox = new QScrollArea(this);
    FScrollBox->setObjectName("ScrollBox1");
    // The scroll area must leave the painter's size alone, because resizePainter sets it from page
    // and zoom.
    FScrollBox->setWidgetResizable(false);
    FScrollBox->setBackgroundRole(QPalette::Button);
    FGvxPainter = new TGvxPainter;
    FGvxPainter->resize(600, 600);
    // setWidget makes the viewport the painter's parent, and that is the widget UpdateFitZoom
    // measures.
    FScrollBox->setWidget(FGvxPainter);
    // Resizes of the viewport reach eventFilter this way, which keeps a fitted page fitted.
    FScrollBox->viewport()->installEventFilter(this);

    const auto zoom = [this] { return FGvxPainter->Zoomfactor(); };
    // Scroll position and zoom are read at paint time, so a plain update() is enough to bring a
    // ruler into line with the page.
    FHorizontalRuler = new TPaintBox(this, [this, zoom](QPainter& p, QWidget& w) {
        DrawHorizontalRuler(FRulerUnit, CreateCanvasOnPainter(p), w.width(), FScrollBox->horizontalScrollBar()->value(),
                            zoom());
    });
    FHorizontalRuler->setObjectName("HorizontalRuler");
    FHorizontalRuler->setFixedHeight(22);
    FVerticalRuler = new TPaintBox(this, [this, zoom](QPainter& p, QWidget& w) {
        DrawVerticalRuler(FRulerUnit, CreateCanvasOnPainter(p), w.height(), FScrollBox->verticalScrollBar()->value(),
                          zoom());
    });
    FVerticalRuler->setObjectName("VerticalRuler");
    FVerticalRuler->setFixedWidth(22);
    auto* corner = new TPaintBox(this, [this](QPainter& p, QWidget& w) {
        p.setPen(Qt::black);
        p.drawText(w.rect(), Qt::AlignCenter, QString::fromStdString(UnitToStr(FRulerUnit)));
    });
    corner->onClick = [this] { SwitchRulerUnit(); };
    FCorner = corner;
    FCorner->setObjectName("PaintBox3");
    FCorner->setFixedSize(22, 22);
    // Scrolling moves the page but not the rulers, so they are repainted from the new scroll
    // value.
    connect(FScrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, FHorizontalRuler, qOverload<>(&QWidget::update));
    connect(FScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, FVerticalRuler, qOverload<>(&QWidget::update));

    auto* panel = new QGridLayout;
    panel->setSpacing(0);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(FCorner, 0, 0);
    panel->addWidget(FHorizontalRuler, 0, 1);
    panel->addWidget(FVerticalRuler, 1, 0);
    panel->addWidget(FScrollBox, 1, 1);
    auto* all = new QVBoxLayout(ClientArea());
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(0);
    all->addLayout(top);
    all->addLayout(panel, 1);

    // The setting is free text: "150" opens at 150, "900" is cut to 400, and text without a
    // leading number counts as 0 and is raised to 10.
    FOutputZoomFactor = std::clamp(std::atoi(FHost.Setting("SYS_REPORTVIEW_ZOOMFACTOR", "100").c_str()), kMinGvxZoom,
                                   kMaxGvxZoom);
    FRulerUnit = StrToUnit(FHost.Setting("SYS_REPORTVIEW_RULERUNIT", ""), TQVUnit::qvUnitCentimeter);
    // The window opens at the zoom its box shows.
    FGvxPainter->SetZoomfactor(FOutputZoomFactor);
    updateZoomBox();
    FPageUnit->setText(QString::asprintf("/ %3d", pageCount()));
    UpdateFormUIL();

    connect(FZoomCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { ApplyZoomText(); });
    // The activated signal comes from a user's choice and not from setCurrentIndex, so
    // updateZoomBox can select an entry without calling back into ApplyZoomText.
    connect(FZoomCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { ApplyZoomText(); });
    connect(FPageEdit, &QLineEdit::editingFinished, this, [this] { ApplyPageText(); });
    connect(FReportSelCombo, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        // The pointer must be cast back to the very type it had when UpdateReportList stored it as
        // void*, which is IGvxViewerReport*.
        auto* report = static_cast<IGvxViewerReport*>(FReportSelCombo->itemData(i).value<void*>());
        if (!report)
            return;
        // ExecuteReport runs FReport and not this local pointer, so the view has to be set first.
        report->SetView(*this);
        ExecuteReport();
        update();
    });

    FPopup = new QMenu(this);
    FPopup->setObjectName("DocZoomPopupMenu");
    FHost.ConfigurePopupMenu(*FPopup, "REPORT_CONTEXTMENU", FActions);
    FScrollBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FScrollBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { FPopup->popup(FScrollBox->mapToGlobal(pos)); });

    // ShowRulers ends in updateActions, which looks commands up by name and reads the painter. It
    // can therefore run only after both have been built.
    ShowRulers(FHost.Setting("SYS_REPORTVIEW_SHOWRULER", "0") == "1" ||
               FHost.Setting("SYS_REPORTVIEW_SHOWRULER", "0") == "true");
    SetEMultiReportView(false);
    UpdateCaption();
    updateActions();
}

TGvxViewer::~TGvxViewer()
{
    // Tearing the window down can take the focus from the page box and so emit editingFinished;
    // ApplyPageText returns at once when this is set.
    FDestroying = true;
    if (FReport)
        FReport->RemoveView(*this);
    FReport = nullptr;
    FHost.RemoveReportGvxView(*this);
    // The error code overload is used so that a folder that cannot be removed does not throw out
    // of the destructor. The remaining folders are still tried.
    std::error_code ec;
    for (const std::string& folder : FSentFolders)
        std::filesystem::remove_all(folder, ec);
}

// The name becomes the object name by which Action finds the command, and the tag is kept as the
// action's data. The window owns the action, and FActions lists it for translation, the popup menu
// and the state update.
QAction* TGvxViewer::addAction(const char* name, int tag, std::function<void()> run)
{
    auto* a = new QAction(QString::fromLatin1(name), this);
    a->setObjectName(name);
    a->setData(tag);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        // Nothing a command raises leaves the Qt handler.
        try {
            run();
        } catch (const std::exception& e) {
            FHost.ShowError(e.what());
        }
        // This runs after a failed command too, since it may have changed page or zoom before it
        // threw.
        updateActions();
    });
    FActions.push_back(a);
    return a;
}

QAction* TGvxViewer::Action(const std::string& name) const
{
    for (QAction* a : FActions)
        if (a->objectName().toStdString() == name)
            return a;
    // A misspelled or not yet created name throws rather than giving null, so callers use the
    // result without a test.
    throw std::invalid_argument("no viewer command " + name);
}

int32_t TGvxViewer::pageCount() const { return FGvxPainter->GvxView().PageCount(); }

void TGvxViewer::SetEReport(IGvxViewerReport* report)
{
    if (report == FReport)
        return;
    // The old report is told to let go of the window while FReport still points to it; only then
    // is the pointer replaced.
    if (FReport)
        FReport->RemoveView(*this);
    FReport = report;
    // The pages shown are the last report's until the new one runs.
    FPagesOf = nullptr;
    UpdateCaption();
    FHost.UpdateReportLists();
}

void TGvxViewer::SetEReport(TQV_Report* report)
{
    SetEReport(report ? GvxReportAdapter(*report) : nullptr);
}

void TGvxViewer::SetECurrentPage(int32_t index)
{
    // The index counts from 0 and the box from 1. A negative index is ignored, but there is no
    // upper check, so ExecuteReport can set page 0 of an empty report; ShowPage does the clamping
    // for user input.
    if (index < 0)
        return;
    FGvxPainter->SetCurrentPage(index);
    // The box takes every page number of the report: a shorter limit would cut the
    // number set here and the one typed.
    const int digits = int(QString::number(std::max(pageCount(), index + 1)).size());
    // With 1200 pages the first page gives max(1200, 1), hence four digits, and the box accepts
    // four characters instead of three.
    FPageEdit->setMaxLength(std::max(3, digits));
    FPageEdit->setFixedWidth(std::max(40, FPageEdit->fontMetrics().horizontalAdvance(QString(digits, u'0')) + 14));
    FPageEdit->setText(QString::number(index + 1));
    FPageUnit->setText(QString::asprintf("/ %3d", pageCount()));
}

void TGvxViewer::SetEMultiReportView(bool flag)
{
    FMultiReportView = flag;
    FReportSelBar->setVisible(flag);
    UpdateReportList();
}

void TGvxViewer::UpdateReportList()
{
    if (!FMultiReportView) {
        FReportSelBar->setVisible(false);
        return;
    }
    // The list is emptied before the host is asked, so it stays empty when the host has no reports
    // to give.
    FReportSelCombo->clear();
    std::vector<IGvxViewerReport*> reports;
    if (!FHost.EventReports(reports))
        return;
    // Names are compared byte by byte, capitals before small letters, and reports of equal name
    // keep the host's order.
    std::stable_sort(reports.begin(), reports.end(),
                     [](IGvxViewerReport* a, IGvxViewerReport* b) { return a->Name() < b->Name(); });
    int selected = -1;
    for (IGvxViewerReport* r : reports) {
        if (r == FReport)
            selected = FReportSelCombo->count();
        FReportSelCombo->addItem(QString::fromStdString(r->Name()), QVariant::fromValue(static_cast<void*>(r)));
    }
    // If the window's report is not in the list, -1 leaves the selector without a choice instead
    // of showing a wrong one.
    FReportSelCombo->setCurrentIndex(selected);
}

void TGvxViewer::ShowFirstReport()
{
    std::vector<IGvxViewerReport*> reports;
    if (!FHost.EventReports(reports) || reports.empty())
        return;
    // This is the first report in the host's order, which can differ from the first entry of the
    // sorted selector.
    reports.front()->SetView(*this);
    ExecuteReport();
}

void TGvxViewer::ClearReportSelector() { FReportSelCombo->clear(); }

void TGvxViewer::UpdateCaption()
{
    const std::string prefix = GetUILText("DEFAULT_DESCRIPTIONS", "REPORT_PREFIX", "Report:");
    if (!FReport)
        FCaption = QString::fromStdString(prefix);
    else if (FMultiReportView)
        FCaption = QString::fromStdString(prefix + " " + FReport->Name());
    else
        FCaption = QString::fromStdString(FReport->Name());
    setWindowTitle(FCaption);
}

void TGvxViewer::UpdateFormUIL() { FHost.TranslateActionList(FActions); }

void TGvxViewer::resizePainter()
{
    // The zoom has to be settled first, because PageControlSize is computed from it. Without a fit
    // mode this call changes nothing.
    FGvxPainter->UpdateFitZoom();
    FGvxPainter->resize(FGvxPainter->PageControlSize());
}

void TGvxViewer::updateZoomBox()
{
    const int32_t zoom = FGvxPainter->Zoomfactor();
    // A zoom outside the list, such as 110 or a fitted 93, gives -1 and is written as text
    // instead.
    const int idx = FZoomCombo->findData(zoom);
    if (idx >= 0)
        FZoomCombo->setCurrentIndex(idx);
    else
        FZoomCombo->setEditText(QString::asprintf("%3d%%", zoom));
}

void TGvxViewer::repaintAll()
{
    FHorizontalRuler->update();
    FVerticalRuler->update();
    FGvxPainter->update();
}

void TGvxViewer::updateActions()
{
    const int32_t page = FGvxPainter->CurrentPage();
    const int32_t count = pageCount();
    const int32_t zoom = FGvxPainter->Zoomfactor();
    Action("DOC_FIRST_PAGE")->setEnabled(page > 0);
    Action("DOC_PREV_PAGE")->setEnabled(page > 0);
    // Without pages count - 1 is -1, so page 0 is not below it and both forward commands are off.
    Action("DOC_NEXT_PAGE")->setEnabled(page < count - 1);
    Action("DOC_LAST_PAGE")->setEnabled(page < count - 1);
    Action("ZOOM_PLUS")->setEnabled(FOutputZoomFactor < 200);
    Action("ZOOM_MINUS")->setEnabled(FOutputZoomFactor > 25);
    Action("ZOOM_OPT")->setEnabled(zoom != 100);
    Action("SHOW_RULER")->setChecked(RulersShown());
    for (QAction* a : FActions) {
        if (!a->isCheckable() || a->objectName() == "SHOW_RULER")
            continue;
        // In a fit mode only the matching fit command is checked, even if the zoom happens to
        // equal a step: a width fit that comes to 75 checks tag -1 and not tag 75.
        const int tag = a->data().toInt();
        const TZoomFitType fit = FGvxPainter->ZoomFitType();
        a->setChecked(tag == -1 ? fit == TZoomFitType::zftFitWidth
                      : tag == -2 ? fit == TZoomFitType::zftFitHeight
                                  : fit == TZoomFitType::zftNone && tag == zoom);
    }
}

void TGvxViewer::ExecuteReport()
{
    if (!FReport)
        return;
    TWaitCursor wait;
    std::vector<std::string> lines;
    try {
        // Nothing of the window has changed yet at this point, so a failed run can simply return
        // and leave pages, page number and FPagesOf as they were.
        lines = FReport->Execute();
    } catch (const std::exception& e) {
        // A run that fails (template, engine) is told; the pages shown stay.
        FHost.ShowError(e.what());
        return;
    }
    std::string error;
    try {
        FGvxPainter->SetGvxData(lines);
    } catch (const EGvxError& e) {
        // The pages read before the fault are shown; the fault is said once.
        error = e.what();
    }
    // This is set after a parse fault too, as the pages read up to there belong to this report and
    // can be printed or saved without another run.
    FPagesOf = FReport;
    resizePainter();
    lines.clear();
    // A new run starts at the first page, and the call also brings the page total beside the box
    // up to date.
    SetECurrentPage(0);
    FGvxPainter->update();
    updateActions();
    // The message comes last, when the window already shows the new state. A parse fault takes
    // precedence over the notice about missing pages, so only one is given.
    if (!error.empty())
        FHost.ShowError(error);
    else if (pageCount() == 0)
        FHost.ShowError(NothingToPrintText());
}

void TGvxViewer::SetZoomValue(int32_t value)
{
    value = std::clamp(value, kMinGvxZoom, kMaxGvxZoom);
    // The zoom is unchanged, but the box may hold other text for it, such as "0100" or a value
    // just clamped, so the text is still rewritten.
    if (value == FGvxPainter->Zoomfactor() && FGvxPainter->ZoomFitType() == TZoomFitType::zftNone) {
        updateZoomBox();
        return;
    }
    FGvxPainter->SetZoomFitType(TZoomFitType::zftNone);
    FGvxPainter->SetZoomfactor(value);
    // FOutputZoomFactor keeps the last zoom set by number. ZoomClick leaves it alone when it
    // switches to a fit mode.
    FOutputZoomFactor = FGvxPainter->Zoomfactor();
    resizePainter();
    updateZoomBox();
    repaintAll();
    updateActions();
}

void TGvxViewer::ZoomClick(int32_t tag)
{
    if (tag > 0 && tag == FGvxPainter->Zoomfactor() && FGvxPainter->ZoomFitType() == TZoomFitType::zftNone)
        return;
    if (tag == -1) {
        FGvxPainter->SetZoomFitType(TZoomFitType::zftFitWidth);
    } else if (tag == -2) {
        FGvxPainter->SetZoomFitType(TZoomFitType::zftFitHeight);
    } else {
        FGvxPainter->SetZoomFitType(TZoomFitType::zftNone);
        FGvxPainter->SetZoomfactor(tag);
        FOutputZoomFactor = FGvxPainter->Zoomfactor();
    }
    // In a fit mode the zoom is computed only here, so the box and the rulers must be updated
    // afterwards.
    resizePainter();
    updateZoomBox();
    repaintAll();
    updateActions();
}

void TGvxViewer::ZoomPlus()
{
    const int32_t zoom = FGvxPainter->Zoomfactor();
    // The steps are stored largest first and turned round here to 25, 50, 75, 100, 125, 150, 200.
    // From 100 the loop stops at 100 and sets 125; at 200 it finds no step with a successor and
    // changes nothing.
    std::vector<int32_t> asc(std::rbegin(kZoomSteps), std::rend(kZoomSteps));
    for (size_t i = 0; i + 1 < asc.size(); ++i) {
        if (asc[i] >= zoom) {
            SetZoomValue(asc[i + 1]);
            return;
        }
    }
}

void TGvxViewer::ZoomMinus()
{
    const int32_t zoom = FGvxPainter->Zoomfactor();
    std::vector<int32_t> asc(std::rbegin(kZoomSteps), std::rend(kZoomSteps));
    // The index is unsigned, so the loop ends at 1 and never counts below 0. From 75 it stops at
    // 75 and sets 50; at 25 there is no lower step and nothing happens.
    for (size_t i = asc.size() - 1; i >= 1; --i) {
        if (asc[i] <= zoom) {
            SetZoomValue(asc[i - 1]);
            return;
        }
    }
}

void TGvxViewer::ApplyZoomText()
{
    QString digits;
    for (const QChar c : FZoomCombo->currentText())
        if (c.isDigit())
            digits += c;
    bool ok = false;
    // Six digits at most keep the number within an int, and SetZoomValue clamps the rest: "1 25%"
    // gives 125 and "9999999" ends at 400. Text without digits fails to convert, and the current
    // zoom is written back.
    const int value = digits.left(6).toInt(&ok);
    SetZoomValue(ok ? value : FGvxPainter->Zoomfactor());
}

void TGvxViewer::ShowPage(int32_t index)
{
    // An empty report must return here, since std::clamp is undefined when its upper bound, -1,
    // lies below its lower bound. Otherwise the clamp lets the previous and next commands pass
    // index -1 or one past the end.
    if (pageCount() == 0)
        return;
    SetECurrentPage(std::clamp(index, 0, pageCount() - 1));
    FGvxPainter->update();
    updateActions();
}

void TGvxViewer::ApplyPageText()
{
    if (FDestroying)
        return;
    bool ok = false;
    const int n = FPageEdit->text().toInt(&ok);
    if (ok && n >= 1 && n <= pageCount()) {
        ShowPage(n - 1);
        return;
    }
    // An empty box, 0 or a number beyond the last page puts the page shown back into the box.
    FPageEdit->setText(QString::number(FGvxPainter->CurrentPage() + 1));
}

bool TGvxViewer::runIfOthersPages()
{
    // True without a report leaves the decision to the caller's own tests; true with matching
    // pages avoids a second run.
    if (!FReport || FPagesOf == FReport)
        return true;
    ExecuteReport();
    // False means the run failed or gave no pages. ExecuteReport has already told the user, so
    // callers leave without a message of their own.
    return FPagesOf == FReport && pageCount() > 0;
}

void TGvxViewer::PrintPages()
{
    if (!runIfOthersPages())
        return;
    const int32_t count = pageCount();
    if (count == 0) {
        FHost.ShowError(NothingToPrintText());
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // The orientation is set before the dialog opens, so the dialog receives a printer that
    // already matches the pages.
    printer.setPageOrientation(FGvxPainter->GvxView().PageOrientation() == 1 ? QPageLayout::Landscape
                                                                             : QPageLayout::Portrait);
    int from = 1, to = count;
    if (!FHost.PrintDialog(printer, count, from, to))
        return;
    // The dialog's range is forced into order: of 10 pages, 0 to 99 becomes 1 to 10, and 8 to 3
    // becomes 8 to 8.
    from = std::clamp(from, 1, count);
    to = std::clamp(to, from, count);
    TWaitCursor wait;
    // Page coordinates start at the paper's corner.
    printer.setFullPage(true);
    // Declared after the printer, the painter is destroyed before it, also when a page throws.
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("The printer cannot be started.");
    for (int page = from; page <= to; ++page) {
        {
            // The canvas lives for one page and is gone before newPage is called on the printer.
            IQVCanvasPtr canvas = CreateCanvasOnPainter(painter);
            FGvxPainter->GvxView().OutputPage(*canvas, page - 1, {}, 100);
        }
        // A new sheet is asked for only between pages, as one after the last would come out blank.
        if (page < to)
            printer.newPage();
    }
    painter.end();
}

void TGvxViewer::SavePdf()
{
    if (!FReport || !runIfOthersPages())
        return;
    if (pageCount() == 0) {
        FHost.ShowError(NothingToPrintText());
        return;
    }
    const std::string filter = GetUILText("FILE_FILTERS", "PDF_FILES", "PDF File (pdf) (*.pdf)") + "|*.pdf";
    std::string file;
    if (!FHost.SaveDialog(filter, "pdf", FHost.Setting("PDF_DATADIR", GetUserDataFolder("")), file))
        return;
    // The folder is remembered as soon as it is chosen, so it is offered again even if writing
    // fails.
    FHost.SetSetting("PDF_DATADIR", ParentFolder(file));
    TWaitCursor wait;
    // The PDF is written beside the old file and replaces it only when complete.
    TFileBeside part(file);
    if (!part.Ok())
        throw std::runtime_error("\"" + file + "\" cannot be written: " + std::strerror(errno));
    // An exception here skips Commit, and the addAction wrapper shows it to the user.
    FReport->OutputToPDF(part.WritePath());
    if (!part.Commit())
        throw std::runtime_error("\"" + file + "\" cannot be written: " + std::strerror(errno));
}

void TGvxViewer::SendPdf()
{
    if (!FReport || !runIfOthersPages())
        return;
    if (pageCount() == 0) {
        FHost.ShowError(NothingToPrintText());
        return;
    }
    if (!GvxMailSender())
        throw std::runtime_error("No mail program is set up to send the PDF.");
    // The report holds guest data: a folder only the user can read, removed when the
    // window goes.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvreport-XXXXXX").string();
    // mkdtemp writes the generated name over the X characters, so it needs the string's own
    // writable buffer. The folder it makes is open to its owner alone.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("No temporary folder for the PDF.");
    // The folder is noted before anything is written, so the destructor removes it even if the PDF
    // fails.
    FSentFolders.push_back(tmpl);
    const std::string name = FReport->Name() + ".pdf";
    std::string safe = name;
    // A slash in a report name would be taken as a folder. "A/B.pdf" is written as "A_B.pdf",
    // while the attachment keeps the original name.
    for (char& c : safe)
        if (c == '/')
            c = '_';
    const std::string file = (std::filesystem::path(tmpl) / safe).string();
    {
        // The inner block restores the cursor before the mail sender is called.
        TWaitCursor wait;
        FReport->OutputToPDF(file);
        ::chmod(file.c_str(), 0600);
    }
    GvxMailSender()({{file, name}});
}

void TGvxViewer::ConfigReport()
{
    if (FReport && FReport->Configure(this)) {
        // The dialog may have renamed the report, so the title is read again once it has been
        // accepted.
        FCaption = QString::fromStdString(FReport->Name());
        setWindowTitle(FCaption);
    }
}

// isVisibleTo tells whether the ruler would show if the window did. isVisible would be false for
// as long as the window itself is hidden, as in the constructor.
bool TGvxViewer::RulersShown() const { return FHorizontalRuler->isVisibleTo(const_cast<TGvxViewer*>(this)); }

void TGvxViewer::ShowRulers(bool flag)
{
    FHorizontalRuler->setVisible(flag);
    FVerticalRuler->setVisible(flag);
    FCorner->setVisible(flag);
    updateActions();
}

void TGvxViewer::SwitchRulerUnit()
{
    // Only the corner text and the two rulers depend on the unit, so the page is not repainted.
    FRulerUnit = FRulerUnit == TQVUnit::qvUnitCentimeter ? TQVUnit::qvUnitInch : TQVUnit::qvUnitCentimeter;
    FCorner->update();
    FHorizontalRuler->update();
    FVerticalRuler->update();
}

bool TGvxViewer::eventFilter(QObject* watched, QEvent* event)
{
    // A fixed zoom does not depend on the viewport's size, so only the fit modes need work here.
    // The event is then passed on, so the scroll area still handles its own resize.
    if (watched == FScrollBox->viewport() && event->type() == QEvent::Resize &&
        FGvxPainter->ZoomFitType() != TZoomFitType::zftNone) {
        resizePainter();
        updateZoomBox();
        FHorizontalRuler->update();
        FVerticalRuler->update();
    }
    return TDockableForm::eventFilter(watched, event);
}

} // namespace qv
