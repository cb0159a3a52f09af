// The user's cards merged with the online service's at the card scan: user items the
// service lacks by name are sent (with a GUID), the service's items join the lists,
// layouts find their formats.

#include "cards/cardconfig.h"
#include "core/restmodule.h"
#include "core/tests/support/temphome.h"
#include "core/widgets/msgdlg.h"
#include "event/eventsync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Both arguments are spliced in as raw XML. Either may be empty, and several formats or layouts
// are passed by joining their strings.
std::string Config(const std::string& formats, const std::string& layouts)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<card-config>\n<card-formats>\n" + formats +
           "</card-formats>\n<card-layouts>\n" + layouts + "</card-layouts>\n</card-config>\n";
}

std::string CardFormatXml(const std::string& name, const std::string& guid)
{
    return "<card-format name=\"" + name + "\" guid=\"" + guid + "\">\n<CARD_WIDTH>90mm</CARD_WIDTH>\n</card-format>\n";
}

// The format is referred to by name only, and nothing here requires that name to exist in the same
// file. The first test relies on this.
std::string Layout(const std::string& name, const std::string& format)
{
    return "<card-layout name=\"" + name + "\" format=\"" + format + "\">\n<card/>\n</card-layout>\n";
}

// The only live state is the Online flag. The object calls return 0 and record nothing, so what
// the sync hands over is seen through TService alone.
class TOnline : public IQVRESTModule {
public:
    bool GetERESTOnline() const override { return Online; }
    void SetERESTOnline(bool v) override { Online = v; }
    int CreateRESTObject(IQV_RESTObject*, bool) override { return 0; }
    int UpdateRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return 0; }
    void MarkModified(IQV_RESTObject*) override {}
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
    bool Online = true;
};

// The service's entities by set; the merge records what it was handed.
class TService : public IQVEventSyncModule {
public:
    // 200 is the HTTP status for success. Both calls give it without looking at the object.
    int ReadRESTObject(IQV_RESTObject*) override { return 200; }
    int ExistsRESTObject(IQV_RESTObject*) override { return 200; }
    // Creates one object per stored row without checking what the list already holds. For an
    // entity with no rows, operator[] adds an empty vector and the loop does nothing.
    int SyncObjectListFromREST(IQV_RESTObjectList& list) override
    {
        for (const auto& json : Entities[list.GetRESTEntity()])
            list.CreateObjectFromJSON(json);
        return 200;
    }
    // Works in two passes: first it records the items the list arrived with, then it creates the
    // rows whose names were not among them. Objects created in the second pass therefore don't
    // show up in Merged.
    int SyncRESTObjectList(IQV_RESTObjectList& list) override
    {
        std::set<std::string> held;
        for (IQV_RESTObject* o : list.GetEntryList()) {
            std::unique_ptr<TGenericDataSet> data;
            o->GetDBData(data);
            const std::string name = data->GetField(list.GetRESTEntity() == "Cardformat" ? "Format_name" : "Layout_name");
            const std::string id =
                data->GetField(list.GetRESTEntity() == "Cardformat" ? "Cardformat_ID" : "Cardlayout_ID");
            // An item "Mine" with an id gives "Cardformat Mine"; without one it gives "Cardformat
            // Mine without id". The tests look for these exact strings.
            Merged.push_back(list.GetRESTEntity() + " " + name + (id.empty() ? " without id" : ""));
            held.insert(name);
        }
        // As the service module does: a row no item of the list holds is read into a new one
        // (held by name here: the rows' layouts carry no id of their own).
        const char* nameField = list.GetRESTEntity() == "Cardformat" ? "Format_name" : "Layout_name";
        // The set of held names isn't extended while rows are created. Two rows that share a new
        // name, such as the two "Twin" rows of the second test, both reach CreateObjectFromJSON.
        for (const auto& json : Entities[list.GetRESTEntity()])
            if (!held.count(json.value(nameField, std::string())))
                list.CreateObjectFromJSON(json);
        return 200;
    }
    int SyncObjectListToREST(IQV_RESTObjectList&) override { return 200; }
    void StartPollTimer(int, std::function<void()>) override {}
    void StopPollTimer() override {}
    std::map<std::string, std::vector<nlohmann::ordered_json>> Entities;
    std::vector<std::string> Merged;
};

// Makes a service row by sending a real card object through GetDBData, so the row has the field
// names and data that the object itself produces. The three arguments serve both as dataset fields
// and as JSON keys.
nlohmann::ordered_json EntityOf(IQV_RESTObject& o, const char* data, const char* name, const char* id)
{
    std::unique_ptr<TGenericDataSet> d;
    o.GetDBData(d);
    return {{data, d->GetField(data)}, {name, d->GetField(name)}, {id, d->GetField(id)}};
}

} // namespace

// One sync covers the different origins side by side: a built-in format, a format only the user
// has, one only the service has, and one that both have under the same name. The sync runs offline
// first, then online on the same cards.
TEST(CardSync, UserCardsMeetTheServicesCards)
{
    const fs::path root = qv::testing::MakeTempFolder("cardsync");
    fs::create_directories(root / "program");
    fs::create_directories(root / "user");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the scan reads it.
    std::ofstream(root / "program" / "standard.qvc")
        << Config(CardFormatXml("Shipped", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c410001"), "");
    // "My layout" names a format that neither folder contains. It can only be bound once the sync
    // has brought in "Service format".
    std::ofstream(root / "user" / "mine.qvc") << Config(
        CardFormatXml("Mine", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41aaaa") + CardFormatXml("Both", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41bbbb"),
        Layout("My layout", "Service format"));

    // The service keeps a format and a layout of its own, and one named like a user's.
    TService service;
    {
        // This config is needed only to produce the rows. They hold copied strings, so it can go
        // at the end of the block.
        TCardConfig serviceCards;
        // "Both" has a GUID ending in dddd here and in bbbb in the user's file, so the two can
        // only be matched by name.
        serviceCards.ReadContainerCards(
            Config(CardFormatXml("Service format", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41cccc") +
                       CardFormatXml("Both", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41dddd"),
                   Layout("Service layout", "Service format")));
        for (TQV_CardFormat* f : serviceCards.FCardFormats->FormatList())
            service.Entities["Cardformat"].push_back(EntityOf(*f, "Format_data", "Format_name", "Cardformat_ID"));
        for (TQV_CardLayout* l : serviceCards.FCardLayouts->LayoutList())
            service.Entities["Cardlayout"].push_back(EntityOf(*l, "Layout_data", "Layout_name", "Cardlayout_ID"));
    }

    TCardConfig cards;
    cards.ScanForCards((root / "program").string(), (root / "user").string(), false, nullptr);
    ASSERT_NE(cards.FCardFormats->FindItemByName("Mine"), nullptr);
    cards.FCardFormats->FindItemByName("Mine")->FGUID = TGUID{};  // a card made before GUIDs

    TOnline online;
    // The modules are registered by address and are locals of this test, so both registrations are
    // cleared after the sync, before the objects go out of scope.
    SetRESTModule(&online);
    SetEventSyncModule(&service);
    // Offline: nothing happens.
    online.Online = false;
    SyncCardConfigWithService(cards);
    EXPECT_TRUE(service.Merged.empty());
    online.Online = true;
    SyncCardConfigWithService(cards);
    SetEventSyncModule(nullptr);
    SetRESTModule(nullptr);

    // Sent: the service's own items and the user's "Mine" (now with a GUID), never the
    // built-in format nor the user's "Both", which the service has by name.
    auto sent = [&](const std::string& what) {
        return std::find(service.Merged.begin(), service.Merged.end(), what) != service.Merged.end();
    };
    // The whole entry must match, so finding "Cardformat Mine" also shows that the GUID cleared
    // above was replaced before the merge.
    EXPECT_TRUE(sent("Cardformat Mine")) << ::testing::PrintToString(service.Merged);
    EXPECT_TRUE(sent("Cardformat Service format"));
    EXPECT_TRUE(sent("Cardlayout My layout"));
    EXPECT_FALSE(sent("Cardformat Shipped"));
    // Counts by prefix, so an entry with or without an id is included. A count of two would mean
    // that the user's "Both" was handed over beside the service's.
    EXPECT_EQ(std::count_if(service.Merged.begin(), service.Merged.end(),
                            [](const std::string& s) { return s.rfind("Cardformat Both", 0) == 0; }),
              1);
    // This covers layouts too. The XML of "My layout" has no guid, so it must have received an id
    // before it was sent.
    for (const std::string& s : service.Merged)
        EXPECT_EQ(s.find("without id"), std::string::npos) << s;

    TQV_CardFormat* mine = cards.FCardFormats->FindItemByName("Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(mine->FGUID.IsEmpty());
    ASSERT_NE(cards.FCardFormats->FindItemByName("Service format"), nullptr);
    // A format that came from the service counts as user-defined, while the shipped one keeps its
    // built-in status after the sync.
    EXPECT_TRUE(cards.FCardFormats->FindItemByName("Service format")->EUserDef());
    ASSERT_NE(cards.FCardFormats->FindItemByName("Shipped"), nullptr);
    EXPECT_FALSE(cards.FCardFormats->FindItemByName("Shipped")->EUserDef());
    // Both layouts must point to the format object, not just carry its name. For "My layout" this
    // shows that layouts are bound after the service's formats have arrived.
    for (const char* name : {"My layout", "Service layout"}) {
        TQV_CardLayout* l = cards.FCardLayouts->FindItemByName(name);
        ASSERT_NE(l, nullptr) << name;
        ASSERT_NE(l->CardFormat(), nullptr) << name;
        EXPECT_EQ(l->CardFormat()->Name(), "Service format") << name;
    }
    fs::remove_all(root);
}

// Service rows the card reader refuses (nested too deep, damaged) or whose name another
// row has: the others load, the refused ones are named to the user, nothing is freed
// while the service's list still holds it.
TEST(CardSync, RefusedOrSameNamedServiceLayoutsLeaveTheOthers)
{
    const fs::path root = qv::testing::MakeTempFolder("cardsync-refused");
    fs::create_directories(root / "program");
    std::ofstream(root / "program" / "standard.qvc")
        << Config(CardFormatXml("Shipped", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c410001"), "");
    // Opening and closing tags are equal in number, 300 each, so this XML is well formed. Its
    // depth is the reason for the refusal, not a syntax error.
    std::string deep = "<card-layout name=\"Deep\" format=\"Shipped\">\n<card>";
    for (int i = 0; i < 300; ++i)
        deep += R"(<card-objgroup left="0mm" top="0mm" width="1mm" height="1mm">)";
    for (int i = 0; i < 300; ++i)
        deep += "</card-objgroup>";
    deep += "</card>\n</card-layout>\n";
    // Rows are written by hand here because EntityOf needs a card object, and the damaged layout
    // could not be turned into one.
    const auto row = [](const std::string& data, const std::string& name, const std::string& id) {
        return nlohmann::ordered_json{{"Layout_data", data}, {"Layout_name", name}, {"Cardlayout_ID", id}};
    };
    TService service;
    // "Broken" stops in the middle of a tag. The "Twin" rows differ only in their id. "After"
    // comes last to show that loading goes on past the refused and same-named rows.
    service.Entities["Cardlayout"] = {
        row(Layout("Good", "Shipped"), "Good", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41e001"),
        row(deep, "Deep", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41e002"),
        row("<card-layout name=\"Broken\"><card><text", "Broken", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41e003"),
        row(Layout("Twin", "Shipped"), "Twin", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41e004"),
        row(Layout("Twin", "Shipped"), "Twin", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41e005"),
        row(Layout("After", "Shipped"), "After", "6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41e006"),
    };
    std::vector<std::string> told;
    // The handler holds a reference to the local vector, so it is reset after the sync, before
    // that vector is gone.
    MessageRoad().Tell = [&](TMsgDlgType, const std::string& text) { told.push_back(text); };
    TCardConfig cards;
    cards.ScanForCards((root / "program").string(), "", true, nullptr);
    TOnline online;
    SetRESTModule(&online);
    SetEventSyncModule(&service);
    SyncCardConfigWithService(cards);
    SetEventSyncModule(nullptr);
    SetRESTModule(nullptr);
    MessageRoad().Tell = nullptr;

    // The second "Twin" isn't dropped: it is kept under the name "Twin (2)".
    for (const char* name : {"Good", "Twin", "Twin (2)", "After"})
        EXPECT_NE(cards.FCardLayouts->FindItemByName(name), nullptr) << name;
    for (const char* name : {"Deep", "Broken"})
        EXPECT_EQ(cards.FCardLayouts->FindItemByName(name), nullptr) << name;
    // Six rows less the two refused ones. The scanned program file adds no layouts of its own.
    EXPECT_EQ(cards.FCardLayouts->LayoutList().size(), 4u);
    const std::string all = ::testing::PrintToString(told);
    // One message each for "Deep" and "Broken", and one about the renamed twin.
    ASSERT_EQ(told.size(), 3u) << all;
    // PrintToString escapes the quotes inside each string, so the text searched for is \"Deep\"
    // with its backslashes.
    EXPECT_NE(all.find("\\\"Deep\\\""), std::string::npos) << all;
    EXPECT_NE(all.find("\\\"Broken\\\""), std::string::npos) << all;
    EXPECT_NE(all.find("Twin (2)"), std::string::npos) << all;
    fs::remove_all(root);
}
