// Feeds arbitrary bytes to the readers of the two import maps, the map being the input:
//   even first byte  "xmlimport.map": a fixed exchange file is imported through it into an
//                    event with one guest, and the event is exported through it. Only the
//                    exchange error may come out, and a refused import changes no guest.
//   odd first byte   "qvimport.map": read as the main window reads it at start-up into the
//                    import settings, then the import translates values of typed and
//                    untyped columns through it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/shellimport.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/services.h"
#include "event/exchange.h"
#include "fuzzenv.h"

using namespace qv;

namespace {

const char kExchangeFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Austauschdaten><Metadaten><TIMESTAMP>2026-12-01T10:00:00</TIMESTAMP><EVENT_VeranstaltungId>E-77</EVENT_VeranstaltungId><EXCHANGE_DIR>EVENT_nach_Quorvel</EXCHANGE_DIR></Metadaten>
<Beteiligte><Beteiligter><AnmeldeCode>A1</AnmeldeCode><Vorname>Ann</Vorname><Nachname>Lee</Nachname><Geschlecht>w</Geschlecht><Zusage>ja</Zusage><Sprache>de</Sprache></Beteiligter>
<Beteiligter><AnmeldeCode>B2</AnmeldeCode><Geschlecht>m</Geschlecht><Anrede>Herr</Anrede></Beteiligter></Beteiligte></Austauschdaten>)";

// The main window as the import sees it: the import settings record.
class ImportSettingsForm : public IQVMainForm {
public:
    void GetFieldValue(const std::string& name, const TGenericDataSet* record, std::string& value,
                       bool& found) const override
    {
        found = false;
        value = record ? record->GetField(name, found) : std::string();
    }
    const TGenericDataSet* ImportData() const override { return &FImport; }
    const TGenericDataSet* LocalData() const override { return nullptr; }
    const TCustomIniFile* ProgramConfig() const override { return nullptr; }
    TGenericDataSet FImport;
};

void ExchangeMap(const std::string& map)
{
    const std::string file = fuzz::WriteScratch("exchange.xml", kExchangeFile);
    fuzz::EventWithKeptGuest fixture;
    fixture.kept->GetDataset()->SetField("EVENT_AnmeldeCode", "K9");
    TQV_XMLImport importer(*fixture.event, map);
    importer.SetDatasetImporter(fuzz::AddRecordsAsGuests);
    try {
        importer.ImportEventXML(file);
    } catch (const EExchangeError&) {
        fixture.CheckGuestsKept("exchange file");
    }
    try {
        TQV_XMLExport exporter(*fixture.event, map);
        (void)exporter.GetExportText();
    } catch (const EExchangeError&) {
    }
}

void ColumnMap(const std::string& map)
{
    static auto* form = [] {
        auto* f = new ImportSettingsForm;
        CoreServices().MainForm = f;
        return f;
    }();
    form->FImport.Clear();
    const TUTF8IniFile user(fuzz::WriteScratch("user.ini", "[Import Settings]\nFieldSeparator=3B\n"));
    const TUTF8IniFile columnMaps(map);
    LoadImportSettings(user, columnMaps, form->FImport);
    LoadGroupImportSettings(user, columnMaps, form->FImport);
    for (const char* field : {"GENDER", "SALUTATION", "CONFIRMED", "INVITED", "CITY", "BIRTHDAY", "NUM_OF_AUTOESCORTS"})
        for (const char* value : {"w", "Mrs.", "yes", "1", "x", "1.2.2000", ""})
            (void)MapImportValue(field, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::Environment();
    const std::string map = fuzz::WriteScratch("fuzz.map", {reinterpret_cast<const char*>(data + 1), size - 1});
    if (data[0] & 1)
        ColumnMap(map);
    else
        ExchangeMap(map);
    return 0;
}
