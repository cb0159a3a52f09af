/*
 * Carries out the import and export commands of the main window for guests, rooms and report
 * definitions. A guest import runs from source text through the options dialog to RunImport, and
 * FinishImport then refreshes the window, saves the options and shows the result. The options
 * travel in the form's IMPORTDATA and EXPORTDATA data sets, which the dialogs fill and the import
 * or export reads. CSV export and report writing go through two replaceable functions, and their
 * commands stay disabled until these are set. CreateImportExportCommands ties all of this to named
 * actions.
 */
#include "app/importexport.h"

#include "app/importconfig.h"
#include "app/mainform.h"
#include "app/mainform_commands.h"
#include "app/shellimport.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/longjob.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/format.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/eventsync.h"
#include "event/guestimport.h"
#include "event/importhost.h"
#include "event/importresult.h"
#include "event/importrows.h"
#include "event/rooms.h"
#include "event/ui/eventactions.h"
#include "model/roomgroup.h"
#include "roomview/tableview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv {

namespace fs = std::filesystem;

// Starts empty. Whoever provides the CSV export assigns a function through the reference; it gets
// the export options and returns the lines without line ends.
std::function<std::vector<std::string>(const TGenericDataSet&)>& CSVExportRunner()
{
    static std::function<std::vector<std::string>(const TGenericDataSet&)> runner;
    return runner;
}

// Starts empty like CSVExportRunner; ExportReportDefinition does nothing until a writer is
// assigned.
std::function<void(TQV_Report&, const std::string&)>& ReportDefinitionWriter()
{
    static std::function<void(TQV_Report&, const std::string&)> writer;
    return writer;
}

std::string ReadImportFileText(const std::string& fileName, std::string& note)
{
    // Binary mode keeps the bytes as they are in the file, since the decoder has to judge the
    // encoding from them.
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("The file \"" + fileName + "\" cannot be read.");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a real read error counts here. An empty file passes this test with no bytes.
    if (in.bad())
        throw std::runtime_error("The file \"" + fileName + "\" cannot be read.");
    TImportRows rows;
    TImportRowsError error;
    error.File = fileName;
    std::string text;
    const std::string raw = bytes.str();
    if (!DecodeImportText(raw, text, rows.Encoding, error))
        throw std::runtime_error(error.Message());
    // The fault line is searched in the raw bytes, because the text is already converted, and it
    // must be stored before the note is made from rows.
    if (rows.Encoding == TImportEncoding::Windows1252)
        rows.Utf8FaultLine = MostlyUtf8FaultLine(raw);
    note = DescribeImportEncoding(rows);
    return text;
}

// Accepts CR, LF and CR LF as line ends. "A;1\r\nB;2\n\n" first gives "A;1", "B;2" and an empty
// line, and the trimming at the end leaves two lines. The result feeds the dialog's grids and the
// test for an empty source; the import itself gets the undivided text.
std::vector<std::string> SplitImportLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // The LF of a CR LF pair is skipped, or each such line end would add an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts.
    if (!line.empty())
        lines.push_back(line);
    // Only blank lines at the end go. Those in between stay, so the line positions still match the
    // source.
    while (!lines.empty() && TrimView(lines.back()).empty())
        lines.pop_back();
    return lines;
}

std::string RoomFileNameProposal(const std::string& roomName)
{
    // "Hall" becomes "Hall.qvr", and a name that already ends in ".qvr" is kept.
    fs::path p(roomName);
    p.replace_extension(".qvr");
    return p.string();
}

namespace {

std::string Filter(const char* key, const char* def, const char* patterns)
{
    // Joins caption and patterns with a bar, as in "Text File (csv) (*.csv;*.txt)|*.csv;*.txt".
    // The language files can change the caption only, not the patterns.
    return GetUILText("FILE_FILTERS", key, def) + "|" + patterns;
}

TGenericDataSet& DataSet(TQVMainForm& form, const char* name)
{
    TGenericDataSet* ds = form.GetDataSetByName(name);
    // A missing data set is a programming error, not a user's mistake, so it throws and callers
    // can use the reference without a test.
    if (!ds)
        throw std::logic_error(std::string("no data set ") + name);
    return *ds;
}

// A folder setting of the system data set, the user's data folder when unset.
std::string LastFolder(TQVMainForm& form, const char* field)
{
    const std::string folder = form.SystemData().GetField(field);
    return folder.empty() ? GetUserDataFolder("") : folder;
}

void RememberFolder(TQVMainForm& form, const char* field, const std::string& file)
{
    // Only the folder is kept: "/data/rooms/Hall.qvr" stores "/data/rooms", where LastFolder
    // starts the next file dialog.
    form.SystemData().SetField(field, fs::path(file).parent_path().string());
}

// A file the user picked that does not read: the reason, with the file it belongs to.
void ShowFileError(TQVMainForm& form, const std::string& file, const std::exception& e)
{
    const std::string reason = e.what();
    // A reason that already contains the file name is shown as it is, so that the name does not
    // appear twice.
    form.ShowError(reason.find(file) != std::string::npos
                       ? reason
                       : "The file \"" + file + "\" cannot be read.\n" + reason);
}

// Model edits wait while a seating run, an import or another long job is active.
bool ImportAllowed(TQVMainForm& form) { return form.Event() && !LongJobActive() && !form.FInImport && !form.FLoading; }

void SaveBothImportSettings(TQVMainForm& form)
{
    // Guest and group options are both stored whichever of them was imported, and UpdateFile
    // follows once both are in.
    SaveImportSettings(form.UserSettings(), DataSet(form, "IMPORTDATA"));
    SaveGroupImportSettings(form.UserSettings(), DataSet(form, "IMPORTDATA"));
    form.UserSettings().UpdateFile();
}

void AfterImport(TQVMainForm& form)
{
    // The list change runs through the named action, so whatever hangs on that command follows the
    // import too.
    if (QAction* a = form.FindAction("GUESTLISTCHANGE"))
        a->trigger();
    form.UpdateActions();
}

// A mapping that names no field would make one blank guest (or nothing) per line.
void RequireMappedColumn(const std::string& mapping)
{
    // A mapping such as ", ," consists of separators and blanks only and is refused; one name in
    // any position, as in ",NAME,", is enough to pass.
    if (mapping.find_first_not_of(", \t") == std::string::npos)
        throw std::runtime_error("Nothing was imported: no column is mapped.");
}

// Guests, or groups when the dialog was closed with its group button.
void RunImport(TQVMainForm& form, const std::string& text, const std::string& file, TImportResultData& result)
{
    const TGenericDataSet& imp = DataSet(form, "IMPORTDATA");
    // The flag comes from the button that closed the dialog. One run imports either groups or
    // guests, each with its own mapping, separator and first-line option.
    if (imp.GetFieldAsBoolean("IMP_GROUPIMPORT", false)) {
        RequireMappedColumn(imp.GetField("IMP_GROUPCOLMAPPING"));
        // The importers take the separator as a string, so the single character is wrapped; an
        // empty field thus gives ",".
        const std::string sep(1, ImportSeparatorChar(imp.GetField("IMP_GROUPFIELDSEP")));
        ImportDataGroup(*form.Event(), text, file, imp.GetField("IMP_GROUPCOLMAPPING"), sep,
                        imp.GetFieldAsBoolean("IMP_GROUPIGNOREFIRST", false), &result);
        return;
    }
    // Tested before ImportData is called, so a refused mapping leaves the event unchanged.
    RequireMappedColumn(imp.GetField("IMP_COLMAPPING"));
    const std::string sep(1, ImportSeparatorChar(imp.GetField("IMP_FIELDSEP")));
    ImportData(*form.Event(), text, file, imp.GetField("IMP_MATCHCOLUMNS"), imp.GetField("IMP_COLMAPPING"), sep,
               imp.GetFieldAsBoolean("IMP_IGNOREFIRST", false), imp.GetFieldAsBoolean("IMP_UPDATEEXISTING", false),
               &result);
}

// The import is done when this runs: its result is shown first, and settings that
// cannot be saved only warn after it, so nobody imports the same guests again.
void FinishImport(TQVMainForm& form, const TImportResultData& result)
{
    AfterImport(form);
    std::string settingsError;
    try {
        // An error here is only noted, as the guests are already in the event and the result still
        // has to be shown.
        SaveBothImportSettings(form);
    } catch (const std::exception& e) {
        settingsError = e.what();
    }
    result.ShowWarnings();
    if (!settingsError.empty())
        if (IQVImportHost* host = GetImportHost())
            host->PromptWarning("IMPORT_SETTINGS_NOT_SAVED", {settingsError});
}

void ImportFromClipboard(TQVMainForm& form)
{
    if (!ImportAllowed(form))
        return;
    // The text is taken once, before the dialog opens. What the user copies while choosing options
    // does not change what is imported.
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    const std::vector<std::string> lines = SplitImportLines(text);
    if (lines.empty())
        return;
    if (ShowImportDialog(lines, DataSet(form, "IMPORTDATA")) != 1)
        return;
    TImportResultData result;
    try {
        // The empty file name marks a source without a file. An error ends the command before
        // FinishImport, so the options are not saved in the user settings.
        RunImport(form, text, "", result);
    } catch (const std::exception& e) {
        form.ShowError(e.what());
        return;
    }
    FinishImport(form, result);
}

void ImportFromFile(TQVMainForm& form)
{
    if (!ImportAllowed(form))
        return;
    std::string file;
    if (!form.Dialogs().OpenFileName(
            Filter("TEXT_IMPORT_FILES", "Text File (csv) (*.csv;*.txt)", "*.csv;*.txt"), "csv", "", file) ||
        file.empty())
        return;
    // Errors of reading and importing are shown here; what was imported stays.
    try {
        std::string note;
        // The file is read once, and both the dialog's grids and the import use this same text. A
        // file that cannot be decoded is reported before any options are asked for.
        const std::string text = ReadImportFileText(file, note);
        const std::vector<std::string> lines = SplitImportLines(text);
        if (lines.empty())
            return;
        if (ShowImportDialog(lines, DataSet(form, "IMPORTDATA"), note) != 1)
            return;
        TQVLogger::Log("IMPORT_STARTED %d", {file});
        TImportResultData result;
        RunImport(form, text, file, result);
        FinishImport(form, result);
        // Logged only when nothing threw, so a start entry without this one points to an import
        // that ended with an error.
        TQVLogger::Log("IMPORT_FINISHED", {});
    } catch (const std::exception& e) {
        form.ShowError(e.what());
    }
}

std::vector<std::string> RunExport(TQVMainForm& form)
{
    // Calling an empty std::function would throw; without a runner the export simply has no lines.
    if (!CSVExportRunner())
        return {};
    return CSVExportRunner()(DataSet(form, "EXPORTDATA"));
}

void ExportToClipboard(TQVMainForm& form)
{
    if (ShowExportDialog(DataSet(form, "EXPORTDATA")) != 1)
        return;
    std::string text;
    for (const std::string& l : RunExport(form))
        text += l + "\r\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void ExportToFile(TQVMainForm& form)
{
    const std::string filter = Filter("TEXT_EXPORT_FILES", "Text File (csv) (*.csv; *.txt)", "*.csv;*.txt");
    if (ShowExportDialog(DataSet(form, "EXPORTDATA")) != 1)
        return;
    std::string text;
    for (const std::string& l : RunExport(form))
        text += l + "\r\n";
    // Blanks and line breaks only: nothing to save, no file asked for.
    if (TrimView(text).empty())
        return;
    std::string file;
    if (!form.Dialogs().SaveFileName(filter, "csv", "", "", file) || file.empty())
        return;
    // UTF-8 with a byte-order mark, as the report window writes it: spreadsheet
    // programs read the file as UTF-8 only with the mark.
    if (!ReplaceFileContents(file, "\xEF\xBB\xBF" + text))
        throw std::runtime_error("The file \"" + file + "\" could not be written.");
}

TRoomList* Rooms(TQVMainForm& form)
{
    // Null without an event, and also when the event's room list is of another type.
    return form.Event() ? dynamic_cast<TRoomList*>(form.Event()->GetRoomList()) : nullptr;
}

TQV_Group* ExportRoomGroup(TQVMainForm& form)
{
    // The room of the triggering action goes before the one in the current tab, so a room's own
    // menu entry exports that room. The cast is unchecked: FContext must point to a TRoom whenever
    // this command runs.
    if (QVContextAction* action = form.ContextAction(); action && action->FContext)
        if (auto* room = static_cast<TRoom*>(action->FContext))
            return room->GetGroup();
    if (TTableView* view = form.ContextTableView())
        return view->Room();
    return nullptr;
}

void ExportRoom(TQVMainForm& form)
{
    TQV_Group* group = ExportRoomGroup(form);
    if (!group)
        return;
    std::string file;
    if (!form.Dialogs().SaveFileName(Filter("ROOM_FILES", "Quorvel Room (*.qvr)", "*.qvr"), "qvr",
                                     LastFolder(form, "QVR_DATADIR"), RoomFileNameProposal(group->GetObjectName()),
                                     file) ||
        file.empty())
        return;
    // The folder is remembered as soon as the file is chosen, whether or not saving succeeds.
    RememberFolder(form, "QVR_DATADIR", file);
    group->SaveRoomData(file);
}

void ImportRoom(TQVMainForm& form)
{
    TRoomList* rooms = Rooms(form);
    // The action's enabled state may date from the last update, so the conditions are tested again
    // when the command runs.
    if (!rooms || !ImportAllowed(form))
        return;
    std::string file;
    if (!form.Dialogs().OpenFileName(Filter("ROOM_FILES", "Room Definition (*.qvr)", "*.qvr"), "qvr",
                                     LastFolder(form, "QVR_DATADIR"), file) ||
        file.empty())
        return;
    RememberFolder(form, "QVR_DATADIR", file);
    TQV_Group* group = nullptr;
    try {
        // A result that is not a TQV_Group gives null and ends the command without a view or a
        // message; only a thrown error is shown.
        group = dynamic_cast<TQV_Group*>(rooms->ImportRoom(file));
    } catch (const std::exception& e) {
        ShowFileError(form, file, e);
        return;
    }
    if (!group)
        return;
    if (IQVTableView* view = group->AddView()) {
        // The view mode belongs to TTableView alone, so other kinds of view keep theirs and just
        // get their caption.
        if (auto* pane = dynamic_cast<TTableView*>(view))
            pane->SetViewmode(form.RoomViewMode());
        view->UpdateCaption();
    }
    // Lists and work areas follow after the view exists, so that they can take it into account.
    form.UpdateRoomLists();
    form.Commands().Windows().UpdateWorkAreas();
    // Only an online event is synchronised, and the whole room list is handed over rather than the
    // new room alone.
    if (IQVRESTModule* rest = GetRESTModule(); rest && rest->GetERESTOnline())
        if (IQVEventSyncModule* sync = GetEventSyncModule())
            sync->SyncObjectListToREST(*rooms);
}

void ImportReport(TQVMainForm& form)
{
    // Without an event there is no report list, and the command ends before asking for a file.
    IQVReportList* reports = form.Event() ? form.Event()->GetReportList() : nullptr;
    if (!reports)
        return;
    std::string file;
    if (!form.Dialogs().OpenFileName(Filter("REPORT_FILES", "Report Definition (*.qvx)", "*.qvx"), "qvx",
                                     LastFolder(form, "QVX_DATADIR"), file) ||
        file.empty())
        return;
    RememberFolder(form, "QVX_DATADIR", file);
    try {
        reports->ImportReport(file);
    } catch (const std::exception& e) {
        ShowFileError(form, file, e);
        return;
    }
    // Reached only after a successful import, so a file that fails does not mark anything as
    // modified.
    form.SetEModified(true);
    form.UpdateReportLists();
}

} // namespace

void ExportReportDefinition(TQVMainForm& form, TQV_Report* report)
{
    // A report passed in wins. With null, as the EXPORTREPORT command passes it, the report of the
    // current report view is taken, and without one nothing happens.
    if (!report)
        if (IQVReportView* view = form.ContextReportView())
            report = view->GetEReport();
    if (!report || !ReportDefinitionWriter())
        return;
    std::string file;
    if (!form.Dialogs().SaveFileName(Filter("REPORT_FILES", "Quorvel Report (*.qvx) (*.qvx)", "*.qvx"), "qvx",
                                     LastFolder(form, "QVX_DATADIR"), "", file) ||
        file.empty())
        return;
    RememberFolder(form, "QVX_DATADIR", file);
    ReportDefinitionWriter()(*report, file);
}

void CreateImportExportCommands(TQVMainForm& form)
{
    // The handlers keep this plain pointer, so the form has to outlive the actions created here.
    TQVMainForm* f = &form;
    // Has no work of its own and stays enabled; the _CLIP and _FILE commands below do the
    // importing.
    form.AddNamedAction("IMPORTGUESTLIST", [] {}, [] { return true; });
    // The idle update must not ask the clipboard's owner every time: the answer is kept
    // and renewed when the clipboard changes.
    auto clipboardHasText = std::make_shared<bool>(false);
    if (QClipboard* clip = QGuiApplication::clipboard()) {
        // Writes to the shared flag that the enable test of IMPORTGUESTLIST_CLIP reads. The shared
        // pointer keeps the flag alive after this function has returned.
        auto refresh = [clip, clipboardHasText] {
            const QMimeData* data = clip->mimeData();
            *clipboardHasText = data && data->hasText();
        };
        // dataChanged reports later changes only, so text that is already in the clipboard has to
        // be looked up once now.
        refresh();
        // With the form as context, the connection ends when the form is destroyed.
        QObject::connect(clip, &QClipboard::dataChanged, &form, refresh);
    }
    form.AddNamedAction("IMPORTGUESTLIST_CLIP", [f] { ImportFromClipboard(*f); },
                        [f, clipboardHasText] { return ImportAllowed(*f) && *clipboardHasText; });
    form.AddNamedAction("IMPORTGUESTLIST_FILE", [f] { ImportFromFile(*f); }, [f] { return ImportAllowed(*f); });
    form.AddNamedAction("EXPORTGUESTLIST", [] {}, [] { return true; });
    // Needs both an event and an assigned runner. The runner is asked for at each update, so it
    // may be set after the commands are created.
    form.AddNamedAction("EXPORTGUESTLIST_CLIP", [f] { ExportToClipboard(*f); },
                        [f] { return f->Event() && bool(CSVExportRunner()); });
    form.AddNamedAction("EXPORTGUESTLIST_FILE", [f] { ExportToFile(*f); },
                        [f] { return f->Event() && bool(CSVExportRunner()); });
    form.AddNamedAction("IMPORTROOM", [f] { ImportRoom(*f); }, [f] { return ImportAllowed(*f); });
    // The caption names the room of the tab context.
    auto exportRoom = std::make_shared<QAction*>(nullptr);
    *exportRoom = form.AddNamedAction("EXPORTROOM", [f] { ExportRoom(*f); }, [f, exportRoom] {
        TTableView* view = f->ContextTableView();
        TQV_Group* room = view ? view->Room() : nullptr;
        // The cell receives the action only after AddNamedAction has returned, so this update must
        // not run during that call.
        QAction* a = *exportRoom;
        // The present caption is the fallback for a missing translation, so the entry never loses
        // its text.
        const std::string current = a->text().toStdString();
        a->setText(QString::fromStdString(
            room ? FormatArgs(GetUILText("ACTION_CAPTIONS", "EXPORTROOM_1", current), {room->GetObjectName()})
                 : GetUILText("ACTION_CAPTIONS", "EXPORTROOM", current)));
        // A room's own export entry runs this command for its room without a tab context.
        TRoomList* rooms = Rooms(*f);
        // Enabled with a room in the tab context, or as soon as the event has at least one room.
        return room != nullptr || (rooms && rooms->GetCount() > 0);
    });
    form.AddNamedAction("IMPORTREPORT", [f] { ImportReport(*f); }, [f] { return f->Event() != nullptr; });
    // Passing null means the report of the current view, and the enable test asks for that view
    // and for a writer.
    form.AddNamedAction("EXPORTREPORT", [f] { ExportReportDefinition(*f, nullptr); },
                        [f] { return bool(ReportDefinitionWriter()) && f->ContextReportView(); });
}

} // namespace qv
