#pragma once
// The dance floor: laid out by the table factory like a table without seats,
// turned in quarter turns (the rest of its angle is drawn as a rotation), resized
// through the factory and drawn from a cached bitmap.

#include "model/qvobjs.h"
#include "model/segments.h"
#include "model/tableparams.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

class TQV_Dancefloor : public TQV_Object {
public:
    explicit TQV_Dancefloor(const TQVRect& rect = {});
    TQV_Dancefloor(const TGUID& guid, const TQVRect& rect);
    // The segments follow as "table-segment" elements; the load angle is applied
    // when the element ends (UpdateObject).
    static std::unique_ptr<TQV_Dancefloor> CreateFromXML(const TXmlAttributes& attrs);

    TTableSegment* AddSegment(int32_t x, int32_t y, bool bCreateSeat, TTableSegmentType segtype);
    TTableSegment* AppendSegment(std::unique_ptr<TTableSegment> seg);
    void RemoveSegment(TTableSegment* seg);
    int32_t GetSegmentCount() const { return int32_t(FSegments.size()); }
    TTableSegment* GetSegment(int32_t i) const { return FSegments.at(size_t(i)).get(); }
    // A quarter turn clockwise, keeping the middle where it was.
    void rotate();
    void RotateCreationParams() { fCreationParams.setRotate((fCreationParams.rotate() + 1) % 4); }
    // Dance floors are not mirrored.
    void mirror(bool, bool) {}

    std::vector<std::unique_ptr<TTableSegment>> FSegments;
    TSegmentImageList* FSegmentImages = nullptr;
    TTableShape FTableShape = tsDFLOOR;
    int32_t FTurnCount = 0;
    int32_t FLoadAngle = 0;
    TTableParams fCreationParams; // the record tables keep (tables.h)

    // ---- object slots ----
    void SetAngle(int32_t value) override;
    // Turned with a group: through SetAngle, so the quarter turns reach the parts.
    void RotateRelative(float delta) override;
    std::string GetTypeID() const override { return "QV_DANCEFLOOR"; }
    int32_t GetRotAngle() override;
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                      TDrawState drawstate, const TQVRect* cliprect) override;
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) override;
    TQV_Object* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                            int32_t& hitarea) override;
    void GetTransform(TQVAffine& matrix) override;
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    void AdjustSize() override;
    TQVRect GetBounds() override;
    bool LeftResize(int32_t dx, int32_t dy) override;
    bool TopResize(int32_t dx, int32_t dy) override;
    bool RightResize(int32_t dx, int32_t dy) override;
    bool BottomResize(int32_t dx, int32_t dy) override;
    bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    // An object group of designer segments, one per segment.
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override;
    bool CanResize() override { return true; }
    void UpdateObject() override;

private:
    void drawSegments(const IQVCanvasPtr& cvs);
    TQVAffine pivot(const TQVAffine& gt) const;
};

// The turned segment type of a quarter turn clockwise.
TTableSegmentType TurnSegmentType(TTableSegmentType t);

} // namespace qv
