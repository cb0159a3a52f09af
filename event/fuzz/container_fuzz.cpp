// Feeds arbitrary bytes to the event container reader as a ".qvex" file, then saves an
// event into it. A container that does not read must raise the container's own error;
// a save must either raise it or leave exactly the saved texts behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "event/eventcontainer.h"
#include "event/eventfiles.h"
#include "fuzzenv.h"

using namespace qv;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Environment();
    const std::string file = fuzz::WriteScratch("event.qvex", {reinterpret_cast<const char*>(data), size});
    try {
        TEventDocument doc;
        ReadEventFile(file, doc);
    } catch (const EDBEventFile&) {
    }
    const std::string event = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\"/>\n";
    try {
        SaveEventDatabase(file, event, "<cards/>");
    } catch (const EDBEventFile&) {
        return 0;
    }
    try {
        TDBEventFile db;
        db.OpenForReading(file);
        std::string text, cards;
        if (!db.ReadSection("eventdata", text) || text != event || !db.ReadCardData(cards) || cards != "<cards/>")
            Fail("a save reported success but left other texts");
    } catch (const EDBEventFile&) {
        Fail("a saved container does not read");
    }
    return 0;
}
