// The ticket selection trees over a real event with real ticket records: searching,
// sorting, check propagation, state pictures, key columns, notices, find and resets.

#include "cards/ui/ticketselframe.h"

#include "app/guesttreehost.h"
#include "core/inifiles.h"
#include "core/paths.h"
#include "core/tests/support/temphome.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/tickets.h"
#include "eventfakes.h"
#include "forms/ui/dynframe.h"
#include "model/guests.h"
#include "ui/controls/menus.h"
#include "ui/imagelist.h"
#include "ui/tests/qtapp.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

// Questions answered Yes unless scripted; every question and warning noted.
class Prompts : public IQVGuestPrompts {
public:
    // The question is noted before an answer is taken from the front of the list. With Answers =
    // {false} the first question gets No, and every later one gets Yes because the list is empty
    // by then.
    bool PromptYesNo(const std::string& id, const std::vector<std::string>&) override
    {
        Asked.push_back(id);
        if (Answers.empty())
            return true;
        const bool a = Answers.front();
        Answers.erase(Answers.begin());
        return a;
    }
    // Always refused, and unlike the other two methods it leaves no entry in Asked.
    bool ShowDynamicPrompt(const std::string&, TGenericDataSet&) override { return false; }
    // Warnings share the list with the questions, so a test that compares Asked exactly also rules
    // out unexpected warnings.
    void ShowWarning(const std::string& id, const std::vector<std::string>&) override { Asked.push_back(id); }
    std::vector<bool> Answers;
    std::vector<std::string> Asked;
};

class User : public IQVUser {
public:
    bool GetESeatAuth_All() const override { return true; }
    bool GetESeatAuth_A() const override { return true; }
    bool GetESeatAuth_B() const override { return true; }
    bool GetESeatAuth_C() const override { return true; }
    bool GetESeatAuth_D() const override { return true; }
    TAuthCategory GetDefaultAuth() const override { return sa_UserDefault; }
    // A ticket record whose last change carries another id than this one counts as held by another
    // session.
    std::string GetUserId() const override { return "me"; }
};

class Host : public FakeEventHost {
public:
    // The prompts belong to the host, so scripted answers and noted questions last as long as the
    // fixture object, even when a test runs SetUp again.
    IQVGuestPrompts* GetGuestPrompts() override { return &PromptsObj; }
    Prompts PromptsObj;
};

// The main window's settings, menus and state pictures in the order it loads them; the
// ticket trees ask nothing of its other windows.
class MainForm : public TNoGuestTreeMainForm {
public:
    // Both settings files are scratch files, so no real user settings are read or changed. The
    // menu definitions come from the program's data directory.
    MainForm()
        : Settings(FreshScratchFile("ticketsel", "user.ini")), Program(FreshScratchFile("ticketsel", "program.ini")),
          Menus(std::string(std::getenv("QV_DATA_DIR")) + "/menus.xml")
    {
        const auto add = [this](const std::string& name) {
            const QImage img(QString::fromStdString(GetImagePath(name, "system")));
            // A picture that cannot be loaded is replaced by a plain 16 x 16 image and not
            // skipped. Skipping one would shift the index of every picture after it.
            States.Add(img.isNull() ? QImage(16, 16, QImage::Format_ARGB32) : img);
        };
        // The order fixes the indexes: this entry is 0, the guest pictures take 1 to 16, the
        // ticket pictures 17 to 25, the mail pictures 26 to 30, then the letter picture 31 and the
        // last ticket picture 32. State n of a ticket tree is entry 17 + n, so state 9 is 26,
        // mail_stat_1.png.
        add("guest_stat_0.png");  // stands for the role picture at 0
        for (int i = 0; i <= 15; ++i)
            add("guest_stat_" + std::to_string(i) + ".png");
        for (int i = 0; i <= 8; ++i)
            add("tick_stat_" + std::to_string(i) + ".png");
        for (int i = 1; i <= 5; ++i)
            add("mail_stat_" + std::to_string(i) + ".png");
        add("letter_stat_3.png");
        add("tick_stat_9.png");
        // Registered at the end, when the picture list is complete.
        SetGuestTreeMainForm(this);
    }
    // Takes the object out again before it is destroyed, so no tree can reach it afterwards.
    ~MainForm() override { SetGuestTreeMainForm(nullptr); }
    TCustomIniFile* UserSettings() override { return &Settings; }
    const TCustomIniFile* ProgramConfig() const override { return &Program; }
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override { return Menus.GetItemById(id); }
    TImageList* StateImages() override { return &States; }

    // These three are set up in this order, ahead of the constructor's body, which already adds to
    // States.
    TUTF8IniFile Settings;
    TUTF8IniFile Program;
    TQV_MenuList Menus;
    TImageList States{16, 16};
};

// The members are public because the case tables reach them from lambdas and by pointer to member
// through the type TicketTrees, which protected members would not allow from within a test's own
// class.
class TicketTrees : public ::testing::Test {
public:
    // As the first member, it registers ticketing before the event is made and takes it back only
    // after every other member is gone.
    struct Registration {
        Registration() { RegisterTicketing(); }
        ~Registration() { UnregisterTicketing(); }
    } registration;
    RecordingRESTModule rest;
    Host host;
    MainForm main;
    std::unique_ptr<TQV_Event> ev;
    // Borrowed pointers into ev. They go stale when TearDown resets the event and are set again by
    // the next SetUp.
    TQV_GuestGroup *smiths = nullptr, *jones = nullptr;
    TQV_Guest *anna = nullptr, *bert = nullptr, *carl = nullptr, *dora = nullptr, *emil = nullptr, *fritz = nullptr;

    void SetUp() override
    {
        SetUILanguage("EN");
        rest.FOnline = false;
        ev = std::make_unique<TQV_Event>();
        // The host knows the event before any group or guest is added, so all of them are made
        // with the host in place.
        host.FEvent = ev.get();
        smiths = Group("Smith family");
        jones = Group("Jones");
        anna = Guest("Anna", "Smith", smiths);
        bert = Guest("Bert", "Smith", smiths);
        carl = Guest("Carl", "Jones", jones);
        dora = Guest("Dora", "Keller", nullptr);
        emil = Guest("Emil", "Zorn", nullptr);
        fritz = Guest("Fritz", "Adler", nullptr);
        // Dora escorts Carl; Emil names Carl as his escort.
        carl->AddEscort(dora);
        // Carl thus has one relation in each direction, and a search for him has to follow both:
        // to Dora from his own record, and to Emil from Emil's.
        emil->AddEscort(carl);
    }
    void TearDown() override
    {
        // Cleared before the event is destroyed, so that the host never offers a dead event.
        host.FEvent = nullptr;
        ev.reset();
    }
    TQV_GuestGroup* Group(const std::string& name)
    {
        // The name serves as the id for the lookup and is then set as the shown name as well.
        TQV_GuestGroup* g = ev->GetGuestGroupList().GroupByIDOrNew(name);
        g->SetGroupName(name);
        return g;
    }
    TQV_Guest* Guest(const std::string& first, const std::string& last, TQV_GuestGroup* group)
    {
        TQV_Guest* g = ev->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", first);
        g->GetDataset()->SetField("SURNAME", last);
        // The full name is put together from the two fields, so this has to follow them. Without
        // it, checks against names such as "Anna Smith" would not hold.
        g->UpdateGuestName();
        // With no group the guest becomes a row at the top level of the tree.
        if (group)
            g->SetGroup(group);
        return g;
    }
    std::unique_ptr<TTicketSelFrame> Frame(TTicketSelNature nature = TTicketSelNature::tsnTicketPrinting)
    {
        // The frame is made without a parent, so the returned pointer is its only owner. Its
        // callbacks refer to the fixture, which is why tests keep it in a local variable that ends
        // before the fixture does.
        std::unique_ptr<TTicketSelFrame> f(CreateTicketSelFrameOf(nullptr, nature));
        // YesNo is read at the moment of the question, so a test can change the answer between two
        // commands on the same frame.
        f->AskYesNo = [this](const std::string& id) {
            Asked.push_back(id);
            return YesNo;
        };
        // Notes the message id and its number as one string, for example "TICKETINGDATA_RESET:2".
        f->ShowInfo = [this](const std::string& id, int n) { Infos.push_back(id + ":" + std::to_string(n)); };
        // The modifier keys come from the fixture, so a test can hold Ctrl without a real
        // keyboard.
        f->KeyState = [this] { return Keys; };
        f->Beep = [] {};
        f->resize(700, 420);
        return f;
    }
    static TTicketSelNode* NodeOf(TTicketSelFrame& f, const TQV_Guest* g)
    {
        // Takes the first node of the guest, or null if the tree has none. The node belongs to the
        // model and a rebuild replaces it, so tests ask again instead of keeping the pointer.
        const auto nodes = f.Model()->GuestNodes(g->GetGUID());
        return nodes.empty() ? nullptr : nodes.front();
    }
    static TTicketSelNode* GroupNode(TTicketSelFrame& f, const TQV_GuestGroup* g)
    {
        // Groups stand only at the top level, so there is no need to search deeper. The test for
        // IsGroup keeps guest rows out.
        for (const auto& r : f.Model()->Roots())
            if (r->IsGroup && r->Guid == g->GetGUID())
                return r.get();
        return nullptr;
    }
    // The names of the shown guest rows in view order (group rows as "[name]").
    static std::vector<std::string> ShownRows(TTicketSelFrame& f)
    {
        std::vector<std::string> out;
        TTicketSelModel* m = f.Model();
        // Reads through the model's row counts, which leave hidden nodes out. What comes back is
        // what the user sees, not everything the tree holds.
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            TTicketSelNode* n = m->NodeOf(i);
            if (n->IsGroup) {
                out.push_back("[" + m->GroupOf(n)->GetGuestName() + "]");
                for (int c = 0; c < m->rowCount(i); ++c)
                    out.push_back(m->GuestOf(m->NodeOf(m->index(c, 0, i)))->GetGuestName());
            } else {
                out.push_back(m->GuestOf(n)->GetGuestName());
            }
        }
        return out;
    }
    static std::string SelectedName(TTicketSelFrame& f)
    {
        // An empty string stands for no selection, so tables can expect "" when a search finds
        // nobody.
        TQV_Guest* g = f.SelectedGuest();
        return g ? g->GetGuestName() : std::string();
    }

    // These are the questions and messages of the frame itself. Questions a guest record raises
    // through the host go to PromptsObj.Asked instead.
    std::vector<std::string> Asked, Infos;
    bool YesNo = true;
    Qt::KeyboardModifiers Keys = Qt::NoModifier;
};

// ---- search ----

TEST_F(TicketTrees, AnEmptySearchShowsEveryGuestAsFound)
{
    auto f = Frame();
    for (TQV_Guest* g : {anna, bert, carl, dora, emil, fritz})
        EXPECT_EQ(NodeOf(*f, g)->Kind, kMatchFound) << g->GetGuestName();
    // Two group rows and six guest rows.
    EXPECT_EQ(ShownRows(*f).size(), 2u + 6u);
}

TEST_F(TicketTrees, SearchKindsEscortsMembersAndTheFirstFoundSelected)
{
    auto f = Frame();
    // Group text, "|", name text: Carl is found; his escort Dora, and Emil whose escort
    // he is, come along as escorts. Anna's search brings her group along.
    struct Case {
        std::string search;
        // Only the guests listed are checked. A guest left out of the list may have any kind.
        std::vector<std::pair<TQV_Guest*, uint8_t>> kinds;
        std::string selected;
    };
    const std::vector<Case> cases = {
        {" | Carl", {{carl, kMatchFound}, {dora, kMatchEscort}, {emil, kMatchEscort}, {anna, kMatchNone}}, "Carl Jones"},
        {"|Anna", {{anna, kMatchFound}, {bert, kMatchMember}, {carl, kMatchNone}}, "Anna Smith"},
        {"Smith family|", {{anna, kMatchFound}, {bert, kMatchFound}, {dora, kMatchNone}}, "Anna Smith"},
        {"|Nobody", {{anna, kMatchNone}, {dora, kMatchNone}}, ""},
    };
    for (const Case& c : cases) {
        // All cases run on one frame, so each search also has to undo what the one before it left
        // behind.
        f->SetESelString(c.search);
        EXPECT_EQ(f->ESelString(), c.search);
        // Both sides are cast to int because an 8-bit value would be printed as a character in a
        // failure message.
        for (auto [g, kind] : c.kinds)
            EXPECT_EQ(int(NodeOf(*f, g)->Kind), int(kind)) << c.search << " / " << g->GetGuestName();
        // The last case expects an empty name: a search without a hit must also drop the selection
        // of the case before.
        EXPECT_EQ(SelectedName(*f), c.selected) << c.search;
    }
    // A hidden guest's node is hidden, a group without shown members too.
    f->SetESelString("|Fritz");
    EXPECT_EQ(ShownRows(*f), (std::vector<std::string>{"Fritz Adler"}));
}

TEST_F(TicketTrees, EmilsEscortRelationMakesHimAnEscortOfCarl)
{
    auto f = Frame();
    // Emil's own escort relation points at Carl: found from Emil's side only.
    f->SetESelString("|Emil");
    EXPECT_EQ(NodeOf(*f, emil)->Kind, kMatchFound);
    EXPECT_EQ(NodeOf(*f, carl)->Kind, kMatchEscort);
    // Carl comes along as an escort but stays under his own group instead of moving next to Emil.
    EXPECT_EQ(NodeOf(*f, carl)->Parent, GroupNode(*f, jones));
    // The group matches nothing itself. It is shown because one of its members is, while the Smith
    // group, without a shown member, is hidden.
    EXPECT_EQ(GroupNode(*f, jones)->Kind, kMatchGroup);
    EXPECT_FALSE(GroupNode(*f, jones)->Hidden);
    EXPECT_TRUE(GroupNode(*f, smiths)->Hidden);
}

TEST_F(TicketTrees, SortingByKindPutsFoundGuestsBeforeEscortsAndMembers)
{
    // Zoe is added last but has the first surname. The order by name and the order of filling
    // therefore differ, and the two expectations below can tell them apart.
    TQV_Guest* zoe = Guest("Zoe", "Aaron", smiths);
    auto f = Frame();
    f->SetESelString("|Bert");
    // Sorted by column 0 (kind digit, then the surname-first name): Bert (found) before
    // Zoe and Anna (members).
    EXPECT_EQ(ShownRows(*f), (std::vector<std::string>{"[Smith family]", "Bert Smith", "Zoe Aaron", "Anna Smith"}));
    (void)zoe;
    // A header click sorts by that column; a third click goes back to fill order.
    f->HeaderClick(0);
    f->HeaderClick(0);
    f->HeaderClick(0);
    // Fill order is the order in which the guests were made: Anna and Bert in SetUp, then Zoe.
    // Bert no longer comes first although he is the one found.
    EXPECT_EQ(ShownRows(*f), (std::vector<std::string>{"[Smith family]", "Anna Smith", "Bert Smith", "Zoe Aaron"}));
}

// ---- checks ----

TEST_F(TicketTrees, CheckPropagation)
{
    struct Case {
        const char* name;
        std::function<void(TicketTrees&, TTicketSelFrame&)> act;
        // Pointers to members and not guests: every case makes a new event, so guest pointers
        // stored in this table would be stale by the time it is read.
        std::vector<std::pair<TQV_Guest* TicketTrees::*, bool>> selected;  // printing selection afterwards
    };
    const std::vector<Case> cases = {
        {"found guest with escorts",
         [](TicketTrees& t, TTicketSelFrame& f) {
             // With the option on, a click on a found guest takes along the escorts in both
             // directions, Dora and Emil, but not Anna, who has no relation to Carl.
             f.SetAutoSelectEscort(true);
             f.SetESelString("|Carl");
             f.ClickCheck(NodeOf(f, t.carl), Qt::Checked);
         },
         {{&TicketTrees::carl, true}, {&TicketTrees::dora, true}, {&TicketTrees::emil, true}, {&TicketTrees::anna, false}}},
        {"Ctrl held: only the clicked guest",
         [](TicketTrees& t, TTicketSelFrame& f) {
             f.SetAutoSelectEscort(true);
             // Same clicks as in the case above. Only the held key differs, so the result shows
             // that Ctrl overrides the option for one click.
             t.Keys = Qt::ControlModifier;
             f.SetESelString("|Carl");
             f.ClickCheck(NodeOf(f, t.carl), Qt::Checked);
         },
         {{&TicketTrees::carl, true}, {&TicketTrees::dora, false}, {&TicketTrees::emil, false}}},
        {"escort option off",
         [](TicketTrees& t, TTicketSelFrame& f) {
             f.SetESelString("|Carl");
             f.ClickCheck(NodeOf(f, t.carl), Qt::Checked);
         },
         {{&TicketTrees::carl, true}, {&TicketTrees::dora, false}}},
        {"a guest shown as escort propagates nothing",
         [](TicketTrees& t, TTicketSelFrame& f) {
             f.SetAutoSelectEscort(true);
             f.SetESelString("|Dora");
             // Makes sure that Carl is really shown as Dora's escort. If he were found himself,
             // the click would pass on to his escorts and the case would test something else.
             ASSERT_EQ(NodeOf(f, t.carl)->Kind, kMatchEscort);
             f.ClickCheck(NodeOf(f, t.carl), Qt::Checked);
         },
         {{&TicketTrees::carl, true}, {&TicketTrees::dora, false}, {&TicketTrees::emil, false}}},
        {"group click checks every shown member",
         [](TicketTrees& t, TTicketSelFrame& f) { f.ClickCheck(GroupNode(f, t.smiths), Qt::Checked); },
         {{&TicketTrees::anna, true}, {&TicketTrees::bert, true}, {&TicketTrees::carl, false}}},
        {"group click with all checked unchecks them",
         [](TicketTrees& t, TTicketSelFrame& f) {
             f.ClickCheck(GroupNode(f, t.smiths), Qt::Checked);
             f.ClickCheck(GroupNode(f, t.smiths), Qt::Unchecked);
         },
         {{&TicketTrees::anna, false}, {&TicketTrees::bert, false}}},
        {"group click leaves a printed member out",
         [](TicketTrees& t, TTicketSelFrame& f) {
             // The prompts would answer Yes if asked, so Bert's empty box shows that a group click
             // passes over printed members. With one of two members checked the group is partly
             // checked.
             t.bert->TicketPrinted();
             f.ClickCheck(GroupNode(f, t.smiths), Qt::Checked);
             EXPECT_EQ(NodeOf(f, t.bert)->Check, Qt::Unchecked);
             EXPECT_EQ(GroupNode(f, t.smiths)->Check, Qt::PartiallyChecked);
             // Selectable members (Anna) are all checked now: the next click unchecks.
             f.ClickCheck(GroupNode(f, t.smiths), Qt::Checked);
         },
         {{&TicketTrees::anna, false}, {&TicketTrees::bert, false}}},
        {"a printed guest asked about and refused stays unchecked",
         [](TicketTrees& t, TTicketSelFrame& f) {
             t.dora->TicketPrinted();
             // Scripts a single No for the question about the ticket that was already printed.
             t.host.PromptsObj.Answers = {false};
             f.ClickCheck(NodeOf(f, t.dora), Qt::Checked);
             EXPECT_EQ(NodeOf(f, t.dora)->Check, Qt::Unchecked);
             // The prompts are kept from case to case, so this exact list also shows that no
             // earlier case raised a question. A new case that asks something would have to clear
             // it or come after this one.
             EXPECT_EQ(t.host.PromptsObj.Asked, (std::vector<std::string>{"TICKET_ALREADY_PRINTED_WARNING"}));
         },
         {{&TicketTrees::dora, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each case first tears that event down and
        // builds a fresh one. The frame of the case before is gone by then, since it ends with the
        // loop body.
        TearDown();
        SetUp();
        Keys = Qt::NoModifier;
        auto f = Frame();
        c.act(*this, *f);
        for (auto [member, on] : c.selected) {
            TQV_Guest* g = this->*member;
            // The guest's own flag and the box in the tree are checked separately, because a box
            // can change without the flag, as UncheckAll does.
            EXPECT_EQ(g->IsSelectedForPrinting(), on) << g->GetGuestName();
            EXPECT_EQ(NodeOf(*f, g)->Check == Qt::Checked, on) << g->GetGuestName();
        }
    }
}

TEST_F(TicketTrees, LetterTreeGroupClicksAndStartBoxes)
{
    // Selected before the frame is made, to show that the boxes start out from the guests' flags.
    bert->SelectForLetterPrinting(true);
    auto f = Frame(TTicketSelNature::tsnLetterPrinting);
    EXPECT_EQ(NodeOf(*f, bert)->Check, Qt::Checked);
    EXPECT_EQ(NodeOf(*f, anna)->Check, Qt::Unchecked);
    // Bert is checked and Anna is not, so the group is mixed. A click then checks the rest and
    // does not clear what is there.
    f->ClickCheck(GroupNode(*f, smiths), Qt::Checked);
    EXPECT_TRUE(anna->IsSelectedForLetterPrinting());
    EXPECT_TRUE(bert->IsSelectedForLetterPrinting());
    // The same argument as before now clears both. The group decides by its members, not by the
    // state passed in.
    f->ClickCheck(GroupNode(*f, smiths), Qt::Checked);
    EXPECT_FALSE(anna->IsSelectedForLetterPrinting());
    EXPECT_FALSE(bert->IsSelectedForLetterPrinting());
    // The count of selected tickets is a message of the printing tree. The letter tree leaves the
    // status bar empty.
    EXPECT_EQ(f->StatusBar1->currentMessage().toStdString(), "");
}

TEST_F(TicketTrees, TicketGuestsAreTheCheckedOnesInTreeOrderAlsoHidden)
{
    auto f = Frame();
    // Fritz is checked before Anna on purpose, so that tree order and click order differ.
    f->ClickCheck(NodeOf(*f, fritz), Qt::Checked);
    f->ClickCheck(NodeOf(*f, anna), Qt::Checked);
    f->SetESelString("|Carl");  // Anna and Fritz are hidden now
    f->ClickCheck(NodeOf(*f, carl), Qt::Checked);
    std::vector<TQV_Guest*> guests;
    // Anna and Fritz are kind 0 now (not found): only Carl counts.
    EXPECT_EQ(f->GetTicketGuests(guests), 1);
    // The boxes of Anna and Fritz were only hidden, not cleared, so all three count once the
    // search is empty.
    f->SetESelString("");
    // The vector still holds Carl from the first call. The comparison below passes only if the
    // call replaces the contents and does not append to them.
    EXPECT_EQ(f->GetTicketGuests(guests), 3);
    // Tree order: the groups in the group list's order, then the guests without group.
    const bool smithsFirst = f->Model()->Roots().front()->Guid == smiths->GetGUID();
    // The order of the groups is not fixed by the test. It is read from the first root, and the
    // expected list follows it.
    EXPECT_EQ(guests, smithsFirst ? (std::vector<TQV_Guest*>{anna, carl, fritz}) : (std::vector<TQV_Guest*>{carl, anna, fritz}));
    EXPECT_EQ(f->TicketSelCount(), 3);
    EXPECT_EQ(f->StatusBar1->currentMessage().toStdString(), "3 tickets selected for printing.");
    f->ShowOnlyTicketGuests();
    const std::vector<std::string> smithRows{"[Smith family]", "Anna Smith"}, jonesRows{"[Jones]", "Carl Jones"};
    // Builds the expected rows with the same group first, then Fritz, who has no group and so
    // comes after both. Bert, Dora and Emil are not checked and must be missing.
    std::vector<std::string> expected = smithsFirst ? smithRows : jonesRows;
    for (const std::string& r : smithsFirst ? jonesRows : smithRows)
        expected.push_back(r);
    expected.push_back("Fritz Adler");
    EXPECT_EQ(ShownRows(*f), expected);
    f->UpdateSelection();
    // The restricted view is lifted again, which brings back all two groups and six guests.
    EXPECT_EQ(ShownRows(*f).size(), 8u);
}

TEST_F(TicketTrees, SelectAllUnprintedTakesOnlyWhatItGets)
{
    carl->TicketPrinted();
    // Another session holds Dora's ticket: the service's record says so.
    User me;
    host.FUser = &me;
    // The cast gives access to the ticket records themselves, which the test changes and reads
    // directly.
    auto* tk = dynamic_cast<TTicketing*>(ev->GetTicketing());
    // Selecting Dora creates her ticket record, so that there is one to mark as changed by someone
    // else on the next line.
    dora->SelectForPrinting(true);
    tk->FindTicket(dora)->FAuditData.ModifiedBy = "someone-else";
    ASSERT_TRUE(dora->IsSelectedForPrintingOtherSession());
    auto f = Frame();
    f->SetESelString("|Anna");  // the others are hidden
    // First the question is answered No: it must be asked, and no guest may be selected.
    YesNo = false;
    f->SelectAllUnprinted();
    EXPECT_FALSE(anna->IsSelectedForPrinting());
    YesNo = true;
    f->SelectAllUnprinted();
    EXPECT_EQ(Asked, (std::vector<std::string>{"SEL_UNPRINTED_TICKETS", "SEL_UNPRINTED_TICKETS"}));
    // None of these was visible except through the search for Anna, and all are selected: the
    // command works on every guest, not just the shown rows.
    for (TQV_Guest* g : {anna, bert, emil, fritz}) {
        ASSERT_NE(tk->FindTicket(g), nullptr);
        EXPECT_TRUE(tk->FindTicket(g)->FTicketingStates.Contains(tsTicketToBePrinted)) << g->GetGuestName();
        EXPECT_EQ(NodeOf(*f, g)->Check, Qt::Checked) << g->GetGuestName();
    }
    // Carl's ticket is already printed and Dora's is held elsewhere. Both are passed over, and
    // Dora's record keeps its owner.
    EXPECT_FALSE(tk->FindTicket(carl)->FTicketingStates.Contains(tsTicketToBePrinted));
    EXPECT_EQ(NodeOf(*f, carl)->Check, Qt::Unchecked);
    EXPECT_EQ(NodeOf(*f, dora)->Check, Qt::Unchecked);
    EXPECT_TRUE(dora->IsSelectedForPrintingOtherSession());
    // Both Smiths were selected, so the group's own box follows to fully checked, although Bert is
    // hidden.
    EXPECT_EQ(GroupNode(*f, smiths)->Check, Qt::Checked);
    // The user is a local variable, and TearDown runs after it is gone, so the host has to forget
    // it here.
    host.FUser = nullptr;
}

TEST_F(TicketTrees, CheckSelectedAndUncheckAll)
{
    auto f = Frame();
    // The command acts on the selected row, so Emil is selected first.
    f->SelectNode(NodeOf(*f, emil));
    f->FindAction("CHECKSELECTED")->trigger();
    EXPECT_TRUE(emil->IsSelectedForPrinting());
    // Clears the boxes in the tree only. The ticket flag is left alone, which is why the two
    // differ in the next checks.
    f->UncheckAll();
    EXPECT_EQ(NodeOf(*f, emil)->Check, Qt::Unchecked);
    EXPECT_TRUE(emil->IsSelectedForPrinting());  // the flag stays
    // Emil is selected but not printed, so his box comes back from the flag that was kept.
    f->UncheckAllPrinted();
    EXPECT_EQ(NodeOf(*f, emil)->Check, Qt::Checked);
    f->SelectNode(NodeOf(*f, emil));
    // Unlike UncheckAll, this command clears the ticket flag as well.
    f->FindAction("UNCHECKSELECTED")->trigger();
    EXPECT_FALSE(emil->IsSelectedForPrinting());
}

TEST_F(TicketTrees, AReadOnlyTreeChangesNoTicket)
{
    auto f = Frame();
    f->SetReadOnly(true);
    TTicketSelModel* m = f->Model();
    // This index is used again at the end of the test. That works only because nothing in between
    // rebuilds the tree.
    const QModelIndex emilAt = m->IndexOf(NodeOf(*f, emil));
    EXPECT_FALSE(m->flags(emilAt) & Qt::ItemIsUserCheckable);
    // The flags alone only keep the view from offering the box. The model has to refuse the change
    // as well when it is called directly.
    EXPECT_FALSE(m->setData(emilAt, int(Qt::Checked), Qt::CheckStateRole));
    f->ClickCheck(GroupNode(*f, smiths), Qt::Checked);
    f->SelectNode(NodeOf(*f, emil));
    // These are the commands that change ticket data. FINDGUEST, checked further down, only
    // searches and stays available.
    for (const char* name : {"CHECKSELECTED", "UNCHECKSELECTED", "SELECT_ALL_UNPRINTED", "RESET_TICKETING_DATA",
                             "RESET_MAILING_DATA", "PRINTMARK_TICKETSEL"}) {
        QAction* a = f->FindAction(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->isEnabled()) << name;
    }
    // Called directly, past the disabled actions, to show that the methods themselves refuse too.
    f->CheckSelected(true);
    f->SelectAllUnprinted();
    // SelectAllUnprinted must give up before its question, not after an answer it could not carry
    // out.
    EXPECT_TRUE(Asked.empty());
    for (TQV_Guest* g : {anna, bert, carl, dora, emil, fritz}) {
        EXPECT_FALSE(g->IsSelectedForPrinting()) << g->GetGuestName();
        EXPECT_EQ(NodeOf(*f, g)->Check, Qt::Unchecked) << g->GetGuestName();
    }
    EXPECT_TRUE(f->FindAction("FINDGUEST")->isEnabled());

    // With the right back, the same box and command change tickets.
    f->SetReadOnly(false);
    EXPECT_TRUE(m->flags(emilAt) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(f->FindAction("CHECKSELECTED")->isEnabled());
    // Goes through the model as a click on the box does, and the guest's own flag follows.
    EXPECT_TRUE(m->setData(emilAt, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(emil->IsSelectedForPrinting());
}

// ---- state pictures ----

TEST_F(TicketTrees, StatePicturesPerNature)
{
    struct Case {
        TTicketSelNature nature;
        std::function<void(TicketTrees&)> prepare;
        // The expected state number. The matching picture is found by adding 17 to it.
        int state;
    };
    const std::vector<Case> cases = {
        {TTicketSelNature::tsnTicketPrinting, [](TicketTrees&) {}, 0},
        {TTicketSelNature::tsnTicketPrinting, [](TicketTrees& t) { t.fritz->SelectForPrinting(true); }, 3},
        {TTicketSelNature::tsnTicketPrinting, [](TicketTrees& t) { t.fritz->TicketPrinted(); }, 1},
        {TTicketSelNature::tsnTicketPrinting,
         [](TicketTrees& t) {
             // Printed twice gives a state of its own: 2, against 1 after a single print.
             t.fritz->TicketPrinted();
             t.fritz->TicketPrinted();
         },
         2},
        {TTicketSelNature::tsnTicketPrinting,
         [](TicketTrees& t) {
             t.fritz->TicketPrinted();
             // Selecting a guest whose ticket is printed raises a question. The scripted Yes lets
             // the selection go through, which gives state 4 and not the 3 of a ticket never
             // printed.
             t.host.PromptsObj.Answers = {true};
             t.fritz->SelectForPrinting(true);
         },
         4},
        {TTicketSelNature::tsnTicketMailing, [](TicketTrees& t) { t.fritz->TicketMailed(true); }, 15},
        {TTicketSelNature::tsnTicketMailing, [](TicketTrees& t) { t.fritz->TicketMailed(false); }, 1},
        {TTicketSelNature::tsnMailMailing, [](TicketTrees&) {}, 0},
        {TTicketSelNature::tsnMailMailing, [](TicketTrees& t) { t.fritz->MailMailed(true); }, 10},
        {TTicketSelNature::tsnMailMailing, [](TicketTrees& t) { t.fritz->MailMailed(false); }, 9},
        {TTicketSelNature::tsnMailMailing,
         [](TicketTrees& t) {
             // SetUp gives nobody an e-mail address, so Fritz gets one before he is selected for
             // mailing.
             t.fritz->GetDataset()->SetField("EMAIL", "fritz@example.org");
             t.fritz->SelectForMailMailing(true);
         },
         11},
        {TTicketSelNature::tsnLetterPrinting, [](TicketTrees& t) { t.fritz->SelectForLetterPrinting(true); }, 14},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        TearDown();
        SetUp();
        // The guest is prepared before the frame is made, so the tree reads the finished record
        // when it fills.
        c.prepare(*this);
        auto f = Frame(c.nature);
        EXPECT_EQ(f->Model()->StateOf(fritz), c.state);
        // The picture is entry 17 + state of the main window's list.
        const QModelIndex idx = f->Model()->IndexOf(NodeOf(*f, fritz));
        const QImage shown = f->Model()->data(idx, Qt::DecorationRole).value<QImage>();
        // For example, state 11 of the mailing tree is entry 28, mail_stat_3.png, and state 15 is
        // the last entry, 32.
        EXPECT_EQ(shown, main.States.GetImage(17 + c.state));
    }
}

// ---- columns ----

TEST_F(TicketTrees, DefaultAndForcedKeyColumns)
{
    struct Case {
        TTicketSelNature nature;
        // Fields are separated by commas, and the last number of each is the column's width in
        // pixels.
        const char* stored;  // the user's column list, empty for none
        std::vector<std::string> shown;
    };
    // The key columns of a tree come first, whatever is stored. In the second case NAME2 and
    // TICKET_PRINTCOUNT lead although TABLEID is stored ahead of them, and TICKET_NUMBER appears
    // without being stored at all. The stored width of 150 for NAME2 is also below the minimum
    // checked at the end.
    const std::vector<Case> cases = {
        {TTicketSelNature::tsnTicketPrinting, "",
         {"NAME2", "TICKET_NUMBER", "TICKET_PRINTCOUNT", "TABLEID", "SEATNUMBER", "TICKET_COMMENT"}},
        {TTicketSelNature::tsnTicketPrinting, "TABLEID:1:80,NAME2:0:150,TICKET_PRINTCOUNT:0:40",
         {"NAME2", "TICKET_NUMBER", "TICKET_PRINTCOUNT", "TABLEID"}},
        {TTicketSelNature::tsnTicketMailing, "",
         {"NAME2", "TICKET_NUMBER", "TICKET_MAILCOUNT", "TABLEID", "SEATNUMBER", "TICKET_COMMENT"}},
        {TTicketSelNature::tsnMailMailing, "", {"NAME2", "MAIL_MAILCOUNT", "TICKET_CODE", "TABLEID", "SEATNUMBER"}},
        {TTicketSelNature::tsnLetterPrinting, "EMAIL:1:100",
         {"NAME2", "ACCESS_CODE", "EMAIL"}},
    };
    for (const Case& c : cases) {
        // Each nature keeps its columns in a section of its own, told apart by this prefix. The
        // printing tree has none.
        const std::string prefix = c.nature == TTicketSelNature::tsnTicketPrinting  ? ""
                                   : c.nature == TTicketSelNature::tsnTicketMailing ? "TICKETMAIL_"
                                   : c.nature == TTicketSelNature::tsnMailMailing   ? "MAIL_"
                                                                                     : "LETTER_";
        // The settings object is shared by all cases, so the section is emptied first. Otherwise
        // two printing or mailing cases could see each other's columns.
        main.Settings.EraseSection(prefix + "TicketSelTree Config");
        if (*c.stored)
            main.Settings.WriteString(prefix + "TicketSelTree Config", "ColumnFields", c.stored);
        auto f = Frame(c.nature);
        std::vector<std::string> shown;
        for (const TTicketSelColumn& col : f->Model()->Columns())
            shown.push_back(col.Field);
        // The whole list is compared, so the order of the columns counts as well as their
        // presence.
        EXPECT_EQ(shown, c.shown) << c.stored;
        // The name column's heading says what it holds: "Berg, Anna".
        const int name = int(std::find(shown.begin(), shown.end(), "NAME2") - shown.begin());
        EXPECT_EQ(f->Model()->headerData(name, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  "Last name, first name");
        // Widths stay as stored; the first column is at least 200 pixels.
        EXPECT_GE(f->GuestListTreeView->header()->sectionSize(0), 200);
    }
}

TEST_F(TicketTrees, CellsOfGroupsBooleansAndNumbers)
{
    fritz->SetTicketNumber(7);
    fritz->GetDataset()->SetField("INVITED", "1");
    // Written before the frame is made, since it reads its columns while it is built.
    main.Settings.WriteString("TicketSelTree Config", "ColumnFields", "NAME2:1:200,INVITED:1:40");
    auto f = Frame();
    // The guest record's field types are the main window's; here the column is told.
    f->ColumnFields()->GetByName("INVITED")->SetDatatype(TQVDatatype::qvBoolean);
    // The columns are made again so that they pick up the type set on the line above.
    f->CreateColumns();
    TTicketSelModel* m = f->Model();
    const int invited = 3;  // after the three key columns
    ASSERT_EQ(m->Columns()[invited].Field, "INVITED");
    ASSERT_EQ(m->Columns()[invited].Type, TQVDatatype::qvBoolean);
    const QModelIndex fr = m->IndexOf(NodeOf(*f, fritz), invited);
    // A boolean is reported through a role of its own, and its text is empty, so the cell shows a
    // mark and not "1".
    EXPECT_TRUE(m->data(fr, TTicketSelModel::kCheckMarkRole).toBool());
    EXPECT_EQ(m->data(fr, Qt::DisplayRole).toString(), QString());
    // Column 1 is TICKET_NUMBER, the second key column of the printing tree.
    EXPECT_EQ(m->data(m->IndexOf(NodeOf(*f, fritz), 1), Qt::DisplayRole).toString(), QStringLiteral("7"));
    // A group row puts its name and member count into the first column.
    EXPECT_EQ(m->data(m->IndexOf(GroupNode(*f, smiths), 0), Qt::DisplayRole).toString(),
              QStringLiteral("Group 'Smith family' (2 Members)"));
    EXPECT_TRUE(m->data(m->IndexOf(NodeOf(*f, fritz), 0), Qt::FontRole).value<QFont>().bold());
}

// ---- notices ----

TEST_F(TicketTrees, AGuestListNoticeRebuildsAndKeepsSearchChecksAndSelection)
{
    auto f = Frame();
    f->SetESelString("|Carl");
    f->ClickCheck(NodeOf(*f, carl), Qt::Checked);
    // Made after the frame, so the tree has no node for Greta until the notice arrives.
    TQV_Guest* greta = Guest("Greta", "Jones", jones);
    host.FListeners.Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    EXPECT_EQ(f->ESelString(), "|Carl");
    ASSERT_NE(NodeOf(*f, greta), nullptr);
    // The rebuilt tree applies the kept search to the new guest too: Greta is not found herself
    // but belongs to the found Carl's group.
    EXPECT_EQ(NodeOf(*f, greta)->Kind, kMatchMember);
    // The box survives the rebuild because Carl is selected in his ticket record.
    EXPECT_EQ(NodeOf(*f, carl)->Check, Qt::Checked);
    EXPECT_EQ(SelectedName(*f), "Carl Jones");
    // A ticket notice only repaints: the boxes stay as the tree holds them.
    f->UncheckAll();
    host.FListeners.Send(TListenerKind::Ticket, TListNotice::TicketStatesChange);
    EXPECT_EQ(NodeOf(*f, carl)->Check, Qt::Unchecked);
    // A removed guest's node is gone after the notice.
    const TGUID gone = fritz->GetGUID();
    // The id was copied beforehand, so the lookup after the notice needs nothing from the deleted
    // guest.
    fritz->Delete();
    host.FListeners.Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    EXPECT_EQ(f->Model()->GuestNodes(gone).size(), 0u);
}

// ---- find ----

TEST_F(TicketTrees, FindPlainWildcardMatchCaseAndWrap)
{
    auto f = Frame();
    // With no row selected, the first search starts from the beginning of the tree.
    f->GuestListTreeView->clearSelection();
    struct Case {
        std::string text;
        TSearchDirection dir;
        bool matchcase, wrap;
        std::string expect;  // empty: no hit
    };
    // The cases build on each other, as each search starts from the current selection. A search
    // without a hit leaves it alone: after "smith" with matching case fails, Anna is still
    // selected, so the next hit is Bert. From Bert, without wrapping, there is no further Smith.
    // Reordering the cases changes their results.
    const std::vector<Case> cases = {
        {"smith", TSearchDirection::sdBelow, false, true, "Anna Smith"},
        {"smith", TSearchDirection::sdBelow, false, true, "Bert Smith"},
        {"smith", TSearchDirection::sdBelow, false, true, "Anna Smith"},  // wrapped
        {"smith", TSearchDirection::sdBelow, true, true, ""},            // case counts
        {"Smith", TSearchDirection::sdBelow, true, true, "Bert Smith"},
        {"Smith", TSearchDirection::sdBelow, true, false, ""},            // at the end, no wrap
        {"z*n", TSearchDirection::sdAbove, false, true, "Emil Zorn"},
        {"a?ler", TSearchDirection::sdBelow, false, true, "Fritz Adler"},
    };
    for (const Case& c : cases) {
        // The call reports a hit and also selects the guest, which makes that row the start of the
        // next search.
        const bool hit = f->SelectGuestByName(c.text, c.dir, c.matchcase, c.wrap);
        EXPECT_EQ(hit, !c.expect.empty()) << c.text;
        if (hit)
            EXPECT_EQ(SelectedName(*f), c.expect) << c.text;
    }
    EXPECT_FALSE(f->FindGuestByName("nobody", TSearchDirection::sdBelow, false, true));
}

// ---- resets ----

TEST_F(TicketTrees, ResetTicketingDataLowersTheNextNumber)
{
    auto* tk = dynamic_cast<TTicketing*>(ev->GetTicketing());
    // Anna gets number 1 and Fritz number 2, so Fritz holds the highest one. Resetting him is what
    // lets the next number go down.
    anna->SetTicketNumber(tk->GetNextTicketNumber());
    fritz->SetTicketNumber(tk->GetNextTicketNumber());
    fritz->SelectForPrinting(true);
    auto f = Frame();
    f->SelectNode(NodeOf(*f, fritz));
    YesNo = false;
    f->ResetTicketingData();
    // After a refused question the number is still there.
    EXPECT_EQ(tk->GetTicketNumber(fritz), 2);
    YesNo = true;
    f->ResetTicketingData();
    EXPECT_EQ(tk->GetTicketNumber(fritz), 0);
    // The ticket record is removed altogether, not just emptied.
    EXPECT_EQ(tk->FindTicket(fritz), nullptr);
    EXPECT_EQ(NodeOf(*f, fritz)->Check, Qt::Unchecked);
    EXPECT_EQ(Infos, (std::vector<std::string>{"TICKETINGDATA_RESET:2"}));
    // Anna still holds 1, so 2 is free again and is the next to be given out.
    EXPECT_EQ(tk->GetNextTicketNumber(), 2);

    // Gives Fritz a mailing to count, so that the reset has something to clear. YesNo is still
    // true, so its question is answered with Yes.
    fritz->MailMailed(false);
    f->ResetMailingData();
    EXPECT_EQ(tk->GetMailMailCount(fritz), 0);
    EXPECT_EQ(Asked.back(), "RESET_MAILINGDATA");
}

// ---- commands reaching out ----

TEST_F(TicketTrees, TicketMailGuestEditorAndMarkPrintedCommands)
{
    auto f = Frame(TTicketSelNature::tsnTicketMailing);
    std::vector<std::string> calls;
    // Both templates exist at first, and the expected calls show that Fritz's ticket uses
    // "default".
    std::set<std::string> templates{"default", "default_newseat"};
    // Looks in the set at the moment of the call, so emptying the set later makes every template
    // disappear for the same frame.
    f->MailTemplateExists = [&](const std::string& name) { return templates.count(name) > 0; };
    f->ShowTicketMail = [&](const std::string& name, TQV_Guest* g, bool print) {
        calls.push_back(name + ":" + g->GetGuestName() + (print ? ":print" : ":show"));
    };
    f->EditGuest = [&](TQV_Guest* g) { calls.push_back("edit:" + g->GetGuestName()); };
    f->OnPrintMark = [&] { calls.push_back("mark"); };
    // Starts without a guest, to show that viewing a ticket does nothing and editing is disabled
    // in that case.
    f->GuestListTreeView->clearSelection();
    f->FindAction("VIEW_TICKET")->trigger();  // no guest selected: nothing
    EXPECT_FALSE(f->FindAction("MODIFYGUEST")->isEnabled());
    f->SelectNode(NodeOf(*f, fritz));
    f->FindAction("VIEW_TICKET")->trigger();
    f->FindAction("PRINT_TICKET")->trigger();
    templates.clear();
    f->FindAction("VIEW_TICKET")->trigger();  // no template: nothing
    ASSERT_TRUE(f->FindAction("MODIFYGUEST")->isEnabled());
    f->FindAction("MODIFYGUEST")->trigger();
    f->FindAction("PRINTMARK_TICKETSEL")->trigger();
    // The full list is compared, so it also shows that the two calls without a guest or without a
    // template left no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"default:Fritz Adler:show", "default:Fritz Adler:print", "edit:Fritz Adler",
                                               "mark"}));
}

// ---- the forms' TICKETSEL fields ----

TEST_F(TicketTrees, FormFieldsMakeTheFrameOfTheirNatureAndSearchWithTheirValue)
{
    // The field type has to be registered before the form is built, or the form would not know how
    // to make a TICKETSEL control.
    RegisterDynamicForms();
    RegisterTicketSelFrames();
    TdynamicFrame form;
    // The first field names no nature and so becomes a printing tree. The second asks for
    // ticketmail and gets the mailing one.
    form.LoadFormText(R"(<?xml version="1.0" encoding="UTF-8"?>
<form><page id="P" description="Tickets">
<FIELD id="SELTICKETS" type="TICKETSEL" description="-" width="500" height="300"/><br/>
<FIELD id="MAIL_SELTICKETS" type="TICKETSEL" nature="ticketmail" description="-" width="500" height="300"/>
</page></form>)",
                      "TICKETSEL_TEST");
    form.BuildForm();
    // The controls carry their field id as object name, so they can be found by it once the form
    // is built.
    auto* print = dynamic_cast<TTicketSelFrame*>(form.findChild<QWidget*>("SELTICKETS"));
    auto* mail = dynamic_cast<TTicketSelFrame*>(form.findChild<QWidget*>("MAIL_SELTICKETS"));
    ASSERT_NE(print, nullptr);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(print->ENature(), TTicketSelNature::tsnTicketPrinting);
    EXPECT_EQ(mail->ENature(), TTicketSelNature::tsnTicketMailing);
    // The mailing field makes a class of its own, not just the common frame with another nature.
    EXPECT_NE(dynamic_cast<TMailTicketSelFrame*>(mail), nullptr);
    // A search command writes group "|" name into the field and puts it into the control.
    form.localdata()->SetField("SELTICKETS", "|Carl");
    // Setting the data alone does not reach the control. This call passes the field's value on to
    // the frame, which runs the search with it.
    form.updatefield("SELTICKETS", true);
    EXPECT_EQ(print->ESelString(), "|Carl");
    EXPECT_EQ(SelectedName(*print), "Carl Jones");
    // The second tree has its own field, so the search in the first must not reach it.
    EXPECT_EQ(mail->ESelString(), "");
}

// ---- the window as a user sees it ----

TEST_F(TicketTrees, ScreenshotOfTheTicketingTreeWithASearch)
{
    // Adds six more members, so that the Jones group fills several rows of the picture.
    for (int i = 0; i < 6; ++i)
        Guest("Guest" + std::to_string(i), "Jones", jones);
    smiths->FGroupColor = 0xE0F0FF;
    smiths->FGroupEntryColor = 0xF4FAFF;
    carl->TicketPrinted();
    carl->SetTicketNumber(1);
    anna->SetTicketNumber(2);
    anna->TicketPrinted();
    anna->TicketPrinted();
    bert->SelectForPrinting(true);
    emil->TicketMailed(true);
    auto f = Frame();
    f->SetAutoSelectEscort(true);
    f->SetESelString("|Carl");
    // Dora is on show only as Carl's escort here. Her box is checked while that search is active
    // and has to last through the two searches that follow.
    f->ClickCheck(NodeOf(*f, dora), Qt::Checked);
    f->SetESelString("");
    f->SetESelString("Jones|");
    f->show();
    f->ShowFindBar();
    // The text is only typed into the find bar and no search is started, so the selection in the
    // picture comes from the filter.
    f->FindEdit->setText("guest3");
    QApplication::processEvents();
    ASSERT_GE(f->ToolBar1->actions().size(), 3);
    const std::string out = std::string(std::getenv("QV_BINARY_DIR")) + "/ticketsel_printing.png";
    ASSERT_TRUE(f->grab().save(QString::fromStdString(out)));
    // A small lower limit on the file size catches a picture file that is nearly empty.
    EXPECT_TRUE(std::filesystem::file_size(out) > 1000);
}

} // namespace

// Guests ctrl-clicked, the tree rebuilt (a guest list notice, the filter put on again),
// then a shift-click (ctrl held or not): the guests selected are those the same clicks
// select without the rebuild, the ones picked before beside the range.
TEST_F(TicketTrees, AShiftClickAfterARebuildSelectsWhatItSelectsWithoutIt)
{
    // The first entry does nothing and has to stay first: its result is the measure for the other
    // two.
    const std::vector<std::function<void(TTicketSelFrame&)>> rebuilds = {
        [](TTicketSelFrame&) {},
        [this](TTicketSelFrame&) { host.FListeners.Send(TListenerKind::GuestList, TListNotice::GuestListChange); },
        [](TTicketSelFrame& f) { f.ApplyFilter(nullptr); },
    };
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::ShiftModifier | Qt::ControlModifier}) {
        // One reference set for each pair of modifier keys, since a shift-click with Ctrl may
        // select other rows than one without.
        std::set<TQV_Guest*> withoutRebuild;
        for (size_t r = 0; r < rebuilds.size(); ++r) {
            SCOPED_TRACE(::testing::Message() << "ctrl " << bool(mods & Qt::ControlModifier) << ", rebuild " << r);
            auto f = Frame();
            // The tree has to be on screen, because the clicks go to real positions in its
            // viewport.
            f->show();
            TQVVirtualStringTree* tree = f->GuestListTreeView;
            // The walk below goes from one visible row to the next, so members of a closed group
            // would be missed.
            tree->expandAll();
            // The k-th guest row the planner sees.
            const auto guestAt = [&](int k) {
                // The counter goes down only on guest rows, because it is the last part of the
                // condition and is not reached for a group. guestAt(0) is therefore the first
                // guest, even with a group row above it.
                for (QModelIndex i = tree->model()->index(0, 0); i.isValid(); i = tree->indexBelow(i))
                    if (TQV_Guest* g = f->Model()->GuestOf(f->Model()->NodeOf(i)); g && !f->Model()->NodeOf(i)->IsGroup && k-- == 0)
                        return g;
                // The cast gives both return statements the same type, which the lambda needs for
                // its result to be deduced.
                return static_cast<TQV_Guest*>(nullptr);
            };
            // Clicked on the last column, away from the check box.
            const auto click = [&](const TQV_Guest* g, Qt::KeyboardModifiers m) {
                // The index is looked up for every click, because a rebuild between two clicks
                // replaces the nodes.
                const QModelIndex i = f->Model()->IndexOf(NodeOf(*f, g));
                const QModelIndex cell = i.siblingAtColumn(tree->model()->columnCount(i.parent()) - 1);
                // Scrolled into view first, so that the middle of the cell lies inside the
                // viewport when it is clicked.
                tree->scrollTo(cell);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, m, tree->visualRect(cell).center());
            };
            // Guests 0, 2 and 4 are used. The shift range runs from the second pick to the last,
            // so guest 0 lies outside it and shows whether earlier picks are kept.
            TQV_Guest* const first = guestAt(0);
            TQV_Guest* const second = guestAt(2);
            TQV_Guest* const last = guestAt(4);
            // The fifth guest is the furthest down, so if there is one, the other two exist as
            // well.
            ASSERT_NE(last, nullptr);
            tree->clearSelection();
            click(first, Qt::ControlModifier);
            click(second, Qt::ControlModifier);
            // Happens between the ctrl-clicks and the shift-click, so the tree has to carry both
            // the selection and the start of the range over the rebuild.
            rebuilds[r](*f);
            click(last, mods);
            // Collects guests and not rows or nodes, as only the guests stay the same across a
            // rebuild and can be compared.
            std::set<TQV_Guest*> got;
            for (const QModelIndex& i : tree->selectionModel()->selectedRows())
                got.insert(f->Model()->GuestOf(f->Model()->NodeOf(i)));
            EXPECT_TRUE(got.count(first)) << "a guest picked before";
            if (r == 0)
                withoutRebuild = got;
            else
                EXPECT_EQ(got, withoutRebuild);
        }
    }
}
