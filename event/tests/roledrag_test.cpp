/*
 * Checks what dropping dragged roles and role pictures does to guests, guest groups and roles, and
 * how a drag payload is carried and pictured. The fixture wires a recording host, an event with
 * three guests and a tree whose selection holds the first two, so a drop on either of these should
 * reach both while a drop on the third reaches it alone. Effects are read back from the guests'
 * dataset fields and from the lists and counters the fakes keep. Nothing is painted: the host
 * notes the draw requests instead.
 */
#include "event/roledrag.h"

#include "eventfakes.h"
#include "recordingcanvas.h"
#include "event/eventdata.h"
#include "event/roledata.h"
#include "model/guests.h"

#include <gtest/gtest.h>

#include <array>

using namespace qv;
using namespace qv::testing;

namespace {

class DragHost : public FakeEventHost {
public:
    IQVRoleConfig* GetRoleConfig() override { return &FConfig; }
    TQVSize GetRoleImageSize() override { return {24, 20}; }
    void DrawRoleImage(const IQVCanvasPtr&, int32_t index, int32_t x, int32_t y, bool) override
    {
        FDrawn.push_back({index, x, y});
    }
    TQV_Guest* GetEditorGuest() override { return FEditor; }
    bool ReleaseEditorGuest(bool) override { return FRelease; }
    void ShowEditorGuest(TQV_Guest* g) override { FShown.push_back(g); }
    TRoleConfig FConfig;
    std::vector<std::array<int32_t, 3>> FDrawn;
    TQV_Guest* FEditor = nullptr;
    // The answer given when a drop asks the editor to let go of its guest; false makes the drop
    // fail.
    bool FRelease = true;
    std::vector<TQV_Guest*> FShown;
};

struct Node : IQVRoleTreeNode {
    TQV_Guest* Guest = nullptr;
    TQV_GuestGroup* Group = nullptr;
    TQV_Role* Role = nullptr;
    TQV_Guest* GetNodeGuest() const override { return Guest; }
    TQV_GuestGroup* GetNodeGroup() const override { return Group; }
    TQV_Role* GetNodeRole() const override { return Role; }
};

struct Tree : IQVRoleDropTree {
    std::vector<IQVTreeNode*> Selected;
    int Repaints = 0;
    std::vector<IQVTreeNode*> SelectedNodes() override { return Selected; }
    void Repaint() override { ++Repaints; }
};

class RoleDragTest : public ::testing::Test {
protected:
    RecordingRESTModule rest;
    DragHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    TQV_Guest *a = nullptr, *b = nullptr, *c = nullptr;
    Node na, nb, nc;
    Tree tree;
    TQV_Role* band = nullptr;

    // The host gets its event before any guest is made. The list of modified calls is emptied
    // last, so that a test counts only what its own drops report.
    void SetUp() override
    {
        host.FEvent = ev.get();
        host.FConfig.AddRole(0, "root", false, TGUID{});
        band = host.FConfig.AddRole(300, "Band", false, IntToGUID(205));
        a = ev->AddNewGuest();
        b = ev->AddNewGuest();
        c = ev->AddNewGuest();
        na.Guest = a;
        nb.Guest = b;
        nc.Guest = c;
        tree.Selected = {&na, &nb};
        host.FModifiedCalls.clear();
    }
    void TearDown() override
    {
        ev.reset();
        host.FEvent = nullptr;
    }
};

} // namespace

TEST_F(RoleDragTest, RoleDropTakesSelectionOrTargetAlone)
{
    host.FEditor = c;
    TRoleDragObject drag(band);
    // A selected target: the whole selection.
    EXPECT_TRUE(drag.DropOnTreeNode(tree, &nb, TQVDropMode::dmOnNode));
    EXPECT_EQ(a->GetDataset()->GetField("EVENTROLE"), "300");
    EXPECT_EQ(b->GetDataset()->GetField("EVENTROLE"), "300");
    EXPECT_FALSE(a->GetDataset()->GetField("IMAGE").empty()); // the role's picture by default
    EXPECT_EQ(c->GetDataset()->GetField("EVENTROLE"), "");
    EXPECT_EQ(tree.Repaints, 1);
    // The editor holds c, which is not among the targets, and is still shown its guest again after
    // the drop.
    EXPECT_EQ(host.FShown, std::vector<TQV_Guest*>{c});
    // Two guests changed, yet the host is told once: the report belongs to the drop, not to the
    // guest.
    EXPECT_EQ(host.FModifiedCalls, std::vector<bool>{true});

    // A target outside the selection: only it.
    TRoleDragObject other(host.FConfig.RoleList().FindRoleByID(0));
    EXPECT_TRUE(other.DropOnTreeNode(tree, &nc, TQVDropMode::dmOnNode));
    // Role ID 0 is a real assignment and is stored as "0"; a guest without a role reads as an
    // empty string, as c did above.
    EXPECT_EQ(c->GetDataset()->GetField("EVENTROLE"), "0");
    EXPECT_EQ(a->GetDataset()->GetField("EVENTROLE"), "300");
}

TEST_F(RoleDragTest, RoleDropRefusals)
{
    TRoleDragObject two(band);
    two.AddRole(host.FConfig.RoleList().FindRoleByID(0));
    EXPECT_FALSE(two.DropOnTreeNode(tree, &na, TQVDropMode::dmOnNode)); // more than one role
    TRoleDragObject one(band);
    Node groupNode;
    groupNode.Group = ev->GetGuestGroupList().GroupByIDOrNew("g");
    // Emptied after the group is made, so that the last check of this test covers the refused
    // drops alone.
    host.FModifiedCalls.clear();
    EXPECT_FALSE(one.DropOnTreeNode(tree, &groupNode, TQVDropMode::dmOnNode)); // not a guest
    EXPECT_FALSE(one.DropOnTreeNode(tree, nullptr, TQVDropMode::dmNowhere));
    host.FRelease = false; // the editor keeps unsaved changes
    // The same role on a selected guest would be accepted; the host's refusal to release the
    // editor is the single difference, and it must stop the drop before any field is written.
    EXPECT_FALSE(one.DropOnTreeNode(tree, &na, TQVDropMode::dmOnNode));
    EXPECT_EQ(a->GetDataset()->GetField("EVENTROLE"), "");
    EXPECT_TRUE(host.FModifiedCalls.empty());
}

TEST_F(RoleDragTest, PayloadTravelsByTokenAndDrawsItsPicture)
{
    auto drag = std::make_shared<TRoleDragObject>();
    Node roleNode, groupNode, plain;
    roleNode.Role = band;
    groupNode.Group = ev->GetGuestGroupList().GroupByIDOrNew("g");
    drag->AddRoleTreeNode(&roleNode);
    drag->AddRoleTreeNode(&groupNode);
    drag->AddRoleTreeNode(&plain);
    // The plain node has neither role, group nor guest, so two of the three nodes are kept.
    EXPECT_EQ(drag->DraggedNodes().size(), 2u);
    EXPECT_EQ(drag->DraggedRoles(), std::vector<TQV_Role*>{band});
    // One role is dragged, but GetRole gives its ID only when nothing else comes with it; compare
    // the 300 of the next line.
    EXPECT_EQ(drag->GetRole(), -1); // a group goes along
    EXPECT_EQ(TRoleDragObject(band).GetRole(), 300);

    const uint64_t token = StartDrag(drag);
    EXPECT_EQ(DecodeDragMime(EncodeDragMime(*drag, token)), drag);
    EndDrag(token);
    // The same text no longer resolves once the token is ended, although the payload itself is
    // still alive here.
    EXPECT_EQ(DecodeDragMime(EncodeDragMime(*drag, token)), nullptr);

    SetGraphicsFactory(std::make_shared<qv::Testing::TRecordingFactory>());
    IQVBitmapPtr img = drag->GetDragImage();
    // Taken back before the assertions, because a failing ASSERT leaves the function and would let
    // the factory leak into later tests.
    SetGraphicsFactory(nullptr);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetWidth(), 24u);
    EXPECT_EQ(img->GetHeight(), 20u);
    // The fake host draws nothing, so the pixel still shows the background the bitmap was filled
    // with.
    EXPECT_EQ(img->GetPixel(3, 3), TRoleDragObject::kTransparent);
    ASSERT_EQ(host.FDrawn.size(), 1u);
    EXPECT_EQ(host.FDrawn[0], (std::array<int32_t, 3>{band->GetImageIndex(), 0, 1}));
    EXPECT_EQ(drag->GetDragImage(), img); // drawn once
}

TEST_F(RoleDragTest, PictureDrops)
{
    TQV_RoleImage* img = host.FConfig.RoleImageList().AddImage(TGUID::NewGUID(), ritColor, 3, "#00FF00", "Green");
    TRoleImageDragObject drag(img);
    const std::string text = GUIDToIDString(img->imageguid());

    Node groupNode;
    groupNode.Group = ev->GetGuestGroupList().GroupByIDOrNew("g");
    // The result is dropped on purpose: the calls recorded while the group was made must not
    // satisfy the search below.
    rest.Take();
    EXPECT_TRUE(drag.DropOnTreeNode(tree, &groupNode));
    EXPECT_EQ(groupNode.Group->FImageId, img->imageguid());
    bool queued = false;
    for (const std::string& call : rest.Take())
        queued = queued || call.rfind("mark TQV_GuestGroup", 0) == 0;
    EXPECT_TRUE(queued);

    EXPECT_TRUE(drag.DropOnTreeNode(tree, &na));
    EXPECT_EQ(a->GetDataset()->GetField("OWN_IMAGE"), "1");
    EXPECT_EQ(b->GetDataset()->GetField("OWN_IMAGE"), "1");
    EXPECT_EQ(c->GetDataset()->GetField("OWN_IMAGE"), "");

    Node roleNode;
    roleNode.Role = band;
    EXPECT_TRUE(drag.DropOnRoleTreeNode(&roleNode));
    EXPECT_EQ(band->GetImageId(), img->imageguid());
    // The picture has to arrive in two places, the role's image ID and the text in its record.
    EXPECT_EQ(band->roledata().GetField("IMAGE"), text);
    EXPECT_FALSE(drag.DropOnRoleTreeNode(nullptr));
}

// A picture dropped on thousands of selected guests runs the room filter over the guest
// list once, not once per guest.
TEST_F(RoleDragTest, APictureDroppedOnManySelectedGuestsRunsTheRoomFilterOnce)
{
    TQV_RoleImage* img = host.FConfig.RoleImageList().AddImage(TGUID::NewGUID(), ritColor, 3, "#00FF00", "Green");
    TRoleImageDragObject drag(img);
    // Sized up front, since the selection keeps pointers into this vector and growing it would
    // leave them dangling.
    std::vector<Node> nodes(300);
    tree.Selected.clear();
    for (Node& n : nodes) {
        n.Guest = ev->AddNewGuest();
        tree.Selected.push_back(&n);
    }
    FakeFilter filter;
    host.FRoomFilter = &filter;
    EXPECT_TRUE(drag.DropOnTreeNode(tree, &nodes.front()));
    // The filter is a local and dies before TearDown, so the host must let go of it here.
    host.FRoomFilter = nullptr;
    for (const Node& n : nodes)
        EXPECT_EQ(n.Guest->GetDataset()->GetField("OWN_IMAGE"), "1");
    EXPECT_GT(filter.FCalls, 0);
    // With the three guests of SetUp the list holds 303, so the limit is 909 calls; a pass for
    // each dropped guest would come to about 300 * 303 = 90900.
    EXPECT_LE(filter.FCalls, 3 * ev->GetGuestList().GetCount());
}
