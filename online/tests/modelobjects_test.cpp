// The module against real guests of a real event on the project's service: the
// window's modified flag, nothing sent while the window loads or synchronises, and
// the forced delete that puts the window's flags back.

#include "event/eventdata.h"
#include "eventfakes.h"
#include "model/guests.h"
#include "online/restmodule.h"
#include "online/tests/support/testserver.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The window's loading and syncing flags as the module's forced delete sets them.
class FlagSyncHost : public IQVEventSyncHost {
public:
    explicit FlagSyncHost(testing::FakeEventHost& host) : FHost(host) { SetEventSyncHost(this); }
    ~FlagSyncHost() override { SetEventSyncHost(nullptr); }
    void SetLoading(bool flag) override { FHost.FLoading = flag; }
    void SetSyncing(bool flag) override { FHost.FSyncing = flag; }
    bool IsExiting() override { return false; }
    IQV_RESTObjectList* EventList(TQV_Event&, const std::string&) override { return nullptr; }
    void RefreshEventData(TQV_Event&) override {}
    void SetBusyCursor(bool) override {}
    void SaveServerSettings() override {}

private:
    testing::FakeEventHost& FHost;
};

class ModelObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        SetRESTModule(&module);
        ASSERT_TRUE(module.GoOnline(Server().URL, "planner", Server().Password)) << module.LastError();
        event = std::make_unique<TQV_Event>(TGUID::NewGUID());
        module.SetERESTOnline(true);
    }
    void TearDown() override
    {
        event.reset();
        host.FEvent = nullptr;
        SetRESTModule(nullptr);
    }
    // A new guest of the online event: the event posts it to the service itself.
    TQV_Guest* NewGuest(const std::string& name)
    {
        host.FModifiedCalls.clear();
        TQV_Guest* g = event->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", name);
        return g;
    }

    testing::FakeEventHost host;
    FlagSyncHost sync{host};
    TQVRESTModule module;
    std::unique_ptr<TQV_Event> event;
};

TEST_F(ModelObjectsTest, EachWriteClearsTheModifiedFlag)
{
    TQV_Guest* g = NewGuest("Ann");
    ASSERT_FALSE(host.FModifiedCalls.empty());
    EXPECT_FALSE(host.FModifiedCalls.back());
    EXPECT_EQ(module.ExistsRESTObject(g), 200);
    EXPECT_FALSE(g->GetRESTURI().empty());
    TAuditData audit;
    g->GetAuditData(audit);
    EXPECT_EQ(audit.CreatedBy, "planner");

    host.FModifiedCalls.clear();
    int st = module.UpdateRESTObject(g);
    EXPECT_TRUE(st == 200 || st == 204) << st;
    EXPECT_EQ(host.FModifiedCalls, std::vector<bool>{false});

    host.FModifiedCalls.clear();
    EXPECT_EQ(module.DeleteRESTObject(g), 204);
    EXPECT_EQ(host.FModifiedCalls, std::vector<bool>{false});
    EXPECT_EQ(module.ExistsRESTObject(g), 404);
}

TEST_F(ModelObjectsTest, NothingIsSentWhileLoadingOrSyncing)
{
    TQV_Guest* stored = NewGuest("Stored");
    ASSERT_EQ(module.ExistsRESTObject(stored), 200);
    for (bool* flag : {&host.FLoading, &host.FSyncing}) {
        SCOPED_TRACE(flag == &host.FLoading ? "loading" : "syncing");
        *flag = true;
        TQV_Guest* g = NewGuest("Bea");
        EXPECT_EQ(module.CreateRESTObject(g, true), 0);
        EXPECT_EQ(module.UpdateRESTObject(stored), 0);
        EXPECT_EQ(module.DeleteRESTObject(stored), 0);
        *flag = false;
        EXPECT_EQ(module.ExistsRESTObject(g), 404);
        EXPECT_EQ(module.ExistsRESTObject(stored), 200);
        for (bool call : host.FModifiedCalls)
            EXPECT_TRUE(call) << "the modified flag was cleared though nothing was sent";
    }
}

TEST_F(ModelObjectsTest, ForcedDeletePutsTheWindowFlagsBack)
{
    struct Case {
        bool loading, syncing;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loading) + std::to_string(c.syncing));
        TQV_Guest* g = NewGuest("Cleo");
        ASSERT_EQ(module.ExistsRESTObject(g), 200);
        host.FLoading = c.loading;
        host.FSyncing = c.syncing;
        host.FModifiedCalls.clear();
        EXPECT_EQ(module.DeleteRESTObjectForce(g), 204);
        EXPECT_EQ(host.FLoading, c.loading);
        EXPECT_EQ(host.FSyncing, c.syncing);
        // Cleared for the call: the window took the modified flag.
        EXPECT_EQ(host.FModifiedCalls, std::vector<bool>{false});
        host.FLoading = host.FSyncing = false;
        EXPECT_EQ(module.ExistsRESTObject(g), 404);
    }
}

} // namespace
} // namespace qv
