#pragma once
// Participant lists exchanged with the outside event-management system EVENT as XML
// files with the root "Austauschdaten". The export writes the guests that carry an
// EVENT registration code with a metadata block; the import reads a file written by
// EVENT, checks its direction tag and event id, and hands the participants to the
// guest list, which matches them by registration code. Element names and coded values
// are translated by the field map "xmlimport.map".

#include "core/dataset.h"
#include "platform/xmlparser.h"

#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv {

class TQV_Event;

// A failure the user is told about: a prompt id of the language files with its
// arguments. Whenever it is raised nothing has changed.
class EExchangeError : public std::runtime_error {
public:
    EExchangeError(std::string promptId, std::vector<std::string> args);
    const std::string PromptId;
    const std::vector<std::string> Args;
};

// Direction tags and metadata field names.
inline constexpr const char* kExchangeDirIn = "EVENT_nach_Quorvel";
inline constexpr const char* kExchangeDirOut = "Quorvel_nach_EVENT";
inline constexpr const char* kExchangeDirField = "EXCHANGE_DIR";
inline constexpr const char* kExchangeEventIdField = "EVENT_VeranstaltungId";
inline constexpr const char* kExchangeTimestampField = "TIMESTAMP";
inline constexpr const char* kExchangeCodeField = "EVENT_AnmeldeCode";

// Three name=value lists of one direction of "xmlimport.map"; look-ups ignore case.
class TXMLFieldMap {
public:
    virtual ~TXMLFieldMap() = default;
    // Reads the sections <prefix>FIELDS, <prefix>METADATA and <prefix>VALUES. Raises
    // EExchangeError when the file does not exist.
    void LoadFieldMap(const std::string& fileName);

    std::string GetMappedFieldName(const std::string& name) const;
    std::string GetMappedMetadataFieldName(const std::string& name) const;
    // The entry for field + "." + value; the value itself when there is none.
    std::string GetMappedValue(const std::string& field, const std::string& value) const;
    // The entries of the fields section in file order.
    const std::vector<std::pair<std::string, std::string>>& FieldEntries() const { return FFields; }

protected:
    explicit TXMLFieldMap(std::string prefix) : FPrefix(std::move(prefix)) {}

private:
    using TNameMap = std::unordered_map<std::string, std::string>;
    static std::string lookUp(const TNameMap& map, const std::string& key);

    std::string FPrefix;
    std::vector<std::pair<std::string, std::string>> FFields;
    TNameMap FMap, FMetadataMap, FValueMap;
};

class TXMLImportFieldMap : public TXMLFieldMap {
public:
    TXMLImportFieldMap() : TXMLFieldMap("IMPORT_") {}
};

class TXMLExportFieldMap : public TXMLFieldMap {
public:
    TXMLExportFieldMap() : TXMLFieldMap("EXPORT_") {}
};

// "xmlimport.map" of the program's configuration folder.
std::string ExchangeFieldMapPath();

class TQV_XMLImport;

// Fills the importer's metadata and participant records from an exchange file.
class TQV_XMLImportParser : public TXmlParser {
public:
    // Loads the import map from mapFile (EExchangeError when it is missing).
    TQV_XMLImportParser(TQV_XMLImport* owner, const std::string& mapFile);

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override;
    void EndElement(const std::string& name) override;
    void CharData(const std::string& text) override;

private:
    // Stores the text collected for the current field: comments and CDATA sections
    // split an element's text into several pieces, the field gets all of them.
    void flushField();

    TQV_XMLImport* FOwner;
    TXMLImportFieldMap FFieldMap;
    TGenericDataSet* FCurrentDataSet = nullptr;
    std::string FCurrentDataSetKey;
    std::string FText;
    bool FHasText = false;
};

// Hands the participant records to the guest list (TGuestList.ImportDatasets): false
// when the user declined, and then nothing changed.
using TImportDatasetsFn = std::function<bool(TQV_Event&, std::vector<std::unique_ptr<TGenericDataSet>>&)>;

class TQV_XMLImport {
public:
    // An importer into event; mapFile defaults to ExchangeFieldMapPath().
    explicit TQV_XMLImport(TQV_Event& event, std::string mapFile = {});
    ~TQV_XMLImport();

    // The guest list's ImportDatasets unless set.
    void SetDatasetImporter(TImportDatasetsFn fn) { FImportDatasets = std::move(fn); }
    // Called after a completed import (TEventForm1.SetEvent: the event window shows
    // the event anew).
    void SetOnEventChanged(std::function<void(TQV_Event&)> fn) { FOnEventChanged = std::move(fn); }

    // Imports one file. False when the file does not exist or the user declined the
    // guest list's question; EExchangeError for a file that does not read, a wrong
    // direction tag, another event's id or a missing map. The event changes only when
    // the answer is true.
    bool ImportEventXML(const std::string& fileName);

    // What the last import read.
    TGenericDataSet& Metadata() { return FMetadata; }
    std::vector<std::unique_ptr<TGenericDataSet>>& Datasets() { return FDatasetList; }

private:
    friend class TQV_XMLImportParser;
    TGenericDataSet* AddDataset();

    TQV_Event& FEvent;
    std::string FMapFile;
    TGenericDataSet FMetadata;
    std::vector<std::unique_ptr<TGenericDataSet>> FDatasetList;
    TImportDatasetsFn FImportDatasets;
    std::function<void(TQV_Event&)> FOnEventChanged;
};

class TQV_XMLExport {
public:
    // Takes the snapshot: metadata and one record per guest (list order) whose
    // registration code is not empty. mapFile defaults to ExchangeFieldMapPath();
    // EExchangeError when it is missing or names an element that is no XML name.
    explicit TQV_XMLExport(TQV_Event& event, std::string mapFile = {});
    ~TQV_XMLExport();

    // The file's bytes: UTF-8 with a byte-order mark, CR LF line ends.
    std::string GetExportText() const;
    // Writes the file (a temporary file renamed over the name); EExchangeError when
    // it cannot be written, and then the old file is kept.
    void ExportEventXML(const std::string& fileName) const;

    const TGenericDataSet& Metadata() const { return FMetadata; }
    const std::vector<std::unique_ptr<TGenericDataSet>>& Datasets() const { return FDatasetList; }

private:
    std::string metadataElement(const std::string& field) const;

    TGenericDataSet FMetadata;
    std::vector<std::unique_ptr<TGenericDataSet>> FDatasetList;
    TXMLExportFieldMap FFieldMap;
};

// Local time as the exchange files write it: yyyy-mm-ddThh:nn:ss.
std::string ExchangeTimestamp(std::time_t t);

} // namespace qv
