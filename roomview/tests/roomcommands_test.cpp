// The room pane's commands, each run through the tool bar button or context menu
// entry the shipped menu definitions give it.

#include "support/roomcommandsfixture.h"

#include "core/longjob.h"
#include "core/rects.h"
#include "core/uil.h"
#include "forms/ui/dynframe.h"
#include "ui/controls/tests/support/localekeys.h"
#include "event/eventxml.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "ui/controls/numericedit.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::testing {
namespace {

// Runs the pane's commands by their names and checks what they do to the room, the selection and
// the view. A test first selects objects or right-clicks one, since the commands take their target
// from the selection or from the view's context object; Run, Enabled and Checked then work on the
// named action. Main plays the main window: its OnPrompt fills a dialog's fields and returns true
// for OK or false for Cancel, while Dialogs records printing and label dialogs. ModifiedCount
// rises when the event is marked as changed. The default locale belongs to the whole process, so
// tests that change it set it back.
class RoomCommandsTest : public PaneTest {};

TEST_F(RoomCommandsTest, RadioGroupsStartAsShippedAndKeepOneTool)
{
    EXPECT_TRUE(Checked("TOOL_SELECT"));
    QActionGroup* tools = Pane->FindAction("TOOL_RECTOBJECT")->actionGroup();
    // Two missing groups would compare equal in the next check, so this one has to exist first.
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools, Pane->FindAction("ZOOM_OBJECT")->actionGroup());
    ASSERT_TRUE(Run("TOOL_RECTOBJECT"));
    EXPECT_EQ(View->CurrentEditMode(), remRect);
    EXPECT_TRUE(Checked("TOOL_RECTOBJECT"));
    EXPECT_FALSE(Checked("TOOL_SELECT"));
    // The seat colouring group (guest tool bar): a role option clears the occupancy option.
    Pane->SetViewmode(vmGuestMode);
    ASSERT_TRUE(Run("SHOW_SEATOCCUPANCY"));
    EXPECT_TRUE(View->viewoptions().Contains(voSeatOccupied));
    EXPECT_FALSE(View->viewoptions().Contains(voGuestRole1));
    ASSERT_TRUE(Run("SHOW_GUESTROLE2"));
    EXPECT_TRUE(View->viewoptions().Contains(voGuestRole2));
    EXPECT_FALSE(View->viewoptions().Contains(voSeatOccupied));
    EXPECT_TRUE(Checked("SHOW_GUESTROLE2"));
    EXPECT_FALSE(Checked("SHOW_SEATOCCUPANCY"));
}

TEST_F(RoomCommandsTest, GuestLabelCycleReturnsToFullAfterFiveSteps)
{
    // The main window and the pane are both put into guest mode before the label commands run.
    Main.Mode = vmGuestMode;
    Pane->SetViewmode(vmGuestMode);
    View->SetViewOptions(TViewOptions{voGuestLabelsFull});
    // Mode 0 is the full label the test starts from, so the fifth step closes the circle.
    const std::vector<int> expected{1, 2, 3, 4, 0};
    for (int mode : expected) {
        ASSERT_TRUE(Run("SHOW_GUESTNAME2"));
        // The shown mode is a property of the action and is read after the pane has refreshed its
        // actions.
        Pane->UpdateActions();
        EXPECT_EQ(Pane->FindAction("SHOW_GUESTNAME2")->property("ShownMode").toInt(), mode);
    }
    EXPECT_TRUE(View->viewoptions().Contains(voGuestLabelsFull));
    ASSERT_TRUE(Run("SHOW_GUESTNAME_OFF"));
    EXPECT_FALSE(View->viewoptions().Contains(voGuestLabelsFull));
    EXPECT_TRUE(Checked("SHOW_GUESTNAME_OFF"));
    EXPECT_FALSE(Checked("SHOW_GUESTNAME"));
}

TEST_F(RoomCommandsTest, SeatFlagsToggleRenumberAndNotify)
{
    TQV_Table* t = AddRoundTable(6, 100, 100);
    TQV_Seat* third = t->GetTableSeat(2);
    TQV_Seat* fifth = t->GetTableSeat(4);
    // The first-seat flag starts on another seat, so that SEAT_FIRST later has to take it away
    // from there.
    third->SetFlag(sfFirst, true);
    int32_t c = 0;
    // RenumSeats takes its counter by reference and so needs a variable.
    W.room->RenumSeats(c);
    const std::string before = fifth->FSeatID;

    // Makes the fifth seat the context object; the seat commands below work on it and not on a
    // selection.
    ContextClick(fifth);
    ASSERT_EQ(View->ContextMenuObject(), fifth);
    struct Case {
        const char* Action;
        TSeatFlag Flag;
        bool CheckedAfter;
    };
    // Skipping a seat that is not hidden toggles the flag but leaves the action unchecked.
    const Case cases[] = {{"SEAT_SKIPNUM", sfSkipped, false}, {"SEAT_BLOCKED", sfBlocked, true},
                          {"SEAT_HIDDEN", sfHidden, true}};
    // The order of the cases matters: skipping runs while the seat is still visible, and hiding
    // comes last. Blocking and hiding each send one seat list notice, skipping sends none.
    for (const Case& k : cases) {
        const size_t notices = W.host.FSeatListNotices.size();
        ASSERT_TRUE(Run(k.Action)) << k.Action;
        EXPECT_TRUE(fifth->HasFlag(k.Flag)) << k.Action;
        EXPECT_EQ(Checked(k.Action), k.CheckedAfter) << k.Action;
        EXPECT_EQ(W.host.FSeatListNotices.size(), notices + (k.Flag == sfSkipped ? 0 : 1)) << k.Action;
    }
    EXPECT_TRUE(Checked("SEAT_SKIPNUM")); // hidden and skipped now
    // A second run takes each flag off again, which leaves a plain seat for the next part.
    for (const char* a : {"SEAT_HIDDEN", "SEAT_SKIPNUM", "SEAT_BLOCKED"})
        ASSERT_TRUE(Run(a));
    EXPECT_FALSE(fifth->HasFlag(sfHidden) || fifth->HasFlag(sfSkipped) || fifth->HasFlag(sfBlocked));

    // The flag moves instead of being added, and the table is renumbered at once, so the fifth
    // seat becomes "1".
    ASSERT_TRUE(Run("SEAT_FIRST"));
    EXPECT_FALSE(third->HasFlag(sfFirst));
    EXPECT_TRUE(fifth->HasFlag(sfFirst));
    EXPECT_TRUE(Checked("SEAT_FIRST"));
    EXPECT_EQ(fifth->FSeatID, "1");
    EXPECT_NE(fifth->FSeatID, before);
    EXPECT_GT(ModifiedCount(), 0);

    // Without a seat under the context click the seat commands do nothing.
    ContextClick(W.room->AddChild(TQV_ShapeObject::CreateShapeNew(shdtRect, 600, 600, 50, 50, 0, 0, 1.0f)));
    EXPECT_FALSE(Enabled("SEAT_SETID"));
}

TEST_F(RoomCommandsTest, SeatNumberTakenAsEnteredAndBlanksRemoveIt)
{
    TQV_Table* t = AddRoundTable(4, 100, 100);
    TQV_Seat* s = t->GetTableSeat(1);
    ContextClick(s);
    struct Case {
        std::string Typed;
        bool Explicit;
        std::string Stored;
    };
    // The number is stored as typed, outer blanks included. Blanks alone remove it and clear the
    // flag, and the last case leaves "7" for the Cancel check below.
    const Case cases[] = {{" 12a ", true, " 12a "}, {"   ", false, ""}, {"7", true, "7"}};
    for (const Case& k : cases) {
        Main.OnPrompt = [&](const std::string& id, TGenericDataSet& ds) {
            EXPECT_EQ(id, "RENAME_SEAT");
            ds.SetField("QUERYRESULT", k.Typed);
            return true;
        };
        ASSERT_TRUE(Run("SEAT_SETID"));
        EXPECT_EQ(s->HasFlag(sfExplicitNumber), k.Explicit) << "'" << k.Typed << "'";
        EXPECT_EQ(s->FExplicitID, k.Stored);
    }
    // The prompt shows the number the seat has; Cancel changes nothing.
    Main.OnPrompt = [&](const std::string&, TGenericDataSet& ds) {
        EXPECT_EQ(ds.GetField("QUERYRESULT"), "7");
        // The field is emptied before cancelling: if the command ignored the answer, the number
        // would be lost and the check below would fail.
        ds.SetField("QUERYRESULT", "");
        return false;
    };
    ASSERT_TRUE(Run("SEAT_SETID"));
    EXPECT_EQ(s->FExplicitID, "7");
}

TEST_F(RoomCommandsTest, TablePropertiesOnSeatTableAndTableGroup)
{
    TQV_Table* t = AddRoundTable(4, 100, 100);
    t->FLabel = "Family";
    // The click is on a seat, yet the command must find and edit the table it belongs to.
    ContextClick(t->GetTableSeat(0));
    Main.OnPrompt = [&](const std::string& id, TGenericDataSet& ds) {
        EXPECT_EQ(id, "RENAME_TABLE");
        EXPECT_EQ(ds.GetField("TABLENAME"), "Family");
        EXPECT_EQ(ds.GetField("AUTOMATIC", "0"), "0");
        ds.SetField("TABLENAME", "Friends");
        // "1" stands for counter-clockwise, as the check after the run shows.
        ds.SetField("SEATORDER", "1");
        ds.SetField("TABLECOLOUR", "blue");
        return true;
    };
    ASSERT_TRUE(Run("TABLE_PROPERTIES"));
    EXPECT_EQ(t->FLabel, "Friends");
    EXPECT_EQ(t->FSeatOrder, snoCounterClockwise);
    // The colour is kept in the table's metadata, which is a pointer and has to exist before it is
    // read.
    ASSERT_NE(t->FMetaData, nullptr);
    EXPECT_EQ(t->FMetaData->GetField("TABLECOLOUR"), "blue");

    // A seat order that is no number or out of range reads as clockwise; an empty
    // name turns automatic naming on.
    for (const char* order : {"x", "7", "-1"}) {
        // Starts each round from the other order, so that clockwise afterwards shows the bad text
        // was really read as clockwise and not just ignored.
        t->FSeatOrder = snoCounterClockwise;
        Main.OnPrompt = [&](const std::string&, TGenericDataSet& ds) {
            ds.SetField("TABLENAME", "");
            ds.SetField("SEATORDER", order);
            return true;
        };
        ASSERT_TRUE(Run("TABLE_PROPERTIES"));
        EXPECT_EQ(t->FSeatOrder, snoClockwise) << order;
        EXPECT_EQ(t->FLabel, "");
    }

    // A table inside a table group: the group's name is edited.
    TQV_Table* t2 = AddRoundTable(4, 400, 100);
    Main.AutoGroupAnswer = true;
    View->SelectObject(t, true);
    View->SelectObject(t2, false);
    TQV_Object* group = View->Group(View->SelectedObjects());
    // The cast also gives null for a null group, so this one check covers a failed grouping as
    // well.
    ASSERT_NE(dynamic_cast<TQV_ObjectGroup*>(group), nullptr);
    group->FLabel = "Top table";
    // The click lands on the inner table, but the prompt must show the name of the group around
    // it.
    ContextClick(t2);
    ASSERT_NE(View->ContextMenuObject(), nullptr);
    Main.OnPrompt = [&](const std::string&, TGenericDataSet& ds) {
        EXPECT_EQ(ds.GetField("TABLENAME"), "Top table");
        ds.SetField("TABLENAME", "Head table");
        return true;
    };
    ASSERT_TRUE(Run("TABLE_PROPERTIES"));
    EXPECT_EQ(group->FLabel, "Head table");
}

TEST_F(RoomCommandsTest, RemoveObjectUnseatsGuestsFirstAndFreesBoth)
{
    TQV_Table* t = AddRoundTable(4, 100, 100);
    TQV_ShapeObject* shape = AddRect(500, 100, 80, 40);
    // Two of the four seats are taken, and the shape has none, so the removal meets both kinds of
    // object.
    W.AddGuests(2);
    t->GetTableSeat(0)->SetGuest(W.guests[0]);
    t->GetTableSeat(1)->SetGuest(W.guests[1]);
    View->SelectObject(t, true);
    View->SelectObject(shape, false);
    const int modified = ModifiedCount();
    ASSERT_TRUE(Run("REMOVEOBJECT"));
    EXPECT_EQ(W.room->GetChildCount(), 0);
    // The guests still exist and are asked for afterwards; they just have no seat any more.
    EXPECT_EQ(W.seating->GetSeat(W.guests[0]), nullptr);
    EXPECT_EQ(W.seating->GetSeat(W.guests[1]), nullptr);
    // The removed objects must leave the selection too, or it would point at objects that are
    // gone.
    EXPECT_EQ(View->SelectionCount(), 0);
    EXPECT_GT(ModifiedCount(), modified);
    // In guest mode the command is not offered.
    Pane->SetViewmode(vmGuestMode);
    Pane->UpdateActions();
    EXPECT_FALSE(Pane->FindAction("REMOVEOBJECT")->isVisible());
}

TEST_F(RoomCommandsTest, ModelCommandsWaitWhileALongJobRuns)
{
    TQV_Table* t = AddRoundTable(4, 100, 100);
    AddRect(500, 100, 80, 40);
    View->SelectObject(t, true);
    // A selected table and a right-clicked seat give the commands below their targets, so it is
    // the job that switches them off.
    ContextClick(t->GetTableSeat(0));
    // The job counts as running for as long as this object lives, here until the end of the test.
    const TLongJobScope job;
    for (const char* a : {"REMOVEOBJECT", "SEAT_HIDDEN", "MIRROR_H", "TABLE_PROPERTIES", "SEAT_SETID"})
        EXPECT_FALSE(Enabled(a)) << a;
    // Triggers the action directly; both objects must still be in the room afterwards.
    Pane->FindAction("REMOVEOBJECT")->trigger();
    EXPECT_EQ(W.room->GetChildCount(), 2);
    // Display commands still work.
    EXPECT_TRUE(Enabled("SHOW_SEATNUMBER"));
}

TEST_F(RoomCommandsTest, ZoomCommandsAndTheirLimits)
{
    struct Case {
        int32_t Zoom;
        bool Minus, Plus, Opt;
    };
    // Plus stops at 100 % although the zoom box takes up to 200 %.
    const Case cases[] = {{100, true, false, false}, {10, false, true, true}, {150, true, false, true},
                          {50, true, true, true}};
    for (const Case& k : cases) {
        Pane->SetEZoomFactor(k.Zoom);
        EXPECT_EQ(Enabled("ZOOM_MINUS"), k.Minus) << k.Zoom;
        EXPECT_EQ(Enabled("ZOOM_PLUS"), k.Plus) << k.Zoom;
        EXPECT_EQ(Enabled("ZOOM_OPT"), k.Opt) << k.Zoom;
    }
    // 80 and 100 are neighbours in the zoom list, so one step up and one step down lead back to
    // the start.
    Pane->SetEZoomFactor(80);
    ASSERT_TRUE(Run("ZOOM_PLUS"));
    EXPECT_EQ(Pane->ZoomFactor(), 100);
    ASSERT_TRUE(Run("ZOOM_MINUS"));
    EXPECT_EQ(Pane->ZoomFactor(), 80);
    EXPECT_EQ(Pane->ZoomCombo->currentText().toStdString(), " 80%");
    ASSERT_TRUE(Run("ZOOM_OPT"));
    EXPECT_EQ(Pane->ZoomFactor(), 100);
}

TEST_F(RoomCommandsTest, OrderingMovesOneStepOrToTheEnd)
{
    TQV_ShapeObject* a = AddRect(10, 10, 50, 50);
    TQV_ShapeObject* b = AddRect(100, 10, 50, 50);
    // With a third shape the last place is two steps from the first, so moving by one and moving
    // to the end give different results.
    TQV_ShapeObject* c = AddRect(200, 10, 50, 50);
    View->SelectObject(a, true);
    // Child 0 is at the very back, so there is no step left in that direction.
    EXPECT_FALSE(Enabled("ONE_TO_BACK"));
    ASSERT_TRUE(Run("ONE_TO_FRONT"));
    EXPECT_EQ(W.room->IndexOfChild(a), 1);
    ASSERT_TRUE(Run("TO_FRONT"));
    EXPECT_EQ(W.room->IndexOfChild(a), 2);
    EXPECT_FALSE(Enabled("TO_FRONT"));
    ASSERT_TRUE(Run("TO_BACK"));
    EXPECT_EQ(W.room->IndexOfChild(a), 0);
    // With false as second argument the object joins the selection, with true it replaces it.
    // Ordering needs exactly one selected object.
    View->SelectObject(b, false);
    EXPECT_FALSE(Enabled("ONE_TO_FRONT")); // two selected
    (void)c;
}

TEST_F(RoomCommandsTest, GroupAndUngroup)
{
    TQV_ShapeObject* a = AddRect(10, 10, 50, 50);
    TQV_ShapeObject* b = AddRect(100, 10, 50, 50);
    View->SelectObject(a, true);
    EXPECT_FALSE(Enabled("GROUP_OBJECTS"));
    View->SelectObject(b, false);
    ASSERT_TRUE(Run("GROUP_OBJECTS"));
    // The group takes the place of its two members among the room's children.
    ASSERT_EQ(W.room->GetChildCount(), 1);
    auto* g = dynamic_cast<TQV_ObjectGroup*>(W.room->GetChild(0));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(View->SelectionCount(), 1);
    ASSERT_TRUE(Run("UNGROUP_OBJECTS"));
    EXPECT_EQ(W.room->GetChildCount(), 2);
    EXPECT_EQ(View->SelectionCount(), 0);
}

TEST_F(RoomCommandsTest, GraphPropertiesKeepsBadOrTooSmallValues)
{
    TQV_ShapeObject* s = AddRect(10, 20, 50, 60);
    View->SelectObject(s, true);
    Main.OnPrompt = [](const std::string& id, TGenericDataSet& ds) {
        EXPECT_EQ(id, "OBJ_PROP");
        // The prompt opens with the shape's present values, which are also what bad input falls
        // back to.
        EXPECT_EQ(ds.GetField("WIDTH"), "50");
        ds.SetField("XPOS", "110");
        ds.SetField("YPOS", "abc");
        // A size has to be at least 1, so 0 keeps the old width of 50, just as "abc" keeps the old
        // Y of 20. The good fields still apply.
        ds.SetField("WIDTH", "0");
        ds.SetField("HEIGHT", "75");
        return true;
    };
    ASSERT_TRUE(Run("GRAPH_PROPERTIES"));
    EXPECT_EQ(s->FRect.X, 110);
    EXPECT_EQ(s->FRect.Y, 20);
    EXPECT_EQ(s->FRect.Width, 50);
    EXPECT_EQ(s->FRect.Height, 75);
    // Cancelled: nothing changes, the modified mark included.
    const int modified = ModifiedCount();
    Main.OnPrompt = [](const std::string&, TGenericDataSet& ds) {
        ds.SetField("XPOS", "999");
        return false;
    };
    ASSERT_TRUE(Run("GRAPH_PROPERTIES"));
    EXPECT_EQ(s->FRect.X, 110);
    EXPECT_EQ(ModifiedCount(), modified);
}

TEST_F(RoomCommandsTest, GraphPropertiesReadWhatIsTypedInTheUsersNumberFormat)
{
    // Positions may be negative, sizes may not: -3 is taken as Y but leaves a width of 50.
    // Fractions are rounded, halves up here: in German "12,5" gives 13 and "1.234,4" gives 1234.
    // Empty or unreadable text keeps the old value.
    struct Case {
        const char* locale;
        const char *x, *y, *w, *h;
        TQVRect want;  // left, top, width, height; from 10, 20, 50, 60
    } cases[] = {
        {"de_DE", "5.000", "-3", "12,5", "1.234,4", {5000, -3, 13, 1234}},
        {"de_DE", "12.5", "7", "-3", "0", {13, 7, 50, 60}},  // a point alone still reads as a decimal mark
        {"en_US", "5,000", "-3", "12.5", "1,234.4", {5000, -3, 13, 1234}},
        {"en_US", "abc", "x", "", "60", {10, 20, 50, 60}},
        // The grouping as typed on the keyboard: a plain space, a straight apostrophe.
        {"fr_FR", "1 000", "-3", "12,5", "1\u202F234", {1000, -3, 13, 1234}},
        {"de_CH", "1'000", "-3", "12.5", "1\u2019234", {1000, -3, 13, 1234}},
    };
    for (const Case& c : cases) {
        // The locale has to be in place before the command runs, because the typed texts are read
        // by its rules.
        QLocale::setDefault(QLocale(c.locale));
        TQV_ShapeObject* s = AddRect(10, 20, 50, 60);
        // Replaces the selection, so the command edits the new shape and not the one of the round
        // before.
        View->SelectObject(s, true);
        Main.OnPrompt = [&c](const std::string&, TGenericDataSet& ds) {
            ds.SetField("XPOS", c.x);
            ds.SetField("YPOS", c.y);
            ds.SetField("WIDTH", c.w);
            ds.SetField("HEIGHT", c.h);
            return true;
        };
        ASSERT_TRUE(Run("GRAPH_PROPERTIES"));
        EXPECT_EQ(s->FRect, c.want) << c.locale << " " << c.x << " " << c.y << " " << c.w << " " << c.h;
    }
    QLocale::setDefault(QLocale::c());
}

// The shape's position and size typed in the properties form itself, in the user's own
// digits and marks: the form stores each in the fixed form, and that is what the shape takes.
TEST_F(RoomCommandsTest, GraphPropertiesTypedInTheFormInTheLocalesDigits)
{
    SetUILanguage("en");
    // A static local is set up once, so the forms are registered a single time even if the test is
    // repeated in one process.
    static const bool forms = [] {
        RegisterDynamicForms();
        return true;
    }();
    (void)forms;
    for (const char* locale : {"de_DE", "ar_EG", "fa_IR", "bn_BD"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(locale));
        TQV_ShapeObject* s = AddRect(10, 20, 50, 60);
        View->SelectObject(s, true);
        // Instead of writing fields directly, this prompt builds the real form over the data set
        // and types into its edits.
        Main.OnPrompt = [](const std::string& id, TGenericDataSet& ds) {
            TdynamicFrame form;
            form.LoadForm2(id);
            form.BuildForm();
            form.SetDataSet(&ds);
            form.SetFormEnabled(true);
            const std::pair<const char*, double> typed[] = {{"XPOS", 1234}, {"YPOS", -3}, {"WIDTH", 12.5}, {"HEIGHT", 42}};
            for (const auto& [field, number] : typed) {
                auto* e = form.findChild<QLineEdit*>(field);
                // ASSERT macros need a function returning void, so the lambda uses EXPECT and
                // leaves by hand. Returning false acts like Cancel.
                EXPECT_NE(e, nullptr) << field;
                if (!e)
                    return false;
                QLocale l;
                // Without the grouping mark 1234 is typed as four plain digits; grouped input is
                // covered by the test above.
                l.setNumberOptions(QLocale::OmitGroupSeparator);
                // As the locale writes it, without the direction marks no key types.
                QString text = l.toString(number, 'f', number == 12.5 ? 1 : 0);
                text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
                e->setFocus();
                // Selecting everything makes the typed text replace the old value instead of being
                // added to it.
                e->selectAll();
                Testing::TypeOnTheLocalesKeyboard(e, text);
                // Qt sends this signal when Enter is pressed or the focus leaves. Neither is
                // certain to happen here, so the test sends it for each field.
                emit e->editingFinished();
            }
            // Writes the form's values into the data set; the command reads them from there once
            // the prompt returns true.
            form.ApplyDataAction()->trigger();
            return true;
        };
        ASSERT_TRUE(Run("GRAPH_PROPERTIES"));
        // 12.5 rounds up in a whole-number field.
        EXPECT_EQ(s->FRect, (TQVRect{1234, -3, 13, 42}));
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(RoomCommandsTest, PropertyBarFollowsTheSelectedShape)
{
    TQV_ShapeObject* s = AddRect(10, 20, 50, 60);
    // Width and turn are set before the selection, so the property bar can get them just by
    // reading the shape.
    s->SetLineWidth(4);
    s->SetAngle(30);
    Pane->UpdateActions();
    EXPECT_TRUE(Pane->FindAction("SEL_FILLCOLOR")->isEnabled()); // nothing selected: for new shapes
    View->SelectObject(s, true);
    Pane->UpdateActions();
    EXPECT_EQ(Pane->LineWidthCombo->currentData().toInt(), 4);
    EXPECT_EQ(Pane->UpDown2->value(), 30);
    EXPECT_EQ(Pane->QVColorBox2->ActiveGPColor(), s->GetFillColor());
    const int eight = Pane->LineWidthCombo->findData(8);
    Pane->LineWidthCombo->setCurrentIndex(eight);
    // A combo box changed from code does not send activated, which Qt keeps for choices by the
    // user, so the test sends it.
    emit Pane->LineWidthCombo->activated(eight);
    EXPECT_EQ(s->GetLineWidth(), 8);
    // The choice applies to the selected shape and also becomes the view's current line width.
    EXPECT_EQ(View->FCurrentLineWidth, 8.0f);
    Pane->UpDown2->setValue(90);
    EXPECT_EQ(s->GetAngle(), 90);
}

// The dialog's values at the ends of 32 bits stay within the world, as values read
// from files do: nothing overflows when the object is sized, painted or fitted.
TEST_F(RoomCommandsTest, GraphPropertiesKeepsValuesWithinTheWorld)
{
    // Positions are held between -M and M and sizes at no more than M. X plus width then stays far
    // inside 32 bits, where two values of 2147483647 would overflow.
    constexpr int32_t M = kMaxWorldUnits;
    struct Case {
        const char *x, *y, *w, *h;
        TQVRect want;
    };
    // The values just beyond the limit, such as 10000001, are cut to it, while 9999999 and a width
    // of 1 pass unchanged.
    const Case cases[] = {{"2147483647", "-2147483648", "2147483647", "2147483647", {M, -M, M, M}},
                          {"-10000001", "10000000", "10000001", "1", {-M, M, M, 1}},
                          {"-2147483648", "0", "9999999", "10000000", {-M, 0, 9999999, M}}};
    TQV_ShapeObject* s = AddRect(10, 20, 50, 60);
    View->SelectObject(s, true);
    for (const Case& c : cases) {
        Main.OnPrompt = [&c](const std::string&, TGenericDataSet& ds) {
            ds.SetField("XPOS", c.x);
            ds.SetField("YPOS", c.y);
            ds.SetField("WIDTH", c.w);
            ds.SetField("HEIGHT", c.h);
            return true;
        };
        ASSERT_TRUE(Run("GRAPH_PROPERTIES"));
        EXPECT_EQ(s->FRect, c.want) << c.x;
        // Paints a small part, because a picture of the whole control could be enormous with a
        // shape of this size.
        EXPECT_FALSE(View->grab(QRect(0, 0, 300, 300)).isNull()); // the selection painted
    }
}

// Turns from the spin arrows (the edit never gets the focus) and from Enter are changes.
TEST_F(RoomCommandsTest, PropertyBarTurnsMarkTheEventModified)
{
    TQV_ShapeObject* s = AddRect(10, 20, 50, 60);
    View->SelectObject(s, true);
    Pane->UpdateActions();
    int modified = ModifiedCount();
    // Steps from 0 to 1 through the spin box itself, without any key reaching the edit.
    Pane->UpDown2->stepUp();
    EXPECT_EQ(s->GetAngle(), 1);
    EXPECT_GT(ModifiedCount(), modified);
    modified = ModifiedCount();
    // Setting the text does not confirm it; the Enter key below does.
    Pane->AngleEdit->setText("120");
    QTest::keyClick(Pane->AngleEdit, Qt::Key_Return);
    EXPECT_EQ(s->GetAngle(), 120);
    EXPECT_GT(ModifiedCount(), modified);
    modified = ModifiedCount();
    QTest::keyClick(Pane->AngleEdit, Qt::Key_Return);
    EXPECT_EQ(ModifiedCount(), modified) << "the same angle again changes nothing";
}

// A turn typed in the user's own digits takes effect, with Enter and on leaving the box.
TEST_F(RoomCommandsTest, PropertyBarTakesATurnTypedInTheLocalesDigits)
{
    TQV_ShapeObject* s = AddRect(10, 20, 50, 60);
    View->SelectObject(s, true);
    Pane->UpdateActions();
    // The turn grows by 5 in each round, from 15 to 50, so no round can pass with the angle left
    // by the one before.
    int turn = 10;
    for (const char* name : {"de_DE", "ar_EG", "fa_IR", "bn_BD"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(name));
        for (const bool enter : {true, false}) {
            turn += 5;
            Pane->AngleEdit->setText(QLocale().toString(turn));
            if (enter) {
                QTest::keyClick(Pane->AngleEdit, Qt::Key_Return);
            } else {
                // Sending the event straight to the edit stands for leaving the box, so no window
                // has to be active for it.
                QFocusEvent out(QEvent::FocusOut);
                QApplication::sendEvent(Pane->AngleEdit, &out);
            }
            EXPECT_EQ(s->GetAngle(), turn) << Pane->AngleEdit->text().toStdString();
        }
    }
    QLocale::setDefault(QLocale::c());
}

// Ungrouping a turned group adds its turn to the members' (texts keep 300 + 90); the
// property bar shows the turn the object has, and its arrows step from there.
TEST_F(RoomCommandsTest, PropertyBarShowsTheTurnOfAnUngroupedObject)
{
    auto* text = static_cast<TQV_TextObject*>(
        W.room->AddChild(std::make_unique<TQV_TextObject>(10, 10, "Exit", "Arial", 12, 0, 0xFF000000, 0)));
    text->SetAngle(300);
    TQV_ShapeObject* r = AddRect(100, 10, 50, 50);
    View->SelectObject(text, true);
    View->SelectObject(r, false);
    TQV_Object* group = View->Group(View->SelectedObjects());
    ASSERT_NE(group, nullptr);
    // The group's turn is set while the text inside keeps its own 300, so ungrouping has to add
    // the two.
    group->SetAngle(90);
    View->SelectObject(group, true);
    ASSERT_TRUE(Enabled("UNGROUP_OBJECTS"));
    Pane->FindAction("UNGROUP_OBJECTS")->trigger();
    View->SelectObject(text, true);
    Pane->UpdateActions();
    // 300 + 90 is 390, which the spin box shows as 390 - 360 = 30.
    EXPECT_EQ(Pane->UpDown2->value(), 30);
    EXPECT_EQ(Pane->AngleEdit->text(), "30");
    Pane->UpDown2->stepDown();
    // The stored angle may lie outside one full turn, so it is normalised before it is compared.
    EXPECT_EQ(NormalizeAngle(text->GetAngle()), 29);
}

TEST_F(RoomCommandsTest, PrintAreasRenamedAndDeletedFromTheirContextMenu)
{
    W.room->AddPrintArea("Stage", TQVRect::Create(50, 50, 200, 100));
    Pane->SetViewmode(vmRoomDesigner);
    // The print areas are switched on first, as the click below aims at the picture in the area's
    // corner, 5 pixels in from (50, 50).
    View->SetViewOption(voPrintAreas, true);
    // A right click on the area's corner picture makes it the context print area.
    const QPoint p(55, 55);
    QTest::mousePress(View, Qt::RightButton, Qt::NoModifier, p);
    QTest::mouseRelease(View, Qt::RightButton, Qt::NoModifier, p);
    // Both commands below act on this area, so going on without it would make no sense.
    ASSERT_NE(View->ContextPrintArea(), nullptr);
    EXPECT_TRUE(Enabled("RENAME_PRINTAREA"));
    Main.QueryAnswer = "Front";
    ASSERT_TRUE(Run("RENAME_PRINTAREA"));
    EXPECT_EQ(W.room->GetPrintAreas()->GetItems(0).FAreaName, "Front");
    ASSERT_TRUE(Run("DELETE_PRINTAREA"));
    EXPECT_EQ(W.room->GetPrintAreas()->Count(), 0u);
}

TEST_F(RoomCommandsTest, PrintingFlagIsClearedHoweverPrintingEnds)
{
    AddRoundTable(4, 100, 100);
    ASSERT_TRUE(Enabled("PRINT_ROOM"));
    ASSERT_TRUE(Run("PRINT_ROOM"));
    EXPECT_EQ(Dialogs.Calls, std::vector<std::string>{"print:flag"});
    EXPECT_FALSE(Main.Printing);
    // A printer failing half-way: the error is shown and the flag still cleared.
    Dialogs.Throw = true;
    ASSERT_TRUE(Run("PRINT_ROOM"));
    // The exception from the dialog ends as an entry in the main window's list and does not come
    // out of Run.
    EXPECT_EQ(Main.Exceptions, std::vector<std::string>{"printer gone"});
    EXPECT_FALSE(Main.Printing);
    // Set by hand, as if another print were under way: printing is blocked, saving as PDF is not.
    Main.Printing = true;
    EXPECT_FALSE(Enabled("PRINT_ROOM"));
    EXPECT_TRUE(Enabled("SAVEPDF_ROOM"));
}

TEST_F(RoomCommandsTest, SavedSelectionIsAWellFormedObjectsFileReadBack)
{
    TQV_Table* t = AddRoundTable(4, 300, 200);
    AddRect(600, 400, 80, 40);
    View->SelectObject(t, true);
    View->SelectObject(W.room->GetChild(1), false);
    const std::string file = std::string(std::getenv("QV_BINARY_DIR") ? std::getenv("QV_BINARY_DIR") : ".") +
                             "/pane_selection.qvo";
    // A file left by an earlier run could otherwise make the checks pass without anything being
    // written.
    std::filesystem::remove(file);
    Main.SaveAnswer = file;
    ASSERT_TRUE(Run("SAVE_SELECTION"));
    ASSERT_EQ(Main.SaveDialogs.size(), 1u);
    // Compares the part of the recorded call before the first semicolon, which is the file filter.
    EXPECT_EQ(Main.SaveDialogs[0].substr(0, Main.SaveDialogs[0].find(';')), "Quorvel Objects (*.qvo)|*.qvo");
    // The folder of the chosen file is remembered in a system field.
    EXPECT_EQ(Main.SystemFields["QVO_DATADIR"], std::filesystem::path(file).parent_path().string());
    // An outside parser judges the file. execute gives 0 just when xmllint ran and accepted it, so
    // the tool must be installed.
    EXPECT_EQ(QProcess::execute("xmllint", {"--noout", QString::fromStdString(file)}), 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Searching backwards from position 0 can match at the very start alone, so this checks what
    // the file begins with.
    EXPECT_EQ(text.str().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // The room is untouched, and the file reads back as one group of both objects at (0, 0).
    EXPECT_EQ(W.room->GetChildCount(), 2);
    // The saved copy is moved to (0, 0), but the table in the room must keep its place.
    EXPECT_EQ(t->FRect.X, 300);
    EXPECT_EQ(t->FRect.Y, 200);
    TQV_Group back;
    const TQV_ObjectList read = PasteXMLIntoGroupUTF8(back, text.str());
    ASSERT_EQ(read.size(), 1u);
    auto* g = dynamic_cast<TQV_ObjectGroup*>(read.front());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetChildCount(), 2);
    EXPECT_EQ(g->FRect.X, 0);
    // The first member has the four seats, so the objects come back in the order they had in the
    // room.
    EXPECT_EQ(g->GetChild(0)->GetSeatCount(), 4);
    // A folder that cannot be written: the error is shown, nothing else changes.
    Main.SaveAnswer = "/proc/no/such/dir/x.qvo";
    ASSERT_TRUE(Run("SAVE_SELECTION"));
    // One entry in all also shows that the successful save before raised no error.
    EXPECT_EQ(Main.Exceptions.size(), 1u);
}

TEST_F(RoomCommandsTest, LabelAddedKeptOnOkAndFreedOnCancel)
{
    TQV_Table* t = AddRoundTable(4, 100, 100);
    ContextClick(t);
    ASSERT_TRUE(Run("ADD_OBJECTLABEL"));
    EXPECT_EQ(t->GetLabelCount(), 1);
    // From here the label dialog answers Cancel. The new label must not stay on the table, so the
    // count remains 1 although the dialog was called twice.
    Dialogs.LabelOk = false;
    ContextClick(t);
    ASSERT_TRUE(Run("ADD_OBJECTLABEL"));
    EXPECT_EQ(t->GetLabelCount(), 1);
    EXPECT_EQ(Dialogs.Calls, (std::vector<std::string>{"label", "label"}));
}

TEST_F(RoomCommandsTest, GridSnapAndRulersToggle)
{
    // The starting state is read and not assumed, so the test holds whichever way the pane starts.
    const bool grid = View->ShowGrid();
    ASSERT_TRUE(Run("SHOW_GRID"));
    EXPECT_EQ(View->ShowGrid(), !grid);
    EXPECT_EQ(Pane->ShowGrid(), !grid);
    ASSERT_TRUE(Run("SNAP_TO_GRID"));
    const bool snapped = View->MagnetModes().Contains(mmGridMagnetic);
    // The command switches the pull of the grid and of the help lines together, so the two must
    // agree.
    EXPECT_EQ(snapped, View->MagnetModes().Contains(mmHelpLineMagnetic));
    ASSERT_TRUE(Run("SNAP_TO_GRID"));
    EXPECT_NE(View->MagnetModes().Contains(mmGridMagnetic), snapped);
    const bool rulers = Pane->RulersVisible();
    ASSERT_TRUE(Run("SHOW_RULER"));
    EXPECT_EQ(Pane->RulersVisible(), !rulers);
    EXPECT_EQ(Checked("SHOW_RULER"), !rulers);
}

TEST_F(RoomCommandsTest, SelectNextFromTheMenuSelectsTheNextObject)
{
    TQV_ShapeObject* a = AddRect(10, 10, 50, 50);
    TQV_ShapeObject* b = AddRect(100, 10, 50, 50);
    // The next object is the following child of the room, so from the first shape the command has
    // to reach the second.
    View->SelectObject(a, true);
    ContextClick(a);
    ASSERT_TRUE(Run("SELECT_NEXT"));
    // front() on an empty selection would be undefined, so the count is checked first.
    ASSERT_EQ(View->SelectionCount(), 1);
    EXPECT_EQ(View->SelectedObjects().front(), b);
    // Tab stays the control's own key: the action carries no shortcut.
    EXPECT_TRUE(Pane->FindAction("SELECT_NEXT")->shortcut().isEmpty());
}

} // namespace
} // namespace qv::testing
