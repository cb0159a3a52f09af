/*
 * Checks two free functions of the guest views against small fakes. AddGuestListItem looks up a
 * list of field names on a guest and passes the texts, the guest pointer and the image index to a
 * list view, whose recorded rows are then compared. GetOtherGuestTreeView asks a registered host
 * for its two tree views and returns the counterpart of the one given. That host is global state,
 * so the fixture sets it before each test and clears it afterwards.
 */
#include "model/guestviews.h"

#include "faketree.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qv;

namespace {

class FakeGuest : public IQV_ListGuest {
public:
    std::map<std::string, std::string> Fields;
    int32_t Image = -1;
    std::string GetFieldValue(const std::string& fieldname) const override
    {
        // An unknown name gives an empty text, and find() leaves the map unchanged, which
        // operator[] would not.
        auto it = Fields.find(fieldname);
        return it == Fields.end() ? std::string() : it->second;
    }
    int32_t GetImageIndex() const override { return Image; }
};

struct FakeItem : IQVListItem {
    std::string Caption;
    std::vector<std::string> SubItems;
    // Not owned: the guest has to outlive the row.
    IQV_ListGuest* Data = nullptr;
    int32_t ImageIndex = -1;
};

class FakeListView : public IQVGuestListView {
public:
    // Rows sit behind unique_ptr so that the pointers AddItem returns stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<FakeItem>> Items;
    IQVListItem* AddItem(const std::string& caption, const std::vector<std::string>& subitems,
                         IQV_ListGuest* data, int32_t imageindex) override
    {
        auto item = std::make_unique<FakeItem>();
        item->Caption = caption;
        item->SubItems = subitems;
        item->Data = data;
        item->ImageIndex = imageindex;
        Items.push_back(std::move(item));
        return Items.back().get();
    }
};

FakeGuest Anna()
{
    FakeGuest g;
    g.Fields = {{"SURNAME", "Miller"}, {"FIRSTNAME", "Anna"}, {"TABLEID", "7"}};
    g.Image = 4;
    return g;
}

} // namespace

TEST(AddGuestListItem, CaptionFromFirstNameSubItemsFromTheRestInOrder)
{
    FakeListView view;
    FakeGuest guest = Anna();
    // The first name in the list, not the field FIRSTNAME, supplies the caption: SURNAME gives
    // "Miller", and TABLEID and FIRSTNAME follow as sub-items "7" and "Anna".
    IQVListItem* item = AddGuestListItem(&view, &guest, {"SURNAME", "TABLEID", "FIRSTNAME"});
    ASSERT_EQ(view.Items.size(), 1u);
    const FakeItem& row = *view.Items[0];
    EXPECT_EQ(item, &row);
    EXPECT_EQ(row.Caption, "Miller");
    EXPECT_EQ(row.SubItems, (std::vector<std::string>{"7", "Anna"}));
    EXPECT_EQ(row.Data, &guest);
    EXPECT_EQ(row.ImageIndex, 4);
}

TEST(AddGuestListItem, UnknownOrNoFieldNamesGiveEmptyTexts)
{
    struct Case {
        std::vector<std::string> names;
        std::string caption;
        std::vector<std::string> subitems;
    };
    // Unknown and empty names keep their place, so columns never shift: in the third case
    // NOSUCHFIELD makes the caption empty, and the trailing "" still adds a second sub-item after
    // "Anna".
    const Case cases[] = {
        {{}, "", {}},
        {{"SURNAME"}, "Miller", {}},
        {{"NOSUCHFIELD", "FIRSTNAME", ""}, "", {"Anna", ""}},
        {{"FIRSTNAME", "NOSUCHFIELD", "SURNAME"}, "Anna", {"", "Miller"}},
    };
    for (const Case& c : cases) {
        FakeListView view;
        FakeGuest guest = Anna();
        guest.Image = -1;
        ASSERT_NE(AddGuestListItem(&view, &guest, c.names), nullptr);
        ASSERT_EQ(view.Items.size(), 1u);
        EXPECT_EQ(view.Items[0]->Caption, c.caption);
        EXPECT_EQ(view.Items[0]->SubItems, c.subitems);
        EXPECT_EQ(view.Items[0]->ImageIndex, -1);
    }
}

TEST(AddGuestListItem, NoneForNone)
{
    FakeListView view;
    FakeGuest guest = Anna();
    EXPECT_EQ(AddGuestListItem(nullptr, &guest, {"SURNAME"}), nullptr);
    EXPECT_EQ(AddGuestListItem(&view, nullptr, {"SURNAME"}), nullptr);
    // A null guest must not leave an empty row behind.
    EXPECT_TRUE(view.Items.empty());
}

namespace {

using FakeTreeView = qv::Testing::FakeGuestTree;

class FakeTreeHost : public IQVGuestTreeHost {
public:
    IQVGuestTreeView* First = nullptr;
    IQVGuestTreeView* Second = nullptr;
    IQVGuestTreeView* GetFirstGuestTreeView() override { return First; }
    IQVGuestTreeView* GetSecondGuestTreeView() override { return Second; }
};

class OtherGuestTreeView : public ::testing::Test {
protected:
    void SetUp() override { SetGuestTreeHost(&host); }
    // The registered pointer refers to a fixture member, so it is withdrawn before the fixture is
    // destroyed.
    void TearDown() override { SetGuestTreeHost(nullptr); }
    FakeTreeHost host;
    // The test body never hands stranger to the host, so it has no counterpart.
    FakeTreeView one, two, stranger;
};

} // namespace

TEST_F(OtherGuestTreeView, EachWindowsViewGivesTheOthers)
{
    host.First = &one;
    host.Second = &two;
    EXPECT_EQ(GetOtherGuestTreeView(&one), &two);
    EXPECT_EQ(GetOtherGuestTreeView(&two), &one);
    EXPECT_EQ(GetOtherGuestTreeView(&stranger), nullptr);
    EXPECT_EQ(GetOtherGuestTreeView(nullptr), nullptr);
}

TEST_F(OtherGuestTreeView, NoneWhileEitherWindowIsMissing)
{
    host.First = &one;
    EXPECT_EQ(GetOtherGuestTreeView(&one), nullptr);
    host.First = nullptr;
    host.Second = &two;
    EXPECT_EQ(GetOtherGuestTreeView(&two), nullptr);
    // A null argument must not match the empty first slot and so yield &two.
    EXPECT_EQ(GetOtherGuestTreeView(nullptr), nullptr);

    host.First = &one;
    SetGuestTreeHost(nullptr); // no main window: no guest tree windows
    EXPECT_EQ(GetOtherGuestTreeView(&one), nullptr);
    EXPECT_EQ(GetOtherGuestTreeView(&two), nullptr);
}
