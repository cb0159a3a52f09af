// Feeds arbitrary bytes to the mapping of what the online service sends. The first byte
// picks the reader; the rest is the answer's body:
//   0-7  JSON of one entity or of a list answer ({"d":{"results":[...]}}), each entity
//        prepared as the client hands it over ("__resturi", no "__metadata") and made
//        into an object of the event's list: guests, groups, relations, roles, role
//        images, rooms, tickets, the seating log. The client's real mapping
//        (TQVRESTModule) is the one registered.
//   8    the service's metadata document ($metadata), then looked up
//   9    a batch answer (multipart parts)
// A list may refuse an entity (no object); nothing may escape it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/guestrelations.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "event/seatinglog.h"
#include "event/tickets.h"
#include "eventxmlfixture.h"
#include "online/batchrequest.h"
#include "online/restmodule.h"

using namespace qv;
using json = nlohmann::ordered_json;

namespace {

class RoleHost : public testing::FakeEventHost {
public:
    IQVRoleConfig* GetRoleConfig() override { return FConfig; }
    IQVRoleConfig* FConfig = nullptr;
};

json Prepared(json d)
{
    if (!d.is_object())
        return d;
    std::string uri;
    if (auto m = d.find("__metadata"); m != d.end() && m->is_object()) {
        if (auto u = m->find("uri"); u != m->end() && u->is_string())
            uri = u->get<std::string>();
    }
    d.erase("__metadata");
    d["__resturi"] = uri;
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static auto* env = [] {
        setenv("QV_DATA_DIR", QV_FUZZ_DATA_DIR, 0);
        return new testing::EventXmlEnvironment;
    }();
    (void)env;
    static auto* host = new RoleHost;
    static auto* module = [] {
        auto* m = new TQVRESTModule;
        SetRESTModule(m);
        m->RegisterJPAEntities();
        return m;
    }();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int reader = data[0] % 10;
    if (reader == 8) {
        TRESTMetadata md;
        if (md.ParseMetadata(text))
            for (const char* entity : {"Guest", "Event", "Role", "Nothing"})
                if (const TRESTEntityMetadata* e = md.Entity(entity))
                    (void)md.GetFieldType(entity, "Person_ID"), (void)e;
        return 0;
    }
    if (reader == 9) {
        bool ok = false;
        for (const TBatchResult& r : TBATCHRequest::GetBatchResults(text, ok))
            (void)r;
        return 0;
    }
    const json answer = json::parse(text, nullptr, false);
    if (answer.is_discarded())
        return 0;
    std::vector<json> entities;
    const json* d = answer.is_object() && answer.contains("d") ? &answer["d"] : &answer;
    if (d->is_object() && d->contains("results") && (*d)["results"].is_array()) {
        for (const json& e : (*d)["results"])
            entities.push_back(Prepared(e));
    } else {
        entities.push_back(Prepared(*d));
    }

    auto ev = std::make_unique<TQV_Event>();
    TRoleConfig roles;
    host->FConfig = &roles;
    host->SetOpenEvent(ev.get());
    roles.SetEventData(ev.get());
    TTicketing tickets(ev.get());
    TSeatingLog log(ev->GetEGUID());
    IQV_RESTObjectList* lists[] = {&ev->GetGuestList(), &ev->GetGuestGroupList(), &ev->GetGuestRelationList(),
                                   &roles.RoleList(),     &roles.RoleImageList(),     EventRooms(ev.get()),
                                   &tickets,              &log};
    for (const json& e : entities)
        lists[reader]->CreateObjectFromJSON(e);
    host->FEvent = nullptr;
    host->FConfig = nullptr;
    (void)module;
    return 0;
}
