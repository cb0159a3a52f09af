/*
 * Turns measured text and drawn paths into areas that a point can be tested against. A text region
 * keeps a box in twips and, for each character, its right edge as an offset from the box's left
 * side; hit testing and both span methods work from these values. The context map is a tree: paths
 * and groups go into the current group, PopGroup merges a finished group's area into its parent,
 * and a point is resolved by searching down from the root, then climbing FParent for what the hit
 * region leaves unset.
 */
#include "reports/gvx/gvxpaths.h"

#include <algorithm>
#include <cmath>

#include "reports/gvx/gvxcontextmap.h"
#include "reports/gvx/gvxrenderer.h"

namespace qv {

// Skips bytes of the form 10xxxxxx, so a UTF-8 character counts once, by its lead byte: "aé" is
// three bytes but two characters.
size_t GvxCharCount(const std::string& txt)
{
    size_t chars = 0;
    for (const char c : txt)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++chars;
    return chars;
}

TGvxTextRegion::TGvxTextRegion(TGvxRenderer& renderer, float x, float y, std::string txt, int32_t angle,
                               int32_t commandidx)
    : FcommandIdx(commandidx), FPos{x, y}, FText(std::move(txt)), FRotAngle(angle)
{
    // The list gets one slot per character before the device sees the region; with no device the
    // zeros stay.
    FCharWidths.assign(GvxCharCount(FText), 0);
    renderer.CalcTextExtents(*this);
}

// Returns the index of the character under the point, or -1 above the box, -2 below, -3 left and
// -4 right of it. The vertical tests come first, so a point above and to the left gives -1.
int32_t TGvxTextRegion::TextHitTest(TQVPoint hitpos) const
{
    // GVX units are thousandths of a point and the box is in twips, hence 50: 72000 becomes 1440,
    // one inch.
    const float px = static_cast<float>(hitpos.X) / 50.0f;
    const float py = static_cast<float>(hitpos.Y) / 50.0f;
    const float left = FRect.X, top = FRect.Y, right = FRect.X + FRect.Width, bottom = FRect.Y + FRect.Height;
    if (px >= left && px <= right && py >= top && py <= bottom) {
        if (FCharWidths.empty())
            return -1;
        // The first edge at or past the point wins: with edges 100, 250 and 300, a point 120 from
        // the left is in character 1. Past the last edge but inside the box, the last character is
        // returned.
        for (size_t i = 0; i < FCharWidths.size(); ++i)
            if (px <= left + static_cast<float>(FCharWidths[i]))
                return static_cast<int32_t>(i);
        return static_cast<int32_t>(FCharWidths.size()) - 1;
    }
    if (py < top)
        return -1;
    if (py > bottom)
        return -2;
    if (px < left)
        return -3;
    if (px >= right)
        return -4;
    return -1;
}

// Covers characters startpos up to but not including endpos, where -1 means the end of the text.
// With the box at 1000 and edges 100, 250 and 300, the span 1 to 2 runs from 1100 to 1250. An
// empty span returns false and leaves out untouched.
bool TGvxTextRegion::spanTwips(int32_t startpos, int32_t endpos, TQVRectF& out) const
{
    const auto count = static_cast<int32_t>(FCharWidths.size());
    if (endpos == -1 || endpos > count)
        endpos = count;
    startpos = std::max(startpos, 0);
    if (FText.empty() || count == 0 || startpos >= endpos)
        return false;
    const float left = startpos == 0 ? FRect.X : FRect.X + static_cast<float>(FCharWidths[startpos - 1]);
    // A span that reaches the end takes the box's own right side, not the last character edge, so
    // it fills the measured width.
    const float right = endpos >= count ? FRect.X + FRect.Width : FRect.X + static_cast<float>(FCharWidths[endpos - 1]);
    out = TQVRectF{left, FRect.Y, std::max(right - left, 0.0f), FRect.Height};
    return true;
}

void TGvxTextRegion::AddTextSpanGPRegion(TGvxRegion& gpregion, int32_t startpos, int32_t endpos) const
{
    TQVRectF r;
    // Twenty twips make a point; an empty span adds nothing to the region.
    if (spanTwips(startpos, endpos, r))
        gpregion.push_back(TQVRectF{r.X / 20.0f, r.Y / 20.0f, r.Width / 20.0f, r.Height / 20.0f});
}

void TGvxTextRegion::AddTextSpanRegion(TGvxRegion& rgn, int32_t startpos, int32_t endpos) const
{
    TQVRectF r;
    if (spanTwips(startpos, endpos, r))
        rgn.push_back(TQVRectF{std::round(r.X), std::round(r.Y), std::round(r.Width), std::round(r.Height)});
}

// ---- context map ----

TSVGContextRegion::TSVGContextRegion(const IQVPathPtr& path, const TSVGMetaInfo& metainfo) : FMetaInfo(metainfo)
{
    // Without a path the region has no area and cannot be hit, but it can still carry meta
    // information.
    if (path)
        FRegion.push_back(path);
}

bool TSVGContextRegion::Contains(TQVPointF pt) const
{
    return std::any_of(FRegion.begin(), FRegion.end(),
                       [&](const IQVPathPtr& p) { return p->IsVisible(pt.X, pt.Y); });
}

TSVGContextRegion* TSVGContextRegion::HitTest(TQVPointF pt) { return Contains(pt) ? this : nullptr; }

TSVGContextRegion* TSVGContextRegionGroup::HitTest(TQVPointF pt)
{
    // Searched from the last added to the first, so where regions overlap the later one wins. The
    // group's own area is tried only after its children.
    for (auto it = FRegionList.rbegin(); it != FRegionList.rend(); ++it)
        if (TSVGContextRegion* hit = (*it)->HitTest(pt))
            return hit;
    return Contains(pt) ? this : nullptr;
}

void TSVGContextRegionGroup::PushPath(const IQVPathPtr& path, const TSVGMetaInfo& metainfo)
{
    auto region = std::make_unique<TSVGContextRegion>(path, metainfo);
    region->FParent = this;
    FRegionList.push_back(std::move(region));
    // The group's area grows with each path, so the group covers what its direct children cover.
    if (path)
        FRegion.push_back(path);
}

TSVGContextRegionGroup* TSVGContextRegionGroup::PushGroup(const TSVGMetaInfo& metainfo)
{
    auto group = std::make_unique<TSVGContextRegionGroup>(metainfo);
    group->FParent = this;
    // The raw pointer is taken before the move; the parent's list owns the group from then on.
    TSVGContextRegionGroup* result = group.get();
    FRegionList.push_back(std::move(group));
    return result;
}

void TSVGContextRegionGroup::ApplyMetaInfo(const TSVGMetaInfo& metainfo)
{
    // An empty group takes the title, id and description itself and keeps the cursor, events and
    // handlers it was created with. Otherwise the data goes to the newest region, descending
    // through groups, and replaces all of a path's information.
    if (FRegionList.empty()) {
        FMetaInfo.FTitle = metainfo.FTitle;
        FMetaInfo.FId = metainfo.FId;
        FMetaInfo.FDesc = metainfo.FDesc;
        return;
    }
    TSVGContextRegion& last = *FRegionList.back();
    if (last.IsGroup())
        static_cast<TSVGContextRegionGroup&>(last).ApplyMetaInfo(metainfo);
    else
        last.FMetaInfo = metainfo;
}

int32_t SVGCursorToCursor(TSVGCursors cursor)
{
    switch (cursor) {
        case TSVGCursors::svgcrCrosshair: return crCross;
        case TSVGCursors::svgcrDefault: return crArrow;
        case TSVGCursors::svgcrPointer: return crHandPoint;
        case TSVGCursors::svgcrMove: return crDrag;
        case TSVGCursors::svgcrEresize:
        case TSVGCursors::svgcrWresize: return crSizeWE;
        case TSVGCursors::svgcrNEresize:
        case TSVGCursors::svgcrSWresize: return crSizeNESW;
        case TSVGCursors::svgcrNWresize:
        case TSVGCursors::svgcrSEresize: return crSizeNWSE;
        case TSVGCursors::svgcrNresize:
        case TSVGCursors::svgcrSresize: return crSizeNS;
        case TSVGCursors::svgcrText: return crIBeam;
        case TSVGCursors::svgcrWait: return crHourGlass;
        case TSVGCursors::svgcrHelp: return crHelp;
        default: return crDefault;
    }
}

// Members are initialised in declaration order, so FRootGroup has to be declared before
// FCurrentGroup, which points to it.
TSVGContextMap::TSVGContextMap()
    : FRootGroup(std::make_unique<TSVGContextRegionGroup>()), FCurrentGroup(FRootGroup.get())
{
}

void TSVGContextMap::Clear()
{
    // The root's area goes too: a cleared map answers nothing for the last page.
    FRootGroup->Clear();
    FRootGroup->FRegion.clear();
    // A group still open belongs to the old content, so adding starts again at the root.
    FCurrentGroup = FRootGroup.get();
}

void TSVGContextMap::PushPath(const IQVPathPtr& path, const TSVGMetaInfo& metainfo)
{
    FCurrentGroup->PushPath(path, metainfo);
}

void TSVGContextMap::PushGroup(const TSVGMetaInfo& metainfo) { FCurrentGroup = FCurrentGroup->PushGroup(metainfo); }

void TSVGContextMap::PopGroup()
{
    // The root has no parent, so a surplus PopGroup changes nothing.
    TSVGContextRegionGroup* parent = FCurrentGroup->FParent;
    if (!parent)
        return;
    parent->FRegion.insert(parent->FRegion.end(), FCurrentGroup->FRegion.begin(), FCurrentGroup->FRegion.end());
    FCurrentGroup = parent;
}

void TSVGContextMap::ApplyMetaInfo(const TSVGMetaInfo& metainfo) { FCurrentGroup->ApplyMetaInfo(metainfo); }

TSVGContextRegion* TSVGContextMap::HitTest(TQVPointF pt) { return FRootGroup->HitTest(pt); }

int32_t TSVGContextMap::GetCursorAtPoint(TQVPointF pt)
{
    TSVGContextRegion* r = HitTest(pt);
    if (!r)
        return crDefault;
    // If the root is reached and still inherits, SVGCursorToCursor maps that to crDefault.
    while (r->FMetaInfo.FCursor == TSVGCursors::svgcrInherited && r->FParent)
        r = r->FParent;
    return SVGCursorToCursor(r->FMetaInfo.FCursor);
}

std::string TSVGContextMap::GetTitleAtPoint(TQVPointF pt)
{
    TSVGContextRegion* r = HitTest(pt);
    if (!r)
        return {};
    while (r->FMetaInfo.FTitle.empty() && r->FParent)
        r = r->FParent;
    return r->FMetaInfo.FTitle;
}

TSVGMetaInfo TSVGContextMap::GetMetaInfoAtPoint(TQVPointF pt)
{
    TSVGMetaInfo result;
    ClearMetaInfo(result);
    auto take = [](std::string& dst, const std::string& src) {
        if (dst.empty())
            dst = src;
    };
    // Each field is filled on its own from the nearest region that sets it: a path with only a
    // title inside a group with an id yields both. The loop stops before the root, whose own
    // information is not included.
    for (TSVGContextRegion* r = HitTest(pt); r && r->FParent; r = r->FParent) {
        const TSVGMetaInfo& m = r->FMetaInfo;
        take(result.FId, m.FId);
        take(result.FTitle, m.FTitle);
        take(result.FDesc, m.FDesc);
        if (result.FCursor == TSVGCursors::svgcrInherited)
            result.FCursor = m.FCursor;
        if (result.FPointerEvents == TSVGPointerEvents::peInherited)
            result.FPointerEvents = m.FPointerEvents;
        take(result.FOnClick, m.FOnClick);
        take(result.FOnMouseDown, m.FOnMouseDown);
        take(result.FOnMouseUp, m.FOnMouseUp);
        take(result.FOnMouseOver, m.FOnMouseOver);
        take(result.FOnMouseOut, m.FOnMouseOut);
    }
    return result;
}

} // namespace qv
