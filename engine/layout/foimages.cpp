/*
 * Builds areas for raster images, SVG drawings and positioned content from their formatting
 * objects. Attributes are applied first, then CreateAreas settles the size: for images and
 * drawings a missing width comes from the room in the parent and a missing height from the
 * proportions of the image or viewBox, with the object's own margins taken off. Positioned content
 * instead stacks the areas of its children and adds up their heights. An SVG object also keeps the
 * size inside its drawing in step with that of its area.
 */
#include "layout/foimages.h"

#include <algorithm>
#include <cmath>

#include "api/errorstate.h"
#include "api/numbers.h"
#include "api/textutil.h"
#include "graphics/imagemanager.h"
#include "layout/fieldarea.h"
#include "layout/foregions.h"
#include "layout/grouparea.h"
#include "layout/layoutdoc.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layout/svgarea.h"

namespace qvt {

bool LookUpImageSize(const uwstring& partition, const uwstring& language, const uwstring& name, int32_t& width,
                     int32_t& height) {
    // Zeroed first, and filled only when both sizes are positive, so an image of 300 × 0 gives
    // false and 0 × 0, and CreateAreas can divide by the width.
    width = height = 0;
    if (name.isEmpty()) return false;
    std::shared_ptr<TPDFImage> image = ImageManager().CreateImage(partition, language, name, u"LYT", u"jpg,jpeg,bmp,eps");
    if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0) return false;
    width = image->GetWidth();
    height = image->GetHeight();
    return true;
}

// --- images --------------------------------------------------------------------------------

TPRTFOImage::TPRTFOImage(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOImage;
    if (!parent) return;
    width = parent->width;
    alignment = parent->alignment;
    lineSpacing = parent->lineSpacing;
    lineHeight = parent->lineHeight;
    orientation = parent->orientation;
    wrapOption = parent->wrapOption;
    renderType = parent->renderType;
}

void TPRTFOImage::ApplyAttributes(const TUWArgStringList& list) {
    ParsePositionAttributes(list);
    ParseBorderAttributes(list);
    ParseMarginAttributes(list);
    ParseSpecificAttributes(list);
    ParseParagraphAttributes(list);
    bool found = false;
    uwstring v = list.GetValue(u"href", found);
    // Only attributes found in the list are taken over, so a second list can change the language
    // and leave href as it was.
    if (found) href = v;
    v = list.GetValue(u"partition", found);
    if (found) partition = v;
    v = list.GetValue(u"language", found);
    if (found) language = v;
}

int32_t TPRTFOImage::SetAttribute(const uwstring& name, const uwstring& value) {
    auto is = [&](std::initializer_list<const char16_t*> names) {
        for (const char16_t* n : names)
            if (EqualsNoCase(name, n)) return true;
        return false;
    };
    if (is({u"IMAGE_NAME"})) {
        href = value;
    } else if (is({u"PARTITION"})) {
        partition = value;
    } else if (is({u"LANGUAGE"})) {
        language = value;
    } else if (is({u"PDF_IMGCOMPRESSION", u"IMGCOMPRESSION", u"COMPRESSION"})) {
        // Words in any case and the digits 0 to 2 are accepted after trimming, so " jpeg " gives
        // 2. Anything else, such as "3", is refused and the earlier compression stays.
        const uwstring v = Trim(value);
        if (EqualsNoCase(v, u"NONE") || EqualsNoCase(v, u"FALSE") || v == u"0")
            compression = 0;
        else if (EqualsNoCase(v, u"DEFLATE") || EqualsNoCase(v, u"TRUE") || v == u"1")
            compression = 1;
        else if (EqualsNoCase(v, u"JPEG") || EqualsNoCase(v, u"DEFAULT") || v == u"2")
            compression = 2;
        else
            return kAttrBadValue;
    } else if (is({u"PDF_IMGQUALITY", u"IMGQUALITY", u"PDF_JPEGQUALITY", u"JPEGQUALITY", u"QUALITY"})) {
        // Text that is not a number gives 0 instead of an error, unlike a wrong compression.
        quality = StrToIntDef(Trim(value), 0);
    } else {
        return TPRTFOObj::SetAttribute(name, value);
    }
    return kAttrOk;
}

int32_t TPRTFOImage::CreateAreas(TPRTArea* parent) {
    // No name means no area, whereas a name that cannot be found still gets one, with height 0
    // unless a height was given.
    if (!parent || href.isEmpty()) return 0;
    if (width == 0) width = parent->width - parent->margins.left - parent->margins.right;
    const uwstring part = partition.isEmpty() ? uwstring(u"system") : partition;
    int32_t imageWidth = 0, imageHeight = 0;
    const bool found = LookUpImageSize(part, language, href, imageWidth, imageHeight);
    auto* area = new TPRTImageArea(parent, parent->Document());
    area->partition = part;
    area->language = language;
    area->imageName = href;
    area->alignment = alignment;
    area->left = parent->left;
    area->top = top;
    area->width = width - margins.left - margins.right;
    if (height > 0) {
        area->height = height - margins.top - margins.bottom;
        // Only a given height becomes a minimum; a height worked out from the picture does not.
        area->minimumHeight = area->height;
    } else if (!found || imageWidth == 0) {
        area->height = 0;
    } else {
        // An area width of 170000 and an image of 1700 × 850 give 85000, and margins of 1000 above
        // and below leave 83000. The product needs 64 bits: with 20000 pixels of height it would
        // be 3400000000.
        const int64_t h = static_cast<int64_t>(area->width) * imageHeight / imageWidth;
        area->height = ClampToInt32(static_cast<double>(h - margins.top - margins.bottom));
    }
    area->compression = compression;
    area->quality = quality;
    return 0;
}

TPRTFOObj* TPRTFOImage::Clone() {
    auto* copy = static_cast<TPRTFOImage*>(TPRTFOObj::Clone());
    copy->href = href;
    copy->partition = partition;
    copy->language = language;
    copy->compression = compression;
    copy->quality = quality;
    return copy;
}

// --- SVG images ----------------------------------------------------------------------------

namespace {

// Elements 2 and 3 of the viewBox are its width and height; both must be positive because the
// height is found by dividing by the width.
bool HasProportion(const TSVGDocument& drawing) {
    return drawing.hasViewBox && drawing.viewBox[2] > 0 && drawing.viewBox[3] > 0;
}

}  // namespace

void ReportSVGMessages(TPRTDocument* document, std::vector<uwstring>& messages) {
    for (const uwstring& message : messages) {
        if (document)
            document->SetError(451, message);
        else
            lyt_set_error(kNoDocument, 451, message);
    }
    // Said once, not once per page the drawing lands on.
    messages.clear();
}

TPRTFOSVGImage::TPRTFOSVGImage(TPRTFOObj* parent, TLayoutContext* document)
    : TPRTFOObj(parent, document), drawing(std::make_shared<TSVGDocument>(&Renderer())) {
    kind = kFOSVGImage;
}

void TPRTFOSVGImage::ApplyAttributes(const TUWArgStringList& list) {
    ParsePositionAttributes(list);
    ParseBorderAttributes(list);
    // The drawing measures in units of 1000 layout units: a width of 50000 becomes 50.0. The
    // viewBox is consulted only after SetAttributes, once the list has reached the drawing.
    drawing->width = width / 1000.0;
    drawing->height = height / 1000.0;
    drawing->SetAttributes(list);
    // Without a height and without a viewBox with an area the drawing has no proportion to
    // follow: 0.
    if (drawing->height <= 0 && HasProportion(*drawing))
        height = RoundToInt32(static_cast<double>(width) * drawing->viewBox[3] / drawing->viewBox[2]);
}

int32_t TPRTFOSVGImage::CreateAreas(TPRTArea* area) {
    if (!area) return 0;
    // Inside a paragraph or box the drawing gets an area of its own.
    auto* svg = dynamic_cast<TPRTSVGArea*>(area);
    if (!svg) {
        svg = new TPRTSVGArea(area, area->Document());
        svg->width = area->width - area->margins.left - area->margins.right;
    }
    svg->drawing = drawing;
    if (width == 0) width = svg->width - svg->margins.left - svg->margins.right;
    svg->borderWidths = borderWidths;
    svg->borderColors = borderColors;
    svg->alignment = alignment;
    // The margins lie outside the area: a width of 100000 with 5000 on each side leaves 90000.
    svg->width = width - margins.left - margins.right;
    if (height > 0) {
        svg->height = height - margins.top - margins.bottom;
        svg->minimumHeight = svg->height;
    } else {
        svg->height = 0;
    }
    drawing->width = svg->width / 1000.0;
    if (height > 0) {
        drawing->height = svg->height / 1000.0;
    } else {
        // With an area width of 90000 and a viewBox of 300 × 100 the drawing is 30.0 high, and
        // both heights become 30000. Without a usable viewBox they become 0.
        drawing->height = HasProportion(*drawing) ? drawing->viewBox[3] / drawing->viewBox[2] * drawing->width : 0.0;
        height = RoundToInt32(drawing->height * 1000.0);
        svg->height = height;
    }
    if (TPRTArea* holder = svg->Parent(); shrinkToRoom && holder) {
        const int64_t room = int64_t{holder->width} - holder->margins.left - holder->margins.right;
        // A room of zero or less is ignored, since shrinking to it would leave no drawing.
        if (room > 0 && svg->width > room) {
            // The height has to be scaled before the width is overwritten: 160000 × 80000 in a
            // room of 120000 becomes 120000 × 60000.
            svg->height = SaturateInt32(int64_t{svg->height} * room / svg->width);
            svg->width = SaturateInt32(room);
            // Otherwise a minimum of 80000 from the given height would exceed the new height of
            // 60000.
            svg->minimumHeight = std::min(svg->minimumHeight, svg->height);
            drawing->width = svg->width / 1000.0;
            drawing->height = svg->height / 1000.0;
        }
    }
    TPRTDocument* document = dynamic_cast<TPRTDocument*>(Document());
    ReportSVGMessages(document, drawing->errors);
    return 0;
}

TPRTFOObj* TPRTFOSVGImage::Clone() {
    auto* copy = static_cast<TPRTFOSVGImage*>(TPRTFOObj::Clone());
    // Both objects share one drawing, so a size set through one is seen by the other, and messages
    // reported through one are not reported again by the other.
    copy->drawing = drawing;
    copy->shrinkToRoom = shrinkToRoom;
    return copy;
}

// --- positioned text -----------------------------------------------------------------------

TPRTFOTextAt::TPRTFOTextAt(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOTextAt;
}

void TPRTFOTextAt::ApplyAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"xpos", found);
    if (found) left = Length(0, v);
    v = list.GetValue(u"ypos", found);
    if (found) top = Length(0, v);
    v = list.GetValue(u"orientation", found);
    if (found) {
        // The words stand for angles in degrees; other text is read as a number, with 0 when it is
        // none.
        if (EqualsNoCase(v, u"horizontal"))
            orientation = 0;
        else if (EqualsNoCase(v, u"vertical") || EqualsNoCase(v, u"bottom-up"))
            orientation = 90;
        else if (EqualsNoCase(v, u"top-down"))
            orientation = 270;
        else
            orientation = StrToIntDef(Trim(v), 0);
    }
    v = list.GetValue(u"font-family", found);
    if (found) font.family = v;
    v = list.GetValue(u"font-size", found);
    if (found) font.size = Renderer().ParseFontSize(font.size, v);
    v = list.GetValue(u"font-color", found);
    if (found) font.colour = Renderer().ParseColorCode(v);
    v = list.GetValue(u"position", found);
    if (found) ParsePositionMode(v, positionMode);
}

int32_t TPRTFOTextAt::CreateAreas(TPRTArea* area) {
    if (!area) return 0;
    TLayoutContext* document = Document() ? Document() : area->Document();
    // Only an area of this kind is moved and turned; an area of another kind keeps its place, and
    // the children are still laid into it.
    if (area->kind == kAreaArea) {
        if (positionMode == kPosAbsolute || !document) {
            area->left = left;
            area->top = top;
        } else {
            // Relative content starts from the running position: 30000 with a top of 5000 gives
            // 35000. Adding in double and then clamping avoids int32_t overflow.
            area->left = ClampToInt32(static_cast<double>(document->GetHorizontalPosition()) + left);
            area->top = ClampToInt32(static_cast<double>(document->GetVerticalPosition()) + top);
        }
        area->orientation = orientation;
    }
    TPRTArea* previous = nullptr;
    for (TPRTFOObj* child : Children()) {
        TPRTArea* childArea = nullptr;
        switch (child->kind) {
            case kFOTableRow: childArea = new TPRTTableRowArea(area, document); break;
            case kFOParagraph:
            case kFOField:
            case kFOText:
                childArea = MakeChildArea(child, area);
                // Paragraphs and fields can only raise the break values, never lower them; text
                // children are left out.
                if (child->kind != kFOText) {
                    breakControl.values[0] = std::max(breakControl.values[0], child->breakControl.values[0]);
                    breakControl.values[1] = std::max(breakControl.values[1], child->breakControl.values[1]);
                }
                break;
            case kFOQueue: childArea = new TPRTQueueArea(area, document, child, uwstring()); break;
            case kFOVertSpace:
            case kFODelayed: childArea = MakeChildArea(child, area); break;
            default:
                // Groups, tables and images flow into the area of the child before them; the
                // first child has none, so it gets a paragraph of its own.
                if (previous) {
                    child->CreateAreas(previous);
                    previous->ComputeHeight();
                    continue;
                }
                childArea = MakeChildArea(child, area);
                break;
        }
        child->CreateAreas(childArea);
        // The height is computed once the child has filled its area, as only then can it be added
        // to the total.
        childArea->ComputeHeight();
        area->height = ClampToInt32(static_cast<double>(area->height) + childArea->height);
        previous = childArea;
    }
    return 0;
}

TPRTFOObj* TPRTFOTextAt::Clone() {
    auto* copy = static_cast<TPRTFOTextAt*>(TPRTFOObj::Clone());
    copy->text = text;
    copy->positionMode = positionMode;
    return copy;
}

}  // namespace qvt
