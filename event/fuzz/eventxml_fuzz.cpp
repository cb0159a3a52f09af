// Feeds arbitrary bytes to the event document reader through its entry points. The
// first byte picks the entry; the rest is the document:
//   0  a whole event (".qve"; UTF-8 or Windows-1252 as the text declares)
//   1  a room file (".qvr") imported into an open event that has a room
//   2  objects pasted into that room from the clipboard (UTF-8)
//   3  the same as UTF-16 clipboard text
//   4  a room template ("defaultroom.xml")
//   5  a report definition imported into the event
//   6  a table template (the first object of the text)
//   7  an object library file ("objects.xml", "user_objects.xml")
// A refusal must be the reader's own error and leave the event as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "event/eventxml.h"
#include "event/reportlist.h"
#include "event/roledata.h"
#include "event/roleticketxml.h"
#include "event/rooms.h"
#include "event/tickets.h"
#include "eventxmlfixture.h"
#include "fuzzenv.h"
#include "model/tablelibrary.h"
#include "platform/xmlparser.h"

using namespace qv;

namespace {

class RoleHost : public testing::FakeEventHost {
public:
    IQVRoleConfig* GetRoleConfig() override { return &FConfig; }
    TRoleConfig FConfig;
};

struct Environment {
    Environment()
    {
        fuzz::UseSourceData();
        env = std::make_unique<testing::EventXmlEnvironment>();
        host = std::make_unique<RoleHost>();
        RegisterTicketing();
        RegisterRoleAndTicketXml();
    }
    std::unique_ptr<testing::EventXmlEnvironment> env;
    std::unique_ptr<RoleHost> host;
};

Environment& Env()
{
    static Environment* e = new Environment;
    return *e;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The readers' own refusals; anything else escaping is a fault.
template <class F>
bool Refused(F&& read)
{
    try {
        read();
        return false;
    } catch (const EEventXmlError&) {
        return true;
    } catch (const EXmlFileError&) {
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Environment& e = Env();
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const uint8_t entry = data[0] % 8;

    if (entry == 7) {
        TTableLibrary library;
        try {
            library.ReadTablesXML(fuzz::WriteScratch("objects.xml", text), true);
        } catch (const ELibraryFileError&) {
            if (library.Count() != 0)
                Fail("a refused library file left objects behind");
        }
        return 0;
    }
    if (entry == 0) {
        std::unique_ptr<TQV_Event> loaded;
        Refused([&] { loaded = LoadEventFromMemory(text, "fuzz.qve"); });
        e.host->FEvent = nullptr;
        return 0;
    }

    auto ev = std::make_unique<TQV_Event>();
    e.host->SetOpenEvent(ev.get());
    TRoomList* rooms = EventRooms(ev.get());
    TQV_Group* room = rooms->AddRoom("Hall");
    const int32_t roomCount = rooms->GetCount();
    const int32_t childCount = room->GetChildCount();
    switch (entry) {
    case 1:
        if (Refused([&] { ImportRoomFromXML(*ev, text); }) && rooms->GetCount() != roomCount)
            Fail("a refused room file left a room behind");
        break;
    case 2:
    case 3:
        if (Refused([&] {
                if (entry == 2) {
                    PasteXMLIntoGroupUTF8(*room, text);
                } else {
                    std::u16string wide(text.size() / 2, u'\0');
                    for (size_t i = 0; i < wide.size(); ++i)
                        wide[i] = char16_t(uint8_t(text[2 * i]) | uint8_t(text[2 * i + 1]) << 8);
                    PasteXMLIntoGroup(*room, wide);
                }
            }) &&
            room->GetChildCount() != childCount)
            Fail("a refused paste left objects behind");
        break;
    case 4:
        Refused([&] { ReadRoomTemplate(text); });
        break;
    case 5:
        Refused([&] { ImportReportFromXML(*ev, text); });
        break;
    default:
        Refused([&] { (void)CreateObjectFromXML(text); });
        break;
    }
    e.host->FEvent = nullptr;
    return 0;
}
