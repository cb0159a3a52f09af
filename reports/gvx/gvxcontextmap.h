#pragma once
// The mouse-sensitive areas of a drawn page: a tree of the paths the page device drew,
// in page points, each with the meta information the GVX stream attached to it.

#include <memory>
#include <vector>

#include "drawing/canvas.h"
#include "reports/gvx/gvxdriver.h"

namespace qv {

class TSVGContextRegionGroup;

class TSVGContextRegion {
public:
    TSVGContextRegion() = default;
    TSVGContextRegion(const IQVPathPtr& path, const TSVGMetaInfo& metainfo);
    virtual ~TSVGContextRegion() = default;
    TSVGContextRegion(const TSVGContextRegion&) = delete;
    TSVGContextRegion& operator=(const TSVGContextRegion&) = delete;

    virtual TSVGContextRegion* HitTest(TQVPointF pt);
    virtual bool IsGroup() const { return false; }
    // The area: the union of these paths (each by its own fill rule).
    bool Contains(TQVPointF pt) const;
    bool HasRegion() const { return !FRegion.empty(); }

    TSVGContextRegionGroup* FParent = nullptr;
    std::vector<IQVPathPtr> FRegion;
    TSVGMetaInfo FMetaInfo;
};

class TSVGContextRegionGroup : public TSVGContextRegion {
public:
    TSVGContextRegionGroup() = default;
    explicit TSVGContextRegionGroup(const TSVGMetaInfo& metainfo) { FMetaInfo = metainfo; }

    TSVGContextRegion* HitTest(TQVPointF pt) override;
    bool IsGroup() const override { return true; }
    void Clear() { FRegionList.clear(); }
    void PushPath(const IQVPathPtr& path, const TSVGMetaInfo& metainfo);
    TSVGContextRegionGroup* PushGroup(const TSVGMetaInfo& metainfo);
    void ApplyMetaInfo(const TSVGMetaInfo& metainfo);

    std::vector<std::unique_ptr<TSVGContextRegion>> FRegionList;
};

// Cursor values of the viewer's screen cursors.
enum : int32_t {
    crDefault = 0, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8,
    crSizeWE = -9, crHourGlass = -11, crDrag = -12, crHelp = -20, crHandPoint = -21
};
int32_t SVGCursorToCursor(TSVGCursors cursor);

class TSVGContextMap {
public:
    TSVGContextMap();

    void Clear();
    // The path is kept (shared), not copied; page points.
    void PushPath(const IQVPathPtr& path, const TSVGMetaInfo& metainfo);
    void PushGroup(const TSVGMetaInfo& metainfo);
    void PopGroup();
    void ApplyMetaInfo(const TSVGMetaInfo& metainfo);
    TSVGContextRegion* HitTest(TQVPointF pt);
    int32_t GetCursorAtPoint(TQVPointF pt);
    std::string GetTitleAtPoint(TQVPointF pt);
    TSVGMetaInfo GetMetaInfoAtPoint(TQVPointF pt);

private:
    std::unique_ptr<TSVGContextRegionGroup> FRootGroup;
    TSVGContextRegionGroup* FCurrentGroup;
};

} // namespace qv
