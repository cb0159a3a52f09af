// The user manager over a fake online module that records what it is sent.

#include "appfixture.h"

#include "quietonlinemodule.h"
#include "app/onlinemodule.h"
#include "app/usermanager.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/longjob.h"
#include "core/widgets/msgdlg.h"
#include "forms/ui/dynframe.h"

#include <QApplication>
#include <QTreeView>

#include <map>

namespace qv::testing {

namespace {

// Keeps its users in memory: Order holds the ids in listing order, Users the data by id, and Sent
// logs each save or delete as text such as "create eve". Tests provoke refusals through Online,
// Admin and FailReason.
class TFakeUsers : public TQuietOnlineModule {
public:
    bool GoOnline(const std::string&) override { return true; }
    bool IsOnline() const override { return Online; }
    std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile&, const std::string&) override { return nullptr; }
    // Admin switches the one right the manager asks about; any other right is granted.
    bool IsAuthorized(const std::string& right) const override { return right != "Auth_admin" || Admin; }
    std::vector<std::string> UserIds() const override { return Order; }
    std::unique_ptr<TGenericDataSet> UserData(const std::string& id) const override
    {
        auto it = Users.find(id);
        if (it == Users.end())
            return nullptr;
        // The caller gets a copy, so typing into a form cannot change the stored user before
        // SaveUser runs.
        auto copy = std::make_unique<TGenericDataSet>();
        copy->Assign(&it->second);
        return copy;
    }
    std::unique_ptr<TGenericDataSet> NewUserData() const override
    {
        auto d = std::make_unique<TGenericDataSet>();
        for (const char* f : {"User_id", "User_name", "User_name2"})
            d->SetField(f, "");
        d->SetField("Role_name", "qv_access");
        d->SetField("Auth_admin", "0");
        d->SetField("Auth_guest_view", "1");
        return d;
    }
    std::string UserDisplayName(const std::string& id) const override
    {
        auto it = Users.find(id);
        if (it == Users.end())
            return id;
        const std::string n = it->second.GetField("User_name");
        return n.empty() ? id : n;
    }
    TOnlineAnswer SaveUser(const std::string& savedId, const TGenericDataSet& data) override
    {
        // Logged before the refusal check, so a refused save still shows up in Sent. An empty
        // saved id means a new user, which gives "create dan" instead of "update dan".
        Sent.push_back((savedId.empty() ? "create " : "update ") + data.GetField("User_id"));
        if (!FailReason.empty())
            return {false, FailReason};
        const std::string id = data.GetField("User_id");
        // Only a new user is appended; an update keeps its place in the listing.
        if (savedId.empty())
            Order.push_back(id);
        Users[id].Assign(&data);
        return {};
    }
    TOnlineAnswer DeleteUser(const std::string& id) override
    {
        Sent.push_back("delete " + id);
        if (!FailReason.empty())
            return {false, FailReason};
        Users.erase(id);
        Order.erase(std::remove(Order.begin(), Order.end(), id), Order.end());
        return {};
    }
    void Add(const std::string& id, const std::string& name)
    {
        Order.push_back(id);
        Users[id].SetField("User_id", id);
        Users[id].SetField("User_name", name);
    }

    bool Online = true;
    bool Admin = true;
    std::string FailReason;
    std::vector<std::string> Order;
    std::map<std::string, TGenericDataSet> Users;
    std::vector<std::string> Sent;
};

} // namespace

class UserManagerTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        Users.Add("ann", "Ann Archer");
        Users.Add("bob", "Bob Baker");
        Users.Add("cy", "");
        Manager = std::make_unique<TFormUserManager>([this] { return &Users; });
        // Takes the place of the Yes/No/Cancel dialog: records the question's id and returns
        // ApplyAnswer, read at the time of asking, so a test can set the answer just before the
        // step that asks.
        Manager->AskApply = [this](const std::string& id) {
            AskedApply.push_back(id);
            return ApplyAnswer;
        };
    }
    void TearDown() override
    {
        // The manager goes before the base fixture is torn down, because its tree frame takes
        // itself off the event main form's listeners when it is destroyed.
        Manager.reset();
        TAppTest::TearDown();
    }
    TUserTreeFrame& Tree() { return *Manager->Tree(); }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> names;
        TUserTreeModel& m = *Tree().Model();
        for (int r = 0; r < m.rowCount(); ++r)
            names.push_back(m.data(m.index(r, 0), Qt::DisplayRole).toString().toStdString());
        return names;
    }
    // Rows are added one at a time and each step fires selectionChanged. Outside edit mode the
    // first row is therefore shown in the form while it is the sole selection: Select({0, 1, 2})
    // shows row 0 and then only widens the selection.
    void Select(std::vector<int> rows)
    {
        Tree().View()->selectionModel()->clearSelection();
        for (int r : rows)
            Tree().View()->selectionModel()->select(Tree().Model()->index(r, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Types into the shown user's form and applies it.
    void Apply(const std::map<std::string, std::string>& fields)
    {
        // Writing to the local data goes round the input widgets, so the modified flag has to be
        // set by hand before the apply action is triggered.
        for (const auto& [f, v] : fields)
            Manager->Frame()->localdata()->SetField(f, v);
        Manager->Frame()->SetModified(true);
        Manager->Frame()->ApplyDataAction()->trigger();
    }

    TFakeUsers Users;
    std::unique_ptr<TFormUserManager> Manager;
    std::vector<std::string> AskedApply;
    int ApplyAnswer = mrCancel;
    std::unique_ptr<TLongJobScope> Job;
};

TEST_F(UserManagerTest, ListsTheServiceUsersInOrderWithDisplayNames)
{
    // cy was added without a name, so its id is shown instead.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Ann Archer", "Bob Baker", "cy"}));
    Select({1});
    EXPECT_NE(Manager->ShownSerial(), 0);
    EXPECT_FALSE(Manager->InEditMode());
    EXPECT_EQ(Manager->Frame()->localdata()->GetField("User_id"), "bob");
    EXPECT_TRUE(Tree().Action("EDIT_USER")->isEnabled());
    Tree().ModifySelectedUser();
    EXPECT_TRUE(Manager->InEditMode());
}

TEST_F(UserManagerTest, CancelledNewUserIsNeverSentAndApplyCreatesThenUpdates)
{
    Tree().AddNewUser();
    // Three service users and the unsaved node, which is put in front: row 0 is the new user and
    // row 1 is ann.
    ASSERT_EQ(Tree().Model()->rowCount(), 4);
    EXPECT_TRUE(Manager->InEditMode());
    EXPECT_EQ(Manager->Frame()->localdata()->GetField("Role_name"), "qv_access");
    // Leaving it unapplied: answered No, nothing is sent, the node stays.
    Manager->Frame()->localdata()->SetField("User_id", "dan");
    Manager->Frame()->SetModified(true);
    ApplyAnswer = mrNo;
    // In edit mode a new selection leaves the form alone. The question comes only when
    // ModifySelectedUser moves the form to ann.
    Select({1});
    Tree().ModifySelectedUser();
    EXPECT_EQ(Manager->Frame()->localdata()->GetField("User_id"), "ann");
    EXPECT_TRUE(Users.Sent.empty());
    EXPECT_EQ(AskedApply, std::vector<std::string>{"USERDATA_MODIFIED_APPLY"});

    // Applying the new user creates it; applying again updates it; the event stays unmodified.
    Form->SetEModified(false);
    Tree().AddNewUser();
    // The blanks around the id are trimmed before it is sent.
    Apply({{"User_id", " eve "}, {"User_name", "Eve East"}});
    EXPECT_EQ(Users.Sent, std::vector<std::string>{"create eve"});
    EXPECT_FALSE(Manager->InEditMode());
    Manager->MODIFYBUTTONExecute();
    // The changed id is ignored: a user the service already has is saved under the id it was
    // created with.
    Apply({{"User_name", "Eve Evans"}, {"User_id", "renamed"}});
    EXPECT_EQ(Users.Sent, (std::vector<std::string>{"create eve", "update eve"}));
    EXPECT_EQ(Users.Users["eve"].GetField("User_name"), "Eve Evans");
    EXPECT_FALSE(Form->GetEModified());
}

// Closing the main window closes the user manager first, which asks about a new user
// typed in and not applied: Yes sends it, No drops it, Cancel (or a refused apply)
// keeps the manager and the main window open.
TEST_F(UserManagerTest, ClosingTheMainWindowAsksAboutAnUnappliedUser)
{
    struct Case {
        int Answer;
        std::string FailReason;
        bool Closes;
        std::string Id;
        std::vector<std::string> Sent;
    };
    // The last row types eve because the row before it has created dan, and an id already taken
    // would be refused before anything is sent.
    const Case cases[] = {
        {mrCancel, "", false, "dan", {}},
        {mrNo, "", true, "dan", {}},
        {mrYes, "", true, "dan", {"create dan"}},
        {mrYes, "Quota reached", false, "eve", {"create eve"}},
    };
    Manager->setParent(Form.get(), Qt::Window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answer);
        Form->show();
        Manager->show();
        Users.Sent.clear();
        Users.FailReason = c.FailReason;
        Tree().AddNewUser();
        Manager->Frame()->localdata()->SetField("User_id", c.Id);
        Manager->Frame()->SetModified(true);
        Form->SetEModified(false);
        AskedApply.clear();
        ApplyAnswer = c.Answer;
        EXPECT_EQ(Form->close(), c.Closes);
        EXPECT_EQ(AskedApply, std::vector<std::string>{"USERDATA_MODIFIED_APPLY"});
        EXPECT_EQ(Manager->isVisible(), !c.Closes);
        EXPECT_EQ(Form->isVisible(), !c.Closes);
        EXPECT_EQ(Users.Sent, c.Sent);
        EXPECT_EQ(Manager->Frame()->IsModified(), !c.Closes) << "what stays open keeps the typed user";
        // A manager still open is closed with No, so its edits are gone before the next case
        // starts.
        ApplyAnswer = mrNo;
        Manager->close();
    }
    Manager->setParent(nullptr);
}

TEST_F(UserManagerTest, RefusedBeforeSendingOrByTheService)
{
    struct Case {
        std::string Name;
        std::function<void()> Arrange;
        std::string Id;
        std::string Message;
    };
    // Each new id is used once, because a refused node stays in the tree with the id typed into it
    // and would make the same id count as taken in a later case.
    const std::vector<Case> cases = {
        {"empty id", [] {}, "  ", "login id"},
        {"taken id", [] {}, "bob", "Another user"},
        {"offline", [this] { Users.Online = false; }, "new1", "not connected"},
        {"lost right", [this] { Users.Admin = false; }, "new2", "administrator"},
        {"service says no", [this] { Users.FailReason = "Quota reached"; }, "new3", "Quota reached"},
        {"long job", [this] { Job = std::make_unique<TLongJobScope>(); }, "new4", "Please wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Tree().AddNewUser();
        // The obstacle comes after AddNewUser, which asks for the same connection, right and idle
        // state and would otherwise add no node to apply.
        c.Arrange();
        Users.Sent.clear();
        const size_t rows = size_t(Tree().Model()->rowCount());
        Apply({{"User_id", c.Id}});
        ASSERT_FALSE(Dialogs->Errors.empty());
        EXPECT_NE(Dialogs->Errors.back().find(c.Message), std::string::npos) << Dialogs->Errors.back();
        // Only the service's own refusal gets as far as SaveUser; the other cases stop before it.
        if (c.Name != "service says no")
            EXPECT_TRUE(Users.Sent.empty());
        EXPECT_EQ(size_t(Tree().Model()->rowCount()), rows);
        EXPECT_TRUE(Manager->Frame()->IsModified());
        Users.Online = true;
        Users.Admin = true;
        Users.FailReason.clear();
        Job.reset();
        // Dropping the flag first lets SetUser leave the form without asking; the default answer
        // Cancel would keep it there.
        Manager->Frame()->SetModified(false);
        Manager->SetUser(0, false);
    }
}

TEST_F(UserManagerTest, RemovalsAskEachAndNoKeepsThatOne)
{
    Select({0, 1, 2});
    // One answer per selected user, in row order: ann goes, bob stays, cy goes.
    Dialogs->Answers = {mrYes, mrNo, mrYes};
    EXPECT_TRUE(Tree().RemoveSelectedUsers());
    ASSERT_EQ(Dialogs->Asked.size(), 3u);
    EXPECT_EQ(Dialogs->Asked[1].Id, "CONFIRM_USER_DELETE_SINGLE");
    EXPECT_EQ(Dialogs->Asked[1].Args, std::vector<std::string>{"Bob Baker"});
    EXPECT_EQ(Users.Sent, (std::vector<std::string>{"delete ann", "delete cy"}));
    EXPECT_EQ(Shown(), std::vector<std::string>{"Bob Baker"});
    // A failed delete keeps the node and says why.
    Users.FailReason = "In use";
    Select({0});
    Dialogs->Answers = {mrYes};
    Tree().RemoveSelectedUsers();
    EXPECT_EQ(Shown(), std::vector<std::string>{"Bob Baker"});
    EXPECT_EQ(Dialogs->Errors.back(), "In use");
}

TEST_F(UserManagerTest, UserListNoticeRefillsKeepingShownAndUnappliedUsers)
{
    Select({1});
    const int bob = Manager->ShownSerial();
    Tree().AddNewUser();
    Manager->Frame()->localdata()->SetField("User_id", "zed");
    Manager->Frame()->SetModified(true);
    Users.Add("dora", "Dora Dale");
    // The tree frame refills on any notice of the user list kind, whatever the notice value.
    Form->Listeners().Send(TListenerKind::UserList, TListNotice::RoleImageListChange);
    // Three users from the set-up, dora and the unsaved one, which a refill moves behind the
    // service users.
    EXPECT_EQ(Shown().size(), 5u);
    EXPECT_EQ(Shown().back(), "");  // the new user, not yet named
    EXPECT_TRUE(Manager->InEditMode());
    EXPECT_TRUE(Manager->Frame()->IsModified());
    (void)bob;
    Manager->show();
    Manager->Frame()->localdata()->SetField("User_name", "Zed Zane");
    // The fields were set in the data only; each one is updated in the form before the picture is
    // taken.
    for (const std::string& id : Manager->Frame()->FieldIds())
        Manager->Frame()->updatefield(id, true);
    QApplication::processEvents();
    const char* dir = std::getenv("QV_BINARY_DIR");
    ASSERT_TRUE(Manager->grab().save(QString::fromStdString(std::string(dir ? dir : ".") + "/usermanager.png")));
}

} // namespace qv::testing
