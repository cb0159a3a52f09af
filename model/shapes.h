#pragma once
// Free decoration shapes: rectangles, ellipses and rounded rectangles drawn with
// the room view's tools (new shapes, turned when drawn), the older kinds whose
// outline is a path of any form with a pending transform of the current edit, and
// straight lines.

#include "model/qvobjs.h"

#include <memory>

namespace qv {

// Steered by the table designer: the selection frame of old shapes shows its
// handles and its path points.
extern bool ShowShapeHandles;
extern bool ShowShapePointMarkers;

// Paths read from files hold at most this many points.
constexpr int32_t kMaxShapePathPoints = 1000000;

class TQV_ShapeObject : public TQV_Object {
public:
    // A new shape (draw type rect, ellipse or round-rect), fresh GUID, added to
    // aParent when given.
    static TQV_ShapeObject* CreateShapeNew(TQV_Object* aParent, TShapeDrawType drawtype, int32_t x, int32_t y,
                                           int32_t width, int32_t height, TQVColor lc, TQVColor fc, float lw);
    static std::unique_ptr<TQV_ShapeObject> CreateShapeNew(TShapeDrawType drawtype, int32_t x, int32_t y,
                                                           int32_t width, int32_t height, TQVColor lc, TQVColor fc,
                                                           float lw);
    // An old shape: pen, brush, empty path, identity pending transform, fresh GUID.
    TQV_ShapeObject(int32_t x, int32_t y, int32_t width, int32_t height, TQVColor LineColor, TQVColor FillColor,
                    float LineWidth);
    // From a "shape" element.
    static std::unique_ptr<TQV_ShapeObject> CreateFromXML(const TXmlAttributes& attrs);

    // ---- shape operations ----
    virtual void PrepareTransform(const IQVMatrixPtr&) {}
    virtual void ApplyTransform(const IQVMatrixPtr& matrix);
    virtual void ApplyTranslation(const TQVPoint& offset);
    virtual void ReadXMLAttributes(const TXmlAttributes& attrs);
    virtual bool IsNewShape() const { return FDrawType != shdtNone; }

    int32_t GetLineWidth() const { return FLineWidth; }
    void SetLineWidth(int32_t v);
    TQVColor GetFillColor() const { return FFillColor; }
    void SetFillColor(TQVColor v);
    TQVColor GetLineColor() const { return FLineColor; }
    void SetLineColor(TQVColor v);
    TShapeDrawType GetDrawType() const { return FDrawType; }
    const IQVPathPtr& GetPath() const { return FPath; }
    const IQVMatrixPtr& GetPendingTransform() const { return FTransform; }
    TQVPoint GetMoveOffset() const { return FMoveOffset; }

    // ---- object slots ----
    void SetAngle(int32_t value) override;
    TQVRect CalcBoundingRect() override;
    bool GetPathPointAt(const TQVPointF& point, int32_t& vertex) override;
    void RotateRelative(float angle) override;
    std::string GetTypeID() const override { return "QV_SHAPE"; }
    std::string GetXMLElementName() const override { return "shape"; }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions, TDrawState drawstate,
                      const TQVRect* cliprect) override;
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) override;
    TQV_Object* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                            int32_t& hitarea) override;
    TQVRect GetObjectRect() override;
    void UpdatePath() override;
    void ApplyEditTransform() override;
    void UpdateObject() override;
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    bool LeftResize(int32_t dx, int32_t dy) override;
    bool TopResize(int32_t dx, int32_t dy) override;
    bool RightResize(int32_t dx, int32_t dy) override;
    bool BottomResize(int32_t dx, int32_t dy) override;
    bool BottomRightResize(int32_t dx, int32_t dy) override;
    bool TopRightResize(int32_t dx, int32_t dy) override;
    bool BottomLeftResize(int32_t dx, int32_t dy) override;
    bool TopLeftResize(int32_t dx, int32_t dy) override;
    bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    bool CanResize() override { return true; }
    bool CanCornerResize() override { return true; }
    bool CanResizeRotated() override { return IsNewShape(); }

protected:
    // Used by the new-shape factory: base object with its rectangle, nothing else.
    TQV_ShapeObject(TShapeDrawType drawtype, const TQVRect& rect);
    // The figure of the older kinds for a local rectangle; none for a free path.
    virtual void addOldFigure(const IQVPathPtr&, const TQVRect&) {}
    // Old-shape sizing: scales the pending transform from the float size at the
    // start of the edit.
    void oldResize(int32_t dx, int32_t dy, bool horizontal, bool vertical, bool fromLeft, bool fromTop,
                   bool verticalFirst);
    // Copies colours, width, user flag, path, pen and pending transform into an old kind.
    void copyOldInto(TQV_ShapeObject& copy) const;
    void writeShapeAttributes(std::ostream& file);
    // The object-to-parent transform this shape is drawn with.
    TQVAffine localTransform() const;

public:
    TShapeDrawType FDrawType = shdtNone;
    IQVBrushPtr FBrush;
    IQVPenPtr FPen;
    IQVPathPtr FPath;
    TQVColor FFillColor = 0;
    TQVColor FLineColor = 0;
    int32_t FLineWidth = 1;
    IQVMatrixPtr FTransform;
    TQVPoint FMoveOffset{};
};

class TQV_LineObject : public TQV_ShapeObject {
public:
    // End points in the parent's coordinates; fresh GUID.
    TQV_LineObject(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TQVColor LineColor, float LineWidth);
    static std::unique_ptr<TQV_LineObject> CreateFromXML(const TXmlAttributes& attrs);

    void SetPoint1(const TQVPoint& p);
    void SetPoint2(const TQVPoint& p);
    TQVPoint GetPoint1() const { return {FRect.X + fPoint1.X, FRect.Y + fPoint1.Y}; }
    TQVPoint GetPoint2() const { return {FRect.X + fPoint2.X, FRect.Y + fPoint2.Y}; }

    void ReadXMLAttributes(const TXmlAttributes& attrs) override;
    void SetHeight(int32_t value) override;
    void SetWidth(int32_t value) override;
    void RotateRelative(float) override {}
    std::string GetTypeID() const override { return "QV_LINE"; }
    std::string GetXMLElementName() const override { return "line"; }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions, TDrawState drawstate,
                      const TQVRect* cliprect) override;
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) override;
    TQV_Object* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                            int32_t& hitarea) override;
    void ApplyEditTransform() override {}
    void UpdateObject() override {}
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override { return CreateCopy(false, false); }

    TQVPoint fPoint1{}, fPoint2{};

private:
    void normalise(const TQVPoint& p1, const TQVPoint& p2);
};

// The older kinds: old shapes whose path is a rectangle, a rounded rectangle or
// an ellipse.
class TQV_RectObject : public TQV_ShapeObject {
public:
    using TQV_ShapeObject::TQV_ShapeObject;
    std::string GetTypeID() const override { return "QV_RECTANGLE"; }
    std::string GetXMLElementName() const override { return "rect"; }
    void UpdatePath() override;
    void UpdateObject() override;
    void ApplyTransform(const IQVMatrixPtr& matrix) override;
    void WriteXML(std::ostream& file) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override { return CreateCopy(false, false); }

protected:
    void addOldFigure(const IQVPathPtr& path, const TQVRect& r) override;
};

class TQV_RRectObject : public TQV_RectObject {
public:
    using TQV_RectObject::TQV_RectObject;
    std::string GetTypeID() const override { return "QV_ROUNDED_RECTANGLE"; }
    std::string GetXMLElementName() const override { return "rrect"; }
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;

protected:
    void addOldFigure(const IQVPathPtr& path, const TQVRect& r) override;
};

class TQV_OvalObject : public TQV_RectObject {
public:
    using TQV_RectObject::TQV_RectObject;
    std::string GetTypeID() const override { return "QV_ELLIPSE"; }
    std::string GetXMLElementName() const override { return "oval"; }
    // An ellipse keeps the plain shape's transform handling.
    void ApplyTransform(const IQVMatrixPtr& matrix) override { TQV_ShapeObject::ApplyTransform(matrix); }
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;

protected:
    void addOldFigure(const IQVPathPtr& path, const TQVRect& r) override;
};

// Corner radius of rounded rectangles: at most 10, at most half a side.
float RoundRectRadius(int32_t width, int32_t height);

// Reads "pathsize", "pathpoints" and "pathtypes" into a new path; false (and a log
// line) for anything but exactly 8n point bytes and n valid point types.
bool ReadShapePath(const TXmlAttributes& attrs, std::string_view element, IQVPathPtr& path);

void RegisterShapeElements();

} // namespace qv
