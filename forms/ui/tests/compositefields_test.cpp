// The import preview and ticket-selection fields of a form.

#include "forms/ui/compositefields.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/gridcontrols.h"
#include "forms/ui/ticketsel.h"

#include "core/uil.h"
#include "event/guestrecords.h"
#include "fakemainform.h"
#include "faketicketsel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

#include <memory>

namespace qv {
namespace {

using test::TFakeTicketSelFactory;
using test::TFakeTicketSelFrame;

// The fields cover the variants the tests need: both grid modes, every ticket nature the tests
// expect, a missing nature (PRINT), one in the wrong case (CAPITAL) and a rowcount that is not a
// number.
const char* kForm = R"xml(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="MAPPING" type="IMPORTGRID" description="-" width="420" height="120" rowcount="abc"/><br/>
<FIELD id="GROUPMAP" type="IMPORTGRID" description="-" gridmode="group" width="300" height="80"/><br/>
<FIELD id="PRINT" type="TICKETSEL" description="-" width="200" height="60" detail-prompt="X"/>
<FIELD id="TMAIL" type="TICKETSEL" description="-" nature="ticketmail" width="200" height="60"/><br/>
<FIELD id="MAIL" type="TICKETSEL" description="-" nature="mail" width="200" height="60"/>
<FIELD id="LETTER" type="TICKETSEL" description="-" nature="letter" width="200" height="60"/><br/>
<FIELD id="CAPITAL" type="TICKETSEL" description="-" nature="Mail" width="200" height="60"/>
</form>)xml";

// Each test starts with a newly built form that has no dataset bound; tests that need values fill
// data and bind it themselves.
class CompositeFields : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv for its whole life, so these must be
        // static rather than locals of this function.
        static int argc = 1;
        static char name[] = "forms_compositefields_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an existing one is reused.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
        GuestDatasetFields().Initialize();
        GroupDatasetFields().Initialize();
    }
    void SetUp() override
    {
        frame = std::make_unique<TdynamicFrame>();
        frame->LoadFormText(kForm, "COMPOSITE");
        frame->BuildForm();
        frame->FitSize();
        // Also shows that rowcount="abc" is not a build error. A failure here skips the test body,
        // which would otherwise work on an incomplete form.
        ASSERT_EQ(frame->BuildError(), "");
    }
    // Gives null when the field is not an import grid, so a test checks the result once before
    // relying on it.
    IQVImportGridField* Import(const char* id) { return dynamic_cast<IQVImportGridField*>(frame->GetField(id)); }
    TFakeTicketSelFrame* Tickets(const char* id) { return frame->findChild<TFakeTicketSelFrame*>(id); }
    // The field names offered for the first column, read from the data of the menu's actions. The
    // menu is opened first and separators are left out, as they name no field.
    static QStringList MenuTargets(TImportGrid1* grid)
    {
        QStringList out;
        grid->OpenColumnMenu(0, false);
        for (QAction* a : grid->ColumnMenu()->actions())
            if (!a->isSeparator())
                out << a->data().toString();
        return out;
    }

    test::TFakeMainForm mf;
    TFakeTicketSelFactory tickets;
    TGenericDataSet data;
    // Declared last and so destroyed first, while the main form, the factory and the dataset it
    // was bound to still exist.
    std::unique_ptr<TdynamicFrame> frame;
};

TEST_F(CompositeFields, ImportGridOffersTheFieldsOfItsMode)
{
    ASSERT_NE(Import("MAPPING"), nullptr);
    TImportGrid1* guests = Import("MAPPING")->ImportGrid();
    TImportGrid1* groups = Import("GROUPMAP")->ImportGrid();
    ASSERT_NE(guests, nullptr);
    ASSERT_NE(groups, nullptr);
    const QStringList g = MenuTargets(guests);
    EXPECT_TRUE(g.contains("NUM_OF_AUTOESCORTS"));
    EXPECT_TRUE(g.contains("FIRSTNAME"));
    EXPECT_FALSE(g.contains("NUM_OF_GROUPMALES"));
    const QStringList gr = MenuTargets(groups);  // "group" in any case
    EXPECT_TRUE(gr.contains("NUM_OF_GROUPMIXED"));
    EXPECT_FALSE(gr.contains("NUM_OF_AUTOESCORTS"));
    EXPECT_EQ(guests->size(), QSize(420, 120));
}

TEST_F(CompositeFields, ImportGridValueIsTheMappingAndFollowsTheLoadedLines)
{
    // The mapping holds one entry per column, separated by commas: two commas make three columns,
    // the middle one unmapped.
    data.SetField("MAPPING", "FIRSTNAME,,CITY");
    frame->SetDataSet(&data);
    TImportGrid1* grid = Import("MAPPING")->ImportGrid();
    EXPECT_EQ(grid->model()->columnCount(), 3);
    EXPECT_EQ(frame->GetField("MAPPING")->GetData(), "FIRSTNAME,,CITY");
    EXPECT_FALSE(frame->IsModified());

    // Loading lines maps the unmapped column by its title and stores the mapping.
    Import("MAPPING")->SetImportData(nullptr, ';', '\n', true);
    // Null lines leave the stored mapping as it was.
    EXPECT_EQ(frame->localdata()->GetField("MAPPING"), "FIRSTNAME,,CITY");
    // The first line holds the titles, leaving two rows. Vorname and Ort don't replace the
    // mappings already set, SURNAME fills the empty second entry, and Extra matches no field, so
    // the fourth entry stays empty and the text ends in a comma.
    const std::vector<std::string> lines = {"Vorname;SURNAME;Ort;Extra", "Ann;Lee;Oslo;x", "Bo;Ma;;"};
    Import("MAPPING")->SetImportData(&lines, ';', '\n', true);
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(frame->localdata()->GetField("MAPPING"), "FIRSTNAME,SURNAME,CITY,");
    EXPECT_TRUE(frame->IsModified());
    // Until the apply, the new mapping is checked only in the form's local data; the trigger
    // carries it into the bound dataset.
    frame->ApplyDataAction()->trigger();
    EXPECT_EQ(data.GetField("MAPPING"), "FIRSTNAME,SURNAME,CITY,");

    // A disabled form leaves the grid disabled.
    frame->SetFormEnabled(false);
    EXPECT_FALSE(grid->isEnabled());
    frame->SetFormEnabled(true);
    EXPECT_TRUE(grid->isEnabled());
}

TEST_F(CompositeFields, TicketSelectionFrameFollowsTheNature)
{
    struct Case {
        const char* id;
        TTicketSelNature nature;
    };
    // PRINT has no nature and CAPITAL has "Mail", which does not match "mail"; both fall back to
    // ticket printing.
    for (const Case& c : {Case{"PRINT", TTicketSelNature::tsnTicketPrinting},
                          Case{"TMAIL", TTicketSelNature::tsnTicketMailing},
                          Case{"MAIL", TTicketSelNature::tsnMailMailing},
                          Case{"LETTER", TTicketSelNature::tsnLetterPrinting},
                          Case{"CAPITAL", TTicketSelNature::tsnTicketPrinting}}) {  // case counts
        ASSERT_NE(Tickets(c.id), nullptr) << c.id;
        EXPECT_EQ(Tickets(c.id)->Nature, c.nature) << c.id;
    }
    EXPECT_EQ(Tickets("PRINT")->size(), QSize(200, 60));
}

TEST_F(CompositeFields, TicketSelectionTakesTheFilterAndWritesNothing)
{
    data.SetField("PRINT", "Ann|Lee");
    frame->SetDataSet(&data);
    // The stored text reaches the frame as one unsplit selection, passed on exactly once.
    EXPECT_EQ(Tickets("PRINT")->Selections, std::vector<std::string>{"Ann|Lee"});
    EXPECT_EQ(frame->GetField("PRINT")->GetData(), "");
    // Marked modified by hand, since nothing was edited and the apply should run as for a changed
    // form.
    frame->SetModified(true);
    frame->ApplyDataAction()->trigger();
    EXPECT_EQ(data.GetField("PRINT"), "Ann|Lee");  // read only: the value stays as it was
    frame->SetFormEnabled(false);
    EXPECT_FALSE(Tickets("PRINT")->isEnabled());
}

TEST_F(CompositeFields, WithoutFactoryTheTicketSelectionIsAnEmptyPanel)
{
    // The fixture's form was already built with the factory, so a second form, hiding the member
    // of the same name, is built after the factory is removed.
    SetTicketSelFrameFactory(nullptr);
    TdynamicFrame frame;
    frame.LoadFormText(R"(<form><FIELD id="SEL" type="TICKETSEL" description="-" width="120" height="40"/></form>)", "T");
    frame.BuildForm();
    TGenericDataSet data;
    data.SetField("SEL", "Ann|Lee");
    frame.SetDataSet(&data);
    // The panel still carries the field's id and the template's size, so the layout keeps its
    // place.
    QWidget* panel = frame.findChild<QWidget*>("SEL");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(120, 40));
    // Even with a value in the bound dataset, the field reports no data of its own.
    EXPECT_EQ(frame.GetField("SEL")->GetData(), "");
}

}  // namespace
}  // namespace qv
