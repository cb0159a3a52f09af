// Feeds arbitrary bytes to the person list reader (".qva") as a file, read into an
// event that already has a guest. The first byte picks whether the list replaces the
// guests. A file that does not read must raise and leave the guests as they were.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzzenv.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::Environment();
    const std::string file = fuzz::WriteScratch("list.qva", {reinterpret_cast<const char*>(data + 1), size - 1});
    fuzz::EventWithKeptGuest fixture;
    try {
        fixture.event->GetGuestList().LoadData(file, data[0] & 1);
    } catch (const std::runtime_error&) {
        fixture.CheckGuestsKept("list");
    }
    return 0;
}
