// Feeds arbitrary bytes to the exchange file reader as a file, through the shipped
// "xmlimport.map", into an event with one guest; the records read become guests. A file
// that does not read must raise the reader's error and leave the guests as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "event/eventdata.h"
#include "event/exchange.h"
#include "event/guestdata.h"
#include "eventxmlfixture.h"
#include "fuzzenv.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* env = [] {
        fuzz::UseSourceData();
        return new testing::EventXmlEnvironment;
    }();
    const std::string file = fuzz::WriteScratch("exchange.xml", {reinterpret_cast<const char*>(data), size});
    auto ev = std::make_unique<TQV_Event>();
    env->host.SetOpenEvent(ev.get());
    ev->AddNewGuest()->GetDataset()->SetField("SURNAME", "Kept");
    TQV_XMLImport importer(*ev, std::string(QV_FUZZ_DATA_DIR) + "/xmlimport.map");
    importer.SetDatasetImporter([](TQV_Event& e, std::vector<std::unique_ptr<TGenericDataSet>>& records) {
        for (auto& r : records) {
            auto g = std::make_unique<TQV_Guest>(&e, std::make_unique<TGenericDataSet>());
            g->GetDataset()->Assign(r.get());
            e.GetGuestList().AddGuest(std::move(g));
        }
        return true;
    });
    try {
        importer.ImportEventXML(file);
    } catch (const EExchangeError&) {
        if (ev->GetGuestList().GetCount() != 1) {
            std::fprintf(stderr, "fuzz check failed: a refused exchange file changed the guests\n");
            std::abort();
        }
    }
    env->host.FEvent = nullptr;
    return 0;
}
