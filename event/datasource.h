#pragma once
// The outside databases guests can be imported from: each source with its tables
// (listed from the database) and its named queries, the field mapping and column
// selection of each table or query, and the rows of a run as text records. The
// sources live in the per-user settings file "dbconfig.ini" (kept private to the
// user: mode 0600), whose stored connection strings stay as written.

#include "core/dataset.h"
#include "core/fields.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TCustomIniFile;
class TODBCConnection;
class TQVDatabase;
class TQVDatabaseDataset;
class TDBManager;

class TDBRecord {
public:
    std::string GetField(const std::string& name) const { return FDBData.GetField(name); }
    TGenericDataSet FDBData;  // column name -> text; NULL and empty values are absent
};

struct TDBResultField {
    std::string Name;
    TFieldType Type = TFieldType::ftUnknown;
};

class TDBResultSet {
public:
    explicit TDBResultSet(TQVDatabaseDataset* dataset) : FDBDataset(dataset) {}
    int Count() const { return int(FRecords.size()); }
    TDBRecord* GetDBRecord(int i) const { return i >= 0 && i < Count() ? FRecords[size_t(i)].get() : nullptr; }
    // The column names as a comma list.
    std::string GetFieldNames() const;
    const std::vector<TDBResultField>& Fields() const { return FFields; }
    TQVDatabaseDataset* Dataset() const { return FDBDataset; }
    void Clear();

    // Filled by the data set's run.
    std::vector<TDBResultField> FFields;
    std::vector<std::unique_ptr<TDBRecord>> FRecords;

private:
    TQVDatabaseDataset* FDBDataset;
};

class TQVDatabaseDataset {
public:
    TQVDatabaseDataset(TQVDatabase* database, std::string name) : FDatabase(database), Name(std::move(name)) {}
    virtual ~TQVDatabaseDataset() = default;
    TQVDatabaseDataset(const TQVDatabaseDataset&) = delete;
    TQVDatabaseDataset& operator=(const TQVDatabaseDataset&) = delete;

    // Runs SQLQuery and keeps its rows in the result set (refilled). Throws on a
    // failing run; the statement is rolled back whatever it did.
    virtual void ExecQuery();
    virtual void SaveQuery() {}
    virtual bool IsQuery() const { return false; }

    // The result's column names from running the SQL without fetching a row; a
    // failure leaves the list as far as it got.
    std::vector<std::string> GetFieldNames();
    void LoadMapping();
    void SaveMapping();
    void LoadColumns();
    void SaveColumns();
    bool HasFieldMapping() const { return !ColumnMapping.empty(); }

    TQVDatabase* Database() const { return FDatabase; }
    TDBResultSet* ResultSet() const { return FResultSet.get(); }

    TQVDatabase* FDatabase;
    std::unique_ptr<TDBResultSet> FResultSet;
    std::string ColumnMapping;
    std::string ColumnSelection;
    std::string SQLQuery;
    std::string Name;
};

class TQVDatabaseTable : public TQVDatabaseDataset {
public:
    using TQVDatabaseDataset::TQVDatabaseDataset;
};

class TQVDatabaseQuery : public TQVDatabaseDataset {
public:
    using TQVDatabaseDataset::TQVDatabaseDataset;
    void SaveQuery() override;
    bool IsQuery() const override { return true; }
};

class TQVDatabase {
public:
    // A value beginning with "udl:" names a data-link file and leaves the connection
    // string empty. With an owner the source's "Query." keys are read.
    TQVDatabase(TDBManager* owner, const std::string& value, const std::string& name);
    ~TQVDatabase();
    TQVDatabase(const TQVDatabase&) = delete;
    TQVDatabase& operator=(const TQVDatabase&) = delete;

    // Listed from the database on first use; an unreachable source has none.
    const std::vector<std::unique_ptr<TQVDatabaseTable>>& GetTables();
    const std::vector<std::unique_ptr<TQVDatabaseQuery>>& GetQueries() const { return FQueries; }
    bool TablesListed() const { return FTablesListed; }
    TQVDatabaseTable* GetTableByName(const std::string& name);
    TQVDatabaseQuery* GetQueryByName(const std::string& name) const;
    // Table first, then query.
    TQVDatabaseDataset* GetDataset(const std::string& name);
    TQVDatabaseQuery* AddQuery(const std::string& name, const std::string& sql);
    std::string GetDatasetsString() const;
    bool HasMappedDatasets() const;
    void SaveDatasource();
    // Erases the source's section and its "Data Sources" key.
    void Delete();

    // The stored value: the connection string or "udl:" and the file.
    std::string StoredValue() const;
    // Whether this system can connect the stored value, and why not.
    bool Available() const;
    // Connected on first use; throws EODBCError when it cannot be.
    TODBCConnection& Connection();
    void CloseConnection();
    // The settings file of the owner, none for a source being set up.
    TCustomIniFile* Config() const;

    // Eight hexadecimal digits naming this source in DB_CONFIGDB fields (a handle,
    // not an address); FindDatabaseByHandle turns it back.
    const std::string& Handle() const { return FHandle; }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    const std::string& connectstring() const { return FConnectString; }
    void SetConnectString(const std::string& value);
    const std::string& datalinkfile() const { return FDataLinkFile; }

    TDBManager* FOwner = nullptr;

private:
    friend class TDBManager;
    void ReadQueries();

    std::string FName;
    std::string FConnectString;
    std::string FDataLinkFile;
    std::string FStoredValue;
    std::string FHandle;
    std::string FQuoteChar;
    std::unique_ptr<TODBCConnection> FConnection;
    std::vector<std::unique_ptr<TQVDatabaseTable>> FTables;
    std::vector<std::unique_ptr<TQVDatabaseQuery>> FQueries;
    bool FTablesListed = false;
};

TQVDatabase* FindDatabaseByHandle(const std::string& handle);

// Why a source, query or table name cannot be stored in "dbconfig.ini" (empty when
// it can): line breaks and control characters, a name that starts or ends with a
// blank, "=" in key names, "]" in source names, a leading "[" or ";".
std::string NameNotStorableReason(const std::string& name, bool sourceName);

class TDBManager {
public:
    // Opens the settings file (created private to the user) and reads the sources.
    explicit TDBManager(const std::string& path);
    // Writes the file, then frees every source.
    ~TDBManager();
    TDBManager(const TDBManager&) = delete;
    TDBManager& operator=(const TDBManager&) = delete;

    void readconfig();
    TQVDatabase* AddDataSource(std::unique_ptr<TQVDatabase> source);
    std::unique_ptr<TQVDatabase> RemoveDatasource(TQVDatabase* source);
    int Count() const { return int(Fdatasources.size()); }
    TQVDatabase* GetDatasource(int i) const;
    void GetDatasources(std::vector<std::string>& names) const;
    TQVDatabase* FindByName(const std::string& name) const;
    void UpdateConfig();
    // A source renamed or pointed elsewhere: its section and key move with it.
    void ModifyDatasource(TQVDatabase* source, const std::string& name, const std::string& value);

    TCustomIniFile* Config() const { return FDBConfig.get(); }

private:
    std::unique_ptr<TCustomIniFile> FDBConfig;
    std::vector<std::unique_ptr<TQVDatabase>> Fdatasources;
};

// The one manager of the process, made by the first explorer; none before.
TDBManager* GetDBManager();
void SetDBManager(std::unique_ptr<TDBManager> manager);

} // namespace qv
