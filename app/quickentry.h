#pragma once
// The quick-entry grid: the open event's guests as rows, one column per guest field.
// Editing a cell writes the guest's field at once; typing into the empty last row
// makes a new guest. Column kinds come from the definition "GUESTGRID"; which fields
// show, in which order and width, from the user's field list.
//
// Rows hold the guest's GUID text in column 0 and look the guest up in the open
// event for every use, so a guest freed meanwhile is never read.

#include "core/fields.h"
#include "forms/fieldtypes.h"
#include "platform/xmlparser.h"
#include "ui/controls/dockform.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace qv {

class TGenericDataSet;
class TQV_Guest;
class TQVStringGrid;
class TMetaCellEditor;
class TQVNumericCellEditor;
class TQVGroupComboCellEditor;
class TQVComboCellEditor;
class TCheckBoxCellEditor;

class TQVGridColumn {
public:
    std::string fid;
    TFormFieldType ftype = fftText;
    int32_t fwidth = 0;
    std::vector<std::string> fOptions;  // "value|display"
    int32_t fMinValue = 0, fMaxValue = 0, fMaxDigits = 1;
    bool fSpinEdit = false;
    std::string fEvent;
    int8_t fSortOrder = 0;

    void AddColumnOption(const TXmlAttributes& attrs);
    void AddColumnOptions(const TXmlAttributes& attrs);
    // An empty display is replaced by the choice's text in "DATA_TEXT".
    void AddChoice(const std::string& choice, const std::string& display);
    // The display text of the choice stored as value (case ignored); empty when none.
    std::string DisplayOf(const std::string& value) const;
    // The stored value of the first choice shown as display; false when none matches.
    bool ValueOf(const std::string& display, std::string& value) const;
    std::vector<std::string> DisplayTexts() const;
};

class TQVGridColumns {
public:
    // Reads the definition of that name from the forms folders; a missing or
    // unreadable file is logged and gives no definitions (plain text columns).
    static std::unique_ptr<TQVGridColumns> CreateFromTemplate(const std::string& name);
    // Parses a definition text as far as it is well-formed.
    void LoadFromText(const std::string& text);
    TQVGridColumn* AddColumn(const TXmlAttributes& attrs);
    // The last column of that field id (case ignored); a new one when there is none.
    TQVGridColumn* FindColumnByName(const std::string& id);
    const std::vector<std::unique_ptr<TQVGridColumn>>& Items() const { return FItems; }

private:
    std::vector<std::unique_ptr<TQVGridColumn>> FItems;
};

class TQuickEntryForm : public TDockableForm {
    Q_OBJECT
public:
    explicit TQuickEntryForm(TMyDockManager* manager);
    ~TQuickEntryForm() override;

    // Rebuilds every row from the open event's guest list.
    void FillGuestGrid();
    void UpdateGuest(TQV_Guest* guest);
    void SelectRowByGuest(TQV_Guest* guest);
    void CreateColumns();
    void UpdateFormUIL();
    void UpdateFormColors() {}
    bool GetColumnVisible(const std::string& field) const;
    void SetColumnVisible(const std::string& field, bool visible);

    TAlign CalcDockZoneRect(QRect& dockRect, QPoint mousePos) override;

    // The commit of an edited cell (the edit's text as the editor gives it).
    void StringGrid1SetEditText(int col, int row, const std::string& text);
    // Auto-completion of a typed character in the text editor: the text that then
    // stands in the editor and the selected tail; false leaves the key to the editor.
    bool CompleteTyped(const std::string& before, char32_t typed, std::string& text, int& selStart) const;
    void RefillSuggestions(int col, int row);
    // Moving grid column from to position to; sizing column col to width.
    void ColumnMoved(int from, int to);
    void ColumnSized(int col, int width);
    // SELECTCOLUMNS with the dialog's answer given (tests) or asked.
    void SELECTCOLUMNSExecute();
    void ReplaceFieldList(const std::string& fieldlist);
    // The guest of a data row; none for the new-guest row or a guest that is gone.
    TQV_Guest* RowGuest(int row) const;
    // Grid rows read to find guests' rows, over the window's life.
    size_t RowsRead() const { return FRowsRead; }
    TQVGridColumn* ColumnDef(int col) const;
    QAction* Action(const std::string& name) const;

    TQVStringGrid* Grid() const { return StringGrid1; }
    QMenu* HeaderMenu() const { return PopupMenu2; }
    TQVGridColumns& GridColDefs() { return *FGridColDefs; }
    TFieldItems& ColumnFields() { return FColumnFields; }
    const std::vector<std::string>& GuestColumnList() const { return Guestcolumnlist; }
    const std::set<std::string>& Suggestions() const { return SuggestionList; }
    TMetaCellEditor* EditorOfColumn(int col) const;
    TQVComboCellEditor* ComboEditor() const;
    TQVComboCellEditor* RoleEditor() const;
    TQVGroupComboCellEditor* GroupEditor() const;

    std::string FCaptionID = "QUICKENTRY";
    // The field selection dialog: answers the chosen list, false when cancelled.
    std::function<bool(std::string& fieldlist)> AskFieldSelection;
    // The warning sound (a refused choice, a value that is not unique).
    std::function<void()> OnBeep;
    // Fills the column's editor (choices, limits, groups, roles) before an edit.
    void PrepareEditor(int col);

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void CommitCell(int col, int row, const std::string& text);
    // Lines and tab-separated cells of pasted text; CR LF, CR and LF all end a line.
    static std::vector<std::vector<std::string>> SplitPastedBlock(const std::string& text);
    void ReadColDefs();
    void ReadFieldList();
    void WriteColumnConfig();
    void CreateMenu();
    void RereadRow(int row, TQV_Guest* guest);
    void SetCellInternal(int col, int row, const QString& text);
    void RunColumnAction(TQVGridColumn* def, TQV_Guest* guest, const std::string& field, bool& found);
    void DEFAULTINGExecute();
    void CHECKUNIQUEExecute();
    void GridSelectionChanged(int row);
    void SelectRow(TQV_Guest* guest);
    // The guest's row, -1 when none.
    int RowOfGuest(const TQV_Guest* guest);
    void ClearCurrentEdit();

    TQVStringGrid* StringGrid1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    std::vector<QAction*> GuestGridActions;
    std::unique_ptr<TQVGridColumns> FGridColDefs;
    TFieldItems FColumnFields;
    std::vector<std::string> Guestcolumnlist;
    std::vector<TQVGridColumn*> FColumnDefsByCol;  // grid column -> definition
    std::set<std::string> SuggestionList;
    TMetaCellEditor* EditCellEditor1 = nullptr;
    TCheckBoxCellEditor* CheckBoxCellEditor1 = nullptr;
    TQVComboCellEditor* FComboEditor = nullptr;
    TQVNumericCellEditor* FNumericEditor = nullptr;
    TQVGroupComboCellEditor* FGroupEditor = nullptr;
    TQVComboCellEditor* FRoleEditor = nullptr;
    std::string FCurrentEventField;
    TGenericDataSet* FCurrentGuestData = nullptr;
    bool FInternalSet = false;
    bool FInCommit = false;
    bool FSelectingRow = false;
    bool FRefillPending = false;
    size_t FRowsRead = 0;
    QHash<QString, int> FRowOfKey;
};

TQuickEntryForm* CreateQuickEntry(TMyDockManager* manager);
TQuickEntryForm* QuickEntry();
void FreeQuickEntry();

}  // namespace qv
