// The card designer inside the real program with the user's data in a folder of their
// choice: what the designer writes is what the next start reads.

#include "appfixture.h"

#include "cards/cardconfig.h"
#include "cards/ui/cardvpane.h"
#include "core/paths.h"
#include "core/widgets/msgdlg.h"
#include "drawing/graphics.h"

#include <QApplication>
#include <QTimer>

#include <filesystem>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

class UserCardFileTest : public TAppTest {};

std::unique_ptr<TQV_CardLayout> Layout(TQV_CardLayouts& list, const std::string& name, TQV_CardFormat* format)
{
    std::unique_ptr<TQV_CardLayout> l = list.Add();
    l->FName = name;
    l->FUserDef = true;
    l->FGUID = TGUID::NewGUID();
    l->SetCardFormat(format);
    l->FCardFormatName = format->Name();
    auto text = std::make_unique<TQV_CardTextObject>(qvCardText, l->CardCanvas(), TQVRectF{5, 5, 30, 8});
    text->FText = text->FDispText = name;
    l->CardCanvas()->AddChild(std::move(text));
    return l;
}

// The user card file the data folder starts with: one format, layouts "Mine" and "Gone"
// (or the layouts named).
std::string StartingCards(const std::vector<std::string>& names = {"Mine", "Gone"})
{
    TQV_CardFormats formats;
    std::unique_ptr<TQV_CardFormat> f = formats.Add();
    f->FName = "Small";
    f->FUserDef = true;
    f->FGUID = TGUID::NewGUID();
    f->FFormatDataset = std::make_unique<TGenericDataSet>();
    f->FFormatDataset->SetField("CARD_WIDTH", "60mm");
    f->FFormatDataset->SetField("CARD_HEIGHT", "40mm");
    TQV_CardFormat* small = formats.Add(std::move(f));
    TQV_CardLayouts layouts;
    for (const std::string& name : names)
        layouts.Add(Layout(layouts, name, small));
    return WriteCardConfigXML(&formats, &layouts, true);
}

void AnswerNextQuestion(int answer)
{
    QTimer::singleShot(0, [answer] {
        if (auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget()))
            box->done(answer);
    });
}

// The designer's edit the tests look for after a restart: the layout's first object
// moved from (5, 5) to (8, 7).
void MoveFirstObject(TFormCardDesigner& designer, TQV_CardLayout* layout)
{
    designer.SetCardLayout(layout);
    designer.View()->SelectObject(designer.View()->ObjTree()->GetChild(0), true);
    designer.View()->MoveSelection(3, 2);
}

} // namespace

TEST_F(UserCardFileTest, DesignerEditsInTheChosenDataFolderSurviveARestart)
{
    if (!GridPen)
        InitDrawingObjects();
    const fs::path data = Home / "my data";
    fs::create_directories(data);
    WriteAll((data / "usercards.qvc").string(), StartingCards());
    Form->SystemData().SetField("SYS_APPDATALOCATION", "1");
    Form->SystemData().SetField("SYS_FILEPATH_USER", data.string());
    Form->SaveSystemSettings();
    RegisterCardSeams();
    MakeForm();  // the start reads the user's cards from the chosen folder
    ASSERT_EQ(Form->GetCardFilePath("usercards.qvc"), (data / "usercards.qvc").string());
    TQV_CardLayouts& layouts = *ProgramCards().FCardLayouts;
    ASSERT_NE(layouts.FindItemByName("Mine"), nullptr);
    ASSERT_NE(layouts.FindItemByName("Gone"), nullptr);

    {
        TFormCardDesigner designer;
        MoveFirstObject(designer, layouts.FindItemByName("Mine"));
        ASSERT_TRUE(designer.Execute("CARDLAYOUT_SAVE"));
        designer.SetCardLayout(layouts.FindItemByName("Gone"));
        AnswerNextQuestion(mrYes);
        designer.Execute("CARDLAYOUT_DELETE");
        ASSERT_EQ(layouts.FindItemByName("Gone"), nullptr);
    }

    // The next start reads the same folder.
    TCardConfig restarted;
    restarted.ScanForCards("", Form->GetCardFilePath(""), false, nullptr);
    TQV_CardLayout* mine = restarted.FCardLayouts->FindItemByName("Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_FLOAT_EQ(mine->CardCanvas()->GetChild(0)->FRect.X, 8) << "the designer's edit was lost";
    EXPECT_FLOAT_EQ(mine->CardCanvas()->GetChild(0)->FRect.Y, 7);
    EXPECT_EQ(restarted.FCardLayouts->FindItemByName("Gone"), nullptr) << "the deleted layout came back";
    EXPECT_FALSE(fs::exists(GetUserCardConfigPath("usercards.qvc"))) << "written beside the chosen folder";
    EXPECT_TRUE(Dialogs->Errors.empty());
}

// A card file the user put beside the program's own, whose name sorts after it: an edit
// of one of its layouts is saved into the program's file and must win at the next start.
TEST_F(UserCardFileTest, AnEditOfALayoutFromAnotherCardFileOfTheFolderSurvivesARestart)
{
    if (!GridPen)
        InitDrawingObjects();
    RegisterCardSeams();
    for (const bool chosenFolder : {true, false}) {
        SCOPED_TRACE(chosenFolder ? "data-location folder" : "per-user card folder");
        const fs::path data = Home / (chosenFolder ? "my data" : "unused");
        fs::create_directories(data);
        Form->SystemData().SetField("SYS_APPDATALOCATION", chosenFolder ? "1" : "0");
        Form->SystemData().SetField("SYS_FILEPATH_USER", data.string());
        Form->SaveSystemSettings();
        const fs::path folder = fs::path(GetUserCardConfigPath("")).parent_path();
        const fs::path cards = chosenFolder ? data : folder;
        fs::create_directories(cards);
        fs::remove(cards / "usercards.qvc");
        WriteAll((cards / "wedding.qvc").string(), StartingCards({"Wedding"}));
        ProgramCards().FCardLayouts.reset();
        ProgramCards().FCardFormats.reset();
        MakeForm();
        TQV_CardLayouts& layouts = *ProgramCards().FCardLayouts;
        ASSERT_NE(layouts.FindItemByName("Wedding"), nullptr);
        {
            TFormCardDesigner designer;
            MoveFirstObject(designer, layouts.FindItemByName("Wedding"));
            ASSERT_TRUE(designer.Execute("CARDLAYOUT_SAVE"));
        }
        ASSERT_TRUE(fs::exists(cards / "usercards.qvc"));
        TCardConfig restarted;
        restarted.ScanForCards("", Form->GetCardFilePath(""), false, nullptr);
        TQV_CardLayout* wedding = restarted.FCardLayouts->FindItemByName("Wedding");
        ASSERT_NE(wedding, nullptr);
        EXPECT_FLOAT_EQ(wedding->CardCanvas()->GetChild(0)->FRect.X, 8) << "the designer's edit was lost";
        fs::remove(cards / "wedding.qvc");
        fs::remove(cards / "usercards.qvc");
    }
    EXPECT_TRUE(Dialogs->Errors.empty());
}
