/*
 * Checks that roles, role pictures and tickets survive being written to an event file and read
 * back, and what a read does to the role configuration already in the window. That configuration
 * belongs to the host and not to an event, so a successful read replaces shared state while a
 * failed or abandoned one must leave it alone. The tests therefore hold several events at once and
 * switch the host's open event before they free the one it named. Files are built as strings,
 * whole or cut off, and results are compared through the configuration's lists and through a
 * second writing.
 */
#include "event/roleticketxml.h"

#include "event/eventxml.h"
#include "event/roledata.h"
#include "event/eventsync.h"
#include "event/tickets.h"
#include "eventxmlfixture.h"
#include "model/guests.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

// The main window with a role configuration; registered over the environment's host.
// Its reset resets the roles, as the main window's does.
class RoleHost : public FakeEventHost {
public:
    IQVRoleConfig* GetRoleConfig() override { return &FConfig; }
    void ResetRoleConfig() override
    {
        FakeEventHost::ResetRoleConfig();
        FConfig.ResetRoleAndImageConfig();
    }
    TRoleConfig FConfig;
};

// Every picture gets the next index of the role image lists.
using PictureHost = qv::testing::CountingRoleHost;

class RoleTicketXmlTest : public ::testing::Test {
protected:
    EventXmlEnvironment env;
    PictureHost pictures;
    RoleHost host;
    // Ticketing is registered before the XML handlers and unregistered after them. As a member
    // declared ahead of the events, it is built before the first event and outlives both, so
    // events are made and destroyed while the handlers are in place.
    struct Registration {
        Registration()
        {
            RegisterTicketing();
            RegisterRoleAndTicketXml();
        }
        ~Registration()
        {
            UnregisterRoleAndTicketXml();
            UnregisterTicketing();
        }
    } registration;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    std::unique_ptr<TQV_Event> loaded;

    void SetUp() override { host.SetOpenEvent(ev.get()); }
    // The host forgets its event first, then both events go while the hosts and the registration
    // still exist.
    void TearDown() override
    {
        host.FEvent = nullptr;
        loaded.reset();
        ev.reset();
    }
};

} // namespace

TEST_F(RoleTicketXmlTest, RolesAndTicketsTravelInEventFiles)
{
    TRoleConfig& rc = host.FConfig;
    rc.AddRole(0, "root", false, TGUID{});
    TQV_Role* band = rc.AddRole(300, "Band", false, IntToGUID(205));
    band->roledata().SetField("ROLEINFO", "stage left");
    rc.AddRole(301, "Drums", false, TGUID{});
    band->AddMemberRole(301);
    // The root is given only 300, and 300 holds 301, so Drums sits two levels down. The links are
    // resolved after all of them are set.
    rc.RoleList().FindRoleByID(0)->AddMemberRole(300);
    rc.ResolveRoleConfig();

    TQV_GuestGroup* family = ev->GetGuestGroupList().GroupByIDOrNew("family");
    ASSERT_NE(family->FGroupRole, nullptr);
    // Kept as a number, because the role is looked for again after the configuration has been
    // cleared and refilled.
    const int32_t familyRole = family->FGroupRole->GetRoleID();
    TQV_Guest* a = ev->AddNewGuestInGroup(family);
    TQV_Guest* b = ev->AddNewGuest();
    (void)a;
    auto* tk = dynamic_cast<TTicketing*>(ev->GetTicketing());
    ASSERT_NE(tk, nullptr);
    tk->SetTicketNumber(b, 12);
    tk->FindTicket(b)->FTicketComment = "at the door";
    tk->SelectForLetterPrinting(b, true);

    const std::string xml = EventToXML(*ev);
    ASSERT_TRUE(XmlSchemaOK(xml, "quorvel-event-3.0.xsd", "roleticket")) << xml;
    EXPECT_NE(xml.find("<tickets>"), std::string::npos);
    // Roles stand ahead of the event data, so a reader going through the file in order knows them
    // before it meets the data that may refer to them.
    EXPECT_LT(xml.find("<role-config>"), xml.find("<event-data"));

    // Another configuration in the window meanwhile: the file's roles replace it.
    rc.Clear();
    rc.AddRole(0, "other root", false, TGUID{});
    loaded = LoadEventFromMemory(xml, "roles.qve");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(rc.RoleList().FindRoleByID(300)->RoleInfo(), "stage left");
    EXPECT_EQ(rc.RoleList().FindRoleByID(300)->MemberRoles(), "301");
    // 301 was never added to the root directly; it is found through Band, which shows that the
    // links were resolved again after the read.
    EXPECT_TRUE(rc.RoleList().FindRoleByID(0)->CompatibleRoles().Contains(301));
    EXPECT_EQ(rc.EventData(), loaded.get());
    // The group takes its role back by id; the replaced event's group still holds a
    // live role.
    TQV_GuestGroup* family2 = loaded->GetGroup(family->GetGUID());
    ASSERT_NE(family2, nullptr);
    ASSERT_NE(family2->FGroupRole, nullptr);
    EXPECT_EQ(family2->FGroupRole->GetRoleID(), familyRole);
    // The group and the list must share one role object, hence the comparison of pointers and not
    // of IDs.
    EXPECT_EQ(rc.RoleList().FindGroupRoleByGroupID(family->GetGUID()), family2->FGroupRole);
    EXPECT_EQ(family->FGroupRole->GetRoleID(), familyRole);

    auto* tk2 = dynamic_cast<TTicketing*>(loaded->GetTicketing());
    ASSERT_NE(tk2, nullptr);
    ASSERT_EQ(tk2->Count(), 1);
    TQV_Guest* b2 = loaded->GetGuest(b->GetGUID());
    EXPECT_EQ(tk2->GetTicketNumber(b2), 12);
    EXPECT_TRUE(tk2->IsSelectedForLetterPrinting(b2));
    EXPECT_EQ(tk2->FindTicket(b2)->FTicketComment, "at the door");
    // The fields the reader stored are taken, not kept in the record.
    EXPECT_FALSE(tk2->FindTicket(b2)->ContainsField("number"));

    // Written again, the role and ticket sections are the same.
    auto section = [](const std::string& text, const std::string& tag) {
        // Gives the text from the opening tag up to the closing one, or an empty string when
        // either is absent. The tag must carry no attributes to be found.
        size_t a = text.find("<" + tag + ">"), b = text.find("</" + tag + ">");
        return a == std::string::npos || b == std::string::npos ? std::string() : text.substr(a, b - a);
    };
    const std::string again = EventToXML(*loaded);
    for (const char* tag : {"image-config", "role-config", "tickets"}) {
        // Without this check, a section absent from both texts would compare as equal and the test
        // would pass on nothing.
        EXPECT_FALSE(section(xml, tag).empty()) << tag;
        EXPECT_EQ(section(again, tag), section(xml, tag)) << tag;
    }
}

TEST_F(RoleTicketXmlTest, FilesWithoutTicketsOrRolesStillRead)
{
    TRoleConfig& rc = host.FConfig;
    rc.AddRole(0, "root", false, TGUID{});
    rc.AddRole(7, "kept", false, TGUID{});
    loaded = LoadEventFromMemory("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<quorvel-event version=\"3.0\"><guests></guests></quorvel-event>");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(dynamic_cast<TTicketing*>(loaded->GetTicketing())->Count(), 0);
    // The file has no role section, so there is nothing to replace the window's roles with and
    // role 7 stays.
    EXPECT_NE(rc.RoleList().FindRoleByID(7), nullptr);
}

TEST_F(RoleTicketXmlTest, ACutOffEventLeavesTheRolesAsTheyWere)
{
    TRoleConfig& rc = host.FConfig;
    rc.AddRole(0, "root", false, TGUID{});
    rc.AddRole(300, "Band", false, TGUID{});
    const int32_t images = rc.RoleImageList().count();
    // Both the picture and the role section are complete in this text, so the failing read has
    // seen everything it would need to change the configuration before it breaks off in the
    // guests.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\">\n"
                             "<image-config><roleimage id=\"400\" name=\"Choir picture\" type=\"4\" shape=\"0\"/>"
                             "</image-config>\n"
                             "<role-config><role id=\"0\" name=\"root\"/><role id=\"400\" name=\"Choir\"/></role-config>\n";
    // Cut off, then complete: only the complete read changes the roles.
    EXPECT_THROW(LoadEventFromMemory(head + "<guests><guest guid=", "cut.qve"), EEventXmlError);
    EXPECT_NE(rc.RoleList().FindRoleByID(300), nullptr);
    // Looks the role up by name as well as by ID: both ways must still lead to the same object
    // after the failed read.
    EXPECT_EQ(rc.RoleList().FindRoleByName("Band"), rc.RoleList().FindRoleByID(300));
    EXPECT_EQ(rc.RoleList().FindRoleByID(400), nullptr);
    EXPECT_EQ(rc.RoleImageList().count(), images);
    EXPECT_EQ(host.FEvent, ev.get());

    loaded = LoadEventFromMemory(head + "<guests></guests></quorvel-event>\n", "whole.qve");
    // Band is not in the file, and a completed read replaces the roles instead of merging them.
    EXPECT_EQ(rc.RoleList().FindRoleByID(300), nullptr);
    EXPECT_NE(rc.RoleList().FindRoleByID(400), nullptr);
}

// An open that fails after its read (the lock) leaves the open event and its roles and
// pictures as they were; one that completes takes the read's.
TEST_F(RoleTicketXmlTest, AnOpeningThatFailsAfterItsReadKeepsTheOpenEventsRoles)
{
    TRoleConfig& rc = host.FConfig;
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\">\n"
                             "<image-config><roleimage id=\"400\" name=\"Choir picture\" type=\"4\" shape=\"0\"/>"
                             "</image-config>\n<role-config><role id=\"0\" name=\"root\"/><role id=\"400\" "
                             "name=\"Choir\"/></role-config>\n<guests></guests></quorvel-event>\n";
    // The failing round comes first, so the completing one starts from a configuration that has
    // already been through an abandoned read.
    for (const bool completes : {false, true}) {
        SCOPED_TRACE(completes ? "completes" : "fails after the read");
        // Adds the roles only where they are missing, since the first round is expected to leave
        // them in place.
        if (!rc.RoleList().FindRoleByID(0))
            rc.AddRole(0, "root", false, TGUID{});
        if (!rc.RoleList().FindRoleByID(300))
            rc.AddRole(300, "Band", false, TGUID{});
        const int32_t images = rc.RoleImageList().count();
        TQV_Event* open = ev.get();
        {
            // Has to exist before the read it guards. The outcome is checked after this block, so
            // whatever its end does is covered too.
            TEventOpening opening;
            std::unique_ptr<TQV_Event> next = LoadEventFromMemory(text, "choir.qve");
            if (completes) {
                opening.Commit();
                // The host is pointed at the new event before the move below destroys the old one.
                // Moving the owner does not move the event, so the pointer given here stays valid.
                host.SetOpenEvent(next.get());
                ev = std::move(next);
            } else {
                opening.Abandon();
                next.reset();
            }
        }
        EXPECT_EQ(host.FEvent, ev.get());
        // The new event was allocated while the old one was still alive, so their addresses cannot
        // coincide by chance.
        EXPECT_EQ(ev.get() == open, !completes);
        EXPECT_EQ(rc.RoleList().FindRoleByID(300) != nullptr, !completes);
        EXPECT_EQ(rc.RoleList().FindRoleByName("Choir") != nullptr, completes);
        EXPECT_EQ(rc.RoleImageList().GetImageByName("Choir picture") != nullptr, completes);
        if (!completes)
            EXPECT_EQ(rc.RoleImageList().count(), images);
    }
}

// An event file whose roles hold no root role would leave the role tree empty from then
// on: the roles it brings are held by a root, named as the open event's.
TEST_F(RoleTicketXmlTest, AnEventFileWithoutRootRoleGetsOne)
{
    TRoleConfig& rc = host.FConfig;
    // Two ways to end up without a root: a role section that has none, and a section with a root
    // followed by a second section without one. In the latter the root of the first section must
    // not count.
    for (const char* roles : {"<role-config><role id=\"400\" name=\"Choir\"><member-role id=\"401\"/></role>"
                              "<role id=\"401\" name=\"Altos\"/></role-config>",
                              "<role-config><role id=\"0\" name=\"root\"/></role-config>"
                              "<role-config><role id=\"400\" name=\"Choir\"><member-role id=\"401\"/></role>"
                              "<role id=\"401\" name=\"Altos\"/></role-config>"}) {
        SCOPED_TRACE(roles);
        // Needed in the first round; in the second, the root made by the previous read is still
        // there and carries the same name on.
        if (!rc.RoleList().FindRoleByID(0))
            rc.AddRole(0, "everyone", false, TGUID{});
        const std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\">\n") +
                                 roles + "\n<guests></guests></quorvel-event>\n";
        loaded = LoadEventFromMemory(text, "rootless.qve");
        ASSERT_NE(loaded, nullptr);
        TQV_Role* root = rc.RoleList().FindRoleByID(0);
        ASSERT_NE(root, nullptr);
        // In the second case the file names its own root "root", so this name shows that the new
        // root was modelled on the configuration's earlier one.
        EXPECT_EQ(root->RoleName(), "everyone");
        EXPECT_TRUE(root->SubRoles().Contains(400));
        // A role that another role holds is left where it is; hanging it under the root as well
        // would show it twice.
        EXPECT_FALSE(root->SubRoles().Contains(401)) << "held by Choir";
        EXPECT_TRUE(rc.RoleList().FindRoleByID(400)->SubRoles().Contains(401));
        // Written again, the event's roles have their root.
        EXPECT_NE(EventToXML(*loaded).find("<role id=\"0\""), std::string::npos);
    }
}

// A room file holding a group cut off inside its data (a fuzz finding): the group the
// read made is freed with its role, and the read's end must not look at that role.
TEST_F(RoleTicketXmlTest, ARoomFileCutInsideAGroupAddsNoRole)
{
    TRoleConfig& rc = host.FConfig;
    rc.AddRole(0, "root", false, TGUID{});
    rc.AddRole(300, "Band", false, TGUID{});
    const int32_t roles = rc.RoleList().count();
    // The closing tag GROUPNCAME does not match GROUPNAME, so parsing breaks inside the group's
    // data, when its guid and groupid have already been read.
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"1.0\">"
                             "<guest-groups><guest-group guid=\"11111111-2222-3333-4444-0000000000b1\" groupid=\"FAM\">"
                             "<guestgroup-data><GROUPNAME>Family</GROUPNCAME></guestgroup-data></guest-group>"
                             "</guest-groups></quorvel-event>";
    EXPECT_THROW(ImportRoomFromXML(*ev, file), EEventXmlError);
    // An equal count shows that the role of the half-read group is gone from the list, and the
    // last check shows the same for the group.
    EXPECT_EQ(rc.RoleList().count(), roles);
    EXPECT_NE(rc.RoleList().FindRoleByID(300), nullptr);
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 0);
}

namespace {

// An event file with one picture (numbered 256, under guid when given) and one role
// wearing it.
std::string EventWithPicture(const std::string& picture, const std::string& guid, const std::string& role)
{
    // The role names its picture by the GUID when there is one and by number otherwise: an empty
    // guid gives image-id="256" and no guid attribute on the picture.
    const std::string guidAttr = guid.empty() ? "" : " guid=\"" + guid + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\">\n"
           "<image-config><roleimage id=\"256\"" + guidAttr + " name=\"" + picture +
           "\" type=\"4\" shape=\"0\" filename=\"#00ff00\"/></image-config>\n"
           "<role-config><role id=\"0\" name=\"root\"><member-role id=\"300\"/></role>"
           "<role id=\"300\" name=\"" + role + "\" image-id=\"" + (guid.empty() ? "256" : guid) +
           "\"/></role-config>\n<guests></guests></quorvel-event>\n";
}

// Names come in list order, so comparing two results also compares the order of the pictures.
std::vector<std::string> PictureNames(TRoleConfig& rc)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < rc.RoleImageList().count(); ++i)
        names.push_back(rc.RoleImageList().GetImage(i)->ImageName());
    return names;
}

} // namespace

// The configuration follows the open event whichever road opened it: the event it was
// read with may be gone, and requests name the event open now.
TEST_F(RoleTicketXmlTest, RequestsNameTheOpenEventAfterTheReadEventIsGone)
{
    TRoleConfig& rc = host.FConfig;
    // Opened without a GUID, so the role refers to its picture by the number 256.
    loaded = LoadEventFromMemory(EventWithPicture("Band face", "", "Band"), "a.qve");
    TQV_RoleImage* face = rc.RoleImageList().GetImageByName("Band face");
    ASSERT_NE(face, nullptr);
    auto other = std::make_unique<TQV_Event>();
    // The other event is made the open one while the event that was read still exists; only then
    // is that one freed. From here on, a configuration that remembered the read event would hold a
    // dangling pointer.
    host.SetOpenEvent(other.get());
    loaded.reset();

    const std::string key = GUIDToODataLiteral(other->GetEGUID());
    EXPECT_EQ(rc.RoleList().GetRESTURI(), "Roles?$filter=FK_event_ID eq " + key);
    EXPECT_EQ(rc.RoleImageList().GetRESTURI(), "Images?$filter=FK_event_ID eq " + key);
    std::unique_ptr<TGenericDataSet> db;
    // Fills the dataset through the reference; the same holder is handed over again for the role
    // below.
    face->GetDBData(db);
    EXPECT_EQ(db->GetField("FK_event_ID"), GUIDToIDString(other->GetEGUID()));
    rc.RoleList().FindRoleByID(300)->GetDBData(db);
    EXPECT_EQ(db->GetField("FK_event_ID"), GUIDToIDString(other->GetEGUID()));
    // The other event is a local and ends with this function, before TearDown runs, so the host
    // must name the fixture's event again.
    host.SetOpenEvent(ev.get());
}

// Opening one event after another leaves the second's pictures and the shipped ones,
// whether the two pictures share a number or a GUID; a cut-off second file leaves the
// first's.
TEST_F(RoleTicketXmlTest, AnOpenedEventKeepsOnlyItsOwnPictures)
{
    const std::string guid = "6a1b2c3d-0000-4000-8000-000000000256";
    struct Case {
        const char* name;
        std::string firstGuid, secondGuid;
    };
    // Number 256 is used by both files in all three cases. The first has no GUIDs at all, the
    // second gives both pictures one GUID, and the third gives each its own, so a picture matched
    // by number alone or by GUID alone would show up in one of them.
    for (const Case& c : {Case{"same number", "", ""}, Case{"same GUID", guid, guid},
                          Case{"own GUIDs", "6a1b2c3d-0000-4000-8000-00000000aaaa", guid}}) {
        SCOPED_TRACE(c.name);
        TRoleConfig& rc = host.FConfig;
        rc.ResetRoleAndImageConfig();
        // Taken right after the reset, so that the expected list follows whatever pictures ship
        // and needs no names written here.
        const std::vector<std::string> shipped = PictureNames(rc);
        auto first = LoadEventFromMemory(EventWithPicture("Band face", c.firstGuid, "Band"), "a.qve");
        ASSERT_NE(rc.RoleImageList().GetImageByName("Band face"), nullptr);

        const std::string second = EventWithPicture("Choir face", c.secondGuid, "Choir");
        // The last 30 characters are the 17 of the closing root tag with its line break and 13 of
        // the 17 in the empty guests element. The text then ends in "<gue", behind complete
        // picture and role sections.
        EXPECT_THROW(LoadEventFromMemory(second.substr(0, second.size() - 30), "cut.qve"), EEventXmlError);
        EXPECT_NE(rc.RoleImageList().GetImageByName("Band face"), nullptr);
        EXPECT_EQ(rc.RoleImageList().GetImageByName("Choir face"), nullptr);

        loaded = LoadEventFromMemory(second, "b.qve");
        std::vector<std::string> expected = shipped;
        expected.push_back("Choir face");
        // Compares the whole list: a leftover of the first event, a duplicate or a lost shipped
        // picture would each break the match.
        EXPECT_EQ(PictureNames(rc), expected);
        const TQV_Role* choir = rc.RoleList().FindRoleByID(300);
        ASSERT_NE(choir, nullptr);
        // The role must wear the new picture by its present index, not an index left from the
        // picture that was replaced.
        EXPECT_EQ(choir->GetImageIndex(), rc.RoleImageList().GetImageByName("Choir face")->ImageIndex());

        const std::string saved = EventToXML(*loaded);
        EXPECT_NE(saved.find("name=\"Choir face\""), std::string::npos);
        EXPECT_EQ(saved.find("Band face"), std::string::npos) << saved;
        // Searching from the front and from the back ends at the same place only if the number is
        // not written a second time.
        EXPECT_EQ(saved.find("id=\"256\""), saved.rfind("id=\"256\""));
        // The host is turned back to the fixture's event before the loaded one is freed, and the
        // next round starts from there.
        host.SetOpenEvent(ev.get());
        loaded.reset();
    }
}

// A file with pictures and groups but no roles of its own: the shipped roles, its own
// pictures only, and its groups' roles under the root.
TEST_F(RoleTicketXmlTest, AnEventWithoutRolesKeepsItsPicturesAndGroupRoles)
{
    TRoleConfig& rc = host.FConfig;
    auto first = LoadEventFromMemory(EventWithPicture("Band face", "", "Band"), "a.qve");
    // Makes the first event the open one, so the second read has another event's roles and
    // pictures to replace.
    host.SetOpenEvent(first.get());
    loaded = LoadEventFromMemory(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event version=\"3.0\">\n"
        "<image-config><roleimage id=\"257\" name=\"Solo face\" type=\"4\" shape=\"0\" filename=\"#aa0000\"/>"
        "</image-config>\n<guest-groups><guest-group guid=\"11111111-2222-3333-4444-0000000000b1\" groupid=\"FAM\">"
        "<guestgroup-data><GROUPNAME>Family</GROUPNAME></guestgroup-data></guest-group></guest-groups>\n"
        "<guests></guests></quorvel-event>\n",
        "solo.qve");
    // The host moves on to the new event before the first is freed, so it never names a dead one.
    host.SetOpenEvent(loaded.get());
    first.reset();
    const std::vector<std::string> names = PictureNames(rc);
    EXPECT_NE(std::find(names.begin(), names.end(), "Solo face"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Band face"), names.end());
    EXPECT_EQ(rc.RoleList().FindRoleByName("Band"), nullptr);
    // Holds although the file has no role section: its pictures and groups are enough for the read
    // to count as having brought roles.
    EXPECT_TRUE(rc.EventReadBroughtRoles());
    ASSERT_EQ(loaded->GetGuestGroupList().GetCount(), 1);
    TQV_GuestGroup* group = loaded->GetGroup(TextToGUID("11111111-2222-3333-4444-0000000000b1"));
    ASSERT_NE(group, nullptr);
    // The group keeps its role under a more general type, and the cast is needed to compare it
    // with what the role list returns.
    auto* groupRole = dynamic_cast<TQV_Role*>(group->FGroupRole);
    ASSERT_NE(groupRole, nullptr);
    EXPECT_EQ(rc.RoleList().FindGroupRoleByGroupID(group->GetGUID()), groupRole);
    ASSERT_NE(rc.RoleList().FindRoleByID(0), nullptr);
    // Being in the list is not enough: the role must also hang under the root.
    EXPECT_TRUE(rc.RoleList().FindRoleByID(0)->SubRoles().Contains(groupRole->GetRoleID()));
}
