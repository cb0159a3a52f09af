// The designer's clipboard through the real QClipboard: copying clears the
// selection, pasting keeps positions, renumbers the seats and gives every paste
// identities of its own, and nothing but the designer's own format pastes.

#include "roomview/tbview.h"

#include "core/uil.h"
#include "event/eventxml.h"
#include "model/groupelements.h"
#include "model/segobjects.h"
#include "model/tegroups.h"
#include "tbfakes.h"
#include "ui/tests/qtapp.h"

#include <QClipboard>
#include <QMimeData>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace qv;

namespace {

// Fixture that points a table view at a design tree and a modified flag and drives it through the
// real clipboard. The clipboard outlives a single test, so SetUp empties it; otherwise a paste
// could pick up what the test before had copied.
class DesignClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUILanguage("EN");
        RegisterGroupElements();
        // The drawing objects are shared by the whole process, so they are made just once, by the
        // first test that finds no GridPen.
        if (!GridPen)
            InitDrawingObjects();
        Area = std::make_unique<QScrollArea>();
        View = new TQV_TableViewControl;
        // QScrollArea takes ownership of the widget, which is why View is a bare pointer and is
        // not deleted by the fixture.
        Area->setWidget(View);
        View->SetDesignTree(&Tree);
        View->SetModifiedFlag(&Modified);
        QGuiApplication::clipboard()->clear();
    }
    // Puts the seat straight into the tree, past the view, so neither the selection nor the
    // modified flag is touched by the fixture.
    TQV_SegmentObject* AddSeat(int32_t x, int32_t y)
    {
        auto seg = std::make_unique<TQV_SegmentObject>(TQVRect{x, y, 60, 60});
        seg->FSegmenttype = ts_TS;
        seg->FDrawType = sdtImage;
        return static_cast<TQV_SegmentObject*>(Tree.AddChild(std::move(seg)));
    }
    // Identities of the top-level objects only. Equal ones collapse in the set, so its size falls
    // below the child count as soon as two objects share one.
    std::set<std::string> Guids() const
    {
        std::set<std::string> out;
        for (int32_t i = 0; i < Tree.GetChildCount(); ++i)
            out.insert(GUIDToRESTString(Tree.GetChild(i)->GetUniqueID()));
        return out;
    }

    tbtest::TFakeDesignerMainForm MainForm;
    TQV_TEGroup Tree;
    bool Modified = false;
    // Declared after Tree and Modified and so destroyed before them: the view goes while the
    // objects it points at still exist.
    std::unique_ptr<QScrollArea> Area;
    TQV_TableViewControl* View = nullptr;
};

TEST_F(DesignClipboard, CopyLeavesNothingSelectedAndWritesOurFormatAndText)
{
    TQV_Object* a = Tree.AddChild(TQV_SegmentObject::CreateShape(10, 20, 40, 30, sdtFillRect, 0xFFFF0000, 0xFF000000, 2));
    View->SelectObject(a, true);
    View->CopySelectionToClipboard();

    EXPECT_EQ(View->SelectionCount(), 0);
    EXPECT_FALSE(a->GetSelected());
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime->hasFormat(kTableEditorSegmentsMime));
    const std::string xml = mime->data(kTableEditorSegmentsMime).toStdString();
    // rfind with position 0 can match at the very start only, so this is a prefix test. The CRLF
    // line ends are part of what is expected.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<tb-segments>\r\n", 0), 0u);
    EXPECT_NE(xml.find("<tb-segment"), std::string::npos);
    EXPECT_NE(xml.find("</tb-segments>"), std::string::npos);
    // The text copy is for other programs; OnlyOurFormatPastes checks that such text alone is not
    // taken back.
    EXPECT_EQ(mime->text().toStdString(), xml);
    // The copy was made without its parent: a fresh identity, not the original's.
    EXPECT_EQ(xml.find(GUIDToRESTString(a->GetUniqueID())), std::string::npos);
    EXPECT_TRUE(TQV_TableViewControl::CanPaste());
}

TEST_F(DesignClipboard, PasteKeepsPositionsRenumbersSeatsAndGivesEachPasteNewIdentities)
{
    TQV_SegmentObject* s1 = AddSeat(0, 0);
    AddSeat(60, 0);
    View->SelectObject(s1, true);
    View->CopySelectionToClipboard();

    ASSERT_TRUE(View->PasteFromClipboard());
    // Both pastes read the same clipboard bytes, so distinct identities have to be made while
    // pasting and cannot come from the XML.
    ASSERT_TRUE(View->PasteFromClipboard());
    ASSERT_EQ(Tree.GetChildCount(), 4);
    EXPECT_EQ(Guids().size(), 4u); // the second paste did not repeat the first one's GUIDs
    // The neighbour at x = 60 was not copied, so of the four seats only s1 and its two copies can
    // be at 0,0.
    int32_t atOrigin = 0;
    std::set<int32_t> numbers;
    for (int32_t i = 0; i < Tree.GetChildCount(); ++i) {
        auto* s = dynamic_cast<TQV_SegmentObject*>(Tree.GetChild(i));
        ASSERT_NE(s, nullptr);
        if (s->FRect.X == 0 && s->FRect.Y == 0)
            ++atOrigin;
        numbers.insert(s->FSeatIdx);
    }
    EXPECT_EQ(atOrigin, 3);                      // the copies sit where the original sat
    EXPECT_EQ(numbers.size(), 4u);               // one number per seat over the whole design
    EXPECT_EQ(View->SelectionCount(), 0);        // a paste selects nothing
    EXPECT_TRUE(Modified);                       // but it is unsaved work
}

// Seat numbers of the design in drawing order, groups walked into.
std::vector<int32_t> SeatNumbers(TQV_Object& o)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < o.GetChildCount(); ++i) {
        TQV_Object* c = o.GetChild(i);
        // IsSeat keeps plain shapes out of the list, since they carry no seat number worth
        // comparing.
        if (auto* s = dynamic_cast<TQV_SegmentObject*>(c); s && s->IsSeat())
            out.push_back(s->FSeatIdx);
        for (int32_t n : SeatNumbers(*c))
            out.push_back(n);
    }
    return out;
}

TEST_F(DesignClipboard, APastedSegmentGroupIsADesignerGroupAndNumbersOn)
{
    TQV_Object* group = View->Group({AddSeat(0, 0), AddSeat(60, 0), AddSeat(120, 0)});
    ASSERT_NE(dynamic_cast<TQV_TEObjectGroup*>(group), nullptr);
    View->SelectObject(group, true);
    View->CopySelectionToClipboard();
    ASSERT_TRUE(View->PasteFromClipboard());

    ASSERT_EQ(Tree.GetChildCount(), 2);
    // The three originals keep 1 to 3 and the pasted group goes on with 4 to 6, although its seats
    // were copied with the numbers of the first group or none.
    EXPECT_EQ(SeatNumbers(Tree), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    auto* pasted = dynamic_cast<TQV_TEObjectGroup*>(Tree.GetChild(1));
    ASSERT_NE(pasted, nullptr) << "a designer group again";
    EXPECT_FALSE(pasted->CanRotate());
}

TEST_F(DesignClipboard, OnlyOurFormatPastes)
{
    // The content looks like a design, but it is offered as plain text; the format decides, not
    // what the text says.
    QGuiApplication::clipboard()->setText(QStringLiteral("<tb-segments><tb-segment type=\"TS\"/></tb-segments>"));
    EXPECT_FALSE(TQV_TableViewControl::CanPaste());
    EXPECT_FALSE(View->PasteFromClipboard());

    // The clipboard takes ownership of the QMimeData, so it is neither kept nor deleted here.
    auto* room = new QMimeData;
    room->setData(kQuorvelObjectMime, "<qv-objects><shape/></qv-objects>");
    QGuiApplication::clipboard()->setMimeData(room);
    EXPECT_FALSE(TQV_TableViewControl::CanPaste());
    EXPECT_FALSE(View->PasteFromClipboard());
    EXPECT_EQ(Tree.GetChildCount(), 0);
    // A refused paste must not mark the design as unsaved.
    EXPECT_FALSE(Modified);
}

TEST_F(DesignClipboard, UnreadableDataShowsTheReadersErrorAndAddsNothing)
{
    auto* bad = new QMimeData;
    // The format is right but the XML breaks off inside a tag, so the failure comes from reading
    // and not from the format check.
    bad->setData(kTableEditorSegmentsMime, "<tb-segments><tb-segment");
    QGuiApplication::clipboard()->setMimeData(bad);
    EXPECT_FALSE(View->PasteFromClipboard());
    EXPECT_EQ(Tree.GetChildCount(), 0);
    // One failed paste gives exactly one message, collected by the fake main form.
    ASSERT_EQ(MainForm.Errors.size(), 1u);
    EXPECT_FALSE(Modified);
}

} // namespace
