/*
 * Checks areas whose rendering changes state beyond themselves: a field area stores its rectangle
 * and page in its field node, a page control area sends bin names to the driver, and a vertical
 * space moves the document's current position. Each test prepares a fake document, renders, and
 * reads the result from the node, the document or the driver log. Where a log is used, it is
 * cleared right before Render so that setup calls don't count.
 */
#include "layout/fieldarea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "layout/xmldatatree.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

TEST(FieldArea, RecordsRectangleAndPageWithoutARenderer) {
    TFakeContext doc;
    doc.pageCounter = 3;
    doc.verticalPosition = 40000;
    TXMLFieldNode node(nullptr, nullptr, u"FIELD");
    auto* field = new TPRTFieldArea(nullptr, &doc);
    field->fieldNode = &node;
    field->left = 1000, field->top = 500, field->width = 20000, field->height = 12000;
    field->Render(nullptr);
    EXPECT_EQ(node.GetLeft(), 1000);
    // The node gets a position on the page: the document's 40000 plus the field's own top of 500.
    EXPECT_EQ(node.GetTop(), 40500);
    EXPECT_EQ(node.GetWidth(), 20000);
    EXPECT_EQ(node.GetHeight(), 12000);
    bool found = false;
    // The page goes in as a text attribute, taken from the document's page counter.
    EXPECT_EQ(node.GetAttribute(u"FIELD_PAGENUM", found).ToUTF8(), "3");
    EXPECT_EQ(doc.verticalPosition, 40000);  // nothing drawn, nothing moved

    auto* orphan = new TPRTFieldArea(nullptr, &doc);  // no field node
    // Without a node there is nowhere to record to, and rendering must simply pass.
    orphan->Render(nullptr);
    orphan->Release();
    field->Release();
}

TEST(FieldArea, RenderMovesBelowTheField) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    doc.verticalPosition = 10000;
    auto* field = new TPRTFieldArea(nullptr, &doc);
    field->height = 5000;
    field->renderType = kRenderHidden;  // fields draw whatever their render type
    field->wrapOption = kTruncate;
    field->width = 3000;
    log.clear();
    field->Render(&renderer);
    // The position advances by the field's height, 10000 + 5000.
    EXPECT_EQ(doc.verticalPosition, 15000);
    // The clip is set before the move, so its y is the old position 10000 and not 15000.
    EXPECT_NE(std::find(log.begin(), log.end(), "ClipRect 0 10000 3000 5000"), log.end());
    field->Release();
}

// An empty bin name sends no property at all, rather than a property with an empty value. The two
// names are judged separately.
TEST(PageControlArea, SendsOnlyTheBinsItHas) {
    const struct {
        const char16_t *bin, *next;
        std::vector<std::string> sent;
    } cases[] = {
        {u"", u"PAPERBIN2", {"SetProperty nextpaperbin PAPERBIN2"}},
        {u"PAPERBIN1", u"", {"SetProperty paperbin PAPERBIN1"}},
        {u"", u"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
        TFakeContext doc;
        auto* area = new TPRTPageControlArea(nullptr, &doc);
        area->paperBin = c.bin;
        area->nextPaperBin = c.next;
        log.clear();
        area->Render(&renderer);
        EXPECT_EQ(log, c.sent);
        area->Release();
    }
}

}  // namespace

namespace {

// From 30000 with a height of 5000, relative gives 35000, relative to the parent's top gives 8000
// + 5000 = 13000, and absolute gives 5000. The height then becomes the distance moved, such as
// 13000 - 30000 = -17000. An unknown mode leaves the position alone, yet its height comes out as
// if the target were 0.
TEST(VertSpace, ModesMoveTheCurrentPosition) {
    const struct {
        int32_t mode;
        int32_t y, heightAfter;
    } cases[] = {{kVertRelative, 35000, 5000}, {kVertRelativeToParent, 13000, -17000}, {kVertAbsolute, 5000, -25000},
                 {7, 30000, -30000}};
    for (const auto& c : cases) {
        std::vector<std::string> log;
        TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
        TFakeContext doc;
        auto* parent = new TPRTFieldArea(nullptr, &doc);
        parent->top = 8000;
        auto* space = new TPRTVertSpace(parent, &doc);
        space->left = 10000;
        space->height = 5000;
        space->mode = c.mode;
        doc.verticalPosition = 30000;
        log.clear();
        space->Render(&renderer);
        EXPECT_EQ(doc.verticalPosition, c.y) << c.mode;
        EXPECT_EQ(space->height, c.heightAfter) << c.mode;
        EXPECT_EQ(log.front(), "SetViewOnly 1");
        // The space is a child of the field area and is freed with it.
        parent->Release();
    }
}

}  // namespace
