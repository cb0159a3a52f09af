// Report tables: guest, seat, seating-history and aggregated guest tables, and the
// routing of their column and selection elements.

#include "reports/reporttables.h"

#include "core/dataset.h"
#include "core/dates.h"
#include "core/fields.h"
#include "core/format.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/rooms.h"
#include "event/seatinglog.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "reports/reportcmds.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace qv {

namespace {

// Null when nothing is open or the open object is not a TQV_Event, since dynamic_cast then yields
// null. Callers here test the result before use and treat null as a report without rows.
TQV_Event* TableEventOf() { return dynamic_cast<TQV_Event*>(OpenEvent()); }

// Keeps only the low seven bits of the declared type, so that comparisons with plain type numbers
// such as 5 or 7 are not upset by higher bits.
int GuestType(const std::string& field) { return static_cast<int>(GetFieldDataType("GUESTDATA", field)) & 0x7F; }

// Empty pieces are kept, so positions stay meaningful: "A||B" gives "A", "", "B", and "A|" gives
// "A", "". Empty text gives one empty piece, so the result has at least one element.
// TGuestAggregate::Execute relies on this when it pairs sort keys with functions by position.
std::vector<std::string> SplitBar(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        const size_t bar = text.find('|', pos);
        out.push_back(text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        if (bar == std::string::npos)
            break;
        pos = bar + 1;
    }
    return out;
}

// The column's attribute list: the element's attributes without the field name and
// field header, with "width" from column-width (20mm by default).
std::vector<std::string> ColumnAttribs(TQV_DocCommand& cmd)
{
    bool hasWidth = false;
    // Called only for the flag it sets; the value itself is evaluated further down.
    cmd.Attr("column-width", &hasWidth);
    std::vector<std::string> attribs;
    for (const std::string& line : cmd.FAttribs) {
        // For a line without '=', find gives npos and the whole line is taken as the name.
        const std::string name = line.substr(0, line.find('='));
        if (!SameAsciiNoCase(name, "field-name") && !SameAsciiNoCase(name, "field-header") &&
            !SameAsciiNoCase(name, "width"))
            attribs.push_back(line);
    }
    // Any "width" line of the element was dropped above, so the list holds exactly one, the one
    // added here. A "column-width" line stays in the list beside it.
    attribs.push_back("width=" + (hasWidth ? cmd.Eval("column-width") : std::string("20mm")));
    std::sort(attribs.begin(), attribs.end());
    return attribs;
}

} // namespace

// ---------------------------------------------------------------------------------
// Sorting

namespace {

// What a field's values sort by; values with equal keys are one group wherever rows
// sorted by the field are grouped.
class TFieldSortKey {
public:
    // A key fills either Text or Number and leaves the other at its default, so the defaulted
    // comparison is right for both kinds. Keys are comparable only when they come from the same
    // field.
    struct TKey {
        std::string Text;
        int32_t Number = 0;
        bool operator==(const TKey&) const = default;
    };

    explicit TFieldSortKey(const std::string& field)
        : FType(GuestType(field)), FSeatNumber(SameAsciiNoCase(field, "SEATNUMBER"))
    {
    }
    bool Numeric() const { return FType == 5; }
    TKey operator()(std::string v) const
    {
        if (Numeric())
            return {{}, TextToInt(v)};
        // Type 7 values are stored as names of interface texts, so they sort by the text found for
        // them; a value without such a text sorts by itself.
        if (FType == 7)
            v = GetUILTextMultiline("DATA_TEXT", v, v);
        // Seat numbers are text, but read as numbers: seat 10 comes after seat 9.
        if (FSeatNumber && !v.empty() && v.size() < 10 && v.find_first_not_of("0123456789") == std::string::npos)
            v.insert(0, 10 - v.size(), '0');
        return {LocaleSortKey(v), 0};
    }

private:
    int FType;
    bool FSeatNumber;
};

} // namespace

// Sorts by several fields, given as "FIELD1|FIELD2#D", where "#D" means descending. It makes one
// stable pass per field, starting with the last: for "TABLE|NAME" the rows are first put in NAME
// order, then in TABLE order, and rows of one table keep their NAME order. The first field
// therefore weighs most. Swapping in an unstable sort would lose the lesser keys.
void SortRows(std::vector<TReportRow>& rows, const std::string& sortedBy,
              const std::function<std::string(const TReportRow&, const std::string&)>& value)
{
    const std::vector<std::string> keys = SplitBar(sortedBy);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
        std::string field = *k;
        bool descending = false;
        if (EndsWithStr(field, "#D")) {
            field.resize(field.size() - 2);
            descending = true;
        }
        field = std::string(TrimView(field));
        // Blank pieces sort nothing, so an empty specification leaves the rows in the order they
        // came in.
        if (field.empty())
            continue;
        const TFieldSortKey sortKey(field);
        const bool numeric = sortKey.Numeric();
        // The key is worked out once per row and field and kept beside the row; the comparison
        // runs many times per row and would otherwise repeat the field lookup and the locale
        // conversion each time.
        struct TKeyed {
            TFieldSortKey::TKey Key;
            TReportRow Row;
        };
        std::vector<TKeyed> keyed;
        keyed.reserve(rows.size());
        for (const TReportRow& r : rows)
            keyed.push_back({sortKey(value(r, field)), r});
        std::stable_sort(keyed.begin(), keyed.end(), [numeric, descending](const TKeyed& a, const TKeyed& b) {
            const int cmp = numeric ? (a.Key.Number < b.Key.Number ? -1 : (a.Key.Number > b.Key.Number ? 1 : 0))
                                    : a.Key.Text.compare(b.Key.Text);
            // Descending order turns the comparison round instead of reversing the sorted rows, so
            // rows with equal keys still keep the order of the earlier passes.
            return descending ? cmp > 0 : cmp < 0;
        });
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = keyed[i].Row;
    }
}

namespace {

// The guests seated at the table, in the guest list's order, from the table's own seats:
// a list per table over the whole guest list made a plan of many tables grow with the
// square of the guests. False when a guest is not where the list says it is (the caller
// then walks the list).
bool GuestsAtTable(TReportTable& table, TQV_Event& event, TQV_Object* context, bool outerTable,
                   std::vector<TQV_Guest*>& rows)
{
    // Without a table at hand there is nobody to list; true with no rows tells the caller that the
    // answer is complete.
    if (!context)
        return true;
    TQV_ObjectList seats;
    context->GetSeats(seats);
    TGuestList& guests = event.GetGuestList();
    const int32_t count = guests.GetCount();
    for (TQV_Object* s : seats) {
        if (table.FOwner)
            ++table.FOwner->FRun.FRowsLookedAt;
        auto* seat = dynamic_cast<TQV_Seat*>(s);
        TQV_Guest* g = seat ? seat->GetGuest() : nullptr;
        // The seat and the guest must point at each other, and the seat must belong to this very
        // table: by its outermost table when outerTable is set, otherwise by its direct parent.
        // These are the same tests SelectGuests makes when it walks the whole list.
        if (!g || g->GetSeat() != s || (outerTable ? TQV_Object::GetOuterTable(s) : s->GetParent()) != context)
            continue;
        // The sort below depends on FIndex being the guest's true place in the list. One wrong
        // index makes the order unreliable, so the shortcut is given up; rows may already hold
        // some guests by then, and the caller has to clear it.
        if (g->FIndex < 0 || g->FIndex >= count || guests.GetGuest(g->FIndex) != g)
            return false;
        if (table.FSelections && !table.FSelections->IsSelected(*g))
            continue;
        rows.push_back(g);
    }
    std::sort(rows.begin(), rows.end(), [](const TQV_Guest* a, const TQV_Guest* b) { return a->FIndex < b->FIndex; });
    // A guest met twice has the same FIndex both times, so the sort puts the two entries side by
    // side, which std::unique needs to drop one.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return true;
}

bool Contains(const TQV_Object* outer, const TQV_Object* obj)
{
    // The walk starts at the object itself, so an object contains itself. A null obj gives false.
    for (; obj; obj = obj->GetParent())
        if (obj == outer)
            return true;
    return false;
}

// Whether the object is in the room at hand, or without one in a room of the event.
bool InRooms(const TQV_Document& doc, const TQV_Object* obj)
{
    if (doc.FRun.FCurrentRoomContext)
        return Contains(doc.FRun.FCurrentRoomContext, obj);
    TQV_Event* event = TableEventOf();
    if (TRoomList* rooms = event ? EventRooms(event) : nullptr)
        for (int32_t i = 0; i < rooms->GetCount(); ++i)
            if (Contains(rooms->GetRoomGroup(i), obj))
                return true;
    return false;
}

} // namespace

// Collects the guests that pass the table's selections, in guest list order. With the filter
// "@TABLE_ID" only guests seated at the context table count; any other filter text leaves the
// whole list in play. It first tries the short way through the table's seats and falls back to
// walking the list. Without an open event the result is empty.
std::vector<TQV_Guest*> SelectGuests(TReportTable& table, TQV_Object* context, bool outerTable)
{
    std::vector<TQV_Guest*> rows;
    TQV_Event* event = TableEventOf();
    if (!event)
        return rows;
    const bool byTable = table.FFilterBy == "@TABLE_ID";
    TGuestList& guests = event->GetGuestList();
    if (byTable && GuestsAtTable(table, *event, context, outerTable, rows))
        return rows;
    // GuestsAtTable may have collected some guests before it gave up; without this they would be
    // listed twice.
    rows.clear();
    for (int32_t i = 0; i < guests.GetCount(); ++i) {
        TQV_Guest* g = guests.GetGuest(i);
        if (table.FOwner)
            ++table.FOwner->FRun.FRowsLookedAt;
        // A table without FSelections has no conditions, so each guest passes.
        if (!g || (table.FSelections && !table.FSelections->IsSelected(*g)))
            continue;
        if (byTable) {
            TQV_Object* seat = g->GetSeat();
            TQV_Object* t = seat ? (outerTable ? TQV_Object::GetOuterTable(seat) : seat->GetParent()) : nullptr;
            // Guests without a seat have no table and are left out, even when the context is null
            // too; without the first test, null would equal null and they would all be listed.
            if (!t || t != context)
                continue;
        }
        rows.push_back(g);
    }
    return rows;
}

// Wraps the guests as report rows to share SortRows with the seat list, then writes the sorted
// order back into the same vector.
void SortGuests(std::vector<TQV_Guest*>& guests, const std::string& sortedBy)
{
    std::vector<TReportRow> rows(guests.begin(), guests.end());
    SortRows(rows, sortedBy, [](const TReportRow& r, const std::string& f) { return r.Guest->GetFieldValue(f); });
    for (size_t i = 0; i < rows.size(); ++i)
        guests[i] = rows[i].Guest;
}

// ---------------------------------------------------------------------------------
// Tables

void TReportTable::ApplyAttributes(TQV_DocCommand& cmd)
{
    FSortedBy = cmd.Eval("sorted-by");
    // Read with Attr, unlike its neighbours, which go through Eval; the selecting functions
    // compare it with the literal text "@TABLE_ID".
    FFilterBy = cmd.Attr("filter-by");
    FFontName = cmd.Eval("font");
    FFontSize = cmd.Eval("font-size");
}

void TReportTable::AddColumnAttribs(TQV_DocCommand& cmd)
{
    const std::string field = cmd.Eval("field-name");
    bool hasHeader = false;
    // A header that is present but empty must stay empty, so its presence is asked for separately.
    // Only a column without the attribute gets the interface text for its field name, or the name
    // itself where there is no such text.
    cmd.Attr("column-header", &hasHeader);
    std::string header;
    if (hasHeader)
        header = cmd.Eval("column-header");
    else if (!field.empty())
        header = GetUILTextMultiline("DATA_TEXT", field, field);
    // The three vectors run in parallel: index c means the same column in each. Whatever adds,
    // moves or removes a column has to change all three, as the reordering in
    // TGuestAggregate::Execute does.
    FColumnFields.push_back(field);
    FColumnHeaders.push_back(header);
    FColumnAttribs.push_back(ColumnAttribs(cmd));
}

// Shrinks the widths in place, and only when they add up to more than the body. New widths are
// written at the very end, so each early return leaves the columns as they were.
void TReportTable::FitColumnsToBody(std::vector<std::vector<std::pair<std::string, std::string>>>& columns) const
{
    // The planner chooses any number of columns, each as wide as the template says: where
    // they add up to more than the page's body, they share it in proportion, and where
    // that leaves a column too narrow for a word, the report says so instead of printing
    // columns off the paper or in slivers.
    const TQV_Document& doc = *FOwner;
    const double pageWidth = doc.FPageWidth > 0 ? doc.FPageWidth : 210.0;
    // With no page width set, A4's 210 mm is assumed; side margins of 20 mm each would then leave
    // a body of 170 mm.
    const double body = pageWidth - doc.FBodyMarginLeft - doc.FBodyMarginRight;
    // The length comes back in millimetres and is turned into points, 72 to an inch of 25.4 mm:
    // 9pt is 3.175 mm and becomes 9 again. The default has to match the font_size that WriteHead
    // puts out.
    const double fontSizePt = ReportLengthMM(FFontSize.empty() ? std::string("9pt") : FFontSize, 0) * 72.0 / 25.4;
    std::vector<double> widths;
    double total = 0;
    for (auto& column : columns) {
        const std::string* text = nullptr;
        for (const auto& [name, value] : column)
            if (SameAsciiNoCase(name, "width"))
                text = &value;
        // Grouping columns that TGuestAggregate::Execute adds by itself carry only "column-width",
        // so that is the second choice.
        if (!text)
            for (const auto& [name, value] : column)
                if (SameAsciiNoCase(name, "column-width"))
                    text = &value;
        // A share or a percentage is the engine's to lay out; so is the whole table then.
        const std::string_view trimmed = text ? TrimView(*text) : std::string_view();
        if (trimmed.empty() || trimmed.back() == '%')
            return;
        const double w = ReportLengthMM(trimmed, 0, fontSizePt);
        // A width that does not come out as a positive length cannot be shared in proportion, so
        // the whole table is left alone, as with a percentage.
        if (w <= 0)
            return;
        widths.push_back(w);
        total += w;
    }
    if (body <= 0 || total <= body)
        return;
    // A column keeps at least its own width up to the narrowest one; the wider ones give
    // way for it, so one wide column never squeezes the narrow ones below a word.
    std::vector<double> floors;
    double floorTotal = 0;
    for (double w : widths) {
        // A column that asks for less than kNarrowestColumnMM is content with its own width, so
        // its floor is never above what the template gave it.
        floors.push_back(std::min(w, kNarrowestColumnMM));
        floorTotal += floors.back();
    }
    // If even the floors do not fit, no sharing can help. The count in the message is how many
    // columns of the narrowest width the body holds, rounded down: 170 mm at 15 mm each would give
    // 11.
    if (floorTotal > body) {
        const auto fit = static_cast<int64_t>(body / kNarrowestColumnMM);
        throw EReportTemplateError(Format(
            GetUILText("PROMPT_TEXTS", "REPORT_TOO_MANY_COLUMNS",
                       "The report's table has %d columns, but its page holds at most %d: choose fewer columns."),
            static_cast<int64_t>(columns.size()), fit));
    }
    // Shares the body in rounds. Columns whose share falls below their floor are held at it, and
    // the rest is shared again. Say the body is 100, the floor 10 and the widths 300 and 20: the
    // factor 100/320 gives the second column 6.25, so it is held at 10; next round the first gets
    // 90/300 of its 300, which is 90, and the sum is 100 again.
    std::vector<bool> held(widths.size(), false);
    std::vector<double> shared(widths.size());
    // Another round follows only if this one held a further column, so there is at most one round
    // more than there are columns. Shares from a round that held something are provisional and are
    // worked out anew in the next.
    for (bool again = true; again;) {
        again = false;
        double left = body, flexible = 0;
        for (size_t c = 0; c < widths.size(); ++c) {
            if (held[c])
                left -= floors[c];
            else
                flexible += widths[c];
        }
        // Once all columns are held nothing is left to scale; the zero only avoids a division by
        // zero.
        const double factor = flexible > 0 ? left / flexible : 0;
        for (size_t c = 0; c < widths.size(); ++c) {
            if (held[c]) {
                shared[c] = floors[c];
            } else if (widths[c] * factor < floors[c]) {
                held[c] = true;
                again = true;
            } else {
                shared[c] = widths[c] * factor;
            }
        }
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        bool set = false;
        for (auto& [name, value] : columns[c])
            if (SameAsciiNoCase(name, "width")) {
                value = FormatMillimetres(shared[c]);
                set = true;
            }
        // A column known only by "column-width" gets a "width" of its own, so that the shrunken
        // value reaches the output.
        if (!set)
            columns[c].emplace_back("width", FormatMillimetres(shared[c]));
    }
}

// Opens the TABLE element and leaves it open: the caller writes its rows and then has to end
// "TABLE" itself. The column formats come first, then the header row.
void TReportTable::WriteHead(uint32_t h, bool history, bool countColumn)
{
    IQVReportOutput& out = FOwner->Output();
    out.StartElement(h, "TABLE");
    out.StartElement(h, "ROWFORMAT");
    if (!FFontName.empty())
        out.SetAttribute(h, "font", FFontName);
    out.SetAttribute(h, "font_size", FFontSize.empty() ? std::string("9pt") : FFontSize);
    std::vector<std::vector<std::pair<std::string, std::string>>> columns;
    for (const std::vector<std::string>& attribs : FColumnAttribs) {
        auto& column = columns.emplace_back();
        for (const std::string& line : attribs) {
            const size_t eq = line.find('=');
            // Attribute values are evaluated now, when the table is printed, so the widths that
            // FitColumnsToBody measures are final values and not expressions.
            column.emplace_back(line.substr(0, eq), FOwner->Evaluate(line.substr(eq + 1), nullptr));
        }
    }
    // The count column is added before the widths are fitted, so its 2cm takes part in the
    // sharing. It has no entry in FColumnFields, which is why the loop below checks c against that
    // size.
    if (countColumn)
        columns.push_back({{"align", "right"}, {"width", "2cm"}});
    FitColumnsToBody(columns);
    for (size_t c = 0; c < columns.size(); ++c) {
        out.StartElement(h, "COLUMN");
        for (const auto& [name, value] : columns[c])
            out.SetAttribute(h, name, value);
        // Number columns of the seating history are set to the left; this comes after the column's
        // own attributes have been written.
        if (history && c < FColumnFields.size() &&
            (static_cast<int>(GetFieldDataType("SEATHISTORY", FColumnFields[c])) & 0x7F) == 5)
            out.SetAttribute(h, "align", "left");
        out.EndElement(h, "COLUMN");
    }
    out.EndElement(h, "ROWFORMAT");
    out.StartElement(h, "TABLE_HEADER");
    out.SetAttribute(h, "BACKGROUND_FILL", "GRAY020");
    for (const std::string& header : FColumnHeaders)
        Cell(h, header);
    if (countColumn)
        Cell(h, GetUILTextMultiline("DATA_TEXT", "COUNT", "COUNT"));
    out.EndElement(h, "TABLE_HEADER");
}

// Writes one cell. Attributes go out between the start of the element and its text, in the order
// given.
void TReportTable::Cell(uint32_t h, const std::string& text, std::initializer_list<std::pair<const char*, const char*>> attrs)
{
    IQVReportOutput& out = FOwner->Output();
    out.StartElement(h, "CELL");
    for (const auto& [n, v] : attrs)
        out.SetAttribute(h, n, v);
    out.PrintText(h, text);
    out.EndElement(h, "CELL");
}

void TReportTable::WriteRow(uint32_t h, const std::vector<std::string>& cells)
{
    IQVReportOutput& out = FOwner->Output();
    out.StartElement(h, "TABLE_ROW");
    for (const std::string& c : cells)
        Cell(h, c);
    out.EndElement(h, "TABLE_ROW");
}

// Without columns nothing is written at all, and LOCAL.SELCOUNT keeps its former value. With
// columns but no matching guests, the head is still printed and the count is set to 0.
void TGuestReport::Print(uint32_t h)
{
    if (FColumnFields.empty())
        return;
    WriteHead(h, false, false);
    std::vector<TQV_Guest*> rows = SelectGuests(*this, FOwner->FRun.FCurrentContextObject, true);
    SortGuests(rows, FSortedBy);
    FOwner->SetField("LOCAL.SELCOUNT", std::to_string(rows.size()));
    std::vector<int> types;
    for (const std::string& f : FColumnFields)
        types.push_back(GuestType(f));
    // One buffer serves all rows; each cell is overwritten for every guest, so nothing carries
    // over from the row before.
    std::vector<std::string> cells(FColumnFields.size());
    for (TQV_Guest* g : rows) {
        for (size_t c = 0; c < cells.size(); ++c)
            cells[c] = FormatValueOfType(types[c], g->GetFieldValue(FColumnFields[c]));
        WriteRow(h, cells);
    }
    FOwner->Output().EndElement(h, "TABLE");
}

// Gathers seats from the narrowest scope that applies: the context table when filtering by
// "@TABLE_ID", else the current room, else all rooms of the open event. A table context outside
// those rooms gives no seats. The selections are then tested seat by seat, and the order in which
// the seats were gathered is kept.
std::vector<TQV_Object*> SelectSeats(TSeatReport& table, TQV_Document& doc)
{
    TQV_ObjectList seats;
    const bool byTable = table.FFilterBy == "@TABLE_ID";
    if (byTable) {
        // A list per table takes that table's seats (in the room's order), not the room's.
        if (TQV_Object* context = doc.FRun.FCurrentContextObject; context && InRooms(doc, context))
            context->GetSeats(seats);
    } else if (doc.FRun.FCurrentRoomContext) {
        doc.FRun.FCurrentRoomContext->GetSeats(seats);
    } else if (TQV_Event* event = TableEventOf()) {
        if (TRoomList* rooms = EventRooms(event))
            for (int32_t i = 0; i < rooms->GetCount(); ++i)
                rooms->GetRoomGroup(i)->GetSeats(seats);
    }
    std::vector<TQV_Object*> rows;
    for (TQV_Object* s : seats) {
        ++doc.FRun.FRowsLookedAt;
        // GetSeats gathers whatever lies under the context, so a seat is kept only if the context
        // is its outermost table; a context that is something else gives no rows.
        if (byTable && TQV_Object::GetOuterTable(s) != doc.FRun.FCurrentContextObject)
            continue;
        auto* seat = dynamic_cast<TQV_Seat*>(s);
        // Seat conditions get a way to look up fields and, apart from that, whether the seat is
        // taken. An object that is not a TQV_Seat counts as not taken.
        if (table.FSelections &&
            !table.FSelections->IsSelected([s](const std::string& f) { return s->GetFieldValue(f); },
                                           seat && seat->IsOccupied()))
            continue;
        rows.push_back(s);
    }
    return rows;
}

void TSeatReport::Print(uint32_t h)
{
    if (FColumnFields.empty())
        return;
    WriteHead(h, false, false);
    std::vector<TQV_Object*> seats = SelectSeats(*this, *FOwner);
    std::vector<TReportRow> rows;
    for (TQV_Object* s : seats)
        rows.push_back(TReportRow{nullptr, s});
    SortRows(rows, FSortedBy, [](const TReportRow& r, const std::string& f) { return r.Object->GetFieldValue(f); });
    // Tables that share a name, or have none, keep their seats together, in the order the
    // room holds the tables.
    const std::vector<std::string> keys = SplitBar(FSortedBy);
    if (!keys.empty() && SameAsciiNoCase(TrimView(keys[0]), "TABLESORTNAME")) {
        std::map<TQV_Object*, size_t> tableOrder;
        // Numbers the tables by first appearance: size() is read before the insertion, so the
        // first table gets 0, and emplace ignores tables already known. It uses the unsorted
        // seats, because the rows have lost the room's order by now.
        for (TQV_Object* s : seats)
            tableOrder.emplace(TQV_Object::GetOuterTable(s), tableOrder.size());
        const auto before = [&tableOrder](const TReportRow& a, const TReportRow& b) {
            // Each row came from seats, so its table is already in the map and operator[] adds
            // nothing during the sort.
            return tableOrder[TQV_Object::GetOuterTable(a.Object)] < tableOrder[TQV_Object::GetOuterTable(b.Object)];
        };
        // Names the sort takes as equal ("T1", "t1") are one run here too.
        const TFieldSortKey sortKey("TABLESORTNAME");
        const auto key = [&sortKey](const TReportRow& r) { return sortKey(r.Object->GetFieldValue("TABLESORTNAME")); };
        // Walks over runs of rows with equal table names and sorts each run by table. If two
        // tables are both called "A", their seats may be mixed after SortRows; here all seats of
        // the first come before those of the second. The sort is stable, so the further sort
        // fields still hold within each table.
        for (size_t i = 0; i < rows.size();) {
            const TFieldSortKey::TKey name = key(rows[i]);
            size_t j = i + 1;
            while (j < rows.size() && key(rows[j]) == name)
                ++j;
            std::stable_sort(rows.begin() + long(i), rows.begin() + long(j), before);
            i = j;
        }
    }
    FOwner->SetField("LOCAL.SEATCOUNT", std::to_string(rows.size()));
    std::vector<int> types;
    for (const std::string& f : FColumnFields)
        types.push_back(GuestType(f));
    std::vector<std::string> cells(FColumnFields.size());
    for (const TReportRow& r : rows) {
        for (size_t c = 0; c < cells.size(); ++c) {
            std::string v = r.Object->GetFieldValue(FColumnFields[c]);
            // Only types 2, 7 and 8 are formatted; other values are printed as the seat gives
            // them, and an empty one becomes a single space.
            if (types[c] == 2 || types[c] == 7 || types[c] == 8)
                v = FormatValueOfType(types[c], v);
            cells[c] = v.empty() ? std::string(" ") : v;
        }
        WriteRow(h, cells);
    }
    FOwner->Output().EndElement(h, "TABLE");
}

// Prints the seating changes since FFromDate. The history is read once and kept in the run state,
// so several lists of one report with the same event and start share it.
void THistoryReport::Print(uint32_t h)
{
    if (FColumnFields.empty())
        return;
    WriteHead(h, true, false);
    std::vector<TSeatingHistoryEntry*> rows;
    if (TQV_Event* event = TableEventOf()) {
        TReportRunState& run = FOwner->FRun;
        // The start as its bits: two lists a moment apart read twice.
        uint64_t from = 0;
        static_assert(sizeof from == sizeof FFromDate);
        std::memcpy(&from, &FFromDate, sizeof from);
        // Takes the bits because std::to_string writes a double with six decimals, so two starts
        // differing by less than that would get the same key and share one history.
        const std::string key = GUIDToString(event->GetEGUID()) + "@" + std::to_string(from);
        if (!run.FHistory || run.FHistoryKey != key) {
            run.FHistory = std::make_shared<TSeatingHistory>(event->GetEGUID(), FFromDate, EventSeatingLookup(*event));
            run.FHistoryKey = key;
            ++run.FHistoriesRead;
        }
        const bool byTable = FFilterBy == "@TABLE_ID";
        for (TSeatingHistoryEntry* e : run.FHistory->GetEntryList()) {
            if (FSelections && !FSelections->IsSelected(*e))
                continue;
            // An entry belongs to the table its new seat stands at, so entries without a new seat
            // never appear in a list per table.
            if (byTable && (!e->FNewSeat || TQV_Object::GetOuterTable(e->FNewSeat) != FOwner->FRun.FCurrentContextObject))
                continue;
            rows.push_back(e);
        }
    }
    // Rebuilds the sort specification with trimmed names and no blank pieces: " A ||B" becomes
    // "A|B".
    std::string spec;
    for (const std::string& k : SplitBar(FSortedBy))
        if (!TrimView(k).empty())
            spec += (spec.empty() ? "" : "|") + std::string(TrimView(k));
    SortSeatingHistory(rows, spec, [](const std::string& f) {
        return static_cast<int32_t>(GetFieldDataType("SEATHISTORY", f)) & 0x7F;
    });
    FOwner->SetField("LOCAL.SELCOUNT", std::to_string(rows.size()));
    std::vector<int> types;
    for (const std::string& f : FColumnFields)
        types.push_back(static_cast<int>(GetFieldDataType("SEATHISTORY", f)) & 0x7F);
    std::vector<std::string> cells(FColumnFields.size());
    for (TSeatingHistoryEntry* e : rows) {
        for (size_t c = 0; c < cells.size(); ++c)
            cells[c] = FormatValueOfType(types[c], e->GetFieldValue(FColumnFields[c]));
        WriteRow(h, cells);
    }
    FOwner->Output().EndElement(h, "TABLE");
}

// Prints guests in groups with a count after each group. It first settles the grouping fields,
// moves their columns to the front, and then goes through the sorted rows once, closing groups as
// the keys change. Grouping needs sorted rows, so without a sort specification there are no groups
// and no count column, just the rows.
void TGuestAggregate::Execute(uint32_t h)
{
    std::vector<TQV_Guest*> rows = SelectGuests(*this, FOwner->FRun.FCurrentContextObject, true);
    FAggregateFields.clear();
    if (!FSortedBy.empty()) {
        SortGuests(rows, FSortedBy);
        const std::vector<std::string> keys = SplitBar(FSortedBy);
        const std::vector<std::string> funcs = SplitBar(FAggregateFuncs);
        for (size_t i = 0; i < funcs.size(); ++i) {
            // Function i belongs to sort key i. With "TABLE|NAME" and "COUNT" only TABLE groups,
            // while NAME merely sorts within it. Functions beyond the last key have nothing to
            // count by.
            if (funcs[i] != "COUNT" || i >= keys.size())
                continue;
            std::string key = keys[i];
            if (EndsWithStr(key, "#D"))
                key.resize(key.size() - 2);
            key = std::string(TrimView(key));
            // A field named twice groups once: each level needs a column of its own.
            if (key.empty() || std::find(FAggregateFields.begin(), FAggregateFields.end(), key) != FAggregateFields.end())
                continue;
            if (FAggregateFields.size() == kLevels) {
                TQVLogger::Log("Report: AGGREGATE groups by at most four fields; \"" + key + "\" is ignored");
                continue;
            }
            FAggregateFields.push_back(key);
        }
    }
    // The grouping fields lead the columns, in their order.
    for (auto f = FAggregateFields.rbegin(); f != FAggregateFields.rend(); ++f) {
        auto it = std::find(FColumnFields.begin(), FColumnFields.end(), *f);
        if (it != FColumnFields.end()) {
            const size_t i = static_cast<size_t>(it - FColumnFields.begin());
            // Moves column i to the front and shifts those before it one to the right, so the
            // other columns keep their order. The same rotation is made in all three vectors to
            // keep them parallel.
            std::rotate(FColumnFields.begin(), FColumnFields.begin() + static_cast<long>(i),
                        FColumnFields.begin() + static_cast<long>(i) + 1);
            std::rotate(FColumnHeaders.begin(), FColumnHeaders.begin() + static_cast<long>(i),
                        FColumnHeaders.begin() + static_cast<long>(i) + 1);
            std::rotate(FColumnAttribs.begin(), FColumnAttribs.begin() + static_cast<long>(i),
                        FColumnAttribs.begin() + static_cast<long>(i) + 1);
        } else {
            FColumnFields.insert(FColumnFields.begin(), *f);
            FColumnHeaders.insert(FColumnHeaders.begin(), GetUILTextMultiline("DATA_TEXT", *f, *f));
            FColumnAttribs.insert(FColumnAttribs.begin(), std::vector<std::string>{"column-width=20mm"});
        }
    }
    // An aggregate without guests prints nothing, not even its head, unlike the plain lists.
    if (rows.empty())
        return;
    const size_t levels = FAggregateFields.size();
    WriteHead(h, false, levels > 0);
    IQVReportOutput& out = FOwner->Output();
    std::vector<int> types;
    for (const std::string& f : FColumnFields)
        types.push_back(GuestType(f));
    auto groupValues = [this](TQV_Guest* g) {
        std::vector<std::string> v;
        for (const std::string& f : FAggregateFields)
            v.push_back(g->GetFieldValue(f));
        return v;
    };
    // A group ends where the sort key changes: values the sort takes as one count as one.
    std::vector<TFieldSortKey> sortKeys;
    for (const std::string& f : FAggregateFields)
        sortKeys.emplace_back(f);
    auto groupKeys = [&sortKeys](const std::vector<std::string>& values) {
        std::vector<TFieldSortKey::TKey> keys;
        for (size_t k = 0; k < values.size(); ++k)
            keys.push_back(sortKeys[k](values[k]));
        return keys;
    };
    // One running count per level, of the rows since that level's last subtotal.
    std::vector<int64_t> counters(levels, 0);
    std::vector<std::string> cells(FColumnFields.size());
    // Writes the closing row of level k and resets its count. Outer levels show their values,
    // level k shows its own, and deeper levels and the other columns stay blank up to the count.
    // Dropping the borders between them makes the stretch from level k to the count look like one
    // cell.
    auto subtotal = [&](size_t k, const std::vector<std::string>& values) {
        out.StartElement(h, "TABLE_ROW");
        for (size_t i = 0; i < levels; ++i) {
            const std::string shown = FormatValueOfType(types[i], values[i]);
            if (i < k)
                Cell(h, shown);
            else if (i == k)
                Cell(h, shown, {{"border_width_right", "0pt"}});
            else
                Cell(h, "", {{"border_width_right", "0pt"}, {"border_width_left", "0pt"}});
        }
        for (size_t c = levels; c < FColumnFields.size(); ++c)
            Cell(h, "", {{"border_width_left", "0pt"}, {"border_width_right", "0pt"}});
        Cell(h, std::to_string(counters[k]), {{"border_width_left", "0pt"}, {"align", "right"}});
        out.EndElement(h, "TABLE_ROW");
        counters[k] = 0;
    };
    // Holds the keys of the current row, so each row's keys are worked out only once. It needs
    // rows[0], which the check for empty rows above guarantees.
    std::vector<TFieldSortKey::TKey> keys = groupKeys(groupValues(rows[0]));
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::string> values = groupValues(rows[r]);
        for (size_t k = 0; k < levels; ++k)
            ++counters[k];
        // When the grouping fields are the only columns, guest rows would just repeat the
        // subtotals, so only the subtotals are printed.
        if (FColumnFields.size() > levels) {
            for (size_t c = 0; c < cells.size(); ++c)
                cells[c] = FormatValueOfType(types[c], rows[r]->GetFieldValue(FColumnFields[c]));
            WriteRow(h, cells);
        }
        // The first level whose group ends here; deeper levels end with it.
        size_t ends = levels;
        // The last row closes every level. Otherwise the first differing level decides: with two
        // levels, a change in the second alone gives ends = 1 and one subtotal, and a change in
        // the first gives ends = 0 and two.
        if (r + 1 == rows.size()) {
            ends = 0;
        } else {
            std::vector<TFieldSortKey::TKey> next = groupKeys(groupValues(rows[r + 1]));
            for (size_t k = 0; k < levels; ++k)
                if (!(next[k] == keys[k])) {
                    ends = k;
                    break;
                }
            keys = std::move(next);
        }
        // Runs from the deepest level up to ends, so inner subtotals come before the outer one
        // that includes them. With ends equal to levels it does nothing.
        for (size_t k = levels; k-- > ends;)
            subtotal(k, values);
    }
    out.EndElement(h, "TABLE");
}

// ---------------------------------------------------------------------------------
// Commands

bool ExecuteTableCommand(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    TReportRunState& run = doc.FRun;
    // Children are run for what they add to the current table: columns, selections and conditions.
    // Each table command therefore runs them before it prints.
    auto runChildren = [&cmd, h] {
        for (const auto& child : cmd.FCommandList)
            child->Execute(h);
    };
    if (cmd.Is("GUESTLIST") || cmd.Is("SEATLIST") || cmd.Is("SEATHISTORY") || cmd.Is("AGGREGATE")) {
        if (cmd.Is("GUESTLIST")) {
            TGuestReport t(&doc);
            t.ApplyAttributes(cmd);
            TGuestReport* saved = run.FCurrentGuestReport;
            // The table lives on this stack frame, and the run state points to it only while its
            // children run and it prints. The earlier pointer is put back on both ways out, as
            // otherwise an exception would leave the run state pointing at a dead object. The
            // other three kinds follow the same pattern.
            run.FCurrentGuestReport = &t;
            try {
                runChildren();
                t.Print(h);
            } catch (...) {
                run.FCurrentGuestReport = saved;
                throw;
            }
            run.FCurrentGuestReport = saved;
        } else if (cmd.Is("SEATLIST")) {
            TSeatReport t(&doc);
            t.ApplyAttributes(cmd);
            TSeatReport* saved = run.FCurrentSeatReport;
            run.FCurrentSeatReport = &t;
            try {
                runChildren();
                t.Print(h);
            } catch (...) {
                run.FCurrentSeatReport = saved;
                throw;
            }
            run.FCurrentSeatReport = saved;
        } else if (cmd.Is("SEATHISTORY")) {
            THistoryReport t(&doc);
            t.ApplyAttributes(cmd);
            bool hasDate = false, hasTime = false;
            cmd.Attr("from-date", &hasDate);
            cmd.Attr("from-time", &hasTime);
            // The start is the date plus the time of day as one value. Each part is read only when
            // its attribute is present, so a missing one leaves FFromDate's default in place.
            if (hasDate)
                t.FFromDate = TextToDate(cmd.Eval("from-date"));
            if (hasTime)
                t.FFromDate += TextToTime(cmd.Eval("from-time"));
            THistoryReport* saved = run.FCurrentHistoryReport;
            run.FCurrentHistoryReport = &t;
            try {
                runChildren();
                t.Print(h);
            } catch (...) {
                run.FCurrentHistoryReport = saved;
                throw;
            }
            run.FCurrentHistoryReport = saved;
        } else {
            TGuestAggregate t(&doc);
            t.ApplyAttributes(cmd);
            t.FAggregateFuncs = cmd.Eval("aggregate-by");
            TGuestAggregate* saved = run.FCurrentGuestAggregate;
            run.FCurrentGuestAggregate = &t;
            try {
                runChildren();
                t.Execute(h);
            } catch (...) {
                run.FCurrentGuestAggregate = saved;
                throw;
            }
            run.FCurrentGuestAggregate = saved;
        }
        return true;
    }
    if (cmd.Is("COLUMNFIELD")) {
        TReportTable* t = run.FCurrentGuestReport ? static_cast<TReportTable*>(run.FCurrentGuestReport)
                          : run.FCurrentSeatReport ? static_cast<TReportTable*>(run.FCurrentSeatReport)
                          : run.FCurrentHistoryReport ? static_cast<TReportTable*>(run.FCurrentHistoryReport)
                                                      : static_cast<TReportTable*>(run.FCurrentGuestAggregate);
        // A column outside any table is dropped, yet still counts as handled.
        if (t)
            t->AddColumnAttribs(cmd);
        return true;
    }
    if (cmd.Is("GUESTSELECTION")) {
        TReportTable* t = run.FCurrentGuestReport ? static_cast<TReportTable*>(run.FCurrentGuestReport)
                                                  : static_cast<TReportTable*>(run.FCurrentGuestAggregate);
        // The selection has to exist before the children run, because their conditions are added
        // to it. A second selection element replaces the first, along with its conditions.
        if (t)
            t->FSelections = std::make_unique<TSelections>(TConditionKind::Guest, &doc);
        runChildren();
        return true;
    }
    if (cmd.Is("HISTORYSELECTION")) {
        if (run.FCurrentHistoryReport)
            run.FCurrentHistoryReport->FSelections = std::make_unique<TSelections>(TConditionKind::History, &doc);
        runChildren();
        return true;
    }
    if (cmd.Is("SEATSELECTION")) {
        if (run.FCurrentSeatReport)
            run.FCurrentSeatReport->FSelections = std::make_unique<TSelections>(TConditionKind::Seat, &doc);
        runChildren();
        return true;
    }
    if (cmd.Is("sel-condition") || cmd.Is("sel-conditions")) {
        const bool list = cmd.Is("sel-conditions");
        TReportTable* t = nullptr;
        TConditionKind kind = TConditionKind::Guest;
        if (run.FCurrentGuestReport)
            t = run.FCurrentGuestReport;
        else if (list && run.FCurrentGuestAggregate)
            t = run.FCurrentGuestAggregate;
        else if (run.FCurrentHistoryReport) {
            t = run.FCurrentHistoryReport;
            kind = TConditionKind::History;
        } else if (run.FCurrentSeatReport) {
            t = run.FCurrentSeatReport;
            kind = TConditionKind::Seat;
        }
        // Conditions outside a selection element have nowhere to go and are ignored.
        if (!t || !t->FSelections)
            return true;
        const std::string value = cmd.Eval("value");
        // A list is handed over as one text for AddConditions to deal with; a single condition is
        // parsed here, and the kind of table tells the parser what the condition is about.
        if (list)
            t->FSelections->AddConditions(value);
        else
            t->FSelections->Add(ParseCondition(value, kind));
        return true;
    }
    // Tells the caller that the command is none of the table commands and nothing was done with
    // it.
    return false;
}

} // namespace qv
