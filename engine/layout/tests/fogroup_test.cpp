/*
 * Checks how formatting objects become areas. A queue gets its kind from its name and, when made
 * for a document, its font from the first page master. A group's CreateAreas walks its children,
 * hangs an area for each suitable one below the given area, and gathers break settings and line
 * counts on the way. Objects and areas form two trees that are released separately; queues and
 * delayed objects are the links between them.
 */
#include "layout/fogroup.h"

#include <gtest/gtest.h>

#include <memory>

#include "layout/fieldarea.h"
#include "layout/foparagraph.h"
#include "layout/grouparea.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layout/pagemaster.h"
#include "layout/foregions.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Names match in any letter case. The background names mean something only for a queue made
// directly for the document: under a parent object they give 0, the same as an unknown name.
TEST(QueueObject, KindsComeFromTheName) {
    const struct {
        const char16_t* name;
        int32_t documentKind, childKind;
    } cases[] = {
        {u"Header-Page", 4, 4},
        {u"footer-dynamic", 13, 13},
        {u"header-page-background", 15, 0},
        {u"FOOTER-ONE-PAGE-BACKGROUND", 22, 0},
        {u"sidebar", 0, 0},
    };
    TFakeContext doc;
    TPRTFOObj parent(nullptr, &doc);
    for (const auto& c : cases) {
        TPRTFOQueue own(&doc, c.name);
        EXPECT_EQ(own.queueKind, c.documentKind) << Utf8(c.name);
        auto* child = new TPRTFOQueue(&parent, uwstring(c.name));
        EXPECT_EQ(child->queueKind, c.childKind) << Utf8(c.name);
        EXPECT_EQ(child->kind, kFOQueue);
    }
}

// Reports no first page master until a test sets one.
struct TMasterContext : TFakeContext {
    TPRTFOPageMaster* master = nullptr;
    TPRTFOPageMaster* GetFirstPageMaster() override { return master; }
};

TEST(QueueObject, DocumentQueuesTakeTheHeaderFontOfTheFirstPage) {
    TMasterContext doc;
    TPRTFOPageMaster master(&doc);
    master.header->font.family = u"Courier";
    master.header->font.size = 7.0;
    // Has to be set before the queue is made, because the checks expect the font right after
    // construction.
    doc.master = &master;
    TPRTFOQueue queue(&doc, u"header-page");
    EXPECT_EQ(queue.font.family.ToUTF8(), "Courier");
    EXPECT_EQ(queue.font.size, 7.0);
}

// The row's break values count only from layout version 3 on. Widows are then the larger of 5 and
// 3; under version 2 the row is passed over and the paragraph's 3 remains.
TEST(GroupObject, MakesAnAreaPerKindAndKeepsTheLargestOrphansAndWidows) {
    for (const double version : {3.0, 2.0}) {
        TFakeContext doc;
        doc.layoutVersion = version;
        auto* group = new TPRTFOGroup(&doc);
        group->protect = 1;
        auto* row = new TPRTFOObj(group);
        // The kind is set by hand on a plain object, since this field decides which area is made.
        row->kind = kFOTableRow;
        row->breakControl.values[1] = 5;  // widows
        row->breakControl.values[2] = 4;  // table orphans
        auto* para = new TPRTFOParagraph(group);
        para->breakControl.values[1] = 3;
        para->breakControl.values[0] = 2;
        para->AddText(u"x");  // no renderer: no text, but a line
        auto* queue = new TPRTFOQueue(group, uwstring(u"header-page"));
        auto* delayed = new TPRTFODelayed(group);
        auto* plain = new TPRTFOObj(group);  // no area of its own
        (void)plain;
        auto* space = new TPRTFOObj(group);
        space->kind = kFOVertSpace;

        auto* area = new TPRTGroupArea(nullptr, &doc);
        group->CreateAreas(area);
        // The list keeps the order of the objects, so each index below stands for one known
        // object.
        const std::vector<TPRTArea*> made = area->Children();
        // Six children but five areas: the object without a special kind adds none.
        ASSERT_EQ(made.size(), 5u) << version;
        EXPECT_EQ(made[0]->kind, kAreaTableRow);
        EXPECT_EQ(made[1]->kind, kAreaParagraph);
        EXPECT_EQ(made[2]->kind, kAreaPlain);
        EXPECT_EQ(made[3]->kind, kAreaDelayedLayout);
        EXPECT_EQ(made[4]->kind, kAreaVertSpace);
        // Comes from the group's protect setting.
        EXPECT_EQ(area->keepTogether, 1);
        EXPECT_EQ(area->lineCount, 1);  // the paragraph's line
        EXPECT_EQ(group->breakControl.values[1], version >= 3 ? 5 : 3) << version;
        EXPECT_EQ(group->breakControl.values[0], 2);
        // Under version 2 the row area keeps -1, so the 4 set on the row never reaches it.
        EXPECT_EQ(static_cast<TPRTTableRowArea*>(made[0])->tableOrphans, version >= 3 ? 4 : -1);

        // A queue now belongs to its area.
        EXPECT_EQ(static_cast<TPRTQueueArea*>(made[2])->queue, queue);
        // The queue has left the group, so releasing the group can't free it while its area still
        // uses it.
        EXPECT_EQ(queue->Parent(), nullptr);
        EXPECT_EQ(static_cast<TPRTQueueArea*>(made[2])->queueName.ToUTF8(), "header-page");
        EXPECT_EQ(static_cast<TPRTDelayedLayout*>(made[3])->delayed, delayed);
        // A delayed object stays in its place too, so that a second layout finds it again.
        EXPECT_EQ(delayed->RefCount(), 2);
        // Drops the group's reference to the delayed object, which lives on through its area until
        // the next call.
        group->Release();
        area->Release();  // releases the queue and the delayed object
    }
}

TEST(GroupObject, FieldsGetTheirNodeAndSVGImagesTheirSize) {
    TFakeContext doc;
    TXMLFieldNode* node = nullptr;
    auto* group = new TPRTFOGroup(&doc);
    auto* field = new TPRTFOField(group, node);
    field->alignment = 2;
    auto* svg = new TPRTFOObj(group);
    svg->kind = kFOSVGImage;
    svg->width = 30000, svg->height = 20000;
    auto* area = new TPRTGroupArea(nullptr, &doc);
    // A null field node doesn't stop the field from getting its area. The alignment and the image
    // size are carried over from the objects.
    group->CreateAreas(area);
    const std::vector<TPRTArea*> made = area->Children();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->kind, kAreaField);
    EXPECT_EQ(made[0]->alignment, 2);
    EXPECT_EQ(made[1]->kind, kAreaSVG);
    EXPECT_EQ(made[1]->width, 30000);
    EXPECT_EQ(made[1]->height, 20000);
    group->Release();
    area->Release();
}

}  // namespace
