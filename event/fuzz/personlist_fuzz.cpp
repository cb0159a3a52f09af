// Feeds arbitrary bytes to the person list reader (".qva") as a file, read into an
// event that already has a guest. The first byte picks whether the list replaces the
// guests. A file that does not read must raise and leave the guests as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "event/eventdata.h"
#include "event/guestdata.h"
#include "eventxmlfixture.h"
#include "fuzzenv.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static auto* env = [] {
        fuzz::UseSourceData();
        return new testing::EventXmlEnvironment;
    }();
    const std::string file = fuzz::WriteScratch("list.qva", {reinterpret_cast<const char*>(data + 1), size - 1});
    auto ev = std::make_unique<TQV_Event>();
    env->host.SetOpenEvent(ev.get());
    ev->AddNewGuest()->GetDataset()->SetField("SURNAME", "Kept");
    TGuestList& guests = ev->GetGuestList();
    try {
        guests.LoadData(file, data[0] & 1);
    } catch (const std::runtime_error&) {
        if (guests.GetCount() != 1 || guests.GetGuest(0)->GetDataset()->GetField("SURNAME") != "Kept") {
            std::fprintf(stderr, "fuzz check failed: a refused list changed the guests\n");
            std::abort();
        }
    }
    env->host.FEvent = nullptr;
    return 0;
}
