#pragma once
// Report tables: guest, seat, seating-history and aggregated guest tables.

#include "reports/reports.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class TReportTable {
public:
    explicit TReportTable(TQV_Document* owner) : FOwner(owner) {}
    virtual ~TReportTable() = default;
    void ApplyAttributes(TQV_DocCommand& cmd);
    void AddColumnAttribs(TQV_DocCommand& cmd);

    TQV_Document* FOwner;
    std::string FSortedBy;
    std::string FFilterBy;
    std::vector<std::vector<std::string>> FColumnAttribs;
    std::vector<std::string> FColumnFields;
    std::vector<std::string> FColumnHeaders;
    std::unique_ptr<TSelections> FSelections;
    std::string FFontName;
    std::string FFontSize;

    // No column of a table narrower than this where the columns had to share the page.
    static constexpr double kNarrowestColumnMM = 8.0;

protected:
    void WriteHead(uint32_t h, bool history, bool countColumn);
    // Narrows fixed column widths (evaluated attributes of each column) that add up to
    // more than the page's body so that they share it; refuses what cannot fit.
    void FitColumnsToBody(std::vector<std::vector<std::pair<std::string, std::string>>>& columns) const;
    void Cell(uint32_t h, const std::string& text,
              std::initializer_list<std::pair<const char*, const char*>> attrs = {});
    void WriteRow(uint32_t h, const std::vector<std::string>& cells);
};

class TGuestReport : public TReportTable {
public:
    using TReportTable::TReportTable;
    void Print(uint32_t h);
};

class TSeatReport : public TReportTable {
public:
    using TReportTable::TReportTable;
    void Print(uint32_t h);
};

class THistoryReport : public TReportTable {
public:
    using TReportTable::TReportTable;
    void Print(uint32_t h);
    double FFromDate = 0;
};

class TGuestAggregate : public TReportTable {
public:
    using TReportTable::TReportTable;
    void Execute(uint32_t h);
    static constexpr size_t kLevels = 4;
    std::string FAggregateFuncs;
    std::vector<std::string> FAggregateFields;
};

// One row being sorted: a guest or a seat.
struct TReportRow {
    TQV_Guest* Guest = nullptr;
    TQV_Object* Object = nullptr;
    TReportRow() = default;
    TReportRow(TQV_Guest* g) : Guest(g) {}
    TReportRow(TQV_Guest* g, TQV_Object* o) : Guest(g), Object(o) {}
};

// Sorts by "|"-separated keys (each optionally ending in "#D"), the first key deciding
// first; equal rows keep their order.
void SortRows(std::vector<TReportRow>& rows, const std::string& sortedBy,
              const std::function<std::string(const TReportRow&, const std::string&)>& value);
void SortGuests(std::vector<TQV_Guest*>& guests, const std::string& sortedBy);
// The event's guests the table selects, in list order; with filter-by "@TABLE_ID" only
// those seated at context (at their seat's outermost table, or its parent object).
std::vector<TQV_Guest*> SelectGuests(TReportTable& table, TQV_Object* context, bool outerTable);

bool ExecuteTableCommand(TQV_DocCommand& cmd, uint32_t h);

} // namespace qv
