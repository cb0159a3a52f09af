// Relation rows and grid, the relation grid field and the condition grid field.

#include "forms/ui/relationgrid.h"
#include "forms/ui/conditiongrid.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/objectlists.h"
#include "forms/ui/pickers.h"

#include "core/dataset.h"
#include "core/uil.h"
#include "fakeevent.h"
#include "fakeformscontext.h"
#include "fakemainform.h"
#include "model/dragobjects.h"
#include "model/guestdrag.h"
#include "model/guests.h"
#include "model/modelhost.h"
#include "event/roledata.h"
#include "event/roledrag.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qv {
namespace {

using test::TFakeFormsContext;

// Checks relation grids by themselves and then, on a form, the fields for relations, conditions,
// guest and role lists and pictures. A relation value is a text of entries joined by bars, a guest
// key with a strength such as ":L5", and the rows are filled from it and turned back into it. The
// first fixture drives a bare grid and records its change reports; the second builds on it and
// goes through the dataset and local data of a form. Entries that cannot be shown must survive in
// the value. Screenshots go to QV_BINARY_DIR or, when unset, the working directory.
std::string Png(const char* name)
{
    const char* dir = std::getenv("QV_BINARY_DIR");
    return (std::filesystem::path(dir ? dir : ".") / name).string();
}

class RelationGrid : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_relationgrid_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        // The keys keep this order, so keys[0] is "Berg, Ann" and keys[3] is "Ohm, Dee", whatever
        // order the lists show.
        for (const char* n : {"Berg, Ann", "adler, Bob", "Zorn, Cy", "Ohm, Dee"})
            keys.push_back(ctx.AddGuest(n, int(keys.size())));
        // No parent widget owns the grid, so this pointer alone does.
        grid = std::make_unique<TRelationsGrid>(nullptr, 3);
        grid->OnChange = [this](TRelationsFrame* row) { changedRows.push_back(row); };
    }
    // Opens and closes the popup first, as a user would, so that the list is read after any update
    // that opening brings.
    QStringList Items(TRelationsFrame* row)
    {
        row->ComboBox1->showPopup();
        row->ComboBox1->hidePopup();
        QStringList out;
        for (int i = 0; i < row->ComboBox1->count(); ++i)
            out << row->ComboBox1->itemText(i);
        return out;
    }
    // Emits activated itself, because Qt does not send it when code sets the index.
    void Choose(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Declared before the grid and so destroyed after it: the grid is registered here as a
    // listener until it is destroyed.
    TFakeFormsContext ctx;
    std::vector<std::string> keys;
    std::unique_ptr<TRelationsGrid> grid;
    std::vector<TRelationsFrame*> changedRows;
};

TEST_F(RelationGrid, LinksFillTheRowsAndGiveTheValue)
{
    EXPECT_TRUE(grid->AddGuestLink(keys[0], 5));
    EXPECT_TRUE(grid->AddGuestLink(keys[1], -2));
    EXPECT_TRUE(grid->AddGuestLink(keys[2], 0));
    // The sign picks the letter and the amount the digit: 5 gives L5, -2 gives H2, and 0 is
    // written as H0.
    const std::string value = keys[0] + ":L5|" + keys[1] + ":H2|" + keys[2] + ":H0";
    EXPECT_EQ(grid->GetControlData(), value);
    EXPECT_FALSE(grid->AddGuestLink(keys[3], 3));  // every row taken
    EXPECT_EQ(grid->GetControlData(), value);
    EXPECT_EQ(grid->Row(1)->ComboBox1->currentText(), "adler, Bob");
    EXPECT_EQ(grid->Row(1)->ComboBox2->currentText(), "H2");
    EXPECT_EQ(grid->Row(2)->ComboBox2->currentIndex(), -1);  // no strength chosen
    // Filling rows from code reports nothing; OnChange reports what the user does, such as the
    // click below.
    EXPECT_TRUE(changedRows.empty());

    grid->Row(1)->Button1->click();
    // The cleared relation leaves no empty place between the bars: the two others are joined
    // directly.
    EXPECT_EQ(grid->GetControlData(), keys[0] + ":L5|" + keys[2] + ":H0");
    EXPECT_EQ(changedRows, std::vector<TRelationsFrame*>{grid->Row(1)});
}

TEST_F(RelationGrid, ChoosingGuestsAndStrengths)
{
    grid->SetGuest("{" + keys[0] + "}");
    TRelationsFrame* row = grid->Row(0);
    EXPECT_EQ(Items(row), (QStringList{"Caption of ADDPERSON_QUICK", "adler, Bob", "Berg, Ann", "Ohm, Dee", "Zorn, Cy"}));
    Choose(row->ComboBox1, 2);  // the edited guest himself
    // The edited guest is listed but refused: the row stays empty and no change is reported.
    EXPECT_TRUE(row->IsEmpty());
    EXPECT_EQ(row->ComboBox1->currentIndex(), -1);
    EXPECT_TRUE(changedRows.empty());
    // Item 0 is the quick add, so index 4 is the fourth guest in sorted order, "Zorn, Cy".
    Choose(row->ComboBox1, 4);
    Choose(row->ComboBox2, 2);  // L3
    EXPECT_EQ(grid->GetControlData(), keys[2] + ":L3");
    // One report for the guest and one for the strength.
    EXPECT_EQ(changedRows.size(), 2u);

    // The quick add: cancelled leaves the row empty, else selects the new guest; both report.
    Choose(grid->Row(1)->ComboBox1, 0);
    EXPECT_TRUE(grid->Row(1)->IsEmpty());
    EXPECT_EQ(grid->Row(1)->ComboBox1->currentIndex(), -1);
    ctx.NextNewName = "Neu, Nina";
    Choose(grid->Row(1)->ComboBox1, 0);
    EXPECT_EQ(grid->Row(1)->ComboBox1->currentText(), "Neu, Nina");
    EXPECT_EQ(grid->Row(1)->EGuest(), ctx.Objects[TPickerKind::Guest].back().Key);
    EXPECT_EQ(changedRows.size(), 4u);
    EXPECT_EQ(ctx.Commands, (std::vector<std::string>{"ADDPERSON_QUICK", "ADDPERSON_QUICK"}));
}

TEST_F(RelationGrid, TheListFollowsGuestChangesElsewhere)
{
    grid->AddGuestLink(keys[3], 1);
    ctx.AddGuest("Aal, Abe");
    ctx.RemoveGuest(keys[1]);
    EXPECT_EQ(Items(grid->Row(2)),
              (QStringList{"Caption of ADDPERSON_QUICK", "Aal, Abe", "Berg, Ann", "Ohm, Dee", "Zorn, Cy"}));
    EXPECT_EQ(grid->Row(0)->ComboBox1->currentText(), "Ohm, Dee");

    // After the list is cleared nothing refers to a guest object; the rows hold keys.
    ctx.ClearGuests();
    EXPECT_EQ(Items(grid->Row(0)), QStringList{"Caption of ADDPERSON_QUICK"});
    // The value is built from the stored key, so the relation survives although its guest is no
    // longer listed.
    EXPECT_EQ(grid->GetControlData(), keys[3] + ":L1");

    // Taken before the reset, which leaves grid null; afterwards the address is just compared.
    auto* listener = static_cast<IQVListListener*>(grid.get());
    EXPECT_TRUE(ctx.Listeners().Contains(TListenerKind::GuestList, listener));
    grid.reset();
    EXPECT_FALSE(ctx.Listeners().Contains(TListenerKind::GuestList, listener));
    ctx.AddGuest("After, All");
}

TEST_F(RelationGrid, EnablingFollowsTheRowsAbove)
{
    grid->AddGuestLink(keys[0], 5);
    grid->SetGridEnabled(false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(grid->Row(i)->ComboBox1->isEnabled()) << i;
        EXPECT_FALSE(grid->Row(i)->ComboBox2->isEnabled()) << i;
        EXPECT_FALSE(grid->Row(i)->Button1->isEnabled()) << i;
    }
    // A row opens when it holds a guest or the row above it does. Row 0 is filled, so a guest can
    // be chosen in row 1 but not in row 2; the remove button needs a guest in its own row.
    grid->SetGridEnabled(true);
    EXPECT_TRUE(grid->Row(0)->ComboBox1->isEnabled());
    EXPECT_TRUE(grid->Row(0)->Button1->isEnabled());
    EXPECT_TRUE(grid->Row(1)->ComboBox1->isEnabled());  // below a chosen guest
    EXPECT_FALSE(grid->Row(1)->Button1->isEnabled());
    EXPECT_FALSE(grid->Row(2)->ComboBox1->isEnabled());
}

TEST_F(RelationGrid, StrengthItemsDrawTheirCountOfPictures)
{
    TStrengthItemDelegate delegate;
    QComboBox* strengths = grid->Row(0)->ComboBox2;
    struct Case {
        int item;
        int count;
        QColor colour;
    };
    // Item 2 is L3 and is drawn as three green pictures; item 9 is drawn as five red ones.
    for (const Case& c : {Case{2, 3, Qt::darkGreen}, Case{9, 5, Qt::red}}) {
        QImage img(120, 16, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem opt;
        opt.rect = img.rect();
        opt.palette.setColor(QPalette::Base, Qt::white);
        delegate.paint(&p, opt, strengths->model()->index(c.item, 0));
        p.end();
        for (int k = 1; k <= 6; ++k) {
            const QColor at = img.pixelColor(TStrengthItemDelegate::PictureLeft(k) + 6, 6);
            // k runs to 6, one past the higher count, and comparing the two truth values demands
            // both that the first places are painted and that those after them are not.
            EXPECT_EQ(at == c.colour, k <= c.count) << c.item << " copy " << k;
        }
    }
}

TEST_F(RelationGrid, ObjectListViewsStartADragOnlyOnceMovedFarEnough)
{
    // Counts the drags instead of running them: a real drag would enter its own event loop and
    // hold up the test.
    struct Probe : TGuestListView {
        using TGuestListView::TGuestListView;
        int drags = 0;
        void startDrag(Qt::DropActions) override { ++drags; }
    } view(nullptr);
    view.resize(160, 80);
    new QListWidgetItem("Lane, Ada", &view);
    view.show();
    const QPoint at = view.visualItemRect(view.item(0)).center();
    auto move = [&](QPoint to, Qt::MouseButtons held) {
        QMouseEvent e(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton, held, {});
        QApplication::sendEvent(view.viewport(), &e);
    };
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
    move(at + QPoint(1, 0), Qt::LeftButton);
    EXPECT_EQ(view.drags, 0);
    // The distance counts from the press, so this one move passes the threshold whatever the
    // platform's setting is.
    move(at + QPoint(QApplication::startDragDistance() + 5, 0), Qt::LeftButton);
    EXPECT_EQ(view.drags, 1);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    move(at + QPoint(40, 0), Qt::NoButton);  // hovering starts nothing
    EXPECT_EQ(view.drags, 1);
}

// ---- the fields ----------------------------------------------------------------------

const char* kGrids = R"xml(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="RELATIONS" type="RELATIONGRID" description="Relations" rowcount="5"/><br/>
<FIELD id="WHERE" type="CONDITIONGRID" description="Where" rowcount="4" width="520">
<OPTION choice="COLOR" display="Colour"/><OPTION choice="S" group="%SIZE" display="Small"/><OPTION choice="L" group="%SIZE" display="Large"/>
</FIELD><br/>
<FIELD id="ONE" type="RELATIONGRID" description="One" rowcount="0"/>
<FIELD id="MANY" type="RELATIONGRID" description="Many" rowcount="1000"/>
<FIELD id="ODD" type="RELATIONGRID" description="Odd" rowcount="abc"/><br/>
<FIELD id="INVITEES" type="GUESTLIST" description="-" width="160" height="80"/>
<FIELD id="ROLES" type="ROLELIST" description="Roles" label-width="50" width="160" height="80"/><br/>
<FIELD id="PICTURE" type="IMAGELIST" description="-" width="48" height="48">
<OPTION choice="M" display="guest.png"/><OPTION choice="F" display="guest_L.png"/><OPTION choice="UP" display="../roles/guest.png"/><OPTION choice="ABS" display="/etc/passwd"/>
</FIELD>
</form>)xml";

// Runs the fields on a form over the guests of the base fixture. Members of a derived class are
// destroyed before those of its base, so the form goes before the context it listens to.
class GridFields : public RelationGrid {
protected:
    void SetUp() override
    {
        RelationGrid::SetUp();
        // With the four of the base this makes seven guests, two more than the five rows of
        // RELATIONS.
        for (const char* n : {"Eck, Eva", "Fux, Fred", "Gans, Gil"})
            keys.push_back(ctx.AddGuest(n));
        frame = std::make_unique<TdynamicFrame>();
        frame->LoadFormText(kGrids, "GRIDS");
        frame->BuildForm();
        frame->FitSize();
    }
    TRelationsGrid* Grid(const char* id) { return frame->findChild<TRelationsGrid*>(id); }

    test::TFakeMainForm mf;
    TGenericDataSet data;
    std::unique_ptr<TdynamicFrame> frame;
};

TEST_F(GridFields, RelationsBeyondTheRowsStayInTheValue)
{
    std::string value;
    // Odd entries get H, even ones L, and the digit runs from 1 to 5 and starts again: L1, H2, L3,
    // H4, L5, H1, L2.
    for (size_t i = 0; i < 7; ++i)
        value += (i ? "|" : "") + keys[i] + (i % 2 ? ":H" : ":L") + std::to_string(i % 5 + 1);
    data.SetField("RELATIONS", value);
    frame->SetDataSet(&data);
    ASSERT_EQ(Grid("RELATIONS")->RowCount(), 5);
    EXPECT_EQ(Grid("RELATIONS")->Row(4)->EGuest(), keys[4]);
    // Five relations are in rows and two are held back, yet GetData answers all seven in their
    // order.
    EXPECT_EQ(frame->GetField("RELATIONS")->GetData(), value);
    frame->ApplyDataAction()->trigger();
    EXPECT_EQ(data.GetField("RELATIONS"), value);

    // Removing a row keeps the relations the rows could not show.
    Grid("RELATIONS")->Row(0)->Button1->click();
    // What is left is the text behind the first bar: six relations, the two without rows among
    // them.
    EXPECT_EQ(frame->localdata()->GetField("RELATIONS"), value.substr(value.find('|') + 1));
    EXPECT_TRUE(frame->IsModified());
}

TEST_F(GridFields, RowCountsAreKeptWithinLimits)
{
    // A rowcount of 0 is raised to 1, 1000 is cut to 100, and abc, which is no number, gives 5.
    EXPECT_EQ(Grid("ONE")->RowCount(), 1);
    EXPECT_EQ(Grid("MANY")->RowCount(), 100);
    EXPECT_EQ(Grid("ODD")->RowCount(), 5);
}

TEST_F(GridFields, GuestDropsRelateAndInviteUntilTheGridIsFull)
{
    Testing::FakeEvent event;
    std::vector<TQV_Guest*> guests;
    for (int i = 0; i < 3; ++i) {
        guests.push_back(event.NewGuest("G" + std::to_string(i), "Drop"));
        // A dropped guest must be listed in the context under the key of the event's object. A
        // direct push sends no notice, so the test sends one itself after the loop.
        ctx.Objects[TPickerKind::Guest].push_back({GUIDToIDString(guests.back()->GetGUID()), "Drop, G" + std::to_string(i), 0});
    }
    ctx.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    frame->UserDataKey = GUIDToString(guests[0]->GetGUID());
    data.SetField("ONE", "");
    frame->SetDataSet(&data);
    std::vector<std::string> warnings;
    // Collects the ids of warnings so that the message about a full grid can be checked.
    frame->Warn = [&](const std::string& id, const std::string&) { warnings.push_back(id); };

    // Answers whether the drag was accepted, not whether a relation was made: the drop on the full
    // grid is accepted and still changes nothing.
    auto drop = [&](std::vector<TQV_Guest*> dragged) {
        auto payload = std::make_shared<TGuestDragObject>();
        for (TQV_Guest* g : dragged)
            payload->AddGuest(g);
        const uint64_t token = StartDrag(payload);
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
        QWidget* target = Grid("ONE");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        const bool accepted = enter.isAccepted();
        if (accepted) {
            QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(target, &dropped);
        }
        EndDrag(token);
        return accepted;
    };
    EXPECT_FALSE(drop({guests[0]}));  // the edited guest himself
    EXPECT_FALSE(guests[0]->GetInvited());
    EXPECT_TRUE(drop({guests[1]}));
    EXPECT_TRUE(guests[1]->GetInvited());
    // A dropped guest starts with strength L5.
    EXPECT_EQ(frame->localdata()->GetField("ONE"), GUIDToIDString(guests[1]->GetGUID()) + ":L5");
    // The one row is taken: the next guest is neither related nor invited, and the user is told.
    EXPECT_TRUE(drop({guests[2]}));
    EXPECT_FALSE(guests[2]->GetInvited());
    EXPECT_EQ(frame->localdata()->GetField("ONE"), GUIDToIDString(guests[1]->GetGUID()) + ":L5");
    EXPECT_EQ(warnings, std::vector<std::string>{"RELATIONGRID_FULL"});
}

TEST_F(GridFields, GuestAndRoleListsKeepTheirEntries)
{
    const std::string unknown = TFakeFormsContext::Key(4711);
    // The unknown key stands first, so the answer shows that hidden entries keep their place as
    // well as their text.
    data.SetField("INVITEES", unknown + "|" + keys[1]);
    data.SetField("ROLES", "7|x|3");
    ctx.AddRole(7, "Speaker");
    frame->SetDataSet(&data);
    auto* guests = frame->findChild<QListWidget*>("INVITEES");
    auto* roles = frame->findChild<QListWidget*>("ROLES");
    ASSERT_EQ(guests->count(), 1);
    EXPECT_EQ(guests->item(0)->text(), "adler, Bob");
    EXPECT_EQ(frame->GetField("INVITEES")->GetData(), unknown + "|" + keys[1]);
    ASSERT_EQ(roles->count(), 1);  // "x" and the unknown role 3 are kept, not shown
    EXPECT_EQ(frame->GetField("ROLES")->GetData(), "7|x|3");

    // The drop is sent only after an accepted enter, and the answer is that acceptance.
    auto send = [](QWidget* target, std::shared_ptr<TQVDragPayload> payload) {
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
    // The same guest twice is listed twice.
    Testing::FakeEvent event;
    TQV_Guest* g = event.NewGuest("Gil", "Drop");
    const std::string gk = GUIDToIDString(g->GetGUID());
    ctx.Objects[TPickerKind::Guest].push_back({gk, "Drop, Gil", 0});
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(send(guests->viewport(), std::make_shared<TGuestDragObject>(g)));
    EXPECT_EQ(frame->localdata()->GetField("INVITEES"), unknown + "|" + keys[1] + "|" + gk + "|" + gk);
    EXPECT_EQ(guests->count(), 3);

    // A role only once; Delete removes the selected role while the form is enabled.
    TRoleConfig config;
    TQV_Role* artist = config.AddRole(3, "Artist", false, TGUID{});
    ctx.AddRole(3, "Artist");
    for (int i = 0; i < 2; ++i)
        send(roles->viewport(), std::make_shared<TRoleDragObject>(artist));
    // Role 3 was in the value from the start, though not shown, so dropping it twice adds nothing.
    EXPECT_EQ(frame->localdata()->GetField("ROLES"), "7|x|3");
    TQV_Role* host = config.AddRole(12, "Host", false, TGUID{});
    ctx.AddRole(12, "Host");
    send(roles->viewport(), std::make_shared<TRoleDragObject>(host));
    EXPECT_EQ(frame->localdata()->GetField("ROLES"), "7|x|3|12");
    frame->SetFormEnabled(false);
    // Item 0 is role 7. It is selected from code while the form is disabled, and the selection is
    // still there for the second key press, which removes the role.
    roles->item(0)->setSelected(true);
    QTest::keyClick(roles, Qt::Key_Delete);
    EXPECT_EQ(frame->localdata()->GetField("ROLES"), "7|x|3|12");
    EXPECT_FALSE(send(roles->viewport(), std::make_shared<TRoleDragObject>(host)));
    frame->SetFormEnabled(true);
    QTest::keyClick(roles, Qt::Key_Delete);
    EXPECT_EQ(frame->localdata()->GetField("ROLES"), "x|3|12");
}

TEST_F(GridFields, GuestAndRoleListsDragTheirSelection)
{
    Testing::FakeEvent event;
    // The lists hold keys and ids; the guest and role objects for a drag come from the model host,
    // so it needs both an event and a role config.
    struct Host : Testing::FakeEventHost {
        TRoleConfig Config;
        IQVRoleConfig* GetRoleConfig() override { return &Config; }
    } host;
    host.Event = &event;
    SetModelHost(&host);
    // Takes the global host back on every way out, including a failed ASSERT. It is declared after
    // host, so it runs before host is destroyed.
    struct Unset {
        ~Unset() { SetModelHost(nullptr); }
    } unset;

    std::vector<TQV_Guest*> g;
    std::string value;
    for (const char* n : {"Ada", "Ben", "Cid"}) {
        g.push_back(event.NewGuest(n, "Lane"));
        const std::string k = GUIDToIDString(g.back()->GetGUID());
        ctx.Objects[TPickerKind::Guest].push_back({k, std::string("Lane, ") + n, 0});
        value += (value.empty() ? "" : "|") + k;
    }
    // Listed by the main window but no longer in the event: the drag leaves it out.
    ctx.Objects[TPickerKind::Guest].push_back({TFakeFormsContext::Key(77), "Gone, Gus", 0});
    value += "|" + TFakeFormsContext::Key(77);
    TQV_Role* artist = host.Config.AddRole(3, "Artist", false, TGUID{});
    TQV_Role* speaker = host.Config.AddRole(7, "Speaker", false, TGUID{});
    ctx.AddRole(3, "Artist");
    ctx.AddRole(7, "Speaker");
    data.SetField("INVITEES", value);
    // Role 7 stands first, so item 0 is the speaker and item 1 the artist.
    data.SetField("ROLES", "7|3");
    frame->SetDataSet(&data);
    auto* guests = dynamic_cast<TObjectListViewBase*>(frame->findChild<QListWidget*>("INVITEES"));
    auto* roles = dynamic_cast<TObjectListViewBase*>(frame->findChild<QListWidget*>("ROLES"));
    ASSERT_TRUE(guests && roles);
    ASSERT_EQ(guests->count(), 4);

    // Builds the payload for a selection without starting a drag.
    auto dragged = [](TObjectListViewBase* view, std::vector<int> selected) {
        view->clearSelection();
        for (int i : selected)
            view->item(i)->setSelected(true);
        return view->CreateDragPayload();
    };
    struct Case {
        std::vector<int> selected;
        std::vector<TQV_Guest*> guests;
    };
    // No selection gives an empty payload, not a null one. Rows 2 and 0 come out in list order,
    // Ada before Cid, and row 3 drops out because the event has no such guest.
    for (const Case& c : {Case{{}, {}}, Case{{1}, {g[1]}}, Case{{2, 0}, {g[0], g[2]}}, Case{{1, 3}, {g[1]}}}) {
        auto payload = std::dynamic_pointer_cast<TGuestDragObject>(dragged(guests, c.selected));
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->Guests(), c.guests) << c.selected.size();
    }
    auto one = std::dynamic_pointer_cast<TRoleDragObject>(dragged(roles, {1}));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetRole(), 3);
    auto two = std::dynamic_pointer_cast<TRoleDragObject>(dragged(roles, {0, 1}));
    EXPECT_EQ(two->DraggedRoles(), (std::vector<TQV_Role*>{speaker, artist}));

    // A disabled form: the guest list is disabled; the role list keeps dragging but
    // takes the owner's colour instead of white.
    EXPECT_EQ(roles->palette().color(QPalette::Base), QColor(Qt::white));
    frame->SetFormEnabled(false);
    EXPECT_FALSE(guests->isEnabled());
    EXPECT_TRUE(roles->isEnabled());
    EXPECT_EQ(roles->palette().color(QPalette::Base), roles->parentWidget()->palette().color(QPalette::Window));
    EXPECT_NE(roles->palette().color(QPalette::Base), QColor(Qt::white));
    frame->show();
    QApplication::processEvents();
    // The cut runs from 8 pixels outside the upper left of the guest list to 8 pixels outside the
    // lower right of the role list. The positions are read after the form is shown, when its
    // layout is done.
    const QPoint from = guests->mapTo(frame.get(), QPoint(-8, -8));
    const QPoint to = roles->mapTo(frame.get(), QPoint(roles->width() + 8, roles->height() + 8));
    EXPECT_TRUE(frame->grab(QRect(from, to)).save(QString::fromStdString(Png("forms_object_lists_disabled.png"))));
    frame->SetFormEnabled(true);
    EXPECT_EQ(roles->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST_F(GridFields, ImageListShowsThePictureOfTheValue)
{
    auto* display = frame->findChild<QLabel*>("PICTURE");
    ASSERT_NE(display, nullptr);
    struct Case {
        const char* value;
        bool picture;
    };
    // The lower-case m finds choice M. UP and ABS are choices too, but their pictures are named
    // with .. or by an absolute path and are not shown; X is no choice at all.
    for (const Case& c : {Case{"m", true}, Case{"F", true}, Case{"UP", false}, Case{"ABS", false}, Case{"X", false}}) {
        data.SetField("PICTURE", c.value);
        frame->SetDataSet(&data);
        EXPECT_EQ(!display->pixmap().isNull(), c.picture) << c.value;
        // The field displays and does not edit, so it answers an empty text for all these values;
        // the apply below must not store that over X.
        EXPECT_EQ(frame->GetField("PICTURE")->GetData(), "");
    }
    frame->ApplyDataAction()->trigger();
    EXPECT_EQ(data.GetField("PICTURE"), "X");
}

TEST_F(GridFields, ConditionGridOffersTheChoiceFields)
{
    auto* cond = frame->findChild<TConditionGrid*>("WHERE");
    ASSERT_NE(cond, nullptr);
    // Three options make two fields: S and L share the group %SIZE and become its choices, while
    // COLOR has no group and is a field by itself.
    ASSERT_EQ(cond->FieldList().size(), 2u);
    EXPECT_EQ(cond->FieldList()[0].FieldName(), "COLOR");
    EXPECT_EQ(cond->FieldList()[1].FieldName(), "%SIZE");
    ASSERT_EQ(cond->FieldList()[1].Choices().size(), 2u);
    EXPECT_EQ(cond->FieldList()[1].Choices()[1], (std::pair<std::string, std::string>{"L", "Large"}));
    const std::string text = "COLOR==red\xE2\x94\x82&&%SIZE/L";
    data.SetField("WHERE", text);
    frame->SetDataSet(&data);
    // The text comes back byte for byte, including the separator bytes between the conditions.
    EXPECT_EQ(frame->GetField("WHERE")->GetData(), text);
}

TEST_F(GridFields, Screenshot)
{
    data.SetField("RELATIONS", keys[0] + ":L5|" + keys[1] + ":H3|" + keys[2] + ":L2");
    data.SetField("WHERE", "(COLOR==red\xE2\x94\x82||%SIZE/S)\xE2\x94\x82&&COLOR<>blue");
    frame->SetDataSet(&data);
    // Hides the other fields so that the two filled grids have the picture to themselves.
    for (const char* id : {"ONE", "MANY", "ODD", "INVITEES", "ROLES", "PICTURE"})
        frame->GetField(id)->SetVisible(false);
    frame->resize(560, 240);
    frame->show();
    QApplication::processEvents();
    EXPECT_TRUE(frame->grab(QRect(0, 0, 560, 240)).save(QString::fromStdString(Png("forms_relation_grid.png"))));
}

}  // namespace
}  // namespace qv
