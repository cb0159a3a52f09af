// The card format dialog on the real form "CARDFORMAT", run modally with the clicks
// made from a timer and the questions answered by a script.

#include "cards/ui/cardform.h"

#include "cards/ui/cardvpane.h"
#include "core/dataset.h"
#include "core/uil.h"
#include "forms/ui/dynframe.h"
#include "ui/tests/qtapp.h"

#include <QTimer>

#include <deque>
#include <fstream>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;

namespace {

// Opens the card format dialog modally and works it from a timer that fires inside the dialog's
// own event loop. The scripted host supplies the lists, answers questions and name prompts from
// queues, and logs them for the checks. Each run gets a copy of a format's values, so a change
// reaches the stored formats only through the dialog's own saving. The fixture registers the forms
// and installs the host before any dialog is opened.
struct Host : IQVCardDesignerHost {
    std::unique_ptr<TQV_CardFormats> FormatList = std::make_unique<TQV_CardFormats>();
    std::unique_ptr<TQV_CardLayouts> LayoutList = std::make_unique<TQV_CardLayouts>();
    std::deque<int> Answers;
    std::deque<std::string> Names;
    std::vector<std::string> Asked, Proposals;
    int FileWrites = 0;
    TQV_CardFormats* Formats() override { return FormatList.get(); }
    TQV_CardLayouts* Layouts() override { return LayoutList.get(); }
    int AskYesNoCancel(const std::string& id, const std::string& arg) override { return answer(id, arg); }
    int AskYesNo(const std::string& id, const std::string& arg) override { return answer(id, arg); }
    // Messages share the log with the questions, so a test that expects one question also fails on
    // an unexpected message.
    void Info(const std::string& id, const std::string& arg) override { Asked.push_back(id + ":" + arg); }
    // Accepts the next name as it stands, without running the validation action; an empty queue
    // means Cancel and leaves the name unchanged.
    bool QueryName(const std::string&, std::string& name, std::string&, TQVValidateAction*) override
    {
        Proposals.push_back(name);
        if (Names.empty())
            return false;
        name = Names.front();
        Names.pop_front();
        return true;
    }
    bool SaveUserCardFile() override
    {
        ++FileWrites;
        return true;
    }
    void UpdateAvailableCardFormats() override {}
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

// Adds a format owned by the list. Only the card width varies; the height of 55mm is the value the
// apply test later compares against.
TQV_CardFormat* AddFormat(TQV_CardFormats& list, const std::string& name, bool user, const char* w)
{
    std::unique_ptr<TQV_CardFormat> f = list.Add();
    f->FName = name;
    f->FUserDef = user;
    f->FFormatDataset = std::make_unique<TGenericDataSet>();
    for (auto [k, v] : {std::pair<const char*, const char*>{"PAGE_WIDTH", "210mm"}, {"PAGE_HEIGHT", "297mm"},
                        {"CARD_WIDTH", w}, {"CARD_HEIGHT", "55mm"}, {"CARD_COLCOUNT", "2"}, {"CARD_ROWCOUNT", "4"}})
        f->FFormatDataset->SetField(k, v);
    f->FFormatDataset->SetField("CARD_FORMAT_NAME", name);
    return list.Add(std::move(f));
}

class CardFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUILanguage("EN");
        RegisterDynamicForms();
        if (!GridPen)
            InitDrawingObjects();
        Tent = AddFormat(*H.FormatList, "Tent card", false, "90mm");
        Tent->FDefault = true;
        Mine = AddFormat(*H.FormatList, "Mine", true, "60mm");
        // A layout bound to the user format by pointer and by name, so that removing the format
        // has something to rebind.
        std::unique_ptr<TQV_CardLayout> l = H.LayoutList->Add();
        l->FName = "Uses mine";
        l->SetCardFormat(Mine);
        l->FCardFormatName = "Mine";
        Layout = H.LayoutList->Add(std::move(l));
        SetCardDesignerHost(&H);
    }
    void TearDown() override { SetCardDesignerHost(nullptr); }
    // Opens the dialog on a format's values and runs act inside it.
    bool Run(TQV_CardFormat* f, const std::function<void(TCardForm1&)>& act)
    {
        Data = std::make_unique<TGenericDataSet>();
        Data->Assign(f->FFormatDataset.get());
        // Must be queued before the modal call below, which does not return until the dialog
        // closes. The zero delay makes it fire once that call runs its event loop.
        QTimer::singleShot(0, [act] {
            auto* d = qobject_cast<TCardForm1*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            act(*d);
            // An action that applied the dialog has closed it already; otherwise it is rejected
            // here, or the modal loop would never end.
            if (d->isVisible())
                d->reject();
        });
        return ShowCardFormatDialog(Data, nullptr);
    }
    // Does what choosing a name in the dialog leads to: the field changes first, then the load
    // decides whether to ask about edits.
    static void Pick(TCardForm1& d, const std::string& name)
    {
        d.Local()->SetField("CARD_FORMAT_NAME", name);
        d.LoadCardFormat();
    }
    // Writing to the data set directly does not pass through an input control, so the frame's
    // modified flag is set by hand; without it the dialog would see no edit.
    static void Type(TCardForm1& d, const std::string& field, const std::string& value)
    {
        d.Local()->SetField(field, value);
        if (auto* f = dynamic_cast<TdynamicFrame*>(d.fdynform))
            f->SetModified(true);
    }
    Host H;
    TQV_CardFormat* Tent = nullptr;
    TQV_CardFormat* Mine = nullptr;
    TQV_CardLayout* Layout = nullptr;
    std::unique_ptr<TGenericDataSet> Data;
};

TEST_F(CardFormat, SwitchingWithEditsAsksAndCancelRestoresTheName)
{
    Run(Tent, [&](TCardForm1& d) {
        Pick(d, "Mine");
        EXPECT_TRUE(H.Asked.empty()) << "nothing loaded before: nothing asked";
        Type(d, "CARD_WIDTH", "70mm");
        H.Answers = {mrCancel};
        Pick(d, "Tent card");
        // The question names the format being left, which holds the edits, and not the one just
        // picked.
        EXPECT_EQ(H.Asked, std::vector<std::string>{"CARDFORMAT_APPLY_CHANGES:Mine"});
        EXPECT_EQ(d.Local()->GetField("CARD_FORMAT_NAME"), "Mine");
        EXPECT_EQ(d.Local()->GetField("CARD_WIDTH"), "70mm") << "the edits stay";
        H.Answers = {mrYes};
        Pick(d, "Tent card");
        EXPECT_EQ(Mine->FFormatDataset->GetField("CARD_WIDTH"), "70mm") << "Yes keeps them in the user format";
        EXPECT_EQ(d.Local()->GetField("CARD_WIDTH"), "90mm");
    });
}

// Applies a built-in format three ways: unchanged, changed under a new name, and changed with the
// name prompt cancelled.
TEST_F(CardFormat, ApplyOfABuiltInFormat)
{
    EXPECT_TRUE(Run(Tent, [&](TCardForm1& d) { d.Action("CARDFORMAT_APPLY")->trigger(); }));
    EXPECT_TRUE(H.Proposals.empty()) << "unchanged: no name asked";

    // Takes the first numbered name, so the proposal has to move on to "Tent card #2".
    AddFormat(*H.FormatList, "Tent card #1", true, "90mm");
    H.Names = {"Party"};
    EXPECT_TRUE(Run(Tent, [&](TCardForm1& d) {
        Type(d, "CARD_HEIGHT", "60mm");
        d.Action("CARDFORMAT_APPLY")->trigger();
    }));
    EXPECT_EQ(H.Proposals, std::vector<std::string>{"Tent card #2"});
    TQV_CardFormat* party = H.FormatList->FindItemByName("Party");
    ASSERT_NE(party, nullptr);
    EXPECT_TRUE(party->EUserDef());
    EXPECT_NE(party->FGUID, TGUID()) << "a format of its own";
    EXPECT_EQ(party->FFormatDataset->GetField("CARD_HEIGHT"), "60mm");
    EXPECT_EQ(Tent->FFormatDataset->GetField("CARD_HEIGHT"), "55mm");
    // The caller's data set carries the new name out, so the caller learns which format was chosen
    // in the end.
    EXPECT_EQ(Data->GetField("CARD_FORMAT_NAME"), "Party");
    EXPECT_GE(H.FileWrites, 1);

    H.Proposals.clear();
    // "Party" was used up above, so the prompt now cancels. The dialog has to stay open with the
    // edit, and Run then rejects it, which gives false.
    EXPECT_FALSE(Run(Tent, [&](TCardForm1& d) {
        Type(d, "CARD_HEIGHT", "61mm");
        d.Action("CARDFORMAT_APPLY")->trigger(); // the name prompt is cancelled
        EXPECT_TRUE(d.isVisible());
    }));
}

TEST_F(CardFormat, RemoveOnlyUserFormatsAndRebindTheirLayouts)
{
    Run(Mine, [&](TCardForm1& d) {
        // A user format can be removed; a built-in one and a name that matches no format cannot.
        const struct {
            const char* name;
            bool enabled;
        } cases[] = {{"Mine", true}, {"Tent card", false}, {"Nothing", false}};
        for (const auto& c : cases) {
            d.Local()->SetField("CARD_FORMAT_NAME", c.name);
            d.UpdateActions();
            EXPECT_EQ(d.Action("CARDFORMAT_REMOVE")->isEnabled(), c.enabled) << c.name;
        }
        // The loop left the name on "Nothing", so the user format is chosen again before removing.
        d.Local()->SetField("CARD_FORMAT_NAME", "Mine");
        H.Answers = {mrNo};
        d.Remove();
        EXPECT_NE(H.FormatList->FindItemByName("Mine"), nullptr);
        H.Answers = {mrYes};
        d.Remove();
    });
    EXPECT_EQ(H.FormatList->FindItemByName("Mine"), nullptr);
    EXPECT_EQ(H.Asked.back(), "CONFIRM_CARDFORMAT_DELETE:Mine");
    EXPECT_EQ(Layout->CardFormat(), Tent) << "its layouts fall back to the default format";
    // One write for the whole test: answering No must not have touched the file.
    EXPECT_EQ(H.FileWrites, 1);
}

TEST_F(CardFormat, ScreenshotWithThePreview)
{
    // The other tests pass no designer; here a real one is handed over so that the dialog can draw
    // its preview.
    TFormCardDesigner designer;
    Data = std::make_unique<TGenericDataSet>();
    Data->Assign(Tent->FFormatDataset.get());
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TCardForm1*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // Runs the waiting paint events first, so that the preview is in the picture.
        QApplication::processEvents();
        d->grab().save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/cards_ui_formatdialog.png"));
        d->reject();
    });
    ShowCardFormatDialog(Data, &designer);
}

} // namespace
