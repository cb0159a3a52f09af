#pragma once
// A segment of a table while the table is designed: a room object of its own, so
// that the designer can select, move, size, turn, number and copy it. Stored
// tables keep TTableSegment; CreateSegment and CreateTableSegment convert.

#include "model/qvobjs.h"
#include "model/segments.h"

#include <memory>
#include <ostream>
#include <string>

namespace qv {

class TQV_SegmentObject : public TQV_Object {
public:
    explicit TQV_SegmentObject(const TQVRect& rect = {});
    TQV_SegmentObject(const TGUID& guid, const TQVRect& rect);

    static std::unique_ptr<TQV_SegmentObject> CreateSegment(const TTableSegment& seg);
    // A picture of the given size; its name is set by the caller and loaded when drawn.
    static std::unique_ptr<TQV_SegmentObject> CreateImage(int32_t x, int32_t y, int32_t width, int32_t height);
    // A picture file, sized to the picture.
    static std::unique_ptr<TQV_SegmentObject> CreateCustomImage(int32_t x, int32_t y, const std::string& filename);
    static std::unique_ptr<TQV_SegmentObject> CreateShape(int32_t x, int32_t y, int32_t width, int32_t height,
                                                          TSegmentDrawType drawtype, TQVColor fillcolor,
                                                          TQVColor linecolor, float linewidth);
    static std::unique_ptr<TQV_SegmentObject> CreateLabel(const TQVRect& rect);
    // A "tb-segment" element. Picture names that would leave the images folders are
    // refused (logged) and kept only for writing back.
    static std::unique_ptr<TQV_SegmentObject> CreateFromXML(const TXmlAttributes& attrs);

    // The table segment for this object in the designer root's coordinates; none
    // for a polygon.
    std::unique_ptr<TTableSegment> CreateTableSegment();

    // ---- fields ----
    TSegmentDrawType FDrawType = sdtImage;
    TTableSegmentType FSegmenttype = ts_TL;
    TSeatLabelPosition FLabelPos = slpOnTop;
    bool FCreateSeat = false;
    int32_t FCustomImageIndex = -1;
    std::string FCustomImageName;
    // The picture name was refused: it is written back but never loaded.
    bool FImageRefused = false;
    IQVPathPtr FPath;
    TQVColor FFillColor = 0;
    TQVColor FLineColor = 0;
    int32_t FLineWidth = 0;
    int32_t FSeatIdx = 0;
    TSegmentImageList* FSegmentImages = nullptr;

    // ---- derived ----
    bool IsSeat() const;
    bool IsCircSeat() const;
    TSeatOrientation GetSeatOrient() const;
    bool IsShapeObject() const;

    int32_t GetLineWidth() const { return FLineWidth; }
    void SetLineWidth(int32_t v) { FLineWidth = v; }
    TQVColor GetFillColor() const { return FFillColor; }
    void SetFillColor(TQVColor v) { FFillColor = v; }
    TQVColor GetLineColor() const { return FLineColor; }
    void SetLineColor(TQVColor v) { FLineColor = v; }

    // ---- object slots ----
    bool IsImage() const override { return FDrawType == sdtCustomImage; }
    std::string GetTypeID() const override { return FCreateSeat ? "QV_SEAT" : "QV_SEGMENT"; }
    int32_t GetSeatCount() override { return IsSeat() ? 1 : 0; }
    bool HasFirstSeat() override { return false; }
    void RenumSeats(int32_t& counter) override;
    void ResetFirstSeat() override {}
    bool GetSegmentType(TTableSegmentType& t) const override
    {
        t = FSegmenttype;
        return true;
    }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                      TDrawState drawstate, const TQVRect* cliprect) override;
    void DrawSelAndInfoOverlay(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                               TDrawState drawstate, const TQVRect* cliprect, float zoomscale) override;
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) override;
    TQV_Object* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                            int32_t& hitarea) override;
    bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn) override;
    void UpdatePath() override;
    void UpdateObject() override;
    void WriteXMLAttributes(std::ostream& file) override;
    bool LeftResize(int32_t dx, int32_t dy) override;
    bool TopResize(int32_t dx, int32_t dy) override;
    bool RightResize(int32_t dx, int32_t dy) override;
    bool BottomResize(int32_t dx, int32_t dy) override;
    bool BottomRightResize(int32_t dx, int32_t dy) override;
    bool TopRightResize(int32_t dx, int32_t dy) override;
    bool BottomLeftResize(int32_t dx, int32_t dy) override;
    bool TopLeftResize(int32_t dx, int32_t dy) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    bool CanResize() override { return FDrawType != sdtImage; }
    bool CanCornerResize() override { return CanResize(); }
    bool CanRotate() override;
    bool CanResizeRotated() override { return CanResize(); }
    int32_t GetSortWeight() override;

    // The seat's body: the rectangle moved 8 units outward and shrunk by 10.
    TQVRect SeatBody() const;
    // The offset of the seat number from the seat's middle.
    TQVPoint NumberOffset();
    // The point the sample guest label is placed at, with the alignment of its text.
    void SampleLabelPlacement(TQVPointF& pt, TQVStringAlignment& halign, TQVStringAlignment& valign);

private:
    void loadCustomImage();
    void drawSeatExtras(const IQVCanvasPtr& cvs, TViewOptions viewoptions);
    void drawGuestLabel(const IQVCanvasPtr& cvs, TViewOptions viewoptions);
};

} // namespace qv
