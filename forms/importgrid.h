#pragma once
// The preview of a guest or group import without the grid control: the lines
// split into columns and the column mapping in the header row (one target
// field per column), with automatic mapping by the first line's titles.

#include <functional>
#include <string>
#include <vector>

namespace qv {

enum class TGridMode { gmPerson, gmGroup };

class TImportGridData {
public:
    // names: the target fields offered; a field's caption is its DATA_TEXT text.
    TImportGridData(TGridMode mode, std::vector<std::string> names,
                    std::function<std::string(const std::string&)> caption, std::string unmappedCaption = "do not import");

    // Splits each line at separator (double quotes group); the header keeps its
    // targets and empty ones are mapped by the first line's titles.
    void SetData(const std::vector<std::string>& lines, char separator, bool ignoreFirstLine);
    std::string GetDataColMapping() const;
    void SetDataColMapping(const std::string& mapping);

    struct TMenuEntry {
        std::string caption;
        std::string target;  // "" for "do not import", "-" for the separator
        bool newColumn = false;
    };
    // The column menu: "do not import", the special targets, a separator and the
    // fields sorted by caption.
    const std::vector<TMenuEntry>& Menu() const { return FMenu; }
    bool IsMapped(const std::string& target) const;  // checked in the menu
    // A field maps at most one column; special targets and "" are set as they are.
    void SelectColumn(int column, const std::string& target);

    int ColumnCount() const { return int(FHeader.size()); }
    int RowCount() const { return int(FRows.size()) + 1; }  // with the header row
    const std::string& Header(int column) const { return FHeader[size_t(column)]; }
    const std::string& Cell(int row, int column) const;  // row 1 is the first data row
    bool ColumnImported(int column) const;

    std::function<void()> OnChange;

private:
    void BuildMenu();
    TGridMode FMode;
    std::vector<std::string> FNames;
    std::function<std::string(const std::string&)> FCaption;
    std::string FUnmappedCaption;
    std::vector<TMenuEntry> FMenu;
    std::vector<std::string> FHeader;
    std::vector<std::vector<std::string>> FRows;
};

}  // namespace qv
