#pragma once
// The main window's imports and exports: guest lists through the clipboard and
// delimited text files, rooms to and from room files, report definitions to and from
// their files. The dialogs are in importconfig.h; the readers and writers belong to
// the event and report subsystems.

#include <functional>
#include <string>
#include <vector>

namespace qv {

class TGenericDataSet;
class TQVMainForm;
class TQV_Report;

// Makes the commands IMPORTGUESTLIST(_CLIP, _FILE), EXPORTGUESTLIST(_CLIP, _FILE),
// IMPORTROOM, EXPORTROOM, IMPORTREPORT and EXPORTREPORT of the main window.
void CreateImportExportCommands(TQVMainForm& form);

// The program's one guest-list exporter (the report settings dialog exports through it
// too): the lines of the export for these parameters. Registered by the report
// subsystem; while empty the exports are disabled.
std::function<std::vector<std::string>(const TGenericDataSet& exportData)>& CSVExportRunner();
// Writes a report's definition file; registered by the report subsystem.
std::function<void(TQV_Report& report, const std::string& fileName)>& ReportDefinitionWriter();

// EXPORTREPORT for that report (a report's own export entry), else for the report of
// the tab context. Nothing without one.
void ExportReportDefinition(TQVMainForm& form, TQV_Report* report);

// The text of an import file: a byte-order mark decides, else UTF-8 when the bytes are
// UTF-8, else Windows-1252. note tells the user which encoding was read. Throws
// std::runtime_error when the file does not read or holds no text.
std::string ReadImportFileText(const std::string& fileName, std::string& note);
// The text in lines (CR LF, LF, CR); empty lines at the end dropped.
std::vector<std::string> SplitImportLines(const std::string& text);
// The name a room's export proposes: the room's name with what follows its last dot
// replaced by "qvr" ("Hall 1.2" gives "Hall 1.qvr").
std::string RoomFileNameProposal(const std::string& roomName);

} // namespace qv
