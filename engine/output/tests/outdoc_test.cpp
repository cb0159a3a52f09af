/*
 * Checks who deletes a font resource when a document and a font both refer to it. The document
 * lists its resources and the font maps each document to its resource, so whichever dies first has
 * to delete the resource and remove it from the other side. A counter in the fake resource shows
 * that this happens once.
 */
#include "output/outdoc.h"

#include <gtest/gtest.h>

#include <memory>

#include "fakefont.h"

using namespace qvt;
using namespace qvt::testing;

TEST(OutputDocument, DeletesOnlyRealResources) {
    int deleted = 0;
    TFakeFont font;
    {
        TFakeDocument unused;  // no font used: nothing to touch
    }
    {
        TFakeDocument markerOnly(TDRV_Document::GVX);
        markerOnly.AddFontResource(NoFontResource());
        markerOnly.AddFontResource(nullptr);
        // The marker is recorded as an entry but is not deleted with the document; the null
        // pointer is not recorded.
        EXPECT_EQ(markerOnly.fontInstances.Count(), 1);
    }
    {
        TFakeDocument doc;
        auto* resource = new TFakeFontResource(&doc, &font, false, &deleted);
        font.documentResources.Put(&doc, resource);
        doc.AddFontResource(resource);  // recorded again when fonts are collected: still one
        doc.AddFontResource(NoFontResource());
        EXPECT_EQ(doc.fontInstances.Count(), 2);
        EXPECT_EQ(doc.GetKind(), TDRV_Document::PDF);
        EXPECT_EQ(resource->GetKind(), TDRV_Document::PDF);
    }
    EXPECT_EQ(deleted, 1);
    // The font no longer points at the resource of the dead document.
    EXPECT_EQ(font.documentResources.Count(), 0);
}

TEST(OutputDocument, ResourceStartsWithUsedCodesByMode) {
    TFakeFont font;
    TFakeDocument doc;
    // The document deletes both resources at the end of the test, so they are not deleted here.
    auto* all = new TFakeFontResource(&doc, &font, false);
    auto* subset = new TFakeFontResource(&doc, &font, true);
    // Without subsetting every code counts as used from the start; a subset begins empty.
    EXPECT_EQ(all->usedCodes[0], 1);
    EXPECT_EQ(all->usedCodes[255], 1);
    EXPECT_EQ(subset->usedCodes[65], 0);
    EXPECT_EQ(all->maxGlyphIndex, 0);

    subset->AddGlyph(7, 7, 600, 'a');
    subset->AddGlyph(7, 7, 650, 'b');  // replaces the record of id 7
    subset->AddGlyph(0xFFFF, 0xFFFF, 0, 0);
    subset->AddGlyph(3, 3, 100, 'c');
    // Glyph 0xFFFF is stored but does not raise the maximum. The ids 7, 0xFFFF and 3 make the
    // three records.
    EXPECT_EQ(subset->maxGlyphIndex, 7);
    ASSERT_NE(subset->glyphs.Get(7, nullptr), nullptr);
    EXPECT_EQ(subset->glyphs.Get(7, nullptr)->advance, 650);
    EXPECT_EQ(subset->glyphs.Get(7, nullptr)->codePoint, 'b');
    EXPECT_EQ(subset->glyphs.Count(), 3);
}

TEST(OutputDocument, FontDeletedFirstLeavesNoDanglingResource) {
    int deleted = 0;
    // Declared outside the inner block so that it outlives the font.
    TFakeDocument doc;
    {
        TFakeFont font;
        auto* resource = new TFakeFontResource(&doc, &font, false, &deleted);
        font.documentResources.Put(&doc, resource);
        // The resource is listed although the test never called AddFontResource.
        EXPECT_EQ(doc.fontInstances.Count(), 1);
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(doc.fontInstances.Count(), 0);  // the document will not delete it again
}
