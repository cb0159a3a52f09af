#pragma once
// Own controls the composite fields embed: the image combo box, the import
// preview grid, the grid frame and the data list view.

#include "forms/importgrid.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace qv {

class TImageList;
class TGenericDataSet;

// Items are the images of an image list: item i shows image i.
class TImageComboBox : public QComboBox {
public:
    explicit TImageComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
    void SetImageList(TImageList* images);
    TImageList* ImageList() const { return FImageList; }

private:
    TImageList* FImageList = nullptr;
};

// The main window clears its context table view when a column menu opens; it
// registers how (none: nothing to clear).
void SetContextTableViewReset(std::function<void()> reset);

// The preview of an import: a menu on each column header picks its target field.
class TImportGrid1 : public QTableView {
public:
    TImportGrid1(QWidget* parent, TGridMode mode, std::vector<std::string> fieldNames);
    ~TImportGrid1() override;
    void SetData(const std::vector<std::string>& lines, char separator, bool ignoreFirstLine);
    std::string GetDataColMapping() const { return FData->GetDataColMapping(); }
    void SetDataColMapping(const std::string& mapping);
    TImportGridData& Data() { return *FData; }
    // The column menu, rebuilt for the column whose header was clicked.
    QMenu* ColumnMenu() { return &FMenu; }
    void OpenColumnMenu(int column, bool exec = true);
    // The line below the rows that says which encoding the text was read in (empty: none).
    void SetEncodingNote(const std::string& note);
    QString EncodingNote() const;
    // The preview holds at most this many data rows and columns; the note line says
    // when the source has more (the mapping still covers every column).
    static constexpr int kPreviewRows = 1000;
    static constexpr int kPreviewColumns = 1000;
    QString CutNote() const;
    // What the note line below the rows shows (empty: hidden).
    QString NoteText() const;
    std::function<void()> OnChange;

protected:
    // The view's own margins (for its header) gain the note's room at the bottom.
    void updateGeometries() override;

private:
    void PlaceEncodingNote();
    void UpdateNote();
    class Model;
    std::unique_ptr<TImportGridData> FData;
    Model* FModel;
    QMenu FMenu;
    int FPopupCol = -1;
    QLabel* FEncoding = nullptr;
    QString FEncodingText;
};

// A read-mostly table of a grid field: column i holds the values of column field i.
class TGridFrame : public QTableWidget {
public:
    explicit TGridFrame(QWidget* parent = nullptr);
    void SetData(int column, const std::string& commaValues);
    // The details dialog of a row; an own double-click handler comes first.
    std::function<void(int row)> OnDetails;
    std::function<void()> OnDblClick;
    // Shows the details dialog of a row's values; answers whether it was confirmed.
    // Tests replace it; none shows the generated dialog.
    std::function<bool(const std::string& promptId, TGenericDataSet& row)> ShowDetails;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// An item of a data list view: the record of its line (not owned).
class TDataListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    TGenericDataSet* Record = nullptr;
};

// A list whose items carry one record each; a double click opens its details.
class TDataListView : public QTreeWidget {
public:
    explicit TDataListView(QWidget* parent = nullptr) : QTreeWidget(parent) {}
    std::string DetailsPromptID;
    std::function<void()> OnDblClick;  // when set, replaces the details dialog
    std::function<void()> OnChange;
    // Shows the details dialog of a record; answers whether it was confirmed. Tests replace it.
    std::function<bool(const std::string& promptId, TGenericDataSet& record)> ShowDetails;
    void SetRecord(TDataListItem* item, TGenericDataSet* record) { item->Record = record; }
    TGenericDataSet* GetSelectedLine() const;
    void ExecuteDetailsPrompt();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Details(QTreeWidgetItem* item);
};

}  // namespace qv
