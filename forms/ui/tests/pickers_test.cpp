// Guest, group and role pickers over a stand-in main window.

#include "forms/ui/pickers.h"

#include "core/uil.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include "fakeevent.h"
#include "fakeformscontext.h"
#include "fakemainform.h"
#include "model/dragobjects.h"
#include "model/guestdrag.h"
#include "model/guests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qv {
namespace {

using test::TFakeFormsContext;

// Checks the guest, group and role pickers on a form whose lists come from a fake context. The
// context holds the objects and sends notices when they change; the pickers rebuild their lists
// from it and keep the selection by key, not by position. Binding a dataset selects an item
// without counting as an edit, while a choice, a quick add or an accepted drop writes a key to the
// form's local data. Tests therefore compare the text shown, the field's answer and the local data
// separately. The form registers listeners with the context, so it has to be destroyed first.
const char* kPickers = R"xml(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="GUEST" type="GUESTCOMBO" description="Guest" label-width="60" width="200"/><br/>
<FIELD id="GROUP" type="GROUPCOMBO" description="Group" label-width="60" width="200"/><br/>
<FIELD id="ROLE" type="ROLECOMBO" description="Role" label-width="60" width="200"/>
</form>)xml";

class Pickers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // These are static because QApplication goes on using argc and argv after its constructor
        // returns.
        static int argc = 1;
        static char name[] = "forms_pickers_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        // The names are added out of order and in mixed case, so the sorted lists the tests expect
        // differ from both the order of adding and plain byte order.
        ann = ctx.AddGuest("Berg, Ann");
        bob = ctx.AddGuest("adler, Bob");
        cy = ctx.AddGuest("Zorn, Cy");
        band = ctx.AddGroup("Band");
        crew = ctx.AddGroup("crew");
        ctx.AddRole(7, "Speaker");
        ctx.AddRole(3, "Artist");
        ctx.AddRole(9, "Family table", true);
        ctx.AddRole(0, "Nobody");
        // Held by pointer so that a test can destroy the form while the context is still alive.
        frame = std::make_unique<TdynamicFrame>();
        frame->LoadFormText(kPickers, "PICKERS");
        frame->BuildForm();
        frame->FitSize();
    }
    TPickerCombo* Combo(const char* id) { return frame->findChild<TPickerCombo*>(id); }
    // Refreshes before reading, since guests and roles added after the last refresh need not be
    // listed yet.
    QStringList Items(const char* id)
    {
        Combo(id)->RefreshList();
        QStringList out;
        for (int i = 0; i < Combo(id)->count(); ++i)
            out << Combo(id)->itemText(i);
        return out;
    }
    void Bind(const std::string& guest, const std::string& group, const std::string& role)
    {
        data.SetField("GUEST", guest);
        data.SetField("GROUP", group);
        data.SetField("ROLE", role);
        frame->SetDataSet(&data);
    }
    // Qt sends activated for a choice by the user but not for setCurrentIndex, so it is emitted
    // here. Index 0 is the entry that means no object.
    void Choose(const char* id, int index)
    {
        Combo(id)->setCurrentIndex(index);
        emit Combo(id)->activated(index);
    }

    // The form is declared last and so destroyed first: its pickers take themselves off the
    // context's listener list, which must still exist then.
    test::TFakeMainForm mf;
    TFakeFormsContext ctx;
    std::string ann, bob, cy, band, crew;
    TGenericDataSet data;
    std::unique_ptr<TdynamicFrame> frame;
};

TEST_F(Pickers, ListsAreSortedWithTheirFirstItem)
{
    EXPECT_EQ(Items("GUEST"), (QStringList{"<no selection>", "adler, Bob", "Berg, Ann", "Zorn, Cy"}));
    EXPECT_EQ(Items("GROUP"), (QStringList{"<no group>", "Band", "crew"}));
    // Group roles and role 0 are not offered.
    EXPECT_EQ(Items("ROLE"), (QStringList{"<no role>", "Artist", "Speaker"}));
}

TEST_F(Pickers, ValuesSelectTheirItems)
{
    // A value is checked in three places that may differ. An unknown guest key shows "<no
    // selection>", makes GetData answer an empty text and yet stays in the local data as it was
    // bound.
    struct Case {
        const char* field;
        std::string value;
        QString shown;  // empty: nothing selected
        std::string stored;
    };
    const std::string empty = "{00000000-0000-0000-0000-000000000000}";
    const std::string unknown = TFakeFormsContext::Key(4711);
    const Case cases[] = {
        {"GUEST", ann, "Berg, Ann", ann},
        {"GUEST", "{" + ann + "}", "Berg, Ann", ann},  // braced keys too
        {"GUEST", unknown, "<no selection>", ""},
        {"GUEST", "", "", ""},
        {"GROUP", crew, "crew", crew},
        {"GROUP", empty, "", empty},
        {"GROUP", "", "", empty},
        {"GROUP", unknown, "<no group>", empty},
        {"ROLE", "7", "Speaker", "7"},
        {"ROLE", "9", "", ""},              // a group role exists but is not offered
        {"ROLE", "12", "<no role>", ""},    // no such role
        {"ROLE", "abc", "", ""},            // read as role 0, which is not offered
        {"ROLE", "", "<no role>", ""},
    };
    for (const Case& c : cases) {
        // The field under test gets the value of the case, and the other two get one that is
        // listed. Wrapping in std::string makes this a comparison of text, not of pointers.
        Bind(c.field == std::string("GUEST") ? c.value : ann, c.field == std::string("GROUP") ? c.value : crew,
             c.field == std::string("ROLE") ? c.value : "7");
        EXPECT_EQ(Combo(c.field)->currentText(), c.shown) << c.field << " " << c.value;
        EXPECT_EQ(frame->GetField(c.field)->GetData(), c.stored) << c.field << " " << c.value;
        // The stored value stays until the user picks another item.
        EXPECT_EQ(frame->localdata()->GetField(c.field), c.value);
        // Binding is no edit, even for a value that finds no item.
        EXPECT_FALSE(frame->IsModified());
    }
}

TEST_F(Pickers, SelectionStaysWhileTheListsChangeElsewhere)
{
    Bind(cy, crew, "3");
    ctx.AddGroup("Alpha");  // groups are rebuilt at once
    ctx.AddGuest("Aaron, Al");
    ctx.AddRole(5, "Band leader");
    EXPECT_EQ(Items("GROUP"), (QStringList{"<no group>", "Alpha", "Band", "crew"}));
    EXPECT_EQ(Items("GUEST").size(), 5);
    EXPECT_EQ(Items("ROLE"), (QStringList{"<no role>", "Artist", "Band leader", "Speaker"}));
    // Selections follow the object, not the position: crew moves from index 2 to 3 and "Zorn, Cy"
    // from 3 to 4 as new names sort in before them.
    EXPECT_EQ(Combo("GROUP")->currentText(), "crew");
    EXPECT_EQ(Combo("GUEST")->currentText(), "Zorn, Cy");
    EXPECT_EQ(Combo("ROLE")->currentText(), "Artist");
    EXPECT_FALSE(frame->IsModified());

    // A selected object deleted elsewhere: the guest shows nothing, the group "<no group>".
    ctx.RemoveGuest(cy);
    EXPECT_EQ(Combo("GUEST")->currentIndex(), -1);
    EXPECT_EQ(Items("GUEST"), (QStringList{"<no selection>", "Aaron, Al", "adler, Bob", "Berg, Ann"}));
    ctx.RemoveGroup(crew);
    EXPECT_EQ(Combo("GROUP")->currentText(), "<no group>");
    EXPECT_FALSE(frame->IsModified());
}

TEST_F(Pickers, ChoosingWritesTheKeyButNeverTheEditedObject)
{
    Bind("", "", "");
    // The key has braces here while the keys of the picker have none; both forms must compare as
    // the same guest.
    frame->UserDataKey = "{" + bob + "}";
    Choose("GUEST", 2);  // Berg, Ann
    EXPECT_EQ(frame->localdata()->GetField("GUEST"), ann);
    Choose("GUEST", 1);  // adler, Bob: the guest the form edits
    // The refused choice clears the selection as well as the value; the guest chosen before does
    // not come back.
    EXPECT_EQ(Combo("GUEST")->currentIndex(), -1);
    EXPECT_EQ(frame->localdata()->GetField("GUEST"), "");
    Choose("ROLE", 2);
    EXPECT_EQ(frame->localdata()->GetField("ROLE"), "7");
    Choose("ROLE", 0);
    // Choosing the first item also leaves nothing selected, so its text is not shown afterwards.
    EXPECT_EQ(Combo("ROLE")->currentIndex(), -1);
    EXPECT_EQ(frame->localdata()->GetField("ROLE"), "");
}

TEST_F(Pickers, TheAddButtonSelectsTheNewObject)
{
    Bind("", "", "");
    auto* button = frame->findChild<TBtnActionPaintBox*>("GROUP_BUTTON");
    ASSERT_NE(button, nullptr);
    // The next add creates an object of this name. The guest add further down finds no name set
    // and so counts as cancelled.
    ctx.NextNewName = "Brass";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ctx.Commands, std::vector<std::string>{"ADDGROUP"});
    EXPECT_EQ(Combo("GROUP")->currentText(), "Brass");
    EXPECT_EQ(frame->localdata()->GetField("GROUP"), ctx.Objects[TPickerKind::Group].back().Key);
    EXPECT_TRUE(frame->IsModified());

    // A cancelled quick add changes nothing; the role button only opens the manager.
    QTest::mouseClick(frame->findChild<TBtnActionPaintBox*>("GUEST_BUTTON"), Qt::LeftButton);
    EXPECT_EQ(frame->localdata()->GetField("GUEST"), "");
    QTest::mouseClick(frame->findChild<TBtnActionPaintBox*>("ROLE_BUTTON"), Qt::LeftButton);
    EXPECT_EQ(ctx.Commands, (std::vector<std::string>{"ADDGROUP", "ADDPERSON_QUICK", "WINDOW_ROLEMANAGER"}));

    // A hidden picker hides its button too.
    frame->GetField("GROUP")->SetVisible(false);
    // The form was not shown, so isVisible would be false for every child; isHidden tells whether
    // the button itself was hidden.
    EXPECT_TRUE(button->isHidden());
}

// The add button shows the utility picture of its state at (2, 2); under the classic
// style a flat frame around the glyph picture instead.
TEST_F(Pickers, TheAddButtonPaintsTheUtilityPictureOfItsState)
{
    Bind("", "", "");
    auto* button = frame->findChild<TBtnActionPaintBox*>("GROUP_BUTTON");
    ASSERT_NE(button, nullptr);
    // True when the picture covers (2, 2) to (13, 13): both corners have its colour and (14, 14),
    // one pixel beyond, does not. A single pixel of the picture is read for comparison, so the
    // check relies on pictures of one colour.
    auto shows = [&](int index) {
        const QImage face = button->grab().toImage();
        const QColor c = ctx.Image("UtilImageList1", index).toImage().pixelColor(0, 0);
        return face.pixelColor(2, 2) == c && face.pixelColor(13, 13) == c && face.pixelColor(14, 14) != c;
    };
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &e);
    };
    // Picture 0 is the resting state, 1 the pointer over the button, 2 pressed, and 3 pressed
    // under the classic style.
    EXPECT_TRUE(shows(0));
    mouse(QEvent::MouseMove, QPoint(5, 5));
    EXPECT_TRUE(shows(1));
    mouse(QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_TRUE(shows(2));
    mouse(QEvent::MouseButtonRelease, QPoint(-5, -5));  // let go outside: no command
    EXPECT_TRUE(ctx.Commands.empty());

    // setStyle takes no ownership, so this pointer keeps the style alive for the test, and the
    // button must let go of it before the scope ends.
    std::unique_ptr<QStyle> classic(QStyleFactory::create("Windows"));
    button->setStyle(classic.get());
    mouse(QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_TRUE(shows(3));
    EXPECT_EQ(button->grab().toImage().pixel(0, 0), button->palette().color(QPalette::Dark).rgb());
    button->setStyle(nullptr);
}

TEST_F(Pickers, NoListenerIsLeftAfterTheForm)
{
    // The addresses are taken while the fields exist; after the reset they are merely compared,
    // not followed.
    auto* guest = dynamic_cast<IQVListListener*>(frame->GetField("GUEST"));
    auto* group = dynamic_cast<IQVListListener*>(frame->GetField("GROUP"));
    ASSERT_TRUE(guest && group);
    EXPECT_TRUE(ctx.Listeners().Contains(TListenerKind::GuestList, guest));
    frame.reset();
    EXPECT_FALSE(ctx.Listeners().Contains(TListenerKind::GuestList, guest));
    EXPECT_FALSE(ctx.Listeners().Contains(TListenerKind::GroupList, group));
    // Notices after the form is gone touch nothing (ASan watches).
    ctx.AddGuest("Late, Lou");
    ctx.ClearGuests();
    ctx.AddGroup("Later");
}

TEST_F(Pickers, DropsOfOneGuestOrOneRole)
{
    Testing::FakeEvent event;
    TQV_Guest* gil = event.NewGuest("Gil", "Drop");
    TQV_Guest* hal = event.NewGuest("Hal", "Drop");
    TQV_Guest* stranger = event.NewGuest("Ivo", "Unlisted");
    const std::string gk = GUIDToIDString(gil->GetGUID());
    const std::string hk = GUIDToIDString(hal->GetGUID());
    // The pickers know the event's guests only once these are in the context under the same keys.
    // Adding to Objects directly sends no notice, so one is sent by hand below.
    ctx.Objects[TPickerKind::Guest].push_back({gk, "Drop, Gil", 0});
    ctx.Objects[TPickerKind::Guest].push_back({hk, "Drop, Hal", 0});
    ctx.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    TRoleConfig config;
    TQV_Role* speaker = config.AddRole(7, "Speaker", false, TGUID{});
    TQV_Role* family = config.AddRole(9, "Family table", false, TGUID{});  // a group role to the context
    Bind("", "", "");

    // Sends a drag over the combo and, when accepted, drops it; answers the acceptance.
    auto send = [](QWidget* target, std::shared_ptr<TQVDragPayload> payload) {
        // EndDrag runs after a refusal as well, so no token stays open for the next case.
        const uint64_t token = StartDrag(payload);
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        if (enter.isAccepted()) {
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(target, &drop);
        }
        EndDrag(token);
        return enter.isAccepted();
    };
    auto guests = [](std::vector<TQV_Guest*> list) {
        auto payload = std::make_shared<TGuestDragObject>();
        for (TQV_Guest* g : list)
            payload->AddGuest(g);
        return payload;
    };

    // Without an edited object the guest picker takes no drop.
    EXPECT_FALSE(send(Combo("GUEST"), guests({gil})));
    frame->UserDataKey = GUIDToString(hal->GetGUID());
    struct Case {
        std::vector<TQV_Guest*> dragged;
        bool accepted;
        std::string stored;
    };
    // The cases share one form and depend on their order: the drop of gil stores his key, and the
    // unlisted guest after him empties the field again.
    const Case cases[] = {
        {{hal}, false, ""},       // the edited guest himself
        {{gil, hal}, false, ""},  // several guests
        {{gil}, true, gk},
        {{stranger}, true, ""},   // not listed: nothing selected, the change still runs
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(Combo("GUEST"), guests(c.dragged)), c.accepted) << c.dragged.size();
        EXPECT_EQ(frame->localdata()->GetField("GUEST"), c.stored) << c.dragged.size();
    }
    EXPECT_TRUE(frame->IsModified());

    // The role picker takes any one role: a listed one is selected, one it does not
    // list (a group role, id 0) selects nothing; several roles are refused. The group
    // picker takes nothing.
    TQV_Role* nobody = config.AddRole(0, "Nobody", false, TGUID{});
    auto both = std::make_shared<TRoleDragObject>(speaker);
    both->AddRole(family);
    struct RoleCase {
        std::shared_ptr<TRoleDragObject> dragged;
        bool accepted;
        std::string stored, shown;
    };
    // Order matters here too. A refused drop has to keep what the one before it left, so "7" stays
    // after the drag of two roles and the empty text after the drag of none.
    const RoleCase roleCases[] = {
        {std::make_shared<TRoleDragObject>(speaker), true, "7", "Speaker"},
        {both, false, "7", "Speaker"},
        {std::make_shared<TRoleDragObject>(family), true, "", ""},
        {std::make_shared<TRoleDragObject>(speaker), true, "7", "Speaker"},
        {std::make_shared<TRoleDragObject>(nobody), true, "", ""},
        {std::make_shared<TRoleDragObject>(), false, "", ""},
    };
    for (const RoleCase& c : roleCases) {
        // An empty payload has no first role to name the case by.
        const std::string what = c.dragged->DraggedRoles().empty() ? "none" : c.dragged->DraggedRoles()[0]->RoleName();
        EXPECT_EQ(send(Combo("ROLE"), c.dragged), c.accepted) << what;
        EXPECT_EQ(frame->localdata()->GetField("ROLE"), c.stored) << what;
        EXPECT_EQ(Combo("ROLE")->currentText().toStdString(), c.shown) << what;
    }
    EXPECT_FALSE(send(Combo("GROUP"), guests({gil})));
    EXPECT_FALSE(send(Combo("GROUP"), std::make_shared<TRoleDragObject>(speaker)));
}

TEST_F(Pickers, Screenshot)
{
    // Fills all three pickers, so the saved picture shows one selected item of every kind.
    Bind(ann, band, "7");
    frame->show();
    QApplication::processEvents();
    const char* dir = std::getenv("QV_BINARY_DIR");
    const auto png = std::filesystem::path(dir ? dir : ".") / "forms_pickers.png";
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(png.string())));
}

}  // namespace
}  // namespace qv
