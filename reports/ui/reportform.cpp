/*
 * Shows one report's settings in a window-modal dialog and carries accepted edits to the report,
 * the online service and the visible report views. The constructor makes the named actions and
 * then the dynamic frame that looks them up; PrepareFor binds the frame to a report before exec
 * runs the dialog. CLOSE_OK triggers the frame's apply action, OnApply leaves any refusal in
 * FApplyError, and the handler then either closes the dialog or keeps it open with the edits. The
 * exports and the card preview read the frame's local data instead of the report.
 */
#include "reports/ui/reportform.h"
#include "core/widgets/msgdlg.h"

#include "core/format.h"
#include "core/logger.h"
#include "core/replacefile.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/uil.h"
#include "model/qvobjs.h"
#include "model/eventhost.h"
#include "reports/export.h"
#include "reports/reportdata.h"
#include "reports/selections.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace qv {

namespace {
// The current user's right; without a main window nothing is withheld.
bool RightGranted(const char* right)
{
    IQVEventHost* h = GetEventHost();
    return !h || h->IsUserAuthorized(right);
}

// Only an answer outside 200 to 299 and other than 0 gets here from OnApply. 403 has a text of its
// own; 500, say, ends up as "(answer 500)".
std::string ApplyFailureText(int status)
{
    if (status == 403)
        return GetUILText("PROMPT_TEXTS", "REPORT_SAVE_REFUSED",
                          "The online service refused the change of the report: you may not change reports.");
    return Format(GetUILText("PROMPT_TEXTS", "REPORT_SAVE_FAILED",
                             "The online service did not store the report settings (answer %s)."),
                  std::to_string(status));
}
} // namespace

// Hands out the pointer by reference, so the same call registers a source and reads it. It is null
// until someone assigns it, which is why both users test it first.
IQVCardLayoutSource*& CardLayoutSource()
{
    static IQVCardLayoutSource* source = nullptr;
    return source;
}

TReportForm1::TReportForm1(QWidget* parent) : QDialog(parent)
{
    setObjectName("ReportForm1");
    // Modal to its window only: the card designer it opens stays usable.
    setWindowModality(Qt::WindowModal);
    SetClipboardText = [](const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); };
    AskCsvFileName = [this]() -> std::string {
        const QString filter = QString::fromStdString(
            GetUILText("FILE_FILTERS", "TEXT_EXPORT_FILES", "Text File (csv) (*.csv; *.txt)") + "|*.csv;*.txt");
        // The filter text is "caption|patterns"; Qt wants "caption (patterns)".
        const QString qtFilter = filter.section('|', 0, 0);
        QFileDialog dlg(this, QString(), QString(), qtFilter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Completes a name typed without an extension: "guests" becomes "guests.csv".
        dlg.setDefaultSuffix("csv");
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {};
        return dlg.selectedFiles().first().toStdString();
    };
    ShowError = [](const std::string& m) { TellText(mtWarning, m); };

    // Wraps each command so that an exception ends in ShowError and does not pass through Qt's
    // signal delivery. ShowError is read at the time of the failure, so a replacement set after
    // construction takes effect.
    auto add = [this](const char* name, std::function<void()> run) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, run] {
            try {
                run();
            } catch (const std::exception& e) {
                ShowError(e.what());
            }
        });
        ReportFormActions.append(a);
    };
    add("CLOSE_OK", [this] {
        if (!RightGranted("Auth_report_modify")) {
            reject(); // the form was shown for looking only: nothing to apply
            return;
        }
        // Cleared first, or the refusal of an earlier try would fail this one too.
        FApplyError.clear();
        // The apply writes into the report's own data set, so the state to go back to has to be
        // copied before it.
        TGenericDataSet before;
        if (FReport)
            before.Assign(&FReport->EReportdata());
        // The check below relies on OnApply having run by the time trigger returns.
        if (QAction* apply = fdynform->ApplyDataAction())
            apply->trigger();
        if (!FApplyError.empty()) {
            // The report keeps what the service holds; the edits stay in the form for
            // another try or Cancel. Where the refusal brought another planner's settings
            // in, those are what the service holds: put back over them, the settings from
            // before the dialog would go out as this planner's change.
            if (FReport && FReport->ReportElement(false) == FApplied)
                FReport->EReportdata().Assign(&before);
            fdynform->KeepEditsAfterRevert();
            ShowError(FApplyError);
            return;
        }
        if (IQVEventHost* h = GetEventHost())
            h->SetEModified(true);
        accept();
    });
    add("CLOSE_CANCEL", [this] { reject(); });
    add("DEFAULT_RPT_COL", [this] { DefaultColumn("RPT_GUESTLIST_COLS", "RPT_GUESTLIST_DESCS"); });
    add("DEFAULT_RPT_PCOL", [this] { DefaultColumn("RPT_PLACARD_COLS", "RPT_PLACARD_DESCS"); });
    add("RPT_EXPORT_CLIP", [this] { ExportToClipboard(); });
    add("RPT_EXPORT_FILE", [this] { ExportToFile(); });
    add("EDIT_CARDLAYOUT", [this] {
        const std::string name = fdynform->localdata()->GetField("RPT_CARDLAYOUT_SEL");
        double w = 0, h = 0;
        // The size goes unused here; the lookup only makes sure that a layout of that name exists
        // before the designer opens.
        IQVCardLayoutSource* cards = CardLayoutSource();
        if (cards && cards->FindCardLayout(name, w, h))
            cards->EditCardLayout(name);
    });
    // Comes last because the frame receives the finished action list only when it is first
    // created.
    BuildFrame();
}

TReportForm1::~TReportForm1() = default;

// Runs from the constructor and again from UpdateFormUIL. The frame and its callbacks are set up
// once; the form, its size and the caption are redone each time.
void TReportForm1::BuildFrame()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!fdynform) {
        fdynform = new TdynamicFrame(this);
        fdynform->SetOnGetRenderProc(this);
        fdynform->OnApplyData = [this] { OnApply(); };
        fdynform->SetCustomActions(ReportFormActions);
    }
    fdynform->LoadForm2("RPT_CONFIG");
    fdynform->BuildForm();
    fdynform->FitSize();
    fdynform->move(0, 0);
    // The dialog takes over the frame's size, so this has to follow BuildForm and FitSize.
    setFixedSize(fdynform->size());
    fdynform->setParent(this);
    fdynform->FitSize();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    QApplication::restoreOverrideCursor();
}

void TReportForm1::UpdateFormUIL() { BuildFrame(); }

QAction* TReportForm1::Action(const std::string& name) const
{
    for (QAction* a : ReportFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

// The old selection fields are converted before the data set is bound, so the form starts from the
// converted ones. The report is kept by plain pointer and must outlive its use in the dialog.
void TReportForm1::PrepareFor(TQV_Report& report)
{
    fdynform->ShowPage("RPT_GENERAL");
    ConvertLegacySelections(report.EReportdata());
    FReport = &report;
    fdynform->SetDataSet(&report.EReportdata());
    fdynform->UserDataKey = GUIDToIDString(report.GetEGUID());
    // Without the modify right the form is for viewing only, and CLOSE_OK then rejects.
    fdynform->SetFormEnabled(RightGranted("Auth_report_modify"));
}

int TReportForm1::ShowReportForm(TQV_Report& report)
{
    if (!RightGranted("Auth_report")) {
        ShowError(GetUILText("PROMPT_TEXTS", "NO_REPORT_RIGHT", "You may not use reports."));
        return QDialog::Rejected;
    }
    PrepareFor(report);
    const QPoint pos = fdynform->FPopupPos();
    // A null point means that no position is given and the placement is left to Qt. Otherwise it
    // counts from the active window, or from the screen when there is none.
    if (!pos.isNull()) {
        QWidget* active = QApplication::activeWindow();
        move(active ? active->mapToGlobal(pos) : pos);
    }
    return exec();
}

// Called by the frame during its apply. FApplied is noted before the service is asked, because the
// answer may bring in other settings; CLOSE_OK compares against it to decide whether to roll back.
void TReportForm1::OnApply()
{
    if (!FReport)
        return;
    // Only a report the service already knows is updated at once; others reach it with
    // the event's next save or batch.
    FApplied = FReport->ReportElement(false);
    if (FReport->AuditData().TsCreate != 0)
        if (IQVRESTModule* rest = GetRESTModule()) {
            // No answer (0): the module keeps the change for its background batch.
            const int status = rest->UpdateRESTObject(FReport);
            // 0, 200 and 204 go on to the views; 403 or 500 leaves its text in FApplyError and the
            // views as they are.
            if (status != 0 && (status < 200 || status >= 300)) {
                FApplyError = ApplyFailureText(status);
                return;
            }
        }
    for (int i = 0; i < FReport->ViewCount(); ++i) {
        IQVReportView* v = FReport->GetView(i);
        if (v->IsVisible())
            v->ExecuteReport();
    }
}

// Resets the description in the current list row to the standard text for the row's field. The
// field name itself is the fallback when DATA_TEXT has no entry.
void TReportForm1::DefaultColumn(const char* colsField, const char* descsField)
{
    TGenericDataSet* row = fdynform->CurrentDropRow;
    if (!row)
        return;
    const std::string field = row->GetField(colsField);
    row->SetField(descsField, GetUILText("DATA_TEXT", field, field));
}

std::vector<std::string> TReportForm1::ExportLines(const std::string& sep, const std::string& quote)
{
    // Works on a copy so that the separator and quote settings do not end up in the form's data.
    TGenericDataSet params;
    params.Assign(fdynform->localdata());
    params.SetField("EXP_FIELDSEP", sep);
    params.SetField("EXP_FIELDQUOTE", quote);
    return GetCSVExporter().ExecuteExport(params);
}

void TReportForm1::ExportToClipboard()
{
    std::string text;
    for (const std::string& l : ExportLines("\t", ""))
        text += l + "\r\n";
    SetClipboardText(text);
}

// The rows are built before the file name is asked for, so an empty export opens no dialog. The
// file starts with the UTF-8 byte order mark, by which programs recognise the encoding.
void TReportForm1::ExportToFile()
{
    std::string text;
    for (const std::string& l : ExportLines(",", "\""))
        text += l + "\r\n";
    // Blanks and line ends alone count as empty, while a single comma is content. The cast keeps
    // UTF-8 bytes above 127 from comparing as negative.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return;
    const std::string file = AskCsvFileName();
    if (file.empty())
        return;
    // The previous export stays whole when this one cannot be written (a full disk).
    if (!ReplaceFileContents(file, "\xEF\xBB\xBF" + text))
        throw std::runtime_error("The file \"" + file + "\" could not be written: " + std::strerror(errno));
}

TRenderProc TReportForm1::GetRenderProc(const std::string& id)
{
    if (!SameAsciiNoCase(id, "CARD_LAYOUT_PREVIEW"))
        return {};
    return [this](IQVCanvas& canvas, const TQVRect& area) { PaintPreview(canvas, area); };
}

void TReportForm1::PaintPreview(IQVCanvas& canvas, const TQVRect& area)
{
    IQVCardLayoutSource* cards = CardLayoutSource();
    const std::string name = fdynform->localdata()->GetField("RPT_CARDLAYOUT_SEL");
    double cardW = 0, cardH = 0;
    if (!cards || !cards->FindCardLayout(name, cardW, cardH))
        return;
    canvas.SetTextRenderingHint(TQVTextRenderingHint::qvTrAntiAlias);
    canvas.SetInterpolationMode(TQVInterpolationMode::qvImHighQuality);
    const double dpiX = canvas.GetDpiX() > 0 ? canvas.GetDpiX() : 96, dpiY = canvas.GetDpiY() > 0 ? canvas.GetDpiY() : 96;
    // Leaves out 10 pixels and converts to millimetres: a right edge of 394 at 96 dpi gives 384 /
    // 96 * 25.4 = 101.6.
    const double availW = (area.Right() - 10) / dpiX * 25.4;
    const double availH = (area.Bottom() - 10) / dpiY * 25.4;
    double scale = 1;
    // The smaller ratio keeps the whole card visible. A card without a size stays at scale 1,
    // which avoids a division by zero.
    if (cardW > 0 && cardH > 0)
        scale = std::min(availH / cardH, availW / cardW);
    const uint32_t state = canvas.Save();
    // Millimetres to pixels first, then the card's scale, then the centring offset.
    canvas.ScaleTransform(float(dpiX / 25.4 * scale), float(dpiY / 25.4 * scale));
    // The offset is in card millimetres, as the scale already applies: 100 mm available, a 40 mm
    // card and scale 2 give (50 - 40) / 2 = 5.
    canvas.TranslateTransform(float((availW / scale - cardW) / 2), float((availH / scale - cardH) / 2));
    cards->DrawCardLayout(name, canvas);
    canvas.Restore(state);
}

// The dialog is kept between calls. When its parent window is destroyed the dialog goes with it,
// the QPointer turns null and the next call makes a new one.
int ShowReportForm(TQV_Report& report)
{
    static QPointer<TReportForm1> form;
    if (!form)
        form = new TReportForm1(QApplication::activeWindow());
    return form->ShowReportForm(report);
}

} // namespace qv
