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

// The user card file the data folder starts with: one format, layouts "Mine" and "Gone".
std::string StartingCards()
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
    layouts.Add(Layout(layouts, "Mine", small));
    layouts.Add(Layout(layouts, "Gone", small));
    return WriteCardConfigXML(&formats, &layouts, true);
}

void AnswerNextQuestion(int answer)
{
    QTimer::singleShot(0, [answer] {
        if (auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget()))
            box->done(answer);
    });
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
        designer.SetCardLayout(layouts.FindItemByName("Mine"));
        designer.View()->SelectObject(designer.View()->ObjTree()->GetChild(0), true);
        designer.View()->MoveSelection(3, 2);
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
