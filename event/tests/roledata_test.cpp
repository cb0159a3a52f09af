/*
 * Tests the role tree, the role pictures and their files, and the traffic with the service. A
 * TRoleConfig is wired to an event and to fake hosts that record what the code under test asks of
 * them. Roles are mostly added by hand or read from a small file, ResolveRoleConfig then derives
 * the parent and compatible sets, and the tests compare id sets, written XML or recorded calls.
 * Role ids share one range of 0 to 2047: 0 is the root, and new roles and group roles both draw
 * their numbers from 256 up.
 */
#include "event/roledata.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "core/paths.h"
#include "event/eventdata.h"
#include "model/guests.h"
#include "core/uil.h"
#include "core/tests/support/temphome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>
#include <cstdlib>

namespace fs = std::filesystem;

using namespace qv;
using namespace qv::testing;

namespace {

// The five image lists as one name table; faces, shapes and files get indices too.
class FakeRoleHost : public IQVRoleHost {
public:
    // The host registers itself globally for as long as it lives, so two of them must not overlap:
    // the end of one would clear the pointer the other had set.
    FakeRoleHost() { SetRoleHost(this); }
    ~FakeRoleHost() override { SetRoleHost(nullptr); }
    int32_t Index(const std::string& name)
    {
        // The size is read before the insertion, so new names get 0, 1, 2 and so on. A known name
        // keeps its entry, and asking again returns the same index.
        auto [it, added] = FIndex.emplace(name, int32_t(FIndex.size()));
        return it->second;
    }
    int32_t AddRoleImageFiles(const std::string& name, const std::string& large, const std::string& medium,
                              const std::string& small) override
    {
        FFiles[name] = {large, medium, small};
        return Index(name);
    }
    int32_t AddPictureImage(const std::string& name, const std::string& filename) override
    {
        FPictures.push_back(filename);
        return Index(name);
    }
    int32_t AddFaceImage(const std::string& facedef) override { return Index(facedef); }
    int32_t AddShapeImage(const std::string& name, const std::string& colour, int32_t shape) override
    {
        // The index key joins name, colour and shape number, which lets a test look for a text
        // such as "red/#FF0000/1" and so check all three arguments at once.
        return Index(name + "/" + colour + "/" + std::to_string(shape));
    }
    // Keeps the id and not the pointer, because tests read the list after the role may be gone.
    void DestroyRole(TQV_Role& role) override { FDestroyed.push_back(role.GetRoleID()); }

    std::map<std::string, int32_t> FIndex;
    std::map<std::string, std::vector<std::string>> FFiles;
    std::vector<std::string> FPictures;
    std::vector<int32_t> FDestroyed;
};

class RoleHost : public FakeEventHost {
public:
    IQVRoleConfig* GetRoleConfig() override { return FConfig; }
    IQVRoleConfig* FConfig = nullptr;
};

class RoleTest : public ::testing::Test {
protected:
    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The role host is thus registered before rc is built and stays registered until rc
    // is gone.
    FakeRoleHost pictures;
    RecordingRESTModule rest;
    RoleHost host;
    TRoleConfig rc;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();

    void SetUp() override
    {
        // Tests start offline; those that look at service calls switch FOnline on themselves,
        // often after building their roles.
        rest.FOnline = false;
        host.FEvent = ev.get();
        host.FConfig = &rc;
        rc.SetEventData(ev.get());
    }
    void TearDown() override
    {
        // The event is destroyed first, while the host still hands out the role configuration. The
        // host's pointers are cleared afterwards, so nothing can reach the deleted event through
        // them.
        ev.reset();
        host.FEvent = nullptr;
        host.FConfig = nullptr;
    }
    TQV_Role* Role(int32_t id, const std::string& name) { return rc.AddRole(id, name, false, TGUID{}); }
    // With images the whole configuration is written, otherwise just the role list.
    std::string Written(bool images = true)
    {
        std::ostringstream out;
        if (images)
            rc.WriteConfig(out);
        else
            rc.RoleList().WriteXML(out);
        return out.str();
    }
    // Wraps the body in the root element of a role file and returns the path; the reading is left
    // to the caller. The file name is the same on each call within a process, so a path has to be
    // read before the next call overwrites it.
    std::string ParseConfig(const std::string& body)
    {
        std::string file = (std::filesystem::temp_directory_path() / ("qv_roles_test-" + std::to_string(::getpid()) + ".rol")).string();
        std::ofstream(file) << "<?xml version=\"1.0\"?><quorvel-roles>" << body << "</quorvel-roles>";
        return file;
    }
    static std::vector<int32_t> Ids(const THugeBitset& set)
    {
        std::vector<int32_t> ids;
        // Walks the full id range in rising order, so expected lists must be sorted by id,
        // whatever order the members were added in.
        for (int32_t i = 0; i < 2048; ++i)
            if (set.Contains(i))
                ids.push_back(i);
        return ids;
    }
};

} // namespace

// The tree is 0 -> 300 -> {3, 17} and 17 -> 40.
TEST_F(RoleTest, HierarchySets)
{
    Role(0, "root");
    TQV_Role* r = Role(300, "Table heads");
    Role(3, "three");
    TQV_Role* r17 = Role(17, "seventeen");
    TQV_Role* r40 = Role(40, "forty");
    rc.RoleList().FindRoleByID(0)->AddMemberRole(300);
    r->AddMemberRole(3);
    r->AddMemberRole(17);
    r17->AddMemberRole(40);
    // The sets checked below depend on this step, which follows the member lists through all
    // levels. Role 300 reaches 3, 17 and, through 17, also 40, and counts itself; role 40 gets 17,
    // 300 and 0 as parents.
    rc.ResolveRoleConfig();

    EXPECT_EQ(Ids(r->CompatibleRoles()), (std::vector<int32_t>{3, 17, 40, 300}));
    EXPECT_EQ(Ids(r40->ParentRoles()), (std::vector<int32_t>{0, 17, 300}));
    EXPECT_EQ(r->MemberRoles(), "3|17");
    EXPECT_EQ(r->roledata().GetField("MEMBER_ROLES"), "3|17");
    // The count is of direct parents: just 17 holds role 40, although three roles are above it.
    EXPECT_EQ(r40->RefCount(), 1);
    EXPECT_TRUE(r->IsGroup());
    EXPECT_FALSE(r40->IsGroup());
    ASSERT_EQ(r->GetCompatRoleList().size(), 3u);
    EXPECT_EQ(r->GetSubRoleList()[1], r17);
    // Asked by id, the configuration answers with the role and its direct members, so 40 is
    // missing here while r->CompatibleRoles() has it. An unknown id gives an empty set.
    EXPECT_EQ(Ids(rc.CompatibleRoles(300)), (std::vector<int32_t>{3, 17, 300}));
    EXPECT_TRUE(rc.CompatibleRoles(999).IsEmpty());
}

TEST_F(RoleTest, CyclesAreRefusedEveryWay)
{
    Role(0, "root");
    TQV_Role* a = Role(300, "a");
    TQV_Role* b = Role(301, "b");
    TQV_Role* c = Role(302, "c");
    // Builds the chain 0 -> 300 -> 301 -> 302, so that 300 under 302 would close a ring.
    rc.RoleList().FindRoleByID(0)->AddMemberRole(300);
    ASSERT_TRUE(a->AddMemberRole(301));
    ASSERT_TRUE(b->AddMemberRole(302));
    rc.ResolveRoleConfig();

    // Directly, through the member field and through a definition file.
    EXPECT_FALSE(c->CanAddRole(300));
    EXPECT_FALSE(c->AddMemberRole(300));
    // Of the two ids just 300 is dropped, as it would close the ring. Id 1 stays although no such
    // role exists: a member list may name a role that is not there.
    c->roledata().SetField("MEMBER_ROLES", "300|1");
    EXPECT_EQ(c->MemberRoles(), "1");
    EXPECT_FALSE(c->CanAddRole(302)); // itself
    EXPECT_FALSE(a->CanAddRole(301)); // already a member
    EXPECT_FALSE(a->CanAddRole(0));   // a parent

    TRoleConfig fresh;
    // The file asks for 0 -> 5 -> 6 and then for 6 -> 5 and 6 -> 0. Both links back are dropped,
    // so role 6 ends up without members and the root still reaches 5 and 6.
    fresh.ReadSystemRoleConfigXML(ParseConfig("<role-config><role id=\"0\" name=\"r\"><member-role id=\"5\"/></role>"
                                              "<role id=\"5\" name=\"x\"><member-role id=\"6\"/></role>"
                                              "<role id=\"6\" name=\"y\"><member-role id=\"5\"/><member-role id=\"0\"/></role>"
                                              "</role-config>"));
    EXPECT_EQ(fresh.RoleList().FindRoleByID(6)->MemberRoles(), "");
    EXPECT_EQ(Ids(fresh.RoleList().FindRoleByID(0)->CompatibleRoles()), (std::vector<int32_t>{0, 5, 6}));
}

TEST_F(RoleTest, MemberTextIsNormalised)
{
    Role(0, "root");
    TQV_Role* r = Role(300, "r");
    Role(5, "five");
    // One entry of the five survives. "x" is no number, 0 is the root, 3000 lies beyond the last
    // id 2047 and the second 5 is a repeat. The field is then rewritten to match the set, so both
    // views agree.
    r->roledata().SetField("MEMBER_ROLES", "5|x|0|3000|5");
    EXPECT_EQ(Ids(r->SubRoles()), std::vector<int32_t>{5});
    EXPECT_EQ(r->roledata().GetField("MEMBER_ROLES"), "5");
}

TEST_F(RoleTest, ScoresAndCompatibility)
{
    Role(0, "root");
    TQV_Role* seat = Role(300, "Board");
    Role(3, "member");
    seat->AddMemberRole(3);
    rc.RoleList().FindRoleByID(0)->AddMemberRole(300);
    TQV_GuestGroup* compatible = ev->GetGuestGroupList().GroupByIDOrNew("board family");
    TQV_GuestGroup* other = ev->GetGuestGroupList().GroupByIDOrNew("others");
    ASSERT_NE(compatible->FGroupRole, nullptr);
    // A group counts as compatible with a seat when the group's own role is among the roles the
    // seat takes in.
    seat->AddMemberRole(compatible->FGroupRole->GetRoleID());
    rc.ResolveRoleConfig();

    // The scores fit a sum of 200 for the seat's own role, 100 for a member role and 100 for a
    // compatible group: a member role with the group gives 100 + 100, the own role with the group
    // 200 + 100. In each case the guest is compatible exactly when the score is above 0. The
    // unrelated role is 3000 % 7 = 4, which does not exist here.
    struct {
        const char* name;
        int32_t role;
        TQV_GuestGroup* group;
        int32_t score;
        bool compatible;
    } const cases[] = {
        {"member role and compatible group", 3, compatible, 200, true},
        {"the seat's own role", 300, nullptr, 200, true},
        {"own role and compatible group", 300, compatible, 300, true},
        {"compatible group only", 0, compatible, 100, true},
        {"unrelated", 3000 % 7, other, 0, false},
        {"root role, no group", 0, nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQV_Guest* g = ev->AddNewGuestInGroup(c.group);
        g->FRoleID = int16_t(c.role);
        EXPECT_EQ(seat->CalculateRoleScore(g), c.score);
        EXPECT_EQ(seat->IsCompatible(g), c.compatible);
    }
}

TEST_F(RoleTest, NamesAndNewRoles)
{
    Role(0, "root");
    // An unknown id gives a made-up name but an empty display name. An unknown name gives 0, which
    // is also the root's id, so a caller cannot tell the two apart by the result.
    EXPECT_EQ(rc.GetRoleNameByID(999), "ROLE999");
    EXPECT_EQ(rc.GetRoleDisplayNameByID(999), "");
    EXPECT_EQ(rc.GetIDByRoleName("nobody"), 0);

    TQV_Role* first = rc.AddNewRole(nullptr);
    TQV_Role* second = rc.AddNewRole(nullptr);
    TQV_Role* third = rc.AddNewRole(first);
    // New roles are numbered from 256, so the three get 256, 257 and 258. The first takes the
    // default name as it stands, placeholder included; once that is in use, the mask is filled
    // with 1, then 2.
    EXPECT_EQ(first->GetRoleID(), 256);
    EXPECT_EQ(first->RoleName(), "NEW_ROLE %d");
    EXPECT_EQ(second->RoleName(), "NEW_ROLE 1");
    EXPECT_EQ(third->RoleName(), "NEW_ROLE 2");
    // The role passed as parent takes the new one in as a member at once, without a call to
    // ResolveRoleConfig.
    EXPECT_TRUE(first->SubRoles().Contains(258));
    EXPECT_EQ(rc.GetIDByRoleName("NEW_ROLE 1"), 257);

    // A name in use is refused, the field returns to the old name.
    second->roledata().SetField("ROLENAME", "NEW_ROLE 2");
    EXPECT_EQ(second->RoleName(), "NEW_ROLE 1");
    EXPECT_EQ(second->roledata().GetField("ROLENAME"), "NEW_ROLE 1");
    second->roledata().SetField("ROLENAME", "Ushers");
    EXPECT_EQ(rc.GetIDByRoleName("Ushers"), 257);
    // A rename gives the old name free in the lookup, so it is answered with 0 like any unknown
    // name.
    EXPECT_EQ(rc.GetIDByRoleName("NEW_ROLE 1"), 0);

    // The stamp is a counter that others can compare to notice a change, so a removal has to raise
    // it.
    uint64_t before = RolesChangedStamp();
    rc.RemoveRole(first);
    EXPECT_GT(RolesChangedStamp(), before);
    // Role 256 still had 258 as a member, yet just 256 is reported: RemoveRole does not take the
    // members along.
    EXPECT_EQ(pictures.FDestroyed, std::vector<int32_t>{256});
    EXPECT_EQ(rc.RoleList().FindRoleByID(256), nullptr);
}

// A translated number mask that the number does not change ("Neue Rolle", a placeholder
// that does not fit) falls back to the built-in one: new roles get distinct names
// instead of the search for a free name running for ever.
TEST_F(RoleTest, NewRoleNamesStayDistinctWithAnyTranslatedMask)
{
    qv::testing::TScratchLanguage language("qv_rolemask");
    Role(0, "root");
    // The first name in each list is the translated default name; the mask comes into play from
    // the second role on. "New Role %1" has no usable placeholder and "New Role %d of %s" has one
    // too many, so both give way to the built-in mask, while "Rolle Nr. %d" is used. The last case
    // makes twelve roles to carry the number past 9, where a one-digit cut would repeat.
    const struct {
        const char* Mask;
        std::vector<std::string> Names;
    } cases[] = {
        {"Neue Rolle", {"Neue Rolle", "NEW_ROLE 1", "NEW_ROLE 2"}},
        {"New Role %1", {"Neue Rolle", "NEW_ROLE 1", "NEW_ROLE 2"}},
        {"New Role %d of %s", {"Neue Rolle", "NEW_ROLE 1", "NEW_ROLE 2"}},
        {"Rolle Nr. %d", {"Neue Rolle", "Rolle Nr. 1", "Rolle Nr. 2"}},
        // The number cut to its first digit: "Rolle 1" again for 10.
        {"Rolle %.1s",
         {"Neue Rolle", "NEW_ROLE 1", "NEW_ROLE 2", "NEW_ROLE 3", "NEW_ROLE 4", "NEW_ROLE 5", "NEW_ROLE 6",
          "NEW_ROLE 7", "NEW_ROLE 8", "NEW_ROLE 9", "NEW_ROLE 10", "NEW_ROLE 11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mask);
        // The translated mask is put in place before the roles are made, as their names are formed
        // inside AddNewRole.
        language.Use(std::string("[DEFAULT_DESCRIPTIONS]\nNEW_ROLE=Neue Rolle\nNEW_ROLE_MASK=") + c.Mask + "\n");
        std::vector<std::string> names;
        for (size_t i = 0; i < c.Names.size(); ++i) {
            TQV_Role* r = rc.AddNewRole(nullptr);
            // Stops here when no role was made, since the next line goes through the pointer.
            ASSERT_NE(r, nullptr);
            names.push_back(r->RoleName());
        }
        EXPECT_EQ(names, c.Names);
        // Removing the roles frees their names for the next case, which expects to start again
        // with "Neue Rolle".
        for (const std::string& n : names)
            rc.RemoveRole(rc.RoleList().FindRoleByName(n));
    }
}

TEST_F(RoleTest, GroupRolesRunOutCleanly)
{
    Role(0, "root");
    // More groups than free role ids: 256 to 2047 leaves 2048 - 256 = 1792 numbers for 2000
    // groups.
    for (int32_t i = 0; i < 2000; ++i)
        ev->GetGuestGroupList().GroupByIDOrNew("group " + std::to_string(i));
    // Groups beyond the last id are still created, just without a role, so FGroupRole can be null
    // and has to be checked.
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 2000);
    int32_t withRole = 0;
    for (int32_t i = 0; i < 2000; ++i)
        withRole += ev->GetGuestGroupList().GetGroup(i)->FGroupRole ? 1 : 0;
    EXPECT_EQ(withRole, 2048 - 256);
    // With no number left AddNewRole answers with null; a caller must expect that.
    EXPECT_EQ(rc.AddNewRole(nullptr), nullptr);
    TQV_Role* root = rc.RoleList().FindRoleByID(0);
    EXPECT_TRUE(root->CompatibleRoles().Contains(2047));
    // Groups take ids in the order they are made, so the last id 2047 belongs to group 2047 - 256
    // = 1791.
    TQV_Role* last = rc.RoleList().FindRoleByID(2047);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetRoleKind(), rtGuestGroupRole);
    EXPECT_EQ(last->GetDisplayName(), "Members of Group 'group 1791'");
    EXPECT_TRUE(last->ParentRoles().Contains(0));

    // A removed group gives its id back.
    ev->GetGuestGroupList().RemoveGroup(ev->GetGuestGroupList().GetGroup(0));
    // Removing the group must also take its role out of the root's members; otherwise the next
    // role to get number 256 would appear under the root by itself.
    EXPECT_FALSE(root->SubRoles().Contains(256));
    EXPECT_EQ(rc.RoleList().NextFreeId(), 256);
}

TEST_F(RoleTest, ImagesFromDefinitionFiles)
{
    // Seven entries, of which four are kept: the first of the two with id 7, then 8, 9 and 11. The
    // second 7 is a repeat, 70000 is too large for an image id, and the file name of 10 leads out
    // of the picture folder.
    rc.ReadSystemRoleConfigXML(ParseConfig(
        "<image-config>"
        "<roleimage id=\"7\" type=\"1\" name=\"first\" filename=\"a.png\"/>"
        "<roleimage id=\"7\" type=\"1\" name=\"second\" filename=\"b.png\"/>"
        "<roleimage id=\"70000\" type=\"1\" name=\"too big\" filename=\"c.png\"/>"
        "<roleimage id=\"8\" type=\"1\" name=\"plain\" filename=\"d.png\"/>"
        "<roleimage id=\"9\" type=\"1\" name=\"grp\" filename=\"e.png\" groupimage=\"true\" hidden=\"true\"/>"
        "<roleimage id=\"10\" type=\"1\" name=\"escape\" filename=\"../../etc/passwd\"/>"
        "<roleimage id=\"11\" type=\"4\" name=\"red\" filename=\"#FF0000\" shape=\"circle\"/>"
        "</image-config>"));
    TQV_RoleImageList& images = rc.RoleImageList();
    EXPECT_EQ(images.count(), 4);
    EXPECT_EQ(images.GetImageByGUID(IntToGUID(7))->ImageName(), "first");
    // An image that names no usage is one for guests. Naming groupimage replaces that default
    // rather than adding to it, as image 9 shows.
    EXPECT_EQ(images.GetImageByGUID(IntToGUID(8))->FImageUsage, TRoleImageUsage{riuGuest});
    EXPECT_EQ(images.GetImageByGUID(IntToGUID(9))->FImageUsage, (TRoleImageUsage{riuGroup, riuHidden}));
    EXPECT_EQ(images.GetImageByGUID(IntToGUID(10)), nullptr);
    // Files a, d and e reach the host. The colour entry goes through AddShapeImage and so is not
    // among them.
    EXPECT_EQ(pictures.FPictures.size(), 3u);
    // rfind with position 0 can match at the very start only, which makes this a test for the
    // prefix: the host receives full paths under the roles folder, not the bare names from the
    // file.
    for (const std::string& p : pictures.FPictures)
        EXPECT_EQ(p.rfind(GetImagePath("", "roles"), 0), 0u) << p;
    EXPECT_TRUE(pictures.FIndex.count("red/#FF0000/1"));

    const std::string xml = Written();
    // Pins the order of the attributes and the guid derived from the number. The default guest
    // usage is not written out, so the plain image below has no usage attribute.
    EXPECT_NE(xml.find("<roleimage id=\"9\" guid=\"" + GUIDToIDString(IntToGUID(9)) +
                       "\" type=\"1\" name=\"grp\" filename=\"e.png\" hidden=\"true\" groupimage=\"true\"/>\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<roleimage id=\"8\" guid=\"" + GUIDToIDString(IntToGUID(8)) +
                       "\" type=\"1\" name=\"plain\" filename=\"d.png\"/>\n"),
              std::string::npos);
}

TEST_F(RoleTest, RoleElementsAndRoundTrip)
{
    rc.AddRole(0, "ROLE_ALL", true, IntToGUID(206));
    // Name and info text hold the characters XML reserves, so a missing escape shows up both in
    // the lint check and in the round trip.
    TQV_Role* vip = rc.AddRole(3, "R&D <team>", false, IntToGUID(205));
    vip->roledata().SetField("ROLEINFO", "front rows & \"aisle\"");
    rc.RoleList().FindRoleByID(0)->AddMemberRole(3);
    rc.ResolveRoleConfig();
    const std::string xml = Written();
    ASSERT_TRUE(XmlLintOK(xml, "roles"));
    const std::string g205 = GUIDToIDString(IntToGUID(205));
    EXPECT_NE(xml.find("<role id=\"3\" image-id=\"" + g205 + "\" image-guid=\"" + g205 +
                       "\" name=\"R&amp;D &lt;team&gt;\" >"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("name=\"ROLE_ALL\" translate=\"true\" >"), std::string::npos);
    EXPECT_NE(xml.find("<role-infotext>front rows &amp; &quot;aisle&quot;</role-infotext>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<member-role id=\"3\"/>\n</role>"), std::string::npos);

    // Saved and loaded: the same file again, group roles kept.
    TQV_GuestGroup* grp = ev->GetGuestGroupList().GroupByIDOrNew("family");
    ASSERT_NE(grp->FGroupRole, nullptr);
    // Just the roles are compared here, so image entries do not matter.
    const std::string before = Written(false);
    const std::string file = (std::filesystem::temp_directory_path() / ("qv_roles_roundtrip-" + std::to_string(::getpid()) + ".rol")).string();
    rc.SaveRoleConfig(file);
    TRoleConfig copy;
    copy.LoadRoleConfig(file);
    std::ostringstream again;
    copy.RoleList().WriteXML(again);
    // Both texts are cut where role 256 begins. That is the number of the group's role, and the
    // copy has no event whose groups it could match.
    EXPECT_EQ(again.str().substr(0, again.str().find("<role id=\"256\"")), before.substr(0, before.find("<role id=\"256\"")));
    rc.LoadRoleConfig(file);
    // Loading over the live configuration must keep the very same role object for the group,
    // because the group holds a plain pointer to it.
    EXPECT_EQ(rc.RoleList().FindGroupRoleByGroupID(grp->GetGUID()), grp->FGroupRole);
    EXPECT_EQ(rc.RoleList().FindRoleByID(3)->RoleInfo(), "front rows & \"aisle\"");
}

TEST_F(RoleTest, ReplacedRolesAreLetGoAndGroupRolesStayUnderTheRoot)
{
    TQV_GuestGroup* grp = ev->GetGuestGroupList().GroupByIDOrNew("family");
    auto* groupRole = dynamic_cast<TQV_Role*>(grp->FGroupRole);
    ASSERT_NE(groupRole, nullptr);
    // The file's root does not list the group's role.
    const std::string file = ParseConfig(R"(<role-config><role id="0" name="all"><member-role id="3"/></role>
        <role id="3" name="kept"/></role-config>)");
    struct TCase {
        const char* what;
        std::function<void()> replace;
        std::vector<int32_t> destroyed;
    };
    const TCase cases[] = {
        {"load", [&] { rc.LoadRoleConfig(file); }, {300}},
        {"reset", [&] { rc.ResetRoleConfig(); }, {300}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The second case starts from what the first one left behind, so roles 3 and 0 are added
        // just when they are missing.
        if (!rc.RoleList().FindRoleByID(3))
            Role(3, "kept");
        Role(300, "Band");
        TQV_Role* root = rc.RoleList().FindRoleByID(0);
        if (!root)
            root = Role(0, "all");
        root->AddMemberRole(300);
        rc.ResolveRoleConfig();
        // Cleared right before the replacement, so that the list holds the roles let go by it and
        // nothing earlier.
        pictures.FDestroyed.clear();
        c.replace();
        // Only the role the new set lacks is let go; the kept ids stay with their guests.
        EXPECT_EQ(pictures.FDestroyed, c.destroyed);
        ASSERT_EQ(rc.RoleList().FindGroupRoleByGroupID(grp->GetGUID()), groupRole);
        EXPECT_TRUE(rc.RoleList().FindRoleByID(0)->SubRoles().Contains(groupRole->GetRoleID()));
        // One holder, the root: putting the group role back under the new root must not count it
        // twice.
        EXPECT_EQ(groupRole->RefCount(), 1);
        // A role nothing holds any more is freed by the clean-up, never the group's role.
        TQV_Role* loose = rc.AddNewRole(nullptr);
        ASSERT_NE(loose, nullptr);
        const int32_t looseId = loose->GetRoleID();
        // Taking the role off the root's list alone does not free it. Cleanup then gets its id as
        // a candidate and finds no holder left. The id was copied beforehand because the pointer
        // is dead afterwards.
        rc.RoleList().FindRoleByID(0)->RemoveMemberRole(looseId);
        rc.Cleanup({looseId});
        EXPECT_EQ(rc.RoleList().FindRoleByID(looseId), nullptr);
        EXPECT_EQ(rc.RoleList().FindGroupRoleByGroupID(grp->GetGUID()), groupRole);
    }
}

TEST_F(RoleTest, RoleFileRolesTakenBesideGroupRolesOfTheSameNumber)
{
    // Roles saved from one event carry numbers the groups of another already use.
    TQV_GuestGroup* grp = ev->GetGuestGroupList().GroupByIDOrNew("family");
    auto* groupRole = dynamic_cast<TQV_Role*>(grp->FGroupRole);
    ASSERT_NE(groupRole, nullptr);
    const int32_t taken = groupRole->GetRoleID();
    const std::string id = std::to_string(taken), next = std::to_string(taken + 1);
    // The file holds 0 -> Hosts -> Ushers, with Hosts under the number the group's role already
    // has. Hosts therefore has to move to another id, and each member list that named the old
    // number must follow.
    rc.LoadRoleConfig(ParseConfig("<role-config><role id=\"0\" name=\"all\"><member-role id=\"" + id +
                                  "\"/></role><role id=\"" + id + "\" name=\"Hosts\"><member-role id=\"" + next +
                                  "\"/><role-infotext>at the door</role-infotext></role><role id=\"" + next +
                                  "\" name=\"Ushers\"/></role-config>"));
    // The two are looked up by name, since their numbers after loading need not be those in the
    // file.
    TQV_Role* hosts = rc.RoleList().FindRoleByName("Hosts");
    TQV_Role* ushers = rc.RoleList().FindRoleByName("Ushers");
    ASSERT_NE(hosts, nullptr);
    ASSERT_NE(ushers, nullptr);
    EXPECT_NE(hosts, groupRole);
    EXPECT_EQ(hosts->RoleInfo(), "at the door");
    // Compared with the id Ushers has now: the link must lead to the same role as in the file,
    // even if that role was renumbered as well.
    EXPECT_EQ(Ids(hosts->SubRoles()), std::vector<int32_t>{ushers->GetRoleID()});
    TQV_Role* root = rc.RoleList().FindRoleByID(0);
    EXPECT_TRUE(root->SubRoles().Contains(hosts->GetRoleID()));
    // The group keeps its role, its number and its place under the root.
    EXPECT_EQ(rc.RoleList().FindGroupRoleByGroupID(grp->GetGUID()), groupRole);
    EXPECT_EQ(groupRole->GetRoleID(), taken);
    // The group's role must not pick up the text or the members of the file role with the same
    // number.
    EXPECT_EQ(groupRole->RoleInfo(), grp->GetGroupInfo());
    EXPECT_TRUE(root->SubRoles().Contains(taken));
    EXPECT_TRUE(groupRole->SubRoles().IsEmpty() || Ids(groupRole->SubRoles()) == std::vector<int32_t>{taken});
}

TEST_F(RoleTest, SharedParentsAreWalkedOncePerRole)
{
    // Two roles a level, each a member of both roles above: 2^22 paths to the last level.
    TQV_Role* root = Role(0, "all");
    std::vector<TQV_Role*> above{root};
    std::vector<TQV_Role*> all;
    int32_t id = 300;
    // Gives 44 roles, 300 to 343. A walk that followed each path instead of visiting a role once
    // would take millions of steps at the last level, and one that counted per path would give
    // wrong reference counts.
    for (int level = 0; level < 22; ++level) {
        std::vector<TQV_Role*> here{Role(id, "a" + std::to_string(id)), Role(id + 1, "b" + std::to_string(id))};
        for (TQV_Role* parent : above)
            for (TQV_Role* r : here)
                parent->AddMemberRole(r->GetRoleID());
        all.insert(all.end(), here.begin(), here.end());
        above = here;
        id += 2;
    }
    rc.ResolveRoleConfig();
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i]->GetRoleID());
        // The first two roles hang under the root alone; the others have the two roles of the
        // level above.
        EXPECT_EQ(all[i]->RefCount(), i < 2 ? 1 : 2) << "one count a parent";
        // Every role above, and the root.
        std::vector<int32_t> want{0};
        // i - i % 2 is the index of the first role on the same level. For i = 5 that is 4, so
        // all[0] to all[3] are the roles above, and its neighbour all[4] is left out. Ids rise
        // with the index, so the list is sorted as Ids returns it.
        for (size_t k = 0; k < i - i % 2; ++k)
            want.push_back(all[k]->GetRoleID());
        EXPECT_EQ(Ids(all[i]->ParentRoles()), want);
    }
}

TEST_F(RoleTest, DamagedRoleFileIsRefused)
{
    Role(0, "root");
    Role(3, "kept");
    const std::string file = ParseConfig("<role-config><role id=\"1\" name=\"x\"></role-config>");
    try {
        rc.LoadRoleConfig(file);
        FAIL() << "no error";
    } catch (const ERoleConfigError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(file), std::string::npos) << what;
        EXPECT_NE(what.find("line 1"), std::string::npos) << what;
        EXPECT_NE(what.find("column"), std::string::npos) << what;
    }
    // The old roles are still there and role 1 from the file is not: an error must not leave a
    // half-read set behind.
    EXPECT_NE(rc.RoleList().FindRoleByID(3), nullptr);
    EXPECT_EQ(rc.RoleList().FindRoleByID(1), nullptr);
    // A file that cannot be opened raises the same error type, so callers need one handler for
    // both.
    EXPECT_THROW(rc.LoadRoleConfig("/nonexistent/x.rol"), ERoleConfigError);
}

TEST_F(RoleTest, ImagesMadeHereSurviveEventFiles)
{
    // For a constructed face the third argument carries the face definition, for a colour the
    // colour value. Images added here are numbered from 256 up.
    TQV_RoleImage* face = rc.AddUserImage("Anna", "", "face:1,2,3", ritConstruct);
    TQV_RoleImage* shape = rc.AddUserImage("Blue", "hexagon", "#0000FF", ritColor);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(face->FImageId, 256);
    EXPECT_EQ(shape->FImageId, 257);
    // The guid is how the image is found again in the copy, which has its own image objects.
    const TGUID faceGuid = face->imageguid();
    rc.AddRole(0, "root", false, TGUID{});

    std::ostringstream out;
    rc.WriteUserConfig(out);
    TRoleConfig copy;
    // The handler has no parser of its own; it is fed through the three callbacks, so the role
    // part can be read inside a larger event file. The <event> element around the text provides
    // the single root a document needs.
    TRoleXMLHandler handler(copy);
    TXmlParser parser;
    parser.OnStartElement = [&](const std::string& n, const TXmlAttributes& a) { handler.StartElement(n, a); };
    parser.OnCharData = [&](const std::string& t) { handler.CharData(t); };
    parser.OnEndElement = [&](const std::string& n) { handler.EndElement(n); };
    ASSERT_TRUE(parser.Parse("<event>" + out.str() + "</event>")) << parser.LastError();
    ASSERT_NE(copy.RoleImageList().GetImageByGUID(faceGuid), nullptr);
    EXPECT_EQ(copy.RoleImageList().GetImageByGUID(faceGuid)->FImageId, 256);
    // The highest number read is 257, so the next one has to be 258; starting at 256 again would
    // give two images the same id.
    EXPECT_EQ(copy.RoleImageList().GetNextImageId(), 258);
    EXPECT_TRUE(handler.ReadAnyRole());
}

TEST_F(RoleTest, ShippedDefinitions)
{
    // Without an argument the definitions shipped with the program are read.
    rc.ReadSystemRoleConfigXML();
    ASSERT_NE(rc.RoleList().FindRoleByID(0), nullptr);
    EXPECT_GE(rc.RoleList().count(), 5);
    EXPECT_EQ(rc.RoleList().FindRoleByID(0)->GetImageIndex(), TRoleConfig::DefaultGroupRoleImageIndex());
    EXPECT_GE(TRoleConfig::DefaultRoleImageIndex(), 0);
    // The lookup by image name further down uses at(), which throws when the picture was not
    // handed to the host with its three files, so that is checked along the way.
    for (int32_t id : {200, 201, 202, 205, 206}) {
        const TQV_RoleImage* img = rc.RoleImageList().GetImageByGUID(IntToGUID(id));
        ASSERT_NE(img, nullptr) << id;
        EXPECT_GE(img->ImageIndex(), 0) << id;
        // Every shipped picture has its three sizes.
        for (const std::string& f : pictures.FFiles.at(img->ImageName()))
            EXPECT_FALSE(f.empty()) << img->ImageName();
    }
    // Every system role translates and reaches the root.
    for (int32_t i = 0; i < rc.RoleList().count(); ++i) {
        const TQV_Role* r = rc.RoleList().GetRole(i);
        EXPECT_TRUE(r->Translates());
        EXPECT_TRUE(r->GetRoleID() == 0 || r->ParentRoles().Contains(0)) << r->GetRoleID();
    }
}

TEST_F(RoleTest, ServiceEntities)
{
    // Switched on before anything is made here, unlike in tests that build their roles offline
    // first.
    rest.FOnline = true;
    Role(0, "root");
    TQV_Role* r = rc.AddRole(12, "Band", false, IntToGUID(205));
    // GetDBData creates the data set, or reuses the pointer for another object as the image does
    // below.
    std::unique_ptr<TGenericDataSet> db;
    r->GetDBData(db);
    EXPECT_EQ(db->GetField("role_ID"), "12");
    EXPECT_EQ(db->GetField("ROLENAME"), "Band");
    EXPECT_EQ(db->GetField("FK_image_id"), GUIDToIDString(IntToGUID(205)));
    EXPECT_EQ(db->GetField("FK_event_ID"), GUIDToIDString(ev->GetEGUID()));
    EXPECT_EQ(r->GetRESTURI(), "Roles(FK_event_ID=" + GUIDToODataLiteral(ev->GetEGUID()) + ",Role_ID=12)");
    EXPECT_EQ(rc.RoleList().GetRESTURI(), "Roles?$filter=FK_event_ID eq " + GUIDToODataLiteral(ev->GetEGUID()));

    nlohmann::ordered_json js = {{"Role_ID", 14},
                                 {"FK_image_ID", GUIDToIDString(IntToGUID(206))},
                                 {"ROLENAME", "Crew"},
                                 {"MEMBER_ROLES", "12"},
                                 {"Modified_by", "anna"}};
    auto* made = dynamic_cast<TQV_Role*>(rc.RoleList().CreateObjectFromJSON(js));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->RoleName(), "Crew");
    EXPECT_EQ(made->GetImageId(), IntToGUID(206));
    EXPECT_EQ(made->MemberRoles(), "12");
    EXPECT_EQ(rc.GetIDByRoleName("Crew"), 14);
    // A role may not take itself in through the service either.
    EXPECT_EQ(rc.RoleList().CreateObjectFromJSON({{"Role_ID", 15}, {"MEMBER_ROLES", "15|14"}}) != nullptr, true);
    // Of "15|14" the role's own number is dropped and 14 is kept; the bad entry does not make the
    // whole object fail.
    EXPECT_EQ(rc.RoleList().FindRoleByID(15)->MemberRoles(), "14");
    // No object at all, an id that is not a number, an id beyond 2047 and an id already in the
    // list: each gives null and not an exception.
    for (const nlohmann::ordered_json& bad : {nlohmann::ordered_json(nullptr), nlohmann::ordered_json{{"Role_ID", "x"}},
                                              nlohmann::ordered_json{{"Role_ID", 5000}}, nlohmann::ordered_json{{"Role_ID", 14}}})
        EXPECT_EQ(rc.RoleList().CreateObjectFromJSON(bad), nullptr) << bad.dump();

    const TGUID ig = TGUID::NewGUID();
    // One flag is a true boolean and the other the text "true". Just the boolean counts, so the
    // image is for groups and not hidden.
    nlohmann::ordered_json img = {{"Image_ID", GUIDToIDString(ig)}, {"Img_type", 4},  {"Img_name", "Teal"},
                                  {"Img_filename", "#008080"},     {"Usage_group", true}, {"Usage_hidden", "true"}};
    auto* image = dynamic_cast<TQV_RoleImage*>(rc.RoleImageList().CreateObjectFromJSON(img));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FImageUsage, TRoleImageUsage{riuGroup});
    image->GetDBData(db);
    EXPECT_EQ(db->GetField("image_ID"), GUIDToIDString(ig));
    EXPECT_EQ(db->GetField("IMG_TYPE"), "4");
    EXPECT_EQ(db->GetField("USAGE_GROUP"), "1");
    EXPECT_EQ(db->GetField("USAGE_GUEST"), "0");
    EXPECT_EQ(image->GetRESTURI(), "Images(FK_event_ID=" + GUIDToODataLiteral(ev->GetEGUID()) +
                                       ",Image_ID=" + GUIDToODataLiteral(ig) + ")");
    // An image without an id is refused, and so is one whose file name is an absolute path.
    EXPECT_EQ(rc.RoleImageList().CreateObjectFromJSON({{"Img_name", "x"}}), nullptr);
    EXPECT_EQ(rc.RoleImageList().CreateObjectFromJSON(
                  {{"Image_ID", GUIDToIDString(TGUID::NewGUID())}, {"Img_type", 1}, {"Img_filename", "/etc/passwd"}}),
              nullptr);
}

TEST_F(RoleTest, ListRowsShowNameFieldsAndPicture)
{
    struct View : IQVRoleListView {
        void AddItem(const std::string& caption, const std::vector<std::string>& subitems, TQV_Role* data,
                     int32_t imageindex) override
        {
            Rows.push_back({caption, subitems, data, imageindex});
        }
        struct Row {
            std::string caption;
            std::vector<std::string> subitems;
            TQV_Role* data;
            int32_t image;
        };
        std::vector<Row> Rows;
    } view;
    Role(0, "root");
    TQV_Role* r = Role(12, "Band");
    r->roledata().SetField("ROLEINFO", "stage");
    r->FImageIndex = 4;
    // The first field gives the caption and the others the columns, in the order asked for. A
    // field the role lacks gives an empty column, so the columns stay aligned.
    AddRoleListItem(&view, r, {"ROLENAME", "ROLEINFO", "MISSING"});
    // A null role adds no row, which is why the count below is 1.
    AddRoleListItem(&view, nullptr, {"ROLENAME"});
    ASSERT_EQ(view.Rows.size(), 1u);
    EXPECT_EQ(view.Rows[0].caption, "Band");
    EXPECT_EQ(view.Rows[0].subitems, (std::vector<std::string>{"stage", ""}));
    EXPECT_EQ(view.Rows[0].data, r);
    EXPECT_EQ(view.Rows[0].image, 4);
}

// A role the user adds, renames, re-links or removes online reaches the service (made,
// queued, deleted); reading roles sends nothing, and group roles are not the service's.
TEST_F(RoleTest, RoleChangesReachTheService)
{
    Role(0, "root");
    TQV_Role* band = Role(300, "Band");
    rc.RoleList().FindRoleByID(0)->AddMemberRole(300);
    rc.ResolveRoleConfig();
    // Online from here on, so the roles built above leave no calls in the record.
    rest.FOnline = true;
    const std::string key = GUIDToODataLiteral(ev->GetEGUID());
    const auto uri = [&](int32_t id) { return "Roles(FK_event_ID=" + key + ",Role_ID=" + std::to_string(id) + ")"; };

    TQV_Role* ushers = rc.AddNewRole(band);
    ASSERT_NE(ushers, nullptr);
    // Copied because the id is still needed for the expected calls after the role has been
    // removed.
    const int32_t id = ushers->GetRoleID();
    // The role is made with its parent's member list (the module sends them as one).
    const std::vector<std::string> made = rest.Take();
    for (const std::string& call : {"create TQV_Role " + uri(id), "mark TQV_Role " + uri(300)})
        EXPECT_NE(std::find(made.begin(), made.end(), call), made.end()) << call;
    // Calls may repeat, but none may concern a role other than the new one and its parent.
    for (const std::string& call : made)
        EXPECT_TRUE(call.ends_with(uri(id)) || call.ends_with(uri(300))) << call;

    ushers->roledata().SetField("ROLENAME", "Ushers");
    ushers->roledata().SetField("ROLEINFO", "at the doors");
    // Each field edit marks the role anew; nothing is merged on this side.
    EXPECT_EQ(rest.Take(), (std::vector<std::string>{"mark TQV_Role " + uri(id), "mark TQV_Role " + uri(id)}));
    band->RemoveMemberRole(id);
    rc.RoleList().FindRoleByID(0)->AddMemberRole(id);
    // Linking and unlinking change the parents' member lists, so the parents are marked and the
    // moved role is not.
    EXPECT_EQ(rest.Take(), (std::vector<std::string>{"mark TQV_Role " + uri(300), "mark TQV_Role " + uri(0)}));
    rc.RemoveRole(ushers);
    // The order counts: the root is marked without the member first, then the role is deleted.
    EXPECT_EQ(rest.Take(), (std::vector<std::string>{"mark TQV_Role " + uri(0), "delete TQV_Role " + uri(id)}));

    TQV_GuestGroup* family = ev->GetGuestGroupList().GroupByIDOrNew("family");
    ASSERT_NE(family->FGroupRole, nullptr);
    // The root may well be marked for its new member; just the group's own role must not turn up
    // in any call.
    for (const std::string& call : rest.Take())
        EXPECT_EQ(call.find("TQV_Role " + uri(family->FGroupRole->GetRoleID())), std::string::npos) << call;

    rc.ReadSystemRoleConfigXML(ParseConfig("<role-config><role id=\"0\" name=\"r\"><member-role id=\"5\"/></role>"
                                           "<role id=\"5\" name=\"x\"/></role-config>"));
    for (const std::string& call : rest.Take())
        EXPECT_EQ(call.find("TQV_Role"), std::string::npos) << call;

    // A role definition file loaded online replaces the service's roles too.
    rc.LoadRoleConfig(ParseConfig("<role-config><role id=\"0\" name=\"r\"><member-role id=\"7\"/></role>"
                                  "<role id=\"7\" name=\"Crew\"/></role-config>"));
    const std::vector<std::string> calls = rest.Take();
    // Compared with the set before, role 5 is missing and gets deleted, 7 is new and gets created,
    // and 0 is in both and is marked as changed.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "delete TQV_Role " + uri(5)), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "create TQV_Role " + uri(7)), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "mark TQV_Role " + uri(0)), calls.end());
}

// Random role trees read from a file: the result has no cycle, keeps only members the
// file gave, and drops a member only when keeping it would close a cycle.
TEST_F(RoleTest, RandomRoleTreesReadWithoutCycles)
{
    // The fixed seed makes each run build the same trees, so a failure can be repeated; the
    // messages name the round.
    std::mt19937 rng(109);
    for (int round = 0; round < 40; ++round) {
        const int n = 2 + int(rng() % 25);
        std::map<int, std::set<int>> given;
        std::string body = "<role-config>";
        for (int r = 0; r < n; ++r) {
            body += "<role id=\"" + std::to_string(r) + "\" name=\"r" + std::to_string(r) + "\">";
            for (int k = int(rng() % 6); k > 0; --k) {
                // Ids run up to n + 1, while roles exist up to n - 1. Repeated picks can land in
                // the file twice; the set keeps one of them.
                const int m = int(rng() % uint32_t(n + 2)); // now and then a role that does not exist
                given[r].insert(m);
                body += "<member-role id=\"" + std::to_string(m) + "\"/>";
            }
            body += "</role>";
        }
        TRoleConfig fresh;
        fresh.ReadSystemRoleConfigXML(ParseConfig(body + "</role-config>"));
        TQV_RoleList& list = fresh.RoleList();
        // Searches downwards through the members that were kept, with a list of its own in place
        // of recursion. The seen set ends the search even if the result did hold a cycle. The
        // starting role must exist, as the loop goes through its pointer.
        const auto reaches = [&](int from, int to) {
            std::vector<int> todo{from};
            std::set<int> seen{from};
            while (!todo.empty()) {
                const int r = todo.back();
                todo.pop_back();
                if (r == to)
                    return true;
                for (int m : Ids(list.FindRoleByID(r)->SubRoles()))
                    if (list.FindRoleByID(m) && seen.insert(m).second)
                        todo.push_back(m);
            }
            return false;
        };
        // Checks both directions: what was kept must come from the file and close no ring, and
        // what was dropped must have had a reason. For a missing r -> m the reason is that m
        // already reaches r, so the link would have closed a ring.
        for (int r = 0; r < n; ++r) {
            const std::vector<int32_t> kept = Ids(list.FindRoleByID(r)->SubRoles());
            for (int m : kept) {
                EXPECT_TRUE(given[r].count(m)) << round << ": " << r << " -> " << m;
                EXPECT_FALSE(m != r && list.FindRoleByID(m) && reaches(m, r)) << round << ": cycle through " << r;
            }
            for (int m : given[r])
                if (m != r && list.FindRoleByID(m) && !list.FindRoleByID(r)->SubRoles().Contains(m))
                    EXPECT_TRUE(reaches(m, r)) << round << ": " << r << " -> " << m << " dropped without a cycle";
        }
    }
}

// The service spells members as its schema does; roles and pictures read from it keep
// their names, pictures and usage whatever the case of the member names.
TEST_F(RoleTest, ServiceSpellingsOfMembersAreRead)
{
    const TGUID ig = TGUID::NewGUID();
    // The type arrives as the text "4" here and as a number in the test above; both are read as a
    // colour.
    auto* image = dynamic_cast<TQV_RoleImage*>(rc.RoleImageList().CreateObjectFromJSON(
        {{"Image_ID", GUIDToIDString(ig)}, {"IMG_TYPE", "4"}, {"IMG_NAME", "Teal"}, {"IMG_FILENAME", "#008080"},
         {"USAGE_GUEST", false}, {"USAGE_GROUP", true}}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->ImageName(), "Teal");
    EXPECT_EQ(image->FImageType, ritColor);
    EXPECT_EQ(image->FImageUsage, TRoleImageUsage{riuGroup});
    // Any usage flag in an update replaces the whole usage: with USAGE_HIDDEN alone, the group
    // usage from before is gone.
    image->SetDBDataJson({{"IMG_NAME", "Dark teal"}, {"IMG_TYPE", "4"}, {"USAGE_HIDDEN", true}});
    EXPECT_EQ(image->ImageName(), "Dark teal");
    EXPECT_EQ(image->FImageUsage, TRoleImageUsage{riuHidden});

    Role(0, "root");
    auto* role = dynamic_cast<TQV_Role*>(
        rc.RoleList().CreateObjectFromJSON({{"ROLE_ID", 12}, {"rolename", "Ushers"}, {"FK_image_id", GUIDToIDString(ig)}}));
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->RoleName(), "Ushers");
    EXPECT_EQ(role->GetImageId(), ig);
    // The role refers to its picture by guid and takes the list index from the image already
    // loaded, so the image has to be read first.
    EXPECT_EQ(role->GetImageIndex(), image->ImageIndex());
}

// Two programs may name two roles alike at once and the service keeps both: each role
// read from it keeps its stored name, the name's first holder keeps answering to it,
// and a rename in this program is still refused for a name in use.
TEST_F(RoleTest, ARoleReadFromTheServiceKeepsAStoredNameAnotherRoleHolds)
{
    Role(0, "root");
    Role(256, "Band");
    // The name is taken by 256, but the object is still made and holds the same text in its
    // property and in its field.
    auto* twin = dynamic_cast<TQV_Role*>(rc.RoleList().CreateObjectFromJSON({{"Role_ID", 258}, {"ROLENAME", "Band"}}));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->RoleName(), "Band");
    EXPECT_EQ(twin->roledata().GetField("ROLENAME"), "Band");
    EXPECT_EQ(rc.GetIDByRoleName("Band"), 256);
    // Reading the same data once more must not run into the check for names in use.
    twin->SetDBDataJson({{"Role_ID", 258}, {"ROLENAME", "Band"}});
    EXPECT_EQ(twin->RoleName(), "Band");
    twin->SetDBDataJson({{"Role_ID", 258}, {"ROLENAME", "Band junior"}});
    EXPECT_EQ(twin->RoleName(), "Band junior");
    EXPECT_EQ(rc.GetIDByRoleName("Band junior"), 258);
    // Renaming the twin must remove just its own entry; the name still leads to 256.
    EXPECT_EQ(rc.GetIDByRoleName("Band"), 256);
    // The same change made through the field is a local rename and is turned down, with the name
    // staying as it was.
    twin->roledata().SetField("ROLENAME", "Band");
    EXPECT_EQ(twin->RoleName(), "Band junior");
}

namespace qv::testing {

// Removing a role frees it and the members only it held; a role nothing held before (one
// read back from where members were not kept) stays.
TEST_F(RoleTest, CleanupFreesOnlyWhatTheRemovalLeftWithoutParent)
{
    TQV_Role* root = Role(0, "all");
    for (int32_t id : {300, 301, 302, 303, 310})
        Role(id, "role " + std::to_string(id));
    TQV_Role* band = rc.RoleList().FindRoleByID(300);
    // The links are 0 -> {300, 302}, 300 -> {301, 303} and 302 -> 303; nothing holds 310.
    root->AddMemberRole(300);
    root->AddMemberRole(302);
    band->AddMemberRole(301);
    band->AddMemberRole(303);
    rc.RoleList().FindRoleByID(302)->AddMemberRole(303);
    rc.ResolveRoleConfig();
    root->RemoveMemberRole(300);
    // The link has to be cut first, since Cleanup starts from the given ids and frees those
    // without a parent. Role 300 goes and takes 301 along, which it alone held. Role 303 is still
    // held by 302, and 310 is not touched because the removal did not orphan it.
    rc.Cleanup({300});
    std::vector<int32_t> left;
    for (int32_t i = 0; i < rc.RoleList().count(); ++i)
        left.push_back(rc.RoleList().GetRole(i)->GetRoleID());
    // Sorted because the order of roles within the list is not part of what is checked.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<int32_t>{0, 302, 303, 310}));
}

// A role file that leaves no root role is refused whole: the role tree would be empty.
TEST_F(RoleTest, ARoleFileWithoutRootIsRefusedAndChangesNothing)
{
    rc.LoadRoleConfig(ParseConfig("<role-config><role id=\"0\" name=\"all\"><member-role id=\"300\"/></role>"
                                  "<role id=\"300\" name=\"Band\"/></role-config>"));
    const std::string before = Written();
    // Three ways to end without a root: a list lacking id 0, a good list replaced by a later one
    // lacking it, and an empty list. The second shows that the check has to come after the whole
    // file is read.
    for (const char* body : {"<role-config><role id=\"300\" name=\"Choir\"/></role-config>",
                             "<role-config><role id=\"0\" name=\"all\"/></role-config>"
                             "<role-config><role id=\"301\" name=\"Choir\"/></role-config>",
                             "<role-config></role-config>"}) {
        SCOPED_TRACE(body);
        try {
            rc.LoadRoleConfig(ParseConfig(body));
            // Notes the failure without leaving the test, so the remaining files are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const ERoleConfigError& e) {
            EXPECT_NE(std::string(e.what()).find("root role"), std::string::npos) << e.what();
        }
        // The full text, images included, is compared with the one taken before the first attempt,
        // so a change left by any of the files would show.
        EXPECT_EQ(Written(), before);
    }
    // A later list with its own root replaces the first.
    rc.LoadRoleConfig(ParseConfig("<role-config><role id=\"300\" name=\"Old\"/></role-config>"
                                  "<role-config><role id=\"0\" name=\"all\"><member-role id=\"301\"/></role>"
                                  "<role id=\"301\" name=\"Choir\"/></role-config>"));
    EXPECT_NE(rc.RoleList().FindRoleByID(0), nullptr);
    EXPECT_NE(rc.RoleList().FindRoleByName("Choir"), nullptr);
}

} // namespace qv::testing
