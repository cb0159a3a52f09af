/*
 * Draws elements that stand for something else: a use draws a copy of the element it refers to, a
 * clip path joins its children's outlines into one clip, and an image hands its file name to the
 * output driver. References are resolved and image names tested while the attributes are read, and
 * rendering relies on those results.
 */
#include "graphics/svgstructure.h"

#include "api/files.h"
#include "api/numbers.h"
#include "graphics/imagemanager.h"
#include "graphics/svgdocument.h"
#include "graphics/svgrenderer.h"
#include "output/outputdriver.h"

namespace qvt {

// Asked once, while an image's attributes are read; the answer is kept in refused, which Render
// looks at.
bool IsRefusedImageName(const uwstring& name) { return LeavesSearchFolders(name); }

// --- use -------------------------------------------------------------------------------------

void TSVGUse::ParseElementAttributes() {
    bool found = false;
    uwstring v = attributes.Value(u"xlink:href", found);
    if (found) {
        reference = v;
        // Only a reference of the form "#id" is looked up, without its #; for other forms the text
        // is kept but no element is searched for.
        if (v.startsWith(u"#") && document) referenced = document->FindById(v.Mid(1, v.length() - 1));
    }
    v = attributes.Value(u"x", found);
    if (found) x = ParseLength(0, v, 0);
    v = attributes.Value(u"y", found);
    if (found) y = ParseLength(0, v, 1);
    v = attributes.Value(u"width", found);
    if (found) width = ParseLength(0, v, 0);
    v = attributes.Value(u"height", found);
    if (found) height = ParseLength(0, v, 1);
}

void TSVGUse::Render(ISVGRenderer& renderer) {
    UpdateCTM();
    // A paint server draws nothing where it stands: a use of one has nothing to copy.
    if (!referenced || !document || referenced->kind == kSVGGradient) return;
    // A use inside what it refers to (an ancestor, or itself through a copy) would draw
    // for ever.
    for (const TSVGNode* node = this; node; node = node->Parent()) {
        if (node->Origin() == referenced->Origin()) {
            document->ReportRenderProblem(u"SVG use refers to an element that contains it: " + reference);
            return;
        }
    }
    // From here on each way out must call LeaveUse once; when EnterUse itself fails there is
    // nothing to undo.
    if (!document->EnterUse()) return;
    if (!document->ChargeCopy(*referenced)) {
        document->LeaveUse();
        return;
    }
    auto wrapper = std::make_unique<TSVGGroup>(nullptr, document);
    // The x and y of the use become a shift of a temporary group around the copy, so the copied
    // element keeps its own transform.
    wrapper->ownTransform = TMatrix(1, 0, 0, 1, x, y);
    std::unique_ptr<TSVGNode> copy;
    if (referenced->kind == kSVGSymbol) {
        // A symbol is drawn as an inner viewport, which takes its size from the width and height
        // of the use. The cast relies on the kind tested just above.
        auto inner = std::make_unique<TSVGInnerSVG>(static_cast<const TSVGViewportGroup&>(*referenced));
        inner->kind = kSVGUsedSymbol;
        inner->viewportWidth = width;
        inner->viewportHeight = height;
        copy = std::move(inner);
    } else {
        copy = referenced->Clone();
    }
    copy->document = document;
    wrapper->AddChild(std::move(copy));
    // The parent link must be set before the transform is updated and the group drawn: a use
    // inside the copy climbs through it to find a loop. The link is taken off again before the
    // group is destroyed.
    wrapper->SetParent(this);
    wrapper->SetFillIfUnset(style.fillColor);
    wrapper->UpdateCTM();
    wrapper->Render(renderer);
    wrapper->SetParent(nullptr);
    document->LeaveUse();
}

// --- clip paths ------------------------------------------------------------------------------

void TSVGClipPath::ApplyAsClip(ISVGRenderer& renderer, TSVGNode* target) {
    UpdateCTM();
    // The children only add their outlines; the clip is ended once, after the last of them, with
    // the fill rule of this element's style.
    for (const auto& child : children) child->ApplyAsClip(renderer, target);
    TPRTOutputDriver* driver = renderer.GetDriver();
    if (!driver) return;
    driver->EndClipPath(style.evenOdd != 0);
}

// --- images ----------------------------------------------------------------------------------

void TSVGImage::ParseElementAttributes() {
    TSVGViewportGroup::ParseElementAttributes();
    bool found = false;
    uwstring v = attributes.Value(u"xlink:href", found);
    if (found) {
        reference = v;
        if (v.startsWith(u"#")) {
            if (document) referenced = document->FindById(v.Mid(1, v.length() - 1));
        } else if (IsRefusedImageName(v)) {
            // The name is reported here once, and the flag keeps Render from loading or drawing
            // the image however often it is called.
            refused = true;
            if (document) document->errors.push_back(u"SVG image name leaves the image folders: " + v);
        }
    }
    v = attributes.Value(u"x", found);
    if (found) x = ParseLength(0, v, 0);
    v = attributes.Value(u"y", found);
    if (found) y = ParseLength(0, v, 1);
    v = attributes.Value(u"width", found);
    if (found) width = ParseLength(0, v, 0);
    v = attributes.Value(u"height", found);
    if (found) height = ParseLength(0, v, 1);
}

void TSVGImage::Render(ISVGRenderer& renderer) {
    UpdateCTM();
    if (reference.startsWith(u"#") || reference.isEmpty() || refused) return;
    // The image is created under the same folder and name that DrawImage uses below, so this has
    // to come first.
    ImageManager().CreateImage(u"system", u"", reference, u"LYT", u"jpg,jpeg,bmp,eps");
    TPRTOutputDriver* driver = renderer.GetDriver();
    if (!driver) return;
    const TMatrix& m = style.matrix;
    renderer.SetMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty);
    // Drawn at 0, 0 with nothing but its size, so the image's place comes from the matrix set just
    // before.
    driver->DrawImage(0, 0, RoundToLayout(width), RoundToLayout(height), u"system", u"", reference, 2, 60);
    // The transform is the image's alone: the page's next image is placed by its own.
    renderer.SetMatrix(1, 0, 0, 1, 0, 0);
}

}  // namespace qvt
