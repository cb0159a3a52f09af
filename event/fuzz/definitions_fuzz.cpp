// Feeds arbitrary bytes to the readers of the event's definition files. The first byte
// picks the reader; the rest is the file:
//   0  "filters.xml" (filters and sorters)
//   1  "defaulting.xml" (the defaulting script), then run over a guest record
//   2  a role file (".rol") loaded over the shipped roles
//   3  the shipped role definitions ("roles_pro.xml" and a partner's file)
// A role file that does not read must raise and leave the roles as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/dataset.h"
#include "event/defaults.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/roledata.h"
#include "eventxmlfixture.h"
#include "fuzzenv.h"
#include "platform/xmlparser.h"

using namespace qv;

namespace {

// Every image the roles ask for gets the next index; none is loaded.
class CountingRoleHost : public IQVRoleHost {
public:
    CountingRoleHost() { SetRoleHost(this); }
    int32_t AddRoleImageFiles(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return next();
    }
    int32_t AddPictureImage(const std::string&, const std::string&) override { return next(); }
    int32_t AddFaceImage(const std::string&) override { return next(); }
    int32_t AddShapeImage(const std::string&, const std::string&, int32_t) override { return next(); }
    void DestroyRole(TQV_Role&) override {}

private:
    int32_t next() { return FNext = (FNext + 1) % 4096; }
    int32_t FNext = 0;
};

class RoleHost : public testing::FakeEventHost {
public:
    IQVRoleConfig* GetRoleConfig() override { return FConfig; }
    IQVRoleConfig* FConfig = nullptr;
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static auto* env = [] {
        fuzz::UseSourceData();
        auto* e = new testing::EventXmlEnvironment;
        new CountingRoleHost;
        return e;
    }();
    static auto* host = new RoleHost;
    (void)env;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        try {
            TQV_FilterSet filters;
            filters.ReadText(text);
        } catch (const EXmlFileError&) {
        }
        break;
    case 1:
        try {
            TQV_Defaulter defaulter;
            defaulter.ReadText(text);
            TGenericDataSet guest;
            guest.SetField("SURNAME", "Smith");
            guest.SetField("GENDER", "FEMALE");
            defaulter.DefaultGuestFields(guest, "IMPORT");
            defaulter.DefaultGroupFields(guest, "NEW_GROUP");
            defaulter.DefaultEventData(guest);
        } catch (const EXmlFileError&) {
        }
        break;
    default: {
        auto ev = std::make_unique<TQV_Event>();
        TRoleConfig config;
        host->FConfig = &config;
        host->SetOpenEvent(ev.get());
        config.SetEventData(ev.get());
        config.ReadSystemRoleConfigXML();
        if (data[0] % 4 == 2) {
            const int32_t before = config.RoleList().count();
            const std::string file = fuzz::WriteScratch("roles.rol", text);
            try {
                config.LoadRoleConfig(file);
            } catch (const ERoleConfigError&) {
                if (config.RoleList().count() != before)
                    Fail("a refused role file changed the roles");
            }
        } else {
            config.ReadSystemRoleConfigXML(fuzz::WriteScratch("roles_pro.xml", text));
        }
        host->FEvent = nullptr;
        host->FConfig = nullptr;
        break;
    }
    }
    return 0;
}
