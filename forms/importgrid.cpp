/*
 * Turns split import lines into a preview grid whose header row holds one target field per column,
 * and builds the menu from which a column's target is picked. The constructor fixes the menu from
 * the names and captions. SetData replaces the rows and fills unmapped header cells, while
 * SelectColumn and SetDataColMapping change the header alone. The length of FHeader is the column
 * count, so cells stored beyond it read as empty. A mapping set before SetData survives it, except
 * for columns past the width of the new lines.
 */
#include "forms/importgrid.h"

#include "core/texts.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

bool SameText(const std::string& a, const std::string& b)
{
    return SameAsciiNoCase(a, b);
}
// An empty string counts as blank too, since all_of holds for an empty range.
bool Blank(const std::string& s) { return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; }); }

const char* const kPersonSpecial[] = {"NUM_OF_AUTOESCORTS", "NAMES_OF_AUTOESCORTS"};
const char* const kGroupSpecial[] = {"NUM_OF_GROUPMALES", "NUM_OF_GROUPFEMALES", "NUM_OF_GROUPMIXED"};

// Fallback captions for special targets that have no text of their own. The final return serves
// NUM_OF_GROUPMIXED, so a new special key needs its own branch above it.
std::string SpecialDefault(const std::string& key)
{
    if (key == "NUM_OF_AUTOESCORTS")
        return "# of Escorts";
    if (key == "NAMES_OF_AUTOESCORTS")
        return "Names of Escorts";
    if (key == "NUM_OF_GROUPMALES")
        return "# Males in Group";
    if (key == "NUM_OF_GROUPFEMALES")
        return "# Females in Group";
    return "# Group Members";
}

}  // namespace

TImportGridData::TImportGridData(TGridMode mode, std::vector<std::string> names,
                                 std::function<std::string(const std::string&)> caption, std::string unmappedCaption)
    : FMode(mode), FNames(std::move(names)), FCaption(std::move(caption)), FUnmappedCaption(std::move(unmappedCaption))
{
    // Must come before BuildMenu, which calls FCaption: calling an empty std::function throws.
    if (!FCaption)
        FCaption = [](const std::string& n) { return n; };
    BuildMenu();
    // One empty column and one empty row, so ColumnCount is 1 and RowCount 2 before any data is
    // set.
    FHeader.assign(1, "");
    FRows.assign(1, {});
}

void TImportGridData::BuildMenu()
{
    FMenu.clear();
    FMenu.push_back({FUnmappedCaption, "", false});
    auto special = [&](const std::string& key) {
        std::string c = FCaption(key);
        // A caption equal to the key means that no text was found for it.
        FMenu.push_back({c == key ? SpecialDefault(key) : c, key, false});
    };
    if (FMode == TGridMode::gmPerson)
        for (const char* s : kPersonSpecial)
            special(s);
    else
        for (const char* s : kGroupSpecial)
            special(s);
    FMenu.push_back({"-", "-", false});
    std::vector<TMenuEntry> fields;
    for (const std::string& n : FNames)
        fields.push_back({FCaption(n), n, false});
    // Stable, so fields whose captions differ only in case keep their order in FNames.
    std::stable_sort(fields.begin(), fields.end(), [](const TMenuEntry& a, const TMenuEntry& b) {
        return std::lexicographical_compare(a.caption.begin(), a.caption.end(), b.caption.begin(), b.caption.end(),
                                            [](char x, char y) {
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                       std::tolower(static_cast<unsigned char>(y));
                                            });
    });
    for (TMenuEntry& e : fields) {
        if (Blank(e.caption))
            continue;
        // The size is taken after the push. A person menu has 4 entries ahead of the fields, so
        // the 22nd field shown brings the size to 26 and starts a column; the next one starts at
        // 53.
        FMenu.push_back(e);
        // Long menus wrap into columns of 27 entries.
        FMenu.back().newColumn = FMenu.size() % 27 == 26;
    }
}

// The first line is split even when it is ignored as data, because its titles drive the automatic
// mapping and its width counts towards the columns.
void TImportGridData::SetData(const std::vector<std::string>& lines, char separator, bool ignoreFirstLine)
{
    // Rows stay as split: a short line costs its own cells, never the widest line's.
    const size_t first = ignoreFirstLine && !lines.empty() ? 1 : 0;
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;
    rows.reserve(lines.size() - first);
    size_t columns = 0;
    std::vector<std::string> split;
    for (size_t i = 0; i < lines.size(); ++i) {
        SplitDelimitedText(lines[i], split, '"', separator);
        columns = std::max(columns, split.size());
        if (i == 0)
            titles = split;
        if (i < first)
            continue;
        // Blank cells become empty and trailing empty ones are dropped: {"a", " ", "b", " "} is
        // stored as {"a", "", "b"}, while columns has already counted 4.
        for (std::string& f : split)
            if (Blank(f))
                f.clear();
        while (!split.empty() && split.back().empty())
            split.pop_back();
        // Building the row from a range sizes it to its own cells; moving split as a whole would
        // also hand over the spare capacity of a reused buffer.
        rows.emplace_back(std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
    }
    columns = std::max<size_t>(columns, 1);
    if (rows.empty())
        rows.emplace_back();
    FRows = std::move(rows);
    // New columns get an empty target; a narrower input cuts off the targets beyond its width.
    FHeader.resize(columns);
    // Unmapped columns take the field whose caption the first line's title is.
    for (size_t c = 0; c < columns && c < titles.size(); ++c) {
        const std::string& h = FHeader[c];
        // Besides a blank cell, these two texts stand for no target, in exactly this spelling. Any
        // other target is kept, whatever the title says.
        if (!(Blank(h) || h == "<unknown>" || h == "unmapped"))
            continue;
        // The first name in FNames order wins; without a match the header cell stays as it was.
        for (const std::string& n : FNames)
            if (SameText(FCaption(n), titles[c])) {
                FHeader[c] = n;
                break;
            }
    }
    // Called last, so a listener that reads cells and header sees both in their new state.
    if (OnChange)
        OnChange();
}

std::string TImportGridData::GetDataColMapping() const { return ListToCommaText(FHeader); }

// Replaces the whole header, its length included, without calling OnChange. A mapping of 2 targets
// over rows of 5 cells leaves 2 visible columns.
void TImportGridData::SetDataColMapping(const std::string& mapping)
{
    FHeader = CommaTextToList(mapping);
    if (FHeader.empty())
        FHeader.assign(1, "");
}

bool TImportGridData::IsMapped(const std::string& target) const
{
    // An empty target is never mapped, so the "do not import" entry does not show as checked
    // because some column is free.
    return !target.empty() && std::any_of(FHeader.begin(), FHeader.end(), [&](const std::string& h) { return SameText(h, target); });
}

void TImportGridData::SelectColumn(int column, const std::string& target)
{
    if (column < 0 || column >= ColumnCount())
        return;
    const bool special = std::any_of(std::begin(kPersonSpecial), std::end(kPersonSpecial), [&](const char* s) { return target == s; }) ||
                         std::any_of(std::begin(kGroupSpecial), std::end(kGroupSpecial), [&](const char* s) { return target == s; });
    // Frees the column that held the field so far. This has to precede the assignment below, or
    // the loop would clear the new target as well.
    if (!target.empty() && !special)
        for (std::string& h : FHeader)
            if (SameText(h, target))
                h.clear();
    FHeader[size_t(column)] = target;
    if (OnChange)
        OnChange();
}

// Answers a reference: a cell's lasts until the rows are replaced, and the static empty string
// serves positions without a cell, row 0 among them.
const std::string& TImportGridData::Cell(int row, int column) const
{
    static const std::string none;
    // Cells past a row's end or past the mapped columns are empty.
    if (row < 1 || size_t(row) > FRows.size() || column < 0 || size_t(column) >= FHeader.size() ||
        size_t(column) >= FRows[size_t(row - 1)].size())
        return none;
    return FRows[size_t(row - 1)][size_t(column)];
}

bool TImportGridData::ColumnImported(int column) const
{
    return column >= 0 && column < ColumnCount() && !Blank(FHeader[size_t(column)]);
}

}  // namespace qv
