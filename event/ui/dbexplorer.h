#pragma once
// The data source explorer: the tree of outside sources with their queries and
// mapped tables, the rows of a table or query in a grid whose mapped columns carry
// the guest field's name in blue, and the dialogs that add and change sources,
// queries and field mappings. Selected rows are imported or dragged as guests.

#include "event/ui/treeframe.h"
#include "ui/dialogs/prompts.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace qv {

class TDBEntryDragObject;
class TDBManager;
class TDBResultSet;
class TFieldMap;
class TQVDatabase;
class TQVDatabaseDataset;
class TQVDatabaseQuery;
class TQVDatabaseTable;

// The tree of sources: a node per source, each with "Queries" and "Tables"; a table
// shows only when it has a field mapping. Nodes hold the source's handle and the
// data set's name, never addresses.
class TDatabaseTreeFrame : public QWidget {
    Q_OBJECT
public:
    enum TNodeKind { nkSource, nkQueries, nkTables, nkQuery, nkTable };
    explicit TDatabaseTreeFrame(TDBManager* manager, QWidget* parent = nullptr);

    void UpdateDatabaseTree(TQVDatabase* source = nullptr);
    TQVDatabase* GetSelectedDatabase(bool exact) const;
    TQVDatabaseTable* GetSelectedTable() const;
    TQVDatabaseQuery* GetSelectedQuery() const;
    void SelectNode(TQVDatabase* source, const std::string& datasetName = {});
    void ExpandNode(TQVDatabase* source);
    void RemoveDataSourceNode(TQVDatabase* source);
    // The texts of the tree, one line per shown node, indented by level.
    std::string TreeText() const;

    QTreeView* DBTreeView = nullptr;
    std::function<void()> OnDblClick;

private:
    QStandardItem* SourceItem(const TQVDatabase* source) const;
    void FillSourceItem(QStandardItem* item, TQVDatabase* source);
    QStandardItem* SelectedItem() const;

    TDBManager* FManager;
    QStandardItemModel* FModel = nullptr;
};

// The rows of a result set: one column per shown field.
class TDBResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    struct TColumn {
        std::string Field;    // the result's column
        std::string Header;   // translated guest field or the column name
        bool Mapped = false;  // drawn in blue
    };
    void SetResult(TDBResultSet* result, std::vector<TColumn> columns);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    TDBResultSet* Result() const { return FResult; }

private:
    TDBResultSet* FResult = nullptr;
    std::vector<TColumn> FColumns;
};

class TDBExplorerFrame : public TBaseTreeviewFrame {
    Q_OBJECT
public:
    // Makes the process-wide source manager from "dbconfig.ini" when there is none.
    explicit TDBExplorerFrame(QWidget* parent = nullptr);
    ~TDBExplorerFrame() override;

    TDatabaseTreeFrame* DBTree = nullptr;
    TQVValidateAction* AddDatabaseValidation = nullptr;

    // Shows the rows of a table or query (mapping it first when it has no mapping).
    void ShowDataset(TQVDatabaseDataset* dataset);
    TQVDatabaseDataset* ShownDataset() const { return FTable; }
    TDBResultsModel* ResultsModel() const { return FResults; }
    // The selected rows, each mapped into a guest data set.
    std::vector<std::unique_ptr<TGenericDataSet>> MappedSelection() const;
    // The source being set up in the add dialog.
    TQVDatabase* ConfigDB() const { return FConfigDB.get(); }

    // The file chooser of the file kinds (a file dialog unless replaced).
    std::function<std::string(const std::string& filter)> ChooseFile;
    // The own connection dialog of ODBC and ADO sources (the "DB_CONNECT_ODBC"
    // prompt unless replaced): edits the connection string, false when cancelled.
    std::function<bool(std::string& connect)> EditConnectString;
    // What a drag of the selected rows carries.
    std::shared_ptr<TDBEntryDragObject> MakeDragObject() const;

    void InitializeFrame() override;
    void CreateColumns() override;
    void WriteColumnConfig() override;
    void ModifySelection(QObject* sender) override;
    void UpdateFormUIL() override;

    // Runs sql on the source: "Syntax OK", a line feed and the row count, or the error.
    static std::string TestQuery(TQVDatabase* source, const std::string& sql);
    // Opens the field mapping dialog on a data set of the source.
    bool ConfigureDataset(TQVDatabase* source, const std::string& datasetName);

protected:
    void SortTree() override;
    std::string ColumnFieldMap() const override;
    void HeaderMenuPopup() override;

private:
    void BuildFields();
    TGenericDataSet* DialogData() const;
    void AddDatabase();
    void SelectDatasource();
    void ConfigDatasource();
    void ConfigDataset();
    void ModifyDatabase();
    void RemoveDatabase();
    void AddQuery();
    void QueryTest();
    void ImportResults();

    TQVDatabaseDataset* FTable = nullptr;
    std::unique_ptr<TQVDatabase> FConfigDB;
    TQVDatabase* FConfigDatasetSource = nullptr;
    TDBResultsModel* FResults = nullptr;
    QSortFilterProxyModel* FSorted = nullptr;
    std::unique_ptr<TFieldMap> FMap;
};

// The field mapping dialog ("DBTABLE"): one data set of a source at a time, its SQL
// and its mapping; changes are stored on Apply or OK.
class TFieldMapForm : public TDynamicPromptForm {
    Q_OBJECT
public:
    explicit TFieldMapForm(QWidget* owner);
    QList<QAction*> GetActionList() override;

    bool HasChanges() const;
    void DB_DATASET_CHANGEExecute();
    void DB_ADD_QUERYExecute();
    void APPLY_BUTTONExecute();
    void DB_TEST_QUERYExecute();
    void done(int r) override;

    TQVDatabase* FCurrentDatasource = nullptr;
    TQVDatabaseDataset* FCurrentDataset = nullptr;
    QAction* DatasetChangeAction = nullptr;
    QAction* AddQueryAction = nullptr;
    QAction* ApplyAction = nullptr;
    QAction* TestQueryAction = nullptr;

protected:
    void FormShow() override;

private:
    TGenericDataSet* Local() const;
    bool Apply();
    void LoadCurrent();
    std::string FShownName;
};

} // namespace qv
