/*
 * Checks the area base class: what a child takes over from its parent, which driver calls the
 * border, background and debug drawing make, and how parents and children share ownership. The
 * drawing tests paint through a recording driver that turns driver calls into text lines, and most
 * compare the whole log, so the order of calls counts as much as their values. The ownership tests
 * count destructions in a file-wide counter that their fixture resets first. Areas on the stack
 * are never released here, while those made with new are given back through Release.
 */
#include "layout/area.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "api/qvtypeset.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Only the Ownership fixture resets this, so a test outside it can't rely on the value.
int gDestroyed = 0;

// A block that draws its background, children and borders; counts its destruction.
class TBox : public TPRTArea {
public:
    using TPRTArea::TPRTArea;
    // The hook runs in the derived destructor, while the base part and its child list are still
    // whole, so it may detach or release other areas.
    ~TBox() override {
        ++gDestroyed;
        if (onDestroy) onDestroy();
    }
    // The background goes first so that it doesn't cover the children, and the borders go last, on
    // top of both.
    void Render(TPRTRenderer* renderer) override {
        RenderBackground(renderer);
        for (TPRTArea* child : Children()) child->Render(renderer);
        RenderBorders(renderer);
    }
    std::function<void()> onDestroy;
};

// The driver keeps a pointer to the log, so log must stay declared before renderer: members die in
// reverse order, and the driver must go first.
struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext context;
    Rig() {
        context.renderer = &renderer;
        // Drops whatever building the renderer may have logged, so that a test sees only the calls
        // it causes itself.
        log.clear();
    }
    // The cast holds only because this struct itself gave the renderer a TRecordingDriver.
    TRecordingDriver& driver() { return *static_cast<TRecordingDriver*>(renderer.GetDriver()); }
};

TEST(AreaConstruction, ChildTakesPositionWidthAndLineSettingsButNotTheBox) {
    TFakeContext context;
    auto* parent = new TBox(nullptr, &context);
    EXPECT_EQ(parent->lineSpacing, -100);
    EXPECT_EQ(parent->fixedHeight, -2);
    EXPECT_EQ(parent->pending, 1);
    parent->left = 5000;
    parent->width = 100000;
    parent->margins = {1000, 300, 2000, 400};
    parent->borderWidths = {10, 10, 10, 10};
    parent->backgroundColor = "G\x10";
    parent->alignment = 2;
    parent->firstLineIndent = 700;
    parent->wrapOption = kTruncate;
    parent->direction = 1;
    auto* child = new TBox(parent, &context);
    // 100000 less the side margins of 1000 and 2000. The border widths of 10 take nothing off.
    EXPECT_EQ(child->width, 97000);
    // The position is copied as it is; the parent's left margin of 1000 is not added to it.
    EXPECT_EQ(child->left, 5000);
    EXPECT_EQ(child->alignment, 2);
    EXPECT_EQ(child->firstLineIndent, 700);
    EXPECT_EQ(child->wrapOption, kTruncate);
    EXPECT_EQ(child->direction, 1);
    EXPECT_EQ(child->margins.left, 0);
    EXPECT_EQ(child->borderWidths.top, 0);
    EXPECT_TRUE(child->backgroundColor.empty());
    EXPECT_EQ(child->Parent(), parent);
    EXPECT_EQ(parent->ChildCount(), 1);
    // The base class has nothing to divide: asked with 0 it still reports its full line count, and
    // a split yields no second area.
    EXPECT_EQ(child->LinesThatFit(0), child->lineCount);
    EXPECT_EQ(child->SplitAfterLines(1), nullptr);
    // The parent holds the child's only reference, so this one call frees both.
    parent->Release();
}

// Equal widths and colours on all four sides give a single DrawRect. Otherwise each side with a
// width gets its own line, in the order left, top, right, bottom, and a side of width 0 is skipped
// along with its colour. The colour goes back to black at the end in each case.
TEST(Borders, OneRectangleOrFourLines) {
    const struct {
        TIntRect widths;
        TBorderColors colours;
        std::vector<std::string> expected;
    } cases[] = {
        {{500, 500, 500, 500},
         {std::string("R\xc8\x80\x0a", 4), std::string("R\xc8\x80\x0a", 4), std::string("R\xc8\x80\x0a", 4),
          std::string("R\xc8\x80\x0a", 4)},
         {"SetLineColorRGB 200 128 10", "DrawRect 100 200 1000 400 500", "SetLineColorGray 0"}},
        {{500, 500, 500, 500},
         {"G\x01", "G\x01", "G\x01", "R\x01\x02\x03"},
         {"SetLineColorGray 1", "DrawLine 100 200 100 600 500", "SetLineColorGray 1", "DrawLine 100 200 1100 200 500",
          "SetLineColorGray 1", "DrawLine 1100 200 1100 600 500", "SetLineColorRGB 1 2 3",
          "DrawLine 100 600 1100 600 500", "SetLineColorGray 0"}},
        // other kinds of code and a short "R" draw black
        {{0, 300, 0, 200},
         {"", "K\x01\x02\x03\x04", "", "R"},
         {"SetLineColorGray 0", "DrawLine 100 200 1100 200 300", "SetLineColorRGB 0 0 0",
          "DrawLine 100 600 1100 600 200", "SetLineColorGray 0"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        TBox box(nullptr, &rig.context);
        // The right edge is 100 + 1000 = 1100 and the bottom edge 200 + 400 = 600, which are the
        // far coordinates in the expected lines.
        box.left = 100, box.top = 200, box.width = 1000, box.height = 400;
        box.borderWidths = c.widths;
        box.borderColors = c.colours;
        box.RenderBorders(&rig.renderer);
        EXPECT_EQ(rig.log, c.expected);
    }
}

TEST(Background, FillThenImageThenHatch) {
    Rig rig;
    TBox box(nullptr, &rig.context);
    box.left = 0, box.top = 1000, box.width = 5000, box.height = 300;
    box.backgroundColor = std::string("R\x0a\x14\x1e", 4);
    box.backgroundImage.imageName = u"logo.png";
    box.backgroundImage.partition = u"system";
    box.backgroundImage.language = u"en";
    box.backgroundImage.flag = 1;
    box.backgroundFill.fillStyle = 2;
    box.backgroundFill.hatchLineColor = "G\x80";
    box.backgroundFill.hatchLineWidth = 10;
    box.backgroundFill.hatchLineSpacing = 100;  // exactly three spacings high
    box.RenderBackground(&rig.renderer);
    // Hatch lines start on the top edge and stop short of the bottom one: 1000, 1100 and 1200 are
    // drawn, while 1300 is the bottom edge itself and gets none. SetNoImageLoad is on around
    // DrawImage alone, so the setting doesn't reach later drawing.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"SetFillColorRGB 10 20 30", "FillRect 0 1000 5000 300",
                                                 "SetNoImageLoad 1", "DrawImage 0 1000 5000 300 system en logo.png 2 0",
                                                 "SetNoImageLoad 0", "SetLineColorGray 128",
                                                 "DrawLine 0 1000 5000 1000 10", "DrawLine 0 1100 5000 1100 10",
                                                 "DrawLine 0 1200 5000 1200 10"}));
    // The context notes the image as name, language, partition, whereas the DrawImage line in the
    // log has partition, language, name.
    EXPECT_EQ(rig.context.imageReferences, (std::vector<std::u16string>{u"logo.png|en|system"}));
}

TEST(Background, NoFillForOtherCodesAndNoHatchWithoutSpacing) {
    // Either a zero width or a zero spacing is enough to suppress the hatch lines. The hatch
    // colour is still selected, which is why the log isn't empty.
    for (const auto& [width, spacing] : {std::pair{0, 100}, std::pair{10, 0}}) {
        Rig rig;
        TBox box(nullptr, &rig.context);
        box.width = 100, box.height = 100;
        box.backgroundColor = "K\x01\x02\x03\x04";
        box.backgroundFill.fillStyle = 2;
        box.backgroundFill.hatchLineColor = "R\x01\x02\x03";
        box.backgroundFill.hatchLineWidth = width;
        box.backgroundFill.hatchLineSpacing = spacing;
        box.RenderBackground(&rig.renderer);
        EXPECT_EQ(rig.log, (std::vector<std::string>{"SetLineColorRGB 1 2 3"}));
    }
}

TEST(DebugFrame, ViewOnlyGreyOutline) {
    Rig rig;
    TBox box(nullptr, &rig.context);
    box.left = 1, box.top = 2, box.width = 3, box.height = 4;
    box.RenderDebugFrame(&rig.renderer);
    // A null renderer is accepted and draws nothing: the log below holds the calls of one frame
    // only.
    box.RenderDebugFrame(nullptr);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"SetViewOnly 1", "SetLineColorRGB 128 128 128", "DrawRect 1 2 3 4 100",
                                                 "SetLineColorGray 0", "SetViewOnly 0"}));
}

// Ownership, run under ASan: every order of letting go must free each area once and never
// touch a freed one.
class Ownership : public ::testing::Test {
protected:
    void SetUp() override { gDestroyed = 0; }
    TFakeContext context;
};

TEST_F(Ownership, ParentFreesItsChildrenLastToFirst) {
    auto* parent = new TBox(nullptr, &context);
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        // The parent owns the reference that new creates, so the test keeps none and must not
        // release the child itself.
        auto* child = new TBox(parent, &context);
        child->onDestroy = [&order, i] { order.push_back(i); };
    }
    parent->Release();
    // The hooks record the index of each dying child, so 2, 1, 0 shows the list being emptied from
    // its end.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(gDestroyed, 4);
}

TEST_F(Ownership, ChildReleasedBeforeItsParent) {
    auto* parent = new TBox(nullptr, &context);
    auto* a = new TBox(parent, &context);
    new TBox(parent, &context);
    a->Release();  // the parent's reference: a goes and leaves the list
    EXPECT_EQ(parent->ChildCount(), 1);
    parent->Release();
    // The first child, its sibling and the parent. A list still holding the released child would
    // free it twice.
    EXPECT_EQ(gDestroyed, 3);
}

TEST_F(Ownership, DetachedChildOutlivesItsParent) {
    auto* parent = new TBox(nullptr, &context);
    auto* child = new TBox(parent, &context);
    // Detaching unlinks the child without dropping its reference. That reference now belongs to
    // the test, which has to release it below.
    child->Detach();
    parent->Release();
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(child->Parent(), nullptr);
    child->Release();
    EXPECT_EQ(gDestroyed, 2);
}

TEST_F(Ownership, ChildHeldElsewhereForgetsItsFreedParent) {
    auto* parent = new TBox(nullptr, &context);
    auto* child = new TBox(parent, &context);
    child->AddRef();
    // The child had two references and loses the parent's. It lives on with one, and its parent
    // pointer must be cleared here because the parent's memory goes away.
    parent->Release();
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(child->Parent(), nullptr);
    EXPECT_EQ(child->RefCount(), 1);
    child->Release();  // must not reach the freed parent
    EXPECT_EQ(gDestroyed, 2);
}

TEST_F(Ownership, SiblingUnlinkedDuringTheParentsWalk) {
    auto* parent = new TBox(nullptr, &context);
    auto* first = new TBox(parent, &context);
    auto* second = new TBox(parent, &context);
    first->AddRef();  // held by the second, which lets go of it when it dies
    // The parent frees from the end, so this hook runs while first is still waiting its turn.
    // Detach hands over the parent's reference, and the two releases drop that one and the extra
    // one, so first dies in the middle of the walk.
    second->onDestroy = [first] {
        first->Detach();
        first->Release();
        first->Release();
    };
    // The walk must not go on with an entry remembered from before the hook ran, as first is
    // already freed by then.
    parent->Release();
    EXPECT_EQ(gDestroyed, 3);
}

TEST_F(Ownership, MovedChildBelongsToItsNewParent) {
    auto* a = new TBox(nullptr, &context);
    auto* b = new TBox(nullptr, &context);
    auto* child = new TBox(a, &context);
    // The parent's reference travels with the child: a loses it and b gains it, so releasing a
    // frees a alone.
    child->MoveTo(b);
    EXPECT_EQ(a->ChildCount(), 0);
    EXPECT_EQ(b->Children(), std::vector<TPRTArea*>{child});
    a->Release();
    EXPECT_EQ(gDestroyed, 1);
    std::vector<TPRTArea*> list{b};
    // Releases each area in the list and empties the list, so no dangling pointers stay behind.
    // Here b takes its moved child along, which makes three.
    ReleaseAreaList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(gDestroyed, 3);
}

// The host's image-data callback runs inside DrawImage and re-enters the library.
TEST_F(Ownership, ImageCallbackReentersDuringTheBackground) {
    Rig rig;
    auto* box = new TBox(nullptr, &rig.context);
    box->width = 100, box->height = 100;
    box->backgroundImage.imageName = u"EXT:pic";
    box->backgroundFill.fillStyle = 2;
    box->backgroundFill.hatchLineColor = "G\x00";
    box->backgroundFill.hatchLineWidth = 1;
    box->backgroundFill.hatchLineSpacing = 50;
    // The callback sets image data and then clears all images while the background is still being
    // painted, so the painting code must not count on image state from before DrawImage.
    rig.driver().onDrawImage = [](void*) {
        const char bytes[] = "not an image";
        lyt_setimagedata(u"EXT:pic", bytes, sizeof bytes, 0);
        lyt_clearimages();
    };
    box->RenderBackground(&rig.renderer);
    // With a height of 100 and a spacing of 50 the lines fall at 0 and 50. They are drawn after
    // the image, so they prove that painting carried on past the callback.
    EXPECT_EQ(rig.driver().Calls("DrawLine").size(), 2u);
    // The box refers to the rig's context, so it has to go before the rig leaves scope.
    box->Release();
}

}  // namespace
