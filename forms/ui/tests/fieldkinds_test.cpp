// The shipped form with every field kind: it builds, binds and applies with every
// value unchanged, also after each field has written its own value back.

#include "forms/ui/dynframe.h"

#include "core/uil.h"
#include "event/guestrecords.h"
#include "fakeformscontext.h"
#include "fakemainform.h"
#include "faketicketsel.h"
#include "forms/fieldtypes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace qv {
namespace {

class FieldKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QApplication refers to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "forms_fieldkinds_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
        // The guest and group field lists are filled once for the suite, before a form is built.
        GuestDatasetFields().Initialize();
        GroupDatasetFields().Initialize();
    }

    test::TFakeMainForm mf;
    test::TFakeFormsContext ctx;
    test::TFakeTicketSelFactory tickets;
};

TEST_F(FieldKinds, EveryKindBuildsBindsAndAppliesUnchanged)
{
    // The returned ids go into the values below, so the guests must exist before the table is
    // written.
    const std::string ann = ctx.AddGuest("Berg, Ann"), bob = ctx.AddGuest("adler, Bob"), cy = ctx.AddGuest("Zorn, Cy");
    const std::string band = ctx.AddGroup("Band");
    // Added as 7, then 3, and used in that order in KIND_ROLELIST as "7|3": a list that sorted its
    // roles would give back a different value.
    ctx.AddRole(7, "Speaker");
    ctx.AddRole(3, "Artist");

    struct Value {
        const char* id;
        std::string value;
        bool writes;  // the field's control gives the value back
    };
    // Each value is spelled exactly as its control must write it, since the comparisons are on
    // text: "1234.50" has to keep its last zero and the text block its CRLF line ends.
    const std::vector<Value> values = {
        {"KIND_TEXT", "Summer gala", true},
        {"KIND_PASSWORD", "s3cret", true},
        {"KIND_BLOCK", "line one\r\nline two\r\n", true},
        {"KIND_FILEPATH", "/tmp/qv-field-kinds", true},
        {"KIND_CHECK", "1", true},
        {"KIND_CHECK2", "0", true},
        {"KIND_RADIO", "L", false},  // one id, two buttons: checked below
        {"KIND_HIDDEN", "token-1", true},
        {"KIND_NUMERIC", "42", true},
        {"KIND_AMOUNT", "1234.50", true},
        {"KIND_MONEY", "99.00", true},
        {"KIND_DATE", "2026-07-04", true},
        {"KIND_TIME", "1899-12-30T19:30:00.000Z", true},
        {"KIND_COMBO", "B", true},
        {"KIND_EDITCOMBO", "Garden", true},
        {"KIND_TRACKBAR", "5", true},
        {"KIND_COLOR", "#FF336699", true},
        {"KIND_GUESTCOMBO", ann, true},
        {"KIND_GROUPCOMBO", band, true},
        {"KIND_ROLECOMBO", "7", true},
        {"KIND_GUESTLIST", ann + "|" + bob, true},
        {"KIND_ROLELIST", "7|3", true},
        {"KIND_IMAGELIST", "M", false},
        {"KIND_RELATIONGRID", bob + ":L5|" + cy + ":H2", true},
        {"KIND_CONDITIONGRID", "COLOR==red\xE2\x94\x82&&%SIZE/L", true},
        {"KIND_LISTBOX", "Ann,Bob,Cy", true},
        {"KIND_COLNAME", "Dee,Eve", false},  // the list view's columns
        {"KIND_COLWIDTH", "10,20", false},
        {"KIND_DBLISTVIEW", R"([{"ID":"6b1e3c8a-0d1f-4c5e-9a77-1f2e3d4c5b6a","NAME":"Ann"}])", false},
        {"KIND_GRIDNAME", "Ann,Bob", false},  // the grid's columns
        {"KIND_GRIDCITY", "Rome", false},
        {"KIND_FIELDSEL", "NAME:1:120,CITY:0:80", true},
        {"KIND_IMPORTGRID", "FIRSTNAME,,CITY", true},
        {"KIND_TARGETS", "NAME,CITY", false},
        {"KIND_FIELDMAP", "CITY=Town", true},
        {"KIND_OFFERED", "NAME,CITY", false},
        {"KIND_PLACES", "Who,Where", false},
        {"KIND_PLACEHOLDERMAP", "Who=NAME", true},
        {"KIND_TICKETSEL", "Ann|Lee", false},
    };
    // Declared before the frame, so it outlives the frame that is bound to it.
    TGenericDataSet data;
    for (const Value& v : values)
        data.SetField(v.id, v.value);

    TdynamicFrame frame;
    frame.LoadForm2("FIELD_KINDS");
    frame.BuildForm();
    frame.FitSize();
    ASSERT_EQ(frame.BuildError(), "");
    EXPECT_EQ(frame.FFormCaption(), "Field kinds");

    // Every type code makes its field, except the two that make nothing.
    std::set<TFormFieldType> kinds;
    // The set merges fields of equal type, so KIND_CHECK and KIND_CHECK2 count once if they share
    // one.
    for (const std::string& id : frame.FieldIds())
        if (TFormFieldBase* f = frame.GetField(id))
            kinds.insert(f->Type());
    for (int t = 0; t < kFormFieldTypeCount; ++t) {
        const auto type = TFormFieldType(t);
        // The count can only be 0 or 1. A type code added later without a field on this form fails
        // here under its own name.
        EXPECT_EQ(kinds.count(type), FieldTypeMakesNothing(type) ? 0u : 1u) << FieldTypeName(type);
    }

    frame.SetDataSet(&data);
    // Filling the controls must not pass for an edit, even though setting a widget's value can
    // emit its change signal.
    EXPECT_FALSE(frame.IsModified());
    for (const Value& v : values) {
        if (v.writes) {
            EXPECT_EQ(frame.GetField(v.id)->GetData(), v.value) << v.id;
        }
    }
    // The button's object name is the field id plus the value it stands for, so the stored "L"
    // must tick this one.
    EXPECT_TRUE(frame.findChild<QRadioButton*>("KIND_RADIO=L")->isChecked());
    ASSERT_EQ(tickets.Made.size(), 1u);
    EXPECT_EQ(tickets.Made[0]->Nature, TTicketSelNature::tsnLetterPrinting);
    // The value arrives as one selection; the bar in "Ann|Lee" does not split it.
    EXPECT_EQ(tickets.Made[0]->Selections, std::vector<std::string>{"Ann|Lee"});

    // Each field writes what it shows, as after a user's edit; then apply.
    for (const Value& v : values)
        if (v.writes) {
            TFormFieldBase* f = frame.GetField(v.id);
            // Run through the frame's RunHandler, with the field pointer captured by value.
            frame.RunHandler([f] { f->ControlChange(); });
        }
    // After applying, the values with writes set to false are compared too, so a field that
    // disturbed its neighbour's value while writing would show up.
    frame.ApplyDataAction()->trigger();
    for (const Value& v : values)
        EXPECT_EQ(data.GetField(v.id), v.value) << v.id;

    frame.show();
    const char* dir = std::getenv("QV_BINARY_DIR");
    for (const char* page : {"TEXTS", "VALUES", "OBJECTS", "LISTS", "IMPORT"}) {
        // ShowPage reports whether it could show the page; stopping here avoids saving a picture
        // of the wrong one.
        ASSERT_TRUE(frame.ShowPage(page)) << page;
        QApplication::processEvents();
        const auto png = std::filesystem::path(dir ? dir : ".") / ("forms_field_kinds_" + std::string(page) + ".png");
        EXPECT_TRUE(frame.grab().save(QString::fromStdString(png.string()))) << page;
    }
}

}  // namespace
}  // namespace qv
