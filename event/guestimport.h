#pragma once
// Guests in bulk: delimited rows of guests (inserted with defaulting, groups and
// escorts, or matched and updated), rows of groups with their numbers of members,
// records of an outside data source and records of an exchange file.
//
// Every import holds the long-job guard, keeps the main window's list notices back
// and sends them once at its end. An import is all or nothing: Cancel, or an error
// while adding, takes back what the run added (and restores what it changed).

#include "core/dataset.h"
#include "event/importresult.h"
#include "event/importrows.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQV_Event;
class TQV_Guest;

enum class TImportStatus { Done, Cancelled };

// A text that could not be read into rows; nothing was imported.
class EImportRowsError : public std::runtime_error {
public:
    explicit EImportRowsError(TImportRowsError error) : std::runtime_error(error.Message()), Error(std::move(error)) {}
    TImportRowsError Error;
};

// Guests one run may make of its own (generated escorts and group members): rows
// asking for more are refused as a whole with EImportLimitError.
inline constexpr int64_t kImportMaxGeneratedGuests = 10000;

class EImportLimitError : public std::runtime_error {
public:
    explicit EImportLimitError(int64_t asked);
    int64_t Asked;
};

// Milliseconds of a monotonic clock; tests script it.
using TImportClock = std::function<int64_t()>;

// How often a running import lets pending messages run (and sees Cancel).
inline constexpr int64_t kImportPumpIntervalMs = 50;

// Whether a row is the guest export's own header for these mapped columns (each
// mapped cell the column's field text or id, two at least): an import that keeps its
// first line leaves such a row out.
bool IsOwnExportHeader(const TImportRow& row, const std::vector<std::string>& columns);

// ImportData over rows already read. colmatches and colmapping are comma lists of
// field names; an empty name in colmapping skips its column, "NAME" splits a whole
// name. Errors are thrown after everything the run did was taken back.
TImportStatus ImportData(TQV_Event& event, const std::vector<TImportRow>& rows, const std::string& colmatches,
                         const std::string& colmapping, bool bSkipFirst, bool bUpdateExisting,
                         TImportResultData* importresult, const TImportClock& clock = {});

// The same over file bytes or clipboard text: decoded and split with colsep first;
// a text that cannot be read throws EImportRowsError and adds nothing. file names
// the input in that error (empty for the clipboard).
TImportStatus ImportData(TQV_Event& event, std::string_view text, const std::string& file,
                         const std::string& colmatches, const std::string& colmapping, const std::string& colsep,
                         bool bSkipFirst, bool bUpdateExisting, TImportResultData* importresult,
                         const TImportClock& clock = {});

// Groups from rows: an existing group by "guestgroup_ID" or a new one from
// "GROUPNAME"/"GROUPINFO", filled with new male, female and undetermined guests.
TImportStatus ImportDataGroup(TQV_Event& event, const std::vector<TImportRow>& rows, const std::string& colmapping,
                              bool bSkipFirst, TImportResultData* importresult, const TImportClock& clock = {});
TImportStatus ImportDataGroup(TQV_Event& event, std::string_view text, const std::string& file,
                              const std::string& colmapping, const std::string& colsep, bool bSkipFirst,
                              TImportResultData* importresult, const TImportClock& clock = {});

// Records of an outside source (explorer selection, drops on the guest tree): a
// name that exists already is asked about. Each processed slot is reset; after
// Cancel the slots not reached are left as they were and the run is taken back.
TImportStatus ImportDBEntries(TQV_Event& event, std::vector<std::unique_ptr<TGenericDataSet>>& entries);

// Records of an exchange file, keyed on "EVENT_Anmeldecode": matching guests are
// updated, new codes added, guests whose code the file lacks removed (in list order)
// once the user confirmed their number. False when the user declined: nothing changed.
bool ImportDatasets(TQV_Event& event, std::vector<std::unique_ptr<TGenericDataSet>>& entries);

// Fills record from one row: the i-th value goes to the i-th column name; empty
// names and columns beyond the values are skipped; "NAME" is split into FIRSTNAME and
// SURNAME; other values pass the import value maps.
void SetImportRecord(TGenericDataSet& record, const std::vector<std::string>& values,
                     const std::vector<std::string>& columns);

// The values of one delimited line (double quote as quote character); a line that
// cannot be read throws EImportRowsError.
std::vector<std::string> ReadImportLine(const std::string& line, const std::string& colsep);

// The escort name of mask for the k-th generated escort of guest: "{#}" becomes k,
// "{name}" the guest's value of that field (name a field caption or a field id); an
// unclosed "{" stays as it is.
std::string MakeEscortName(const std::string& mask, int k, const TQV_Guest& guest);

} // namespace qv
