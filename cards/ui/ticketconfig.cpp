/*
 * Runs the modal ticket settings dialog: a dynamic form is bound to the data set of the window's
 * ticket report, shown, and on OK written back through the form's apply action. PrepareFor must
 * come before exec(), and TakeOptions after it, because the latter reads the two auto-select
 * options from the report and not from the form. The preview and the designer button both read the
 * form's local data, so they follow the layout chosen there. One dialog instance serves all calls
 * and is bound afresh for each.
 */
#include "cards/ui/ticketconfig.h"
#include "core/widgets/msgdlg.h"

#include "app/laterwindows.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/eventhost.h"
#include "reports/reportdata.h"
#include "reports/ui/reportform.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>

namespace qv {

TTicketConfigForm1::TTicketConfigForm1(QWidget* parent) : QDialog(parent)
{
    setObjectName("TicketConfigForm1");
    // Modal to its window only: the card designer it opens stays usable.
    setWindowModality(Qt::WindowModal);
    auto add = [this](const char* name, std::function<void()> run) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        // Qt does not support exceptions leaving a slot, so a std::exception from an action ends
        // here as a warning message.
        connect(a, &QAction::triggered, this, [run] {
            try {
                run();
            } catch (const std::exception& e) {
                TellText(mtWarning, e.what());
            }
        });
        TicketConfigFormActions.append(a);
    };
    add("CLOSE_OK", [this] {
        // The apply has to run before accept(): once exec() returns, ShowTicketConfigForm reads
        // the options from the report.
        if (QAction* apply = fdynform->ApplyDataAction())
            apply->trigger();
        // OK marks the event as modified without comparing old and new values.
        if (IQVEventHost* h = GetEventHost())
            h->SetEModified(true);
        accept();
    });
    add("CLOSE_CANCEL", [this] { reject(); });
    add("EDIT_CARDLAYOUT", [this] {
        const std::string name = fdynform->localdata()->GetField("RPT_CARDLAYOUT_SEL");
        double w = 0, h = 0;
        IQVCardLayoutSource* cards = CardLayoutSource();
        // The sizes are not used here; FindCardLayout only confirms that the layout exists before
        // the designer opens.
        if (!name.empty() && cards && cards->FindCardLayout(name, w, h))
            cards->EditCardLayout(name);
    });
    // The actions must be in the list by now, since BuildFrame passes it to the frame.
    BuildFrame();
}

TTicketConfigForm1::~TTicketConfigForm1() = default;

// Runs from the constructor and again from UpdateFormUIL. The frame and its connections are made
// once, while form, size and caption are redone on each call.
void TTicketConfigForm1::BuildFrame()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!fdynform) {
        fdynform = new TdynamicFrame(this);
        fdynform->SetOnGetRenderProc(this);
        // The values reach the report by the apply alone; nothing else to do then.
        fdynform->OnApplyData = [] {};
        fdynform->SetCustomActions(TicketConfigFormActions);
    }
    fdynform->LoadForm2(FCaptionID);
    fdynform->BuildForm();
    fdynform->FitSize();
    fdynform->move(0, 0);
    setFixedSize(fdynform->size());
    fdynform->setParent(this);
    fdynform->FitSize();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    QApplication::restoreOverrideCursor();
}

void TTicketConfigForm1::UpdateFormUIL() { BuildFrame(); }

QAction* TTicketConfigForm1::Action(const std::string& name) const
{
    for (QAction* a : TicketConfigFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

// Returns false before changing the form when the window has no ticket report. The report is
// borrowed and never deleted here.
bool TTicketConfigForm1::PrepareFor(IQVTicketWindow& window)
{
    TQV_Report* report = window.GetETicketReport();
    if (!report)
        return false;
    fdynform->ShowPage("TCK_GENERAL");
    FReport = report;
    fdynform->SetDataSet(&report->EReportdata());
    fdynform->UserDataKey = GUIDToIDString(report->GetEGUID());
    // The layout names as the main window published them last.
    fdynform->UpdateFieldOptions("RPT_CARDLAYOUT_SEL");
    fdynform->updatefield("RPT_CARDLAYOUT_SEL", true);
    return true;
}

void TTicketConfigForm1::TakeOptions(IQVTicketWindow& window)
{
    if (!FReport)
        return;
    TGenericDataSet& data = FReport->EReportdata();
    window.SetEAutoSelectGroup(TextToBool(data.GetField("TCK_AUTOSELECT_GROUP"), false));
    window.SetEAutoSelectEscort(TextToBool(data.GetField("TCK_AUTOSELECT_ESCORT"), false));
}

// Without a ticket report the dialog is not shown and the result is Rejected, which callers cannot
// tell from a cancel.
int TTicketConfigForm1::ShowTicketConfigForm(IQVTicketWindow& window)
{
    if (!PrepareFor(window))
        return QDialog::Rejected;
    const int result = exec();
    if (result == QDialog::Accepted)
        TakeOptions(window);
    return result;
}

void TTicketConfigForm1::showEvent(QShowEvent* event)
{
    const QPoint pos = fdynform->FPopupPos();
    // A null position leaves the placement to Qt. Otherwise it counts from the active window: (40,
    // 30) in a window whose client area starts at (200, 100) gives (240, 130).
    if (!pos.isNull()) {
        QWidget* active = QApplication::activeWindow();
        move(active && active != this ? active->mapToGlobal(pos) : pos);
    }
    QDialog::showEvent(event);
}

TRenderProc TTicketConfigForm1::GetRenderProc(const std::string& id)
{
    // Other ids get an empty function. The returned one captures this, so it must not be called
    // after the dialog is gone.
    if (!SameAsciiNoCase(id, "CARD_LAYOUT_PREVIEW"))
        return {};
    return [this](IQVCanvas& canvas, const TQVRect& area) { PaintPreview(canvas, area); };
}

void TTicketConfigForm1::PaintPreview(IQVCanvas& canvas, const TQVRect& area)
{
    IQVCardLayoutSource* cards = CardLayoutSource();
    const std::string name = fdynform->localdata()->GetField("RPT_CARDLAYOUT_SEL");
    double cardW = 0, cardH = 0;
    if (!cards || !cards->FindCardLayout(name, cardW, cardH))
        return;
    canvas.SetTextRenderingHint(TQVTextRenderingHint::qvTrAntiAlias);
    canvas.SetInterpolationMode(TQVInterpolationMode::qvImHighQuality);
    const double dpiX = canvas.GetDpiX() > 0 ? canvas.GetDpiX() : 96, dpiY = canvas.GetDpiY() > 0 ? canvas.GetDpiY() : 96;
    // Converts pixels to millimetres, less 10 pixels: at 96 dpi a right edge of 394 gives 384 / 96
    // * 25.4 = 101.6 mm.
    const double availW = (area.Right() - 10) / dpiX * 25.4;
    const double availH = (area.Bottom() - 10) / dpiY * 25.4;
    double scale = 1;
    // The smaller ratio keeps the whole card visible. A 203.2 x 50.8 card in 101.6 x 50.8 mm gets
    // min(1, 0.5) = 0.5, and the translation becomes 0 across and (101.6 - 50.8) / 2 = 25.4 down,
    // in card millimetres. A card without a size keeps scale 1.
    if (cardW > 0 && cardH > 0)
        scale = std::min(availH / cardH, availW / cardW);
    const uint32_t state = canvas.Save();
    // The card draws in millimetres: the page unit converts, the scale fits, the
    // translation centres.
    canvas.SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
    canvas.ScaleTransform(float(scale), float(scale));
    canvas.TranslateTransform(float((availW / scale - cardW) / 2), float((availH / scale - cardH) / 2));
    // The card outline pen is shared: its width goes back after the drawing.
    const float penWidth = BlackPen ? BlackPen->GetWidth() : 0;
    if (BlackPen)
        BlackPen->SetWidth(0.2f);
    cards->DrawCardLayout(name, canvas);
    if (BlackPen)
        BlackPen->SetWidth(penWidth);
    canvas.Restore(state);
    canvas.SetPageUnit(TQVGraphicsUnit::qvGuPixel);
}

TTicketConfigForm1* TicketConfigForm(bool create)
{
    // The QPointer turns null when the parent window destroys the dialog, so a later call with
    // create set makes a new one.
    static QPointer<TTicketConfigForm1> form;
    if (!form && create)
        form = new TTicketConfigForm1(QApplication::activeWindow());
    return form;
}

int ShowTicketConfigForm(IQVTicketWindow& window) { return TicketConfigForm(true)->ShowTicketConfigForm(window); }

void UpdateTicketConfigCardLayouts()
{
    // Asks without creating: a dialog made later loads the choices in PrepareFor anyway.
    if (TTicketConfigForm1* form = TicketConfigForm(false)) {
        form->Frame()->UpdateFieldOptions("RPT_CARDLAYOUT_SEL");
        form->Frame()->updatefield("RPT_CARDLAYOUT_SEL", true);
    }
}

void RegisterTicketConfigDialog()
{
    TicketConfigDialog() = [](IQVTicketWindow& window) { return ShowTicketConfigForm(window) == QDialog::Accepted; };
}

} // namespace qv
