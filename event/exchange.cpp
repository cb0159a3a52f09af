/*
 * Turns an event's guests into an exchange file and a received file back into participant records.
 * On import, ImportEventXML runs TQV_XMLImportParser, which fills the importer's metadata and
 * record list through the field map; after the direction and event id checks the records go to the
 * dataset importer, and the event takes the file's id once that has agreed. On export, the
 * TQV_XMLExport constructor checks the map's element names and collects the values, so
 * GetExportText and ExportEventXML work from that snapshot without touching the event.
 */
#include "event/exchange.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/texts.h"
#include "core/xmlescape.h"
#include "event/eventdata.h"
#include "event/guestimport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace qv {

namespace {

// A name an element may carry: the text parses as the name of an empty element.
bool IsExchangeElementName(const std::string& name)
{
    if (name.empty())
        return false;
    TXmlParser check;
    std::string seen;
    check.OnStartElement = [&](const std::string& n, const TXmlAttributes&) { seen = n; };
    try {
        // A text with a blank or an attribute in it would still parse, so the name the parser saw
        // must equal the whole text: "a b='1'" parses, but is seen as "a" and refused.
        return check.Parse("<" + name + "/>") && seen == name;
    } catch (const std::exception&) {
        return false;
    }
}

bool ExchangeFileExists(const std::string& fileName)
{
    // With an error code the test answers false instead of throwing when the path cannot be
    // examined; a directory of that name gives false too.
    std::error_code ec;
    return std::filesystem::is_regular_file(fileName, ec);
}

} // namespace

// The base is initialised before the members, so the message is composed while promptId and args
// still hold their contents. Only the last argument enters it: {fileName, reason} gives the prompt
// id, a colon and the reason.
EExchangeError::EExchangeError(std::string promptId, std::vector<std::string> args)
    : std::runtime_error(promptId + (args.empty() ? std::string() : ": " + args.back())),
      PromptId(std::move(promptId)), Args(std::move(args))
{
}

std::string ExchangeFieldMapPath()
{
    return GetInstallConfigPath("xmlimport.map");
}

// ---- field maps ----------------------------------------------------------------------

void TXMLFieldMap::LoadFieldMap(const std::string& fileName)
{
    // Tested before any list is cleared, so a missing file leaves the entries of an earlier load
    // in place.
    if (!ExchangeFileExists(fileName))
        throw EExchangeError("QV_EVENT_EXCHANGEMAP_MISSING", {fileName});
    TUTF8IniFile ini(fileName);
    auto read = [&](const std::string& section, TNameMap& map, std::vector<std::pair<std::string, std::string>>* ordered) {
        map.clear();
        std::vector<std::string> keys;
        ini.ReadSection(FPrefix + section, keys);
        for (const std::string& name : keys) {
            std::string key(TrimView(name));
            std::string value = ini.ReadString(FPrefix + section, name, "");
            if (key.empty())
                continue;
            // The look-up key is upper case, while the ordered list keeps the spelling of the
            // file, which the export uses as field name and as fallback element name.
            const std::string upper = UpperAscii(key);
            if (map.contains(upper))
                continue;  // the first line of a name holds, as in a hashed list
            map.emplace(upper, value);
            if (ordered)
                ordered->emplace_back(key, value);
        }
    };
    FFields.clear();
    read("FIELDS", FMap, &FFields);
    read("METADATA", FMetadataMap, nullptr);
    read("VALUES", FValueMap, nullptr);
}

std::string TXMLFieldMap::lookUp(const TNameMap& map, const std::string& key)
{
    // A name that is not listed and a name listed with an empty value give the same empty answer;
    // callers treat both as not mapped.
    auto it = map.find(UpperAscii(key));
    return it == map.end() ? std::string() : it->second;
}

std::string TXMLFieldMap::GetMappedFieldName(const std::string& name) const
{
    return lookUp(FMap, name);
}

std::string TXMLFieldMap::GetMappedMetadataFieldName(const std::string& name) const
{
    return lookUp(FMetadataMap, name);
}

std::string TXMLFieldMap::GetMappedValue(const std::string& field, const std::string& value) const
{
    // Unlike lookUp this tells a missing entry from an empty one. An entry with nothing after the
    // "=" maps the value to empty text, which on import removes the field.
    auto it = FValueMap.find(UpperAscii(field + "." + value));
    return it == FValueMap.end() ? value : it->second;
}

// ---- import --------------------------------------------------------------------------

TQV_XMLImportParser::TQV_XMLImportParser(TQV_XMLImport* owner, const std::string& mapFile) : FOwner(owner)
{
    FFieldMap.LoadFieldMap(mapFile);
}

void TQV_XMLImportParser::flushField()
{
    // An element without any text ends here and leaves its field as it is. Text that is empty
    // after mapping and trimming removes the field instead.
    if (!FHasText)
        return;
    if (FCurrentDataSet && !FCurrentDataSetKey.empty()) {
        const std::string value(TrimView(FFieldMap.GetMappedValue(FCurrentDataSetKey, FText)));
        if (value.empty())
            FCurrentDataSet->RemoveField(FCurrentDataSetKey);
        else
            FCurrentDataSet->SetField(FCurrentDataSetKey, value);
    }
    FText.clear();
    FHasText = false;
}

void TQV_XMLImportParser::StartElement(const std::string& name, const TXmlAttributes& attrs)
{
    (void)attrs;  // the exchange format carries everything as element text
    // Must run before the key changes: text read so far belongs to the element that is still open
    // and would otherwise be stored under the new element's field.
    flushField();
    if (name == "Metadaten") {
        FCurrentDataSet = &FOwner->FMetadata;
        FCurrentDataSetKey.clear();
    } else if (name == "Beteiligte") {
        // No record is current between the participants' wrapper and its first entry, so elements
        // there cannot land in the metadata.
        FCurrentDataSet = nullptr;
        FCurrentDataSetKey.clear();
    } else if (name == "Beteiligter") {
        // The record belongs to the importer's list. The pointer stays valid while the list grows,
        // because the list moves its unique_ptrs and not the records.
        FCurrentDataSet = FOwner->AddDataset();
        FCurrentDataSetKey.clear();
    } else if (FCurrentDataSet) {
        // Metadata elements pass through the fields list as well, so that list has to yield the
        // direction and event id fields ImportEventXML asks for. An unlisted element gives an
        // empty key, and CharData then drops its text.
        FCurrentDataSetKey = FFieldMap.GetMappedFieldName(name);
    }
}

void TQV_XMLImportParser::EndElement(const std::string& name)
{
    (void)name;
    flushField();
    FCurrentDataSetKey.clear();
}

void TQV_XMLImportParser::CharData(const std::string& text)
{
    // The key is empty between fields, which also keeps the indentation between elements out of
    // the records.
    if (!FCurrentDataSet || FCurrentDataSetKey.empty())
        return;
    FText += text;
    FHasText = true;
}

TQV_XMLImport::TQV_XMLImport(TQV_Event& event, std::string mapFile)
    : FEvent(event), FMapFile(mapFile.empty() ? ExchangeFieldMapPath() : std::move(mapFile)),
      FImportDatasets(ImportDatasets)
{
}

TQV_XMLImport::~TQV_XMLImport() = default;

TGenericDataSet* TQV_XMLImport::AddDataset()
{
    FDatasetList.push_back(std::make_unique<TGenericDataSet>());
    return FDatasetList.back().get();
}

bool TQV_XMLImport::ImportEventXML(const std::string& fileName)
{
    if (!ExchangeFileExists(fileName))
        return false;
    FMetadata.Clear();
    FDatasetList.clear();
    // Built outside the try block: a missing map passes to the caller as its own EExchangeError
    // and is not reported as an unreadable file.
    TQV_XMLImportParser parser(this, FMapFile);
    bool parsed = false;
    std::string reason;
    try {
        // Failure arrives in two ways, an exception from loading or false from Execute; both end
        // in the same error with their reason.
        parser.LoadFromFile(fileName);
        parsed = parser.Execute();
        reason = parser.LastError();
    } catch (const EXmlFileError& e) {
        reason = e.what();
    }
    if (!parsed) {
        // Records read before the error are dropped, so Metadata and Datasets do not show half a
        // file.
        FMetadata.Clear();
        FDatasetList.clear();
        throw EExchangeError("QV_EVENT_EXCHANGEFILE_UNREADABLE", {fileName, reason});
    }
    // The tag must match exactly after mapping and trimming. This turns away a list written by the
    // export, which carries kExchangeDirOut.
    if (FMetadata.GetField(kExchangeDirField) != kExchangeDirIn)
        throw EExchangeError("QV_EVENT_EXCHANGEFILE_WRONG_FORMAT", {fileName});
    const std::string fileId = FMetadata.GetField(kExchangeEventIdField);
    const std::string eventId = FEvent.GetField(kExchangeEventIdField);
    // An event without an id accepts the file's id. With "17" in the event and "18" in the file
    // the import stops, before any participant is handed over.
    if (!eventId.empty() && eventId != fileId)
        throw EExchangeError("QV_EVENT_EVENTID_MISMATCH", {fileId, eventId});
    // The id is taken only with the participants: a declined or failed import leaves
    // the event as it was.
    if (!FImportDatasets(FEvent, FDatasetList))
        return false;
    FEvent.SetField(kExchangeEventIdField, fileId);
    // Called last, so the listener sees the new participants and the id together.
    if (FOnEventChanged)
        FOnEventChanged(FEvent);
    return true;
}

// ---- export --------------------------------------------------------------------------

std::string ExchangeTimestamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

TQV_XMLExport::TQV_XMLExport(TQV_Event& event, std::string mapFile)
{
    FFieldMap.LoadFieldMap(mapFile.empty() ? ExchangeFieldMapPath() : mapFile);
    // Element names are written unescaped by GetExportText, so each is checked here, before there
    // is anything to write. A field with an empty entry is exported under its own name, and that
    // name is what gets checked.
    for (const auto& [field, element] : FFieldMap.FieldEntries())
        if (!IsExchangeElementName(element.empty() ? field : element))
            throw EExchangeError("QV_EVENT_EXCHANGEMAP_BADNAME", {element.empty() ? field : element});
    for (const char* field : {kExchangeTimestampField, kExchangeEventIdField, kExchangeDirField})
        if (!IsExchangeElementName(metadataElement(field)))
            throw EExchangeError("QV_EVENT_EXCHANGEMAP_BADNAME", {metadataElement(field)});

    FMetadata.SetField(kExchangeDirField, kExchangeDirOut);
    FMetadata.SetField(kExchangeEventIdField, event.GetField(kExchangeEventIdField));
    FMetadata.SetField(kExchangeTimestampField, ExchangeTimestamp(std::time(nullptr)));

    TGuestList& guests = event.GetGuestList();
    for (int32_t i = 0; i < guests.GetCount(); ++i) {
        const TQV_Guest* guest = guests.GetGuest(i);
        if (guest->GetFieldValue(kExchangeCodeField).empty())
            continue;
        auto record = std::make_unique<TGenericDataSet>();
        record->Assign(guest->GetDataset());
        // The mapped fields are replaced by what the guest answers for them, or removed when the
        // answer is empty. GetExportText reads just these fields, so its output rests on those
        // answers and not on the assigned record.
        for (const auto& [field, element] : FFieldMap.FieldEntries()) {
            (void)element;
            const std::string value = guest->GetFieldValue(field);
            if (value.empty())
                record->RemoveField(field);
            else
                record->SetField(field, value);
        }
        FDatasetList.push_back(std::move(record));
    }
}

TQV_XMLExport::~TQV_XMLExport() = default;

std::string TQV_XMLExport::metadataElement(const std::string& field) const
{
    std::string element = FFieldMap.GetMappedMetadataFieldName(field);
    return element.empty() ? field : element;
}

std::string TQV_XMLExport::GetExportText() const
{
    std::string out = "\xEF\xBB\xBF";
    auto line = [&](const std::string& text) {
        out += text;
        out += "\r\n";
    };
    auto element = [&](const std::string& indent, const std::string& name, const std::string& value) {
        line(indent + "<" + name + ">" + XMLEscapeText(value) + "</" + name + ">");
    };
    line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line("<Austauschdaten>");
    line("  <Metadaten>");
    for (const char* field : {kExchangeTimestampField, kExchangeEventIdField, kExchangeDirField})
        element("    ", metadataElement(field), FMetadata.GetField(field));
    line("  </Metadaten>");
    line("  <Beteiligte>");
    for (const auto& record : FDatasetList) {
        line("    <Beteiligter>");
        // Each participant gets one element per map entry in file order, so the sequence of
        // elements is the same for all records whichever values are filled.
        for (const auto& [field, mapped] : FFieldMap.FieldEntries()) {
            const std::string& name = mapped.empty() ? field : mapped;
            bool found = false;
            const std::string value = record->GetField(field, found);
            // With the entry STATE=Status, a value entry STATE.2=open and the value "2", this
            // writes <Status>open</Status>; a missing or empty value becomes <Status />.
            if (found && !value.empty())
                element("      ", name, FFieldMap.GetMappedValue(field, value));
            else
                line("      <" + name + " />");
        }
        line("    </Beteiligter>");
    }
    line("  </Beteiligte>");
    line("</Austauschdaten>");
    return out;
}

void TQV_XMLExport::ExportEventXML(const std::string& fileName) const
{
    // The whole text is built before the file is touched. The system's error text goes last in the
    // arguments and so appears in what().
    if (!ReplaceFileContents(fileName, GetExportText()))
        throw EExchangeError("QV_EVENT_EXPORT_WRITE_FAILED", {fileName, std::strerror(errno)});
}

} // namespace qv
