// Copy, paste, duplicate and group in the room view; the text and picture tools.

#include "viewfixture.h"

#include "core/longjob.h"
#include "core/paths.h"
#include "model/objgroups.h"
#include "model/pictures.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "roomview/textobjectadapter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>

using namespace qv;
using namespace qv::testing;

namespace {

// Drives the room view on a small room built in W and reads back what changed in the room, on the
// clipboard and in the dialog answers and errors that Main holds. Tests of copy, paste, duplicate
// and group call View directly, while those of the text and picture tools set an edit mode and
// send a press and a release. Several depend on call order, because copying clears the selection
// and later steps must select again.
class ViewClipboard : public RoomViewTest {
protected:
    void SetUp() override
    {
        RoomViewTest::SetUp();
        // The clipboard belongs to the whole application, so objects copied by one test would
        // otherwise still be there for the next.
        QGuiApplication::clipboard()->clear();
    }
    // Every GUID in the room: objects, seats, labels.
    static void collect(TQV_Object* o, std::multiset<std::string>& ids)
    {
        // A multiset keeps repeats, so a GUID used twice makes it larger than a set built from the
        // same entries.
        ids.insert(GUIDToRESTString(o->GetUniqueID()));
        // Labels and children are separate lists, and both are walked to the bottom, so seats
        // inside tables inside groups are counted too.
        for (int32_t i = 0; i < o->GetLabelCount(); ++i)
            collect(o->GetLabel(i), ids);
        for (int32_t i = 0; i < o->GetChildCount(); ++i)
            collect(o->GetChild(i), ids);
    }
    // Gives the raw bytes under the view's own format, or an empty string when the clipboard holds
    // nothing in that format.
    std::string ClipboardObjects()
    {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        return m ? m->data(kQuorvelObjectMime).toStdString() : std::string();
    }
};

TEST_F(ViewClipboard, CopyPutsWellFormedObjectsXmlAndTextAndDeselects)
{
    auto* a = AddRoundTable(4, 100, 100);
    auto* b = AddRoundTable(6, 400, 100);
    View->SelectObject(a, true);
    // The false keeps a selected and adds b; the count of 2 elements further down depends on it.
    View->SelectObject(b, false);
    ASSERT_TRUE(View->CanCopy());
    View->CopySelectionToClipboard();
    EXPECT_EQ(View->SelectionCount(), 0);
    EXPECT_FALSE(a->GetSelected() || b->GetSelected());
    const std::string xml = ClipboardObjects();
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix: 0 if the text begins this way, npos otherwise.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects>\n", 0), 0u);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), xml) << "the same text as plain text";
    const std::string file = qv::Testing::TempPath("clip.xml");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // xmllint opens it.
    std::ofstream(file) << xml;
    // Error output is merged into the result, so exactly "ok" means that the parser accepted the
    // text without a word. The test needs xmllint on the command path.
    EXPECT_EQ(qv::Testing::RunCommand("xmllint --noout " + file + " 2>&1 && echo ok"), "ok\n");
    EXPECT_EQ(qv::Testing::RunCommand("xmllint --xpath 'count(/qv-objects/*)' " + file + " | tr -d '\\n'"), "2");
    std::filesystem::remove(file);

    // The first copy left nothing selected, so this one writes an empty list over the two tables
    // and does not leave the old content in place.
    View->CopySelectionToClipboard();
    EXPECT_EQ(ClipboardObjects(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects>\n</qv-objects>\n");
    EXPECT_FALSE(View->CanCopy());
}

TEST_F(ViewClipboard, TwoPastesGiveDistinctGuidsNoneTheOriginals)
{
    auto* a = AddRoundTable(4, 100, 100);
    View->SelectObject(a, true);
    View->CopySelectionToClipboard();
    ASSERT_TRUE(View->PasteFromClipboard());
    // The second paste reads the same clipboard text again, so fresh GUIDs have to be made at each
    // paste and not once at copying. One original and two copies give the 3 children.
    ASSERT_TRUE(View->PasteFromClipboard());
    ASSERT_EQ(W.room->GetChildCount(), 3);
    std::multiset<std::string> ids;
    collect(W.room.get(), ids);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "no GUID twice";
    EXPECT_EQ(W.room->GetChild(1)->GetTopLeft(), a->GetTopLeft()) << "pasted at the same place";
    EXPECT_EQ(W.room->GetChild(2)->GetSeatCount(), 4);
    EXPECT_FALSE(W.room->GetChild(1)->GetSelected()) << "pasted objects are not selected";
    EXPECT_TRUE(W.room->GetRoomModified());
}

TEST_F(ViewClipboard, OnlyOurFormatPastesAndBadTextSaysWhy)
{
    AddRoundTable(4, 100, 100);
    // setText offers plain text only. Without the view's own format the paste is refused silently,
    // so no error is recorded.
    QGuiApplication::clipboard()->setText("<qv-objects><table left=\"0\"/></qv-objects>");
    EXPECT_FALSE(View->PasteFromClipboard());
    EXPECT_EQ(W.room->GetChildCount(), 1);
    EXPECT_TRUE(Main.Errors.empty());

    auto* mime = new QMimeData;
    // The table element is never closed, so the right format now carries text that no XML reader
    // can accept.
    mime->setData(kQuorvelObjectMime, "<qv-objects><table left=\"0\"></qv-objects>");
    // The clipboard takes ownership of the mime object, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_FALSE(View->PasteFromClipboard());
    EXPECT_EQ(W.room->GetChildCount(), 1) << "nothing of the broken text stays";
    ASSERT_EQ(Main.Errors.size(), 1u);
    EXPECT_EQ(Main.Errors[0].rfind("PASTE_OBJECTS_FAILED:", 0), 0u);
    // The check above would pass with the bare prefix; the greater length shows that a reason
    // follows it.
    EXPECT_GT(Main.Errors[0].size(), std::string("PASTE_OBJECTS_FAILED:").size()) << "with the reader's reason";
}

TEST_F(ViewClipboard, DuplicateLiesThirtyUnitsOffWithoutGuests)
{
    auto* a = AddRoundTable(4, 100, 100);
    Seat(a, 0)->SetGuest(W.AddGuest("Ann"));
    View->SelectObject(a, true);
    View->DuplicateSelection();
    ASSERT_EQ(W.room->GetChildCount(), 2);
    TQV_Object* d = W.room->GetChild(1);
    // Both coordinates grow by 30, from 100 to 130.
    EXPECT_EQ(d->GetTopLeft(), (TQVPoint{130, 130}));
    EXPECT_FALSE(d->HasGuests());
    EXPECT_TRUE(a->HasGuests());
    // The selection passes from the original to the copy, so a second duplicate would start from
    // the copy.
    EXPECT_EQ(View->Selection(), TQV_ObjectList{d});
    EXPECT_NE(d->GetUniqueID(), a->GetUniqueID());
}

TEST_F(ViewClipboard, GroupingAsksOnceForTwoTablesNeverForATableAndAShapeAndKeepsGuestsSeated)
{
    auto* a = AddRoundTable(4, 100, 100);
    auto* b = AddRoundTable(4, 400, 100);
    TQV_Object* shape = AddRect(700, 100, 100, 50);
    TQV_Guest* ann = W.AddGuest("Ann");
    TQV_Guest* bob = W.AddGuest("Bob");
    Seat(a, 1)->SetGuest(ann);
    Seat(b, 2)->SetGuest(bob);
    // Bob now counts as having a printed ticket, which elsewhere stops him from being dragged off
    // his seat. Grouping must leave him seated all the same.
    W.ticketing.Last->FPrinted.insert(bob);
    const TGUID seatId = Seat(b, 2)->GetUniqueID();
    // The pointer is kept beside the GUID, since a rebuilt seat could carry the same GUID and
    // still be another object.
    TQV_Seat* bobSeat = Seat(b, 2);

    Main.AutoGroupAnswer = true;
    TQV_Object* g = View->Group(TQV_ObjectList{a, b});
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Main.AutoGroupAsked, 1);
    EXPECT_TRUE(static_cast<TQV_ObjectGroup*>(g)->FTableGroup);
    // The tables span 100 to 400 and 400 to 700 across and 100 to 400 down, which gives a width of
    // 600 and a height of 300.
    EXPECT_EQ(g->FRect, (TQVRect{100, 100, 600, 300})) << "the two 300-unit tables' box";
    EXPECT_EQ(a->GetParent(), g) << "the tables themselves moved into the group";
    // Inside the group, positions count from the group's corner: 100 - 100 = 0 for a and 400 - 100
    // = 300 for b.
    EXPECT_EQ(a->FRect.X, 0);
    EXPECT_EQ(b->FRect.X, 300);
    EXPECT_EQ(ann->GetSeat(), Seat(a, 1));
    EXPECT_EQ(bob->GetSeat(), bobSeat) << "a printed ticket keeps its seat too";
    EXPECT_EQ(bobSeat->GetUniqueID(), seatId);
    EXPECT_EQ(View->ContextMenuObject(), nullptr);

    // The first group goes in as one member beside the shape, so the room is left with a single
    // child and the question count stays at 1.
    TQV_Object* g2 = View->Group(TQV_ObjectList{g, shape});
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(Main.AutoGroupAsked, 1) << "one table group and a shape: no question";
    EXPECT_EQ(W.room->GetChildCount(), 1);
    EXPECT_EQ(View->Group({}), nullptr);
}

TEST_F(ViewClipboard, LongJobsRefusePasteDuplicateAndGroup)
{
    auto* a = AddRoundTable(4, 100, 100);
    auto* b = AddRoundTable(4, 400, 100);
    View->SelectObject(a, true);
    View->CopySelectionToClipboard();
    // Copying cleared the selection. Without selecting again, the duplicate below would have
    // nothing to work on and would prove nothing about the long job.
    View->SelectObject(a, true);
    // The job counts as running until this object goes out of scope at the end of the test, so
    // each call below is made under it.
    TLongJobScope job;
    EXPECT_FALSE(View->PasteFromClipboard());
    View->DuplicateSelection();
    EXPECT_EQ(View->Group(TQV_ObjectList{a, b}), nullptr);
    EXPECT_EQ(W.room->GetChildCount(), 2);
    EXPECT_EQ(a->GetParent(), W.room.get());
}

TEST_F(ViewClipboard, TextToolPlacesTheDialogsText)
{
    View->SetCurrentEditMode(remText);
    Press({120, 80});
    Release({120, 80});
    ASSERT_EQ(W.room->GetChildCount(), 1);
    auto* t = dynamic_cast<TQV_TextObject*>(W.room->GetChild(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetText(), "Welcome");
    EXPECT_EQ(t->GetTopLeft(), (TQVPoint{120, 80}));
    EXPECT_TRUE(t->GetSelected());
    // The same press and release now meet a cancelled dialog, so no empty text object may be left
    // behind and the count stays at 1.
    Main.TextOk = false;
    Press({300, 80});
    Release({300, 80});
    EXPECT_EQ(W.room->GetChildCount(), 1) << "cancelled";
}

TEST_F(ViewClipboard, TheTextDialogEditsATextObjectThroughTheAdapter)
{
    // The adapter works on this object and not on a copy, so the text must outlive both adapter
    // and dialog. Declared first, it is destroyed last.
    TQV_TextObject text(10, 10, "Stage", "Liberation Serif", 24, 2, 0xFF102030, 1);
    TTextObjectAdapter adapter(text);
    TFormTextInput dlg;
    dlg.SetETextObj(&adapter);
    dlg.show();
    EXPECT_EQ(dlg.RichEdit1()->toPlainText(), "Stage");
    dlg.RichEdit1()->setPlainText("Dance floor");
    QTest::mouseClick(dlg.OKButton(), Qt::LeftButton);
    EXPECT_EQ(text.GetText(), "Dance floor");
    // Only the words were changed in the dialog; size and colour must come back as they were
    // constructed.
    EXPECT_EQ(text.GetFontSize(), 24);
    EXPECT_EQ(text.GetFontColor(), 0xFF102030u);
}

TEST_F(ViewClipboard, PictureToolCopiesTheChosenPictureIntoTheUsersImagesKeepsItsBaseNameAndFindsItAfterReload)
{
    const std::string outside = qv::Testing::TempPath("logo.png");
    QImage img(40, 20, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(outside)));
    Main.ImageFile = outside;
    View->SetCurrentEditMode(remImage);
    Press({200, 200});
    Release({200, 200});
    ASSERT_EQ(W.room->GetChildCount(), 1);
    std::ostringstream xml;
    W.room->GetChild(0)->WriteXML(xml);
    const std::string base = std::filesystem::path(outside).filename().string();
    // The quotes are part of the search, so the bare name must be a whole attribute value; a path
    // that merely ends in it would not match.
    EXPECT_NE(xml.str().find("\"" + base + "\""), std::string::npos) << xml.str();
    EXPECT_EQ(xml.str().find(outside), std::string::npos) << "no absolute name in the room";
    EXPECT_TRUE(std::filesystem::exists(GetUserImagePath(base)));
    // With the source file gone, the reload below can succeed only from the copy in the user's
    // images.
    std::filesystem::remove(outside);

    // Saved and read back, the picture is found by its bare name in the user's images.
    std::ostringstream saved;
    W.room->WriteRoomXML(saved);
    std::unique_ptr<TQV_Group> reloaded = ReadRoomXML(saved.str());
    ASSERT_EQ(reloaded->GetChildCount(), 1);
    auto* pic = dynamic_cast<TQV_ImageObject*>(reloaded->GetChild(0));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->ResolvedImagePath(), GetUserImagePath(base));
    ASSERT_TRUE(pic->LoadImage());
    EXPECT_EQ(pic->FImage->GetWidth(), 40u);
    EXPECT_EQ(pic->FImage->GetHeight(), 20u);
    std::filesystem::remove(GetUserImagePath(base));
}

// Two different pictures named "logo.png": the second is copied beside the first, not
// over it, and each object keeps its own picture and size; the same file again is
// not copied again.
TEST_F(ViewClipboard, PictureToolNeverReplacesAPictureOfTheSameName)
{
    namespace fs = std::filesystem;
    const std::string dirA = qv::Testing::TempPath("pa"), dirB = qv::Testing::TempPath("pb");
    fs::create_directories(dirA);
    fs::create_directories(dirB);
    auto picture = [](const std::string& file, int w, int h, Qt::GlobalColor colour) {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(colour);
        // A failed assertion returns from this lambda only, not from the test, and it compiles
        // only because the lambda returns nothing.
        ASSERT_TRUE(img.save(QString::fromStdString(file)));
    };
    picture(dirA + "/logo.png", 40, 20, Qt::red);
    picture(dirB + "/logo.png", 30, 50, Qt::blue);
    // Files left by an earlier run would shift the numbering, so the names are freed first.
    for (const char* n : {"logo.png", "logo-2.png", "logo-3.png"})
        fs::remove(GetUserImagePath(n));

    View->SetCurrentEditMode(remImage);
    int y = 100;
    // The order is A, B, A: the third click offers the same bytes as the first and must get the
    // name "logo.png" again, not a third number.
    for (const std::string& file : {dirA + "/logo.png", dirB + "/logo.png", dirA + "/logo.png"}) {
        Main.ImageFile = file;
        Press({100, y});
        Release({100, y});
        // The pictures are at most 50 high, so steps of 100 let each click land on empty floor and
        // not on the picture before it.
        y += 100;
    }
    ASSERT_EQ(W.room->GetChildCount(), 3);
    struct Want {
        const char* name;
        int32_t w, h;
    };
    const Want wants[] = {{"logo.png", 40, 20}, {"logo-2.png", 30, 50}, {"logo.png", 40, 20}};
    for (int i = 0; i < 3; ++i) {
        auto* pic = dynamic_cast<TQV_ImageObject*>(W.room->GetChild(i));
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->GetImageName(), wants[i].name) << i;
        EXPECT_EQ(pic->FRect.Width, wants[i].w) << i;
        EXPECT_EQ(pic->FRect.Height, wants[i].h) << i;
    }
    EXPECT_FALSE(fs::exists(GetUserImagePath("logo-3.png"))) << "the same bytes are copied once";

    // As after a restart: nothing cached, each object finds its own picture.
    std::ostringstream saved;
    W.room->WriteRoomXML(saved);
    // Without this the pictures could come from memory, and a wrong name in the saved room would
    // go unnoticed.
    GlobalImageMap.Clear();
    std::unique_ptr<TQV_Group> reloaded = ReadRoomXML(saved.str());
    ASSERT_EQ(reloaded->GetChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        auto* pic = dynamic_cast<TQV_ImageObject*>(reloaded->GetChild(i));
        ASSERT_NE(pic, nullptr);
        ASSERT_TRUE(pic->LoadImage()) << i;
        EXPECT_EQ(int32_t(pic->FImage->GetWidth()), wants[i].w) << i;
        // One pixel is enough, because each picture is filled with a single colour; only the
        // middle object shows the blue one.
        EXPECT_EQ(qv::Testing::Pixels(pic->FImage).pixel(0, 0), QColor(i == 1 ? Qt::blue : Qt::red).rgb()) << i;
    }
    for (const char* n : {"logo.png", "logo-2.png"})
        fs::remove(GetUserImagePath(n));
    fs::remove_all(dirA);
    fs::remove_all(dirB);
}

TEST_F(ViewClipboard, ASelectionWithHandles)
{
    auto* a = AddRoundTable(8, 80, 80);
    TQV_Object* r = AddRect(420, 120, 200, 120);
    r->SetAngle(20);
    View->SetViewOptions(TViewOptions{voSeatNumbers, voTableLabels});
    // Taken before anything is selected, as the baseline for the pixel comparison at the end.
    const QImage plain = Grab();
    // The point is the rectangle's centre, 420 + 100 and 120 + 60, which stays inside it at any
    // angle.
    Press({520, 180});
    Release({520, 180});
    View->SelectObject(a, false);
    ASSERT_EQ(View->SelectionCount(), 2);
    Screenshot("roomview_selection_handles.png");
    const QImage shot = Grab();
    int changed = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            changed += shot.pixel(x, y) != plain.pixel(x, y);
    EXPECT_GT(changed, 1000) << "the selection's tint, frames and handles are drawn";
}

} // namespace
