// The card designer window over card lists of the test's own, with the questions
// and the name prompt answered from scripts.

#include "cards/ui/cardvpane.h"

#include "core/dataset.h"
#include "core/paths.h"
#include "core/tests/support/fulldisk.h"
#include "core/uil.h"
#include "ui/controls/colorpicker.h"
#include "ui/dialogs/prompts.h"
#include "ui/tests/qtapp.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;

namespace {

// Runs a real card designer window over in-memory lists of formats and layouts, then checks the
// lists, the number of file writes and the window's own state after each command. The scripted
// host plays the user: a test queues answers and names before a command, the host hands them out
// front first when the window asks, and logs every question. The fixture fills the lists and
// installs the host before it creates the window, and takes them down in the reverse order. The
// tests without the fixture check zoom texts, status texts and the timing of the automatic
// scrolling without a window.
struct ScriptedHost : IQVCardDesignerHost {
    std::unique_ptr<TQV_CardFormats> FormatList = std::make_unique<TQV_CardFormats>();
    std::unique_ptr<TQV_CardLayouts> LayoutList = std::make_unique<TQV_CardLayouts>();
    // Shared by both kinds of question. Assigning a new list also drops leftovers, so a test sets
    // it right before the step it is meant for; once it runs empty, a question is answered with
    // mrCancel.
    std::deque<int> Answers;
    // Asked and Infos hold "id:arg", so one comparison covers both the text chosen and the name
    // put into it. Proposals holds the name each prompt opened with.
    std::vector<std::string> Asked, Infos, Errors, Proposals;
    std::deque<std::string> Names;
    // Handed back as the prompt's second result only when not empty; otherwise the caller's own
    // value stands. It stays set for later prompts until a test changes it.
    std::string Second;
    std::string CardFile;
    int FileWrites = 0;

    TQV_CardFormats* Formats() override { return FormatList.get(); }
    TQV_CardLayouts* Layouts() override { return LayoutList.get(); }
    int AskYesNoCancel(const std::string& id, const std::string& arg) override { return answer(id, arg); }
    int AskYesNo(const std::string& id, const std::string& arg) override { return answer(id, arg); }
    void Info(const std::string& id, const std::string& arg) override { Infos.push_back(id + ":" + arg); }
    void ShowError(const std::string& m) override { Errors.push_back(m); }
    // The prompt: each scripted entry is typed and OK pressed; the validation keeps it
    // open; no entries left is Cancel.
    bool QueryName(const std::string&, std::string& name, std::string& second, TQVValidateAction* v) override
    {
        // Recorded before the loop, so one prompt leaves one entry however many names are typed
        // into it.
        Proposals.push_back(name);
        TGenericDataSet data;
        // The validation action reads the typed name from a data set that lives on this stack
        // frame, so both ways out reset Tag before the frame is gone.
        v->Tag = &data;
        while (!Names.empty()) {
            const std::string typed = Names.front();
            Names.pop_front();
            data.SetField("QUERYRESULT1", typed);
            // Update decides from the typed text whether OK could be pressed. If not, the entry is
            // used up and the next one is typed into the same prompt.
            v->Update();
            if (!v->isEnabled())
                continue;
            // Pressing OK can itself turn the action off, so its state is read a second time; a
            // name refused here keeps the prompt open as well.
            v->Execute();
            if (!v->isEnabled())
                continue;
            v->Tag = nullptr;
            name = typed;
            if (!Second.empty())
                second = Second;
            return true;
        }
        v->Tag = nullptr;
        return false;
    }
    bool SaveUserCardFile() override
    {
        // Writes the real XML rather than only counting, so that a test can run the file through
        // an XML checker and search it.
        ++FileWrites;
        std::ofstream(CardFile) << WriteCardConfigXML(FormatList.get(), LayoutList.get(), true);
        return true;
    }
    void SaveCardConfigDatabase() override {}
    std::string ProgramConfig(const std::string&, const std::string&, const std::string& dflt) override
    {
        // Each setting comes out as the caller's default, which keeps the tests independent of the
        // configuration on the machine.
        return dflt;
    }
    int answer(const std::string& id, const std::string& arg)
    {
        Asked.push_back(id + ":" + arg);
        if (Answers.empty())
            return mrCancel;
        const int a = Answers.front();
        Answers.pop_front();
        return a;
    }
};

// Adds a format with a full set of page values and returns a pointer the list owns. With a 90mm by
// 55mm card the grid fits the A4 page: 15 + 2 * 90 + 5 = 200 of 210 mm across and 10 + 4 * 55 + 3
// * 5 = 245 of 297 mm down.
TQV_CardFormat* AddFormat(TQV_CardFormats& list, const std::string& name, bool user, const char* w, const char* h)
{
    std::unique_ptr<TQV_CardFormat> f = list.Add();
    f->FName = name;
    f->FUserDef = user;
    f->FGUID = TGUID::NewGUID();
    f->FFormatDataset = std::make_unique<TGenericDataSet>();
    for (auto [k, v] : {std::pair<const char*, const char*>{"PAGE_WIDTH", "210mm"}, {"PAGE_HEIGHT", "297mm"},
                        {"CARD_WIDTH", w}, {"CARD_HEIGHT", h}, {"CARD_MARGIN_LEFT", "15mm"},
                        {"CARD_MARGIN_TOP", "10mm"}, {"CARD_COLSEP", "5mm"}, {"CARD_ROWSEP", "5mm"},
                        {"CARD_COLCOUNT", "2"}, {"CARD_ROWCOUNT", "4"}, {"CARD_FORMAT_NAME", name.c_str()}})
        f->FFormatDataset->SetField(k, v);
    return list.Add(std::move(f));
}

// Adds a layout holding a single text object that shows the layout's name. The list owns the
// result; f may be null, which leaves the format name empty.
TQV_CardLayout* AddLayout(TQV_CardLayouts& list, const std::string& name, bool user, TQV_CardFormat* f)
{
    std::unique_ptr<TQV_CardLayout> l = list.Add();
    l->FName = name;
    l->FUserDef = user;
    l->FGUID = TGUID::NewGUID();
    l->SetCardFormat(f);
    l->FCardFormatName = f ? f->Name() : "";
    // The left edge at 5 is the mark the tests measure from: 5 means the stored layout is
    // untouched, 6 means an edit was saved.
    auto t = std::make_unique<TQV_CardTextObject>(qvCardText, l->CardCanvas(), TQVRectF{5, 5, 30, 8});
    t->FText = t->FDispText = name;
    l->CardCanvas()->AddChild(std::move(t));
    return list.Add(std::move(l));
}

class Designer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The drawing objects are global and outlive a single test, so they are created just once
        // per process.
        if (!GridPen)
            InitDrawingObjects();
        SetUILanguage("EN");
        Host.CardFile = TempPath("usercards.qvc");
        Tent = AddFormat(*Host.FormatList, "Tent card", false, "90mm", "55mm");
        Small = AddFormat(*Host.FormatList, "Small", true, "60mm", "40mm");
        Builtin = AddLayout(*Host.LayoutList, "Classic", false, Tent);
        // Has to be set before the window is created, because the window picks its first layout by
        // this flag.
        Builtin->FDefault = true;
        Mine = AddLayout(*Host.LayoutList, "Mine", true, Small);
        SetCardDesignerHost(&Host);
        D = std::make_unique<TFormCardDesigner>();
        D->resize(1000, 700);
        D->show();
        // Grabbing renders the view right away, so a test can work with view coordinates without
        // running the event loop first.
        D->View()->grab();
    }
    void TearDown() override
    {
        // The window goes first, while the host and the lists it works on are still in place.
        D.reset();
        SetCardDesignerHost(nullptr);
    }
    // Makes a real edit by moving the first object one unit right and down, from X 5 to X 6. The
    // current layout must have at least one object.
    void Edit()
    {
        D->View()->SelectObject(D->View()->ObjTree()->GetChild(0), true);
        D->View()->MoveSelection(1, 1);
    }
    ScriptedHost Host;
    // These pointers are borrowed from the lists in Host. After a test deletes a layout, its
    // pointer may no longer be followed.
    TQV_CardFormat* Tent = nullptr;
    TQV_CardFormat* Small = nullptr;
    TQV_CardLayout* Builtin = nullptr;
    TQV_CardLayout* Mine = nullptr;
    std::unique_ptr<TFormCardDesigner> D;
};

TEST_F(Designer, StartsOnTheDefaultLayoutUnmodified)
{
    EXPECT_EQ(D->SelCardLayout(), Builtin);
    EXPECT_FALSE(D->EModified());
    EXPECT_EQ(D->ZoomFactor(), 100);
    EXPECT_EQ(D->FormatCombo()->currentText(), "Tent card");
    // The canvas measures in millimetres, so the format's "90mm" becomes a width of 90.
    EXPECT_FLOAT_EQ(D->View()->ObjTree()->FRect.Width, 90);
    EXPECT_EQ(D->LayoutCombo()->count(), 2);
    EXPECT_NE(D->EditCardLayout()->CardCanvas(), Builtin->CardCanvas()) << "edits go to a copy";
}

// Goes through the three answers to the question about unsaved edits. The first switch, away from
// the untouched default layout, must not ask at all.
TEST_F(Designer, SwitchingLayoutsAsksAboutUnsavedEdits)
{
    D->SetCardLayout(Mine);
    D->SetCardLayout(Mine);
    Edit();
    D->SetCardLayout(Mine);
    EXPECT_TRUE(Host.Asked.empty()) << "the same layout asks nothing";

    Host.Answers = {mrCancel};
    D->SetCardLayout(Builtin);
    EXPECT_EQ(D->SelCardLayout(), Mine);
    // By the time the question comes up the box may already show the new name, so Cancel has to
    // leave it on the old one too.
    EXPECT_EQ(D->LayoutCombo()->currentText(), "Mine");
    EXPECT_EQ(Host.Asked, std::vector<std::string>{"CARDLAYOUT_APPLY_CHANGES:Mine"});

    Host.Answers = {mrNo};
    D->SetCardLayout(Builtin);
    EXPECT_EQ(D->SelCardLayout(), Builtin);
    EXPECT_FLOAT_EQ(Mine->CardCanvas()->GetChild(0)->FRect.X, 5) << "No drops the edits";
    EXPECT_FALSE(D->EModified());

    D->SetCardLayout(Mine);
    Edit();
    Host.Answers = {mrYes};
    D->SetCardLayout(Builtin);
    EXPECT_FLOAT_EQ(Mine->CardCanvas()->GetChild(0)->FRect.X, 6) << "Yes saves first";
    // The count covers the whole test: neither Cancel nor No may have written the file, only the
    // one Yes.
    EXPECT_EQ(Host.FileWrites, 1);
}

// A built-in layout cannot be overwritten, so saving it turns the edited copy into a new user
// layout and selects that one.
TEST_F(Designer, SavingABuiltInLayoutAsksForAFreshName)
{
    // Takes the plain default name, which forces the proposal on to the next free one, "New
    // Card-Layout 1".
    AddLayout(*Host.LayoutList, "New Card-Layout", true, Tent);
    Edit();
    // Typed into one prompt in turn: the blank name is dropped without a message, "Mine" is
    // refused because it exists, and "Party" is accepted.
    Host.Names = {"   ", "Mine", "Party"};
    ASSERT_TRUE(D->Execute("CARDLAYOUT_SAVE"));
    ASSERT_EQ(Host.Proposals.size(), 1u);
    EXPECT_EQ(Host.Proposals[0], "New Card-Layout 1");
    EXPECT_EQ(Host.Infos, std::vector<std::string>{"CARDLAYOUTNAME_ALREADY_EXISTS:Mine"}) << "blank asks nothing";
    TQV_CardLayout* party = Host.LayoutList->FindItemByName("Party");
    ASSERT_NE(party, nullptr);
    EXPECT_TRUE(party->IsUserDef());
    EXPECT_EQ(D->SelCardLayout(), party);
    // The new layout needs an identity of its own; sharing the built-in one's GUID would make the
    // two indistinguishable by it.
    EXPECT_NE(party->EGUID(), Builtin->EGUID());
    EXPECT_FLOAT_EQ(party->CardCanvas()->GetChild(0)->FRect.X, 6);
    EXPECT_FALSE(D->EModified());
    EXPECT_EQ(Host.FileWrites, 1);
    // xmllint prints nothing for well-formed XML, so the exit status from echo is the whole
    // output. A parse error adds text and a status other than 0.
    EXPECT_EQ(RunCommand("xmllint --noout '" + Host.CardFile + "' 2>&1; echo $?"), "0\n");
    EXPECT_NE(RunCommand("cat '" + Host.CardFile + "'").find("Party"), std::string::npos);
}

// With no names queued the prompt returns false at once. The edit must survive that, so the user
// can try to save again.
TEST_F(Designer, ACancelledNamePromptWritesNothing)
{
    Edit();
    Host.Names = {};
    D->Execute("CARDLAYOUT_SAVE");
    EXPECT_EQ(Host.FileWrites, 0);
    EXPECT_TRUE(D->EModified());
    EXPECT_EQ(Host.LayoutList->Count(), 2);
}

TEST_F(Designer, NewLayoutsCopyOrStartEmptyAndAreWrittenAtOnce)
{
    Host.Names = {"Copy"};
    ASSERT_TRUE(D->Execute("CARDLAYOUT_NEW"));
    TQV_CardLayout* copy = Host.LayoutList->FindItemByName("Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->EGUID(), Builtin->EGUID());
    EXPECT_EQ(copy->CardCanvas()->ChildCount(), 1);
    EXPECT_EQ(copy->CardFormat(), Tent);
    EXPECT_EQ(D->SelCardLayout(), copy);
    EXPECT_EQ(Host.FileWrites, 1);

    Host.Names = {"Empty"};
    // "0" as the prompt's second result asks for an empty layout; in the first half it was left
    // alone and the current layout was copied.
    Host.Second = "0";
    ASSERT_TRUE(D->Execute("CARDLAYOUT_NEW"));
    TQV_CardLayout* empty = Host.LayoutList->FindItemByName("Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->CardCanvas()->ChildCount(), 0);
    // The empty layout does not take over the 90 by 55 card of the layout it was started from; it
    // begins with 50 by 80.
    EXPECT_FLOAT_EQ(D->View()->ObjTree()->FRect.Width, 50);
    EXPECT_FLOAT_EQ(D->View()->ObjTree()->FRect.Height, 80);
    EXPECT_EQ(D->LayoutCombo()->count(), 4);
}

// Checks that a built-in layout offers no delete, that No keeps a user layout and that Yes removes
// it, moves the selection to the default layout and writes the file once.
TEST_F(Designer, DeleteDefaultsToNoAndFallsBackToTheDefault)
{
    D->SetCardLayout(Builtin);
    // The enabled state is only worked out during a refresh, and no event loop runs here to start
    // one.
    D->UpdateActions();
    EXPECT_FALSE(D->Action("CARDLAYOUT_DELETE")->isEnabled()) << "built-in layouts stay";
    D->SetCardLayout(Mine);
    Host.Answers = {mrNo};
    D->Execute("CARDLAYOUT_DELETE");
    EXPECT_EQ(Host.LayoutList->Count(), 2);
    Host.Answers = {mrYes};
    D->Execute("CARDLAYOUT_DELETE");
    EXPECT_EQ(Host.LayoutList->FindItemByName("Mine"), nullptr);
    EXPECT_EQ(D->SelCardLayout(), Builtin);
    EXPECT_EQ(Host.Asked.back(), "CONFIRM_CARDLAYOUT_DELETE:Mine");
    EXPECT_EQ(Host.FileWrites, 1);
}

TEST_F(Designer, ObjectCommands)
{
    TQV_CardCanvas* c = D->View()->ObjTree();
    TQV_CardObject* first = c->GetChild(0);
    first->SetAngle(270);
    D->View()->SelectObject(first, true);
    ASSERT_TRUE(D->Execute("ROTATE_180"));
    // Angles wrap at a full turn: 270 + 180 = 450, and 450 - 360 = 90.
    EXPECT_EQ(first->GetAngle(), 90);

    // Children are kept from back to front, so the barcode lands in front of the text. The text at
    // index 0 can then go forward but not further back.
    auto* second = c->AddChild(std::make_unique<TQV_CardBarcodeObject>(40, 10, 20, 20, 58));
    D->View()->SelectObject(first, true);
    D->UpdateActions();
    EXPECT_TRUE(D->Action("ONE_TO_FRONT")->isEnabled());
    EXPECT_FALSE(D->Action("ONE_TO_BACK")->isEnabled());
    ASSERT_TRUE(D->Execute("ONE_TO_FRONT"));
    EXPECT_EQ(c->GetChild(1), first);
    EXPECT_TRUE(D->EModified());

    // Passing false adds to the selection instead of replacing it, so both objects are selected
    // and can be grouped.
    D->View()->SelectObject(second, false);
    ASSERT_TRUE(D->Execute("GROUP_OBJECTS"));
    ASSERT_EQ(c->ChildCount(), 1);
    EXPECT_EQ(c->GetChild(0)->FObjType, qvCardObjGroup);
    ASSERT_TRUE(D->Execute("UNGROUP_OBJECTS"));
    EXPECT_EQ(c->ChildCount(), 2);

    D->View()->SelectObject(c->GetChild(0), true);
    ASSERT_TRUE(D->Execute("REMOVECARDOBJECT"));
    EXPECT_EQ(c->ChildCount(), 1);
    D->View()->ClearSelection();
    D->UpdateActions();
    EXPECT_FALSE(D->Action("REMOVECARDOBJECT")->isEnabled());
}

using qv::testing::TFullDisk;

// Writes two selected objects to a file, parses them back into a fresh canvas, and then checks
// that a failing write leaves the earlier file alone.
TEST_F(Designer, ASelectionFileReadsBack)
{
    TQV_CardCanvas* c = D->View()->ObjTree();
    c->AddChild(std::make_unique<TQV_CardBarcodeObject>(40, 20, 20, 20, 58));
    D->View()->SelectObject(c->GetChild(0), true);
    D->View()->SelectObject(c->GetChild(1), false);
    const std::string file = TempPath("sel.qvo");
    D->WriteSelectionFile(file);
    EXPECT_EQ(RunCommand("xmllint --noout '" + file + "' 2>&1; echo $?"), "0\n");
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    TQV_CardCanvas back(nullptr, {0, 0, 90, 55});
    ASSERT_TRUE(ParseCardObjects(&back, text.str()));
    // The selection comes back as one group that holds both objects, not as two separate children.
    ASSERT_EQ(back.ChildCount(), 1);
    const TQV_CardObject* g = back.GetChild(0);
    ASSERT_EQ(g->ChildCount(), 2);
    EXPECT_FLOAT_EQ(g->GetChild(0)->FRect.X, 0) << "members relative to the selection's corner";
    // The text starts at 5 and the barcode at 40. The selection's left corner is 5, so the barcode
    // is stored at 40 - 5 = 35.
    EXPECT_FLOAT_EQ(g->GetChild(1)->FRect.X, 35);
    EXPECT_FLOAT_EQ(c->GetChild(1)->FRect.X, 40) << "the selection stays";

    // A full disk: the previous file stays whole and the write fails with its name.
    D->View()->SelectObject(c->GetChild(0), true);
    try {
        // The limit lasts only for the try block, so it is lifted before the file is read back
        // below.
        TFullDisk full(64);
        D->WriteSelectionFile(file);
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    std::stringstream after;
    after << std::ifstream(file).rdbuf();
    // Only one object was selected for the failed write, so a file that had been replaced would
    // differ from the two-object text.
    EXPECT_EQ(after.str(), text.str());
}

TEST(CardZoom, ListAndTypedZooms)
{
    const auto list = FillCardZoomList(kDefaultCardZoomFactors);
    ASSERT_EQ(list.size(), 10u);
    // Numbers below 100 get a leading space, so the percent signs line up in the list.
    EXPECT_EQ(list[4], (std::pair<std::string, int32_t>{" 80%", 80}));
    // Five quoted items go in. The empty one and the one of blanks are dropped, which leaves
    // "200%", "big" and "50".
    const auto odd = FillCardZoomList("\"200%\",\"\",\"  \",\"big\",\"50\"");
    ASSERT_EQ(odd.size(), 3u) << "blank items go";
    EXPECT_EQ(odd[1].second, 100) << "no number carries 100";
    EXPECT_EQ(odd[2].second, 50);
    // Typed zooms are held between 10 and 200, so 250 gives 200 and 5 gives 10. Other characters
    // are skipped, which makes "1x2" 12, and a text with no digit keeps the zoom passed in, here
    // 75. Arabic-Indic and Persian digits count as digits.
    const struct {
        const char* typed;
        int32_t want;
    } cases[] = {{"250", 200}, {"5", 10}, {"abc", 75}, {"", 75}, {"90%", 90}, {"1x2", 12}, {"٩٠٪", 90}, {"۱۲۵", 125}};
    for (const auto& c : cases)
        EXPECT_EQ(CardZoomFromText(c.typed, 75), c.want) << c.typed;
    EXPECT_EQ(CardZoomText(90), " 90%");
    EXPECT_EQ(CardZoomText(125), "125%");
}

// Setting the edit text only changes what the box shows; the zoom changes when ApplyZoomText reads
// it, and the box is then rewritten in the padded form of the value really used.
TEST_F(Designer, ZoomBoxAppliesAndShowsUnlistedValuesPadded)
{
    D->ZoomCombo()->setEditText("90");
    D->ApplyZoomText();
    EXPECT_EQ(D->ZoomFactor(), 90);
    EXPECT_EQ(D->ZoomCombo()->currentText(), " 90%");
    D->ZoomCombo()->setEditText("250");
    D->ApplyZoomText();
    EXPECT_EQ(D->ZoomFactor(), 200);
    EXPECT_EQ(D->ZoomCombo()->currentText(), "200%");
}

// The values arrive in millimetres and are shown in centimetres with two decimals, so 12 becomes
// 1.20. The last argument is the decimal separator.
TEST(CardStatus, PanelTexts)
{
    EXPECT_EQ(CardStatusText(12, 20, "."), "(1.20; 2.00)");
    EXPECT_EQ(CardStatusText(50, 30, "."), "(5.00; 3.00)");
    EXPECT_EQ(CardStatusText(12, 20, ","), "(1,20; 2,00)");
}

TEST_F(Designer, StatusShowsTheSelectionInCentimetres)
{
    TQV_CardObject* o = D->View()->ObjTree()->GetChild(0);
    // X 12 and Y 20 feed the first panel checked, width 50 and height 30 the second.
    o->FRect = {12, 20, 50, 30};
    D->View()->SelectObject(o, true);
    D->UpdateActions();
    EXPECT_EQ(D->StatusText(1), "(1.20; 2.00)");
    EXPECT_EQ(D->StatusText(2), "(5.00; 3.00)");
    D->View()->ClearSelection();
    D->UpdateActions();
    EXPECT_EQ(D->StatusText(1), "");
}

// One refresh of the commands, with no event loop in between, must leave the style
// buttons right for the text just selected: the window's idle refresh must not be
// what makes them so.
TEST_F(Designer, StyleButtonsFollowTheSelectedTextAtOnce)
{
    TQV_CardCanvas* c = D->View()->ObjTree();
    auto* styled = static_cast<TQV_CardTextObject*>(c->AddChild(TQV_CardTextObject::CreateText(
        10, 30, "Anna", "Liberation Sans", 16, cfsBold | cfsUnderline, 0xFF000000, taLeftJustify)));
    auto* missing = static_cast<TQV_CardTextObject*>(c->AddChild(
        TQV_CardTextObject::CreateText(10, 40, "Ben", "NoSuchFontFamily", 16, cfsBold, 0xFF000000, taLeftJustify)));
    // The rows run in order on one window. The last repeats the first after the missing family,
    // which shows that a disabled button recovers when an installed font is selected again.
    const struct {
        TQV_CardTextObject* obj;
        const char* action;
        bool enabled, checked;
    } cases[] = {{styled, "CARD_FONT_BOLD", true, true},         {styled, "CARD_FONT_ITALIC", true, false},
                 {styled, "CARD_FONT_UNDERLINE", true, true},    {missing, "CARD_FONT_BOLD", false, false},
                 {missing, "CARD_FONT_UNDERLINE", false, false}, {styled, "CARD_FONT_BOLD", true, true}};
    for (const auto& k : cases) {
        D->View()->SelectObject(k.obj, true);
        D->UpdateActions();
        const QAction* a = D->Action(k.action);
        EXPECT_EQ(a->isEnabled(), k.enabled) << k.obj->FText << " " << k.action;
        EXPECT_EQ(a->isChecked(), k.checked) << k.obj->FText << " " << k.action;
    }

    // Bold pressed straight after picking the text from one in a family not installed.
    D->View()->SelectObject(missing, true);
    D->UpdateActions();
    D->View()->SelectObject(styled, true);
    // No refresh runs between selecting the text and this command, so Execute must not rely on the
    // disabled button the missing family left behind. Bold was on, so pressing it removes only
    // that bit and the underline stays.
    ASSERT_TRUE(D->Execute("CARD_FONT_BOLD"));
    EXPECT_EQ(styled->FFontStyle, cfsUnderline);
    EXPECT_EQ(D->View()->CurrentFontStyles, cfsUnderline);
    EXPECT_FALSE(D->Action("CARD_FONT_BOLD")->isChecked());
    EXPECT_TRUE(D->EModified());
}

// A press on a ruler starts a help line, moves drag it and the release decides its fate: over the
// view it is added to the layout, elsewhere it is dropped.
TEST_F(Designer, HelpLinesComeOutOfTheRulersOnlyOverTheCard)
{
    THelpLines* lines = D->EditCardLayout()->FHelpLines.get();
    TCardRuler* h = D->HorizontalRuler();
    // RulerMouse takes positions relative to the ruler, so a point of the view goes through global
    // coordinates first.
    const QPoint inside = h->mapFromGlobal(D->View()->mapToGlobal(QPoint(50, 60)));
    D->RulerMouse(h, QEvent::MouseButtonPress, QPoint(50, 10));
    D->RulerMouse(h, QEvent::MouseMove, inside);
    EXPECT_NEAR(D->View()->HorzHelpLinePos(), D->View()->GetPoint({50, 60}).Y, 1e-3);
    EXPECT_TRUE(D->EModified());
    D->RulerMouse(h, QEvent::MouseButtonRelease, inside);
    ASSERT_EQ(lines->Count(), 1u);
    // -1 means no line is being dragged; the position has to be reset after the release, or the
    // drag line would stay on show.
    EXPECT_EQ(D->View()->HorzHelpLinePos(), -1);

    TCardRuler* v = D->VerticalRuler();
    D->RulerMouse(v, QEvent::MouseButtonPress, QPoint(10, 50));
    D->RulerMouse(v, QEvent::MouseMove, QPoint(10, 50));
    D->RulerMouse(v, QEvent::MouseButtonRelease, QPoint(-500, 50));
    EXPECT_EQ(lines->Count(), 1u) << "released outside the view";
    D->RulerMouse(v, QEvent::MouseButtonPress, QPoint(10, 50));
    D->RulerMouse(v, QEvent::MouseButtonRelease, v->mapFromGlobal(D->View()->mapToGlobal(QPoint(80, 50))));
    ASSERT_EQ(lines->Count(), 2u);
    EXPECT_EQ(lines->GetItem(1).HelpLineType, hlVert);
}

// The corner box changes the unit and the grid together: inches go with a grid step of 5,
// centimetres with 10. A second toggle must restore both.
TEST_F(Designer, CornerBoxSwitchesUnitAndGrid)
{
    D->ToggleRulerUnit();
    EXPECT_EQ(D->RulerUnit(), TQVUnit::qvUnitInch);
    EXPECT_EQ(D->View()->GridMod(), 5);
    D->ToggleRulerUnit();
    EXPECT_EQ(D->View()->GridUnit(), TQVUnit::qvUnitCentimeter);
    EXPECT_EQ(D->View()->GridMod(), 10);
}

TEST(CardAutoScroll, EdgesAndDelays)
{
    TCardAutoScroll s;
    // Both bars are shown, the horizontal one at 50 of 100 and the vertical one at 0 of 100.
    // Scrolling left is therefore possible while scrolling up is not.
    const TCardAutoScroll::TBars bars{true, true, 50, 100, 0, 100};
    EXPECT_TRUE(s.DragOver(480, 200, 500, 400, bars));
    EXPECT_EQ(s.Kind(), ebRight) << "20 px inside the right edge";
    EXPECT_FALSE(s.DragOver(20, 200, 500, 400, bars)) << "20 px inside the left edge";
    // The bands differ in width: 20 px from the edge is enough on the right, but the left side
    // needs the pointer closer, as here at 10 px.
    EXPECT_TRUE(s.DragOver(10, 200, 500, 400, bars));
    EXPECT_EQ(s.Kind(), ebLeft);
    EXPECT_FALSE(s.DragOver(250, 10, 500, 400, bars)) << "top while already at the top";

    // A drag that ended: the next one waits 10 ticks.
    EXPECT_EQ(s.Tick(false, true), TCardAutoScroll::tkStopped);
    s.DragOver(480, 200, 500, 400, bars);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(s.Tick(true, true), TCardAutoScroll::tkWaiting) << i;
    EXPECT_EQ(s.Tick(true, true), TCardAutoScroll::tkScroll);
    // Leaving the band stops; re-entering waits 5.
    EXPECT_EQ(s.Tick(true, false), TCardAutoScroll::tkLeft);
    s.DragOver(480, 200, 500, 400, bars);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Tick(true, true), TCardAutoScroll::tkWaiting) << i;
    EXPECT_EQ(s.Tick(true, true), TCardAutoScroll::tkScroll);
}

TEST_F(Designer, FormatPreviewDrawsTheSheet)
{
    TGenericDataSet values;
    values.Assign(Tent->FFormatDataset.get());
    QImage img(300, 400, QImage::Format_ARGB32);
    // Besides a normal sheet, the cases give no columns, a column count that is no number and a
    // page of zero width. Each must still draw something instead of dividing by zero or leaving
    // the preview blank.
    const struct {
        const char* cols;
        const char* pageW;
    } cases[] = {{"2", "210mm"}, {"0", "210mm"}, {"x", "210mm"}, {"2", "0"}};
    for (const auto& c : cases) {
        values.SetField("CARD_COLCOUNT", c.cols);
        values.SetField("PAGE_WIDTH", c.pageW);
        // Cyan serves as the marker for untouched pixels; the loops below test every second pixel
        // in both directions and count those of another colour.
        img.fill(Qt::cyan);
        QPainter p(&img);
        IQVCanvasPtr cvs = CreateCanvasOnPainter(p);
        D->CardFormatRenderProc(values, *cvs, TQVRect{0, 0, 300, 400});
        p.end();
        int drawn = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                drawn += img.pixelColor(x, y) != QColor(Qt::cyan);
        EXPECT_GT(drawn, 0) << c.cols << " " << c.pageW;
    }
    values.SetField("CARD_COLCOUNT", "2");
    values.SetField("PAGE_WIDTH", "210mm");
    img.fill(Qt::lightGray);
    QPainter p(&img);
    D->CardFormatRenderProc(values, *CreateCanvasOnPainter(p), TQVRect{0, 0, 300, 400});
    p.end();
    // The test run must set QV_BINARY_DIR; the picture is left there to be looked at, and nothing
    // compares it.
    img.save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/cards_ui_formatpreview.png"));
}

// Fills a card with turned and plain text, a picture, a QR code and help lines, saves the window
// as a picture and checks that the code on the screen can be read.
TEST_F(Designer, Screenshot)
{
    TQV_CardCanvas* c = D->View()->ObjTree();
    auto t = TQV_CardTextObject::CreateText(10, 30, "Dr. Anna Example", "Liberation Sans", 16, cfsBold, 0xFF203060,
                                            taLeftJustify);
    c->AddChild(std::move(t));
    auto turned = TQV_CardTextObject::CreateText(70, 5, "Table 4", "Liberation Sans", 14, 0, 0xFF000000, taCenter);
    turned->SetAngle(90);
    c->AddChild(std::move(turned));
    const std::string pic = TempPath("logo.png");
    QImage logo(60, 60, QImage::Format_ARGB32);
    logo.fill(QColor(200, 60, 60));
    logo.save(QString::fromStdString(pic));
    const std::string name = CardImageNameForFile(pic);
    auto img = std::make_unique<TQV_CardImageObject>(5, 40, 12, 12, name);
    c->AddChild(std::move(img));
    c->AddChild(std::make_unique<TQV_CardBarcodeObject>(60, 30, 20, 20, 58));
    D->View()->SelectObject(c->GetChild(1), true);
    D->EditCardLayout()->FHelpLines->AddHelpLine(hlHorz, 28);
    D->EditCardLayout()->FHelpLines->AddHelpLine(hlVert, 55);
    D->View()->SetShowGrid(true);
    D->ZoomCombo()->setEditText("150");
    D->ApplyZoomText();
    D->UpdateActions();
    // Lets the pending layout and paint events run, so that the picture shows the new zoom and the
    // selection.
    QApplication::processEvents();
    const std::string file = std::string(std::getenv("QV_BINARY_DIR")) + "/cards_ui_designer.png";
    ASSERT_TRUE(D->grab().save(QString::fromStdString(file)));
    // The QR code's preview on the screen decodes.
    const std::string qr = TempPath("qr.png");
    // The code covers 60 to 80 by 30 to 50 on the card. The cut takes 2 more on each side, 58 to
    // 82 by 28 to 52, since a QR reader needs a light margin.
    const QPointF a = D->View()->CardToPixel({58, 28}), b = D->View()->CardToPixel({82, 52});
    D->View()->grab(QRectF(a, b).toRect()).save(QString::fromStdString(qr));
    // zbarimg prints what it decoded, so empty output means that no code was recognised.
    EXPECT_NE(RunCommand("zbarimg -q '" + qr + "' 2>/dev/null"), "");
}

} // namespace
