// Feeds arbitrary bytes to the exchange file reader as a file, through the shipped
// "xmlimport.map", into an event with one guest; the records read become guests. A file
// that does not read must raise the reader's error and leave the guests as they were.
#include <cstddef>
#include <cstdint>
#include <string>

#include "event/exchange.h"
#include "fuzzenv.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Environment();
    const std::string file = fuzz::WriteScratch("exchange.xml", {reinterpret_cast<const char*>(data), size});
    fuzz::EventWithKeptGuest fixture;
    TQV_XMLImport importer(*fixture.event, std::string(QV_FUZZ_DATA_DIR) + "/xmlimport.map");
    importer.SetDatasetImporter(fuzz::AddRecordsAsGuests);
    try {
        importer.ImportEventXML(file);
    } catch (const EExchangeError&) {
        fixture.CheckGuestsKept("exchange file");
    }
    return 0;
}
