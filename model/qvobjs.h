#pragma once
// TQV_Object: the base of everything that lies in a room or on a table in the
// designer. It owns the object tree, keeps place, size and rotation, composes
// transforms, answers hit tests, resizes, copies, and writes its XML frame.
//
// Ownership: a parent owns its children and its info labels (unique_ptr); every
// other pointer to an object is a non-owning reference. Copies come back as
// unique_ptr and are handed to their new parent with AddChild.

#include "core/dataset.h"
#include "model/affine.h"
#include "model/restobject.h"
#include "model/types.h"
#include "platform/xmlparser.h"
#include "drawing/canvas.h"

#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace qv {

class TQV_Object;
class TRoom; // a room of the event document
class TPrintAreas;
class THelpLines;
using TQV_ObjectList = std::vector<TQV_Object*>;

// Objects keep their drawing as a picture of one pixel a unit only within these
// bounds; a larger one is drawn part by part on every paint instead.
constexpr int32_t kMaxObjectCacheSide = 16384;
constexpr int64_t kMaxObjectCachePixels = 16 << 20;
inline bool FitsObjectCache(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && width <= kMaxObjectCacheSide && height <= kMaxObjectCacheSide &&
           int64_t(width) * height <= kMaxObjectCachePixels;
}

class TQV_BaseObject {
public:
    virtual ~TQV_BaseObject() = default;
    // Hook for a change of the object; plain objects ignore it, the room root acts on it.
    virtual void DoChange() = 0;
    // True for objects drawn as pictures (pictures, segment objects).
    virtual bool IsImage() const = 0;

    IQVImagePtr FImage;     // cached rendering, dropped by ReleaseImageCache
    bool FModified = false; // changes not yet sent to the online service
};

class TQV_Object : public TQV_BaseObject, public IQV_RESTObject {
public:
    // An empty GUID is replaced by a fresh one: objects never share the empty GUID.
    TQV_Object(const TGUID& guid, TObjectType aTyp, const TQVRect& ARect);
    TQV_Object(TObjectType aTyp, const TQVRect& ARect);
    ~TQV_Object() override;
    TQV_Object(const TQV_Object&) = delete;
    TQV_Object& operator=(const TQV_Object&) = delete;

    // ---- data (names as the rest of the model uses them) ----
    TAuditData FAuditData;
    std::string FRESTURI;
    TObjectType FObjType = qvUnknown;
    TTransformFlags FTransformFlags;
    TQVRect FRect;      // in the parent's coordinates
    TQVRectF FBRect;    // bounds used by free shapes
    TQVRect FEditRect;  // FRect when an interactive edit started
    TQVPointF FRotCenter; // pivot in own coordinates
    TQVRect FLabelRect;
    float FRotationAngle = 0;
    std::string FLabel;
    std::string FName;
    std::string FDescription;
    std::string FCategory;
    std::string FHint;
    TObjectStates FState;
    TQVPointF FWorldPoint; // centre in room coordinates, valid after CalcCenterPoints
    bool FUserObject = false;
    std::unique_ptr<TGenericDataSet> FMetaData;
    TSeatNumOrder FSeatOrder = snoClockwise;
    int32_t FTableIdx = 0;

    const TGUID& GetUniqueID() const { return FUniqueID; }
    // Readers set the identity read from a file; an empty GUID gives a fresh one.
    void SetUniqueID(const TGUID& guid);

    // ---- TQV_BaseObject ----
    void DoChange() override {}
    bool IsImage() const override { return false; }

    // ---- geometry ----
    virtual void SetAngle(int32_t value);
    virtual TQVRect CalcBoundingRect();
    virtual void SetHeight(int32_t value) { FRect.Height = value; }
    virtual void SetWidth(int32_t value) { FRect.Width = value; }
    virtual bool GetPathPointAt(const TQVPointF& point, int32_t& vertex);
    virtual void ReleaseImageCache();
    virtual void RotateRelative(float delta) { FRotationAngle += delta; }
    virtual std::string GetTypeID() const { return "QV_OBJECT"; }

    // ---- seats and tables ----
    virtual int32_t GetSeatCount();
    // The i-th seat of the subtree (a seat object), or none.
    virtual TQV_Object* GetSeat(int32_t i);
    virtual std::string GetTableID() { return {}; }
    virtual std::string GetTableSortID();
    virtual int32_t GetRotAngle() { return GetAngle(); }
    virtual std::string GetDisplayName() { return FName; }
    virtual std::string GetObjectName() { return FName; }
    virtual void SetObjectName(const std::string& text) { FName = text; }
    virtual void FillDBFields(TGenericDataSet& dataset);
    // Appends the child (taking ownership), then runs TreeChange; answers the child.
    // An object cannot go into its own subtree: that throws and the caller keeps it.
    virtual TQV_Object* AddChild(std::unique_ptr<TQV_Object>&& child);
    virtual void CalcSeatCount(int32_t& total, int32_t& occupied);
    virtual int32_t GetSeats(TQV_ObjectList& list);
    virtual bool HasFirstSeat();
    virtual void RenumSeats(int32_t& counter);
    virtual void ResetFirstSeat();

    // ---- drawing ----
    // x, y: the offset of the parent's origin on the canvas; cliprect may be none.
    virtual void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                              TDrawState drawstate, const TQVRect* cliprect);
    virtual void DrawInfoLabels(const IQVCanvasPtr& cvs, int32_t x, int32_t y);
    virtual void DrawSelAndInfoOverlay(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                                       TDrawState drawstate, const TQVRect* cliprect, float zoomscale);
    virtual void DrawSelectionFrame(const IQVCanvasPtr& cvs);
    virtual void DrawSelectionHandles(const IQVCanvasPtr& cvs, TDrawState drawstate);

    // ---- hit testing ----
    // pt in view coordinates, gt the parent-to-view transform (the zoom for the room root).
    virtual TQV_Object* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                                    int32_t& hitarea);
    virtual TQVRect GetObjectRect();
    virtual TQVRect GetObjectWorldRect();
    virtual TQVPoint GetHintPos();
    virtual std::string GetHintText();

    // ---- info labels ----
    virtual TQV_Object* AddLabel(std::unique_ptr<TQV_Object> label);
    // Takes the label out and hands it back; none when it is not one of ours.
    virtual std::unique_ptr<TQV_Object> RemoveLabel(TQV_Object* label);

    virtual void UpdatePath() {}
    virtual void GetTransform(TQVAffine& matrix);
    virtual void PrepareEditTransform();
    virtual void ApplyEditTransform();
    virtual void UpdateObject() {}

    // ---- XML ----
    virtual void WriteXML(std::ostream& file);
    virtual void WriteXMLAttributes(std::ostream& file);
    virtual std::string GetXMLElementName() const { return ObjectTypeElementName(FObjType); }

    virtual void AdjustSize();
    virtual TQVRect GetBounds();
    virtual void MoveRelative(int32_t x, int32_t y);
    virtual void MoveAbsolute(int32_t x, int32_t y)
    {
        FRect.X = x;
        FRect.Y = y;
    }
    virtual float CalculateScore() { return 0; }

    // ---- interactive resize: dx, dy since the start of the drag, in own axes ----
    virtual bool LeftResize(int32_t dx, int32_t dy);
    virtual bool TopResize(int32_t dx, int32_t dy);
    virtual bool RightResize(int32_t dx, int32_t dy);
    virtual bool BottomResize(int32_t dx, int32_t dy);
    virtual bool BottomRightResize(int32_t dx, int32_t dy);
    virtual bool TopRightResize(int32_t dx, int32_t dy);
    virtual bool BottomLeftResize(int32_t dx, int32_t dy);
    virtual bool TopLeftResize(int32_t dx, int32_t dy);
    // testpt in room coordinates.
    virtual bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn);

    // ---- copies: new GUIDs, not attached anywhere ----
    virtual std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata);
    virtual std::unique_ptr<TQV_Object> CreateTableEditorCopy();

    // Distance in seat widths (see the seating); needs CalcCenterPoints first.
    virtual float CalcDistance(TQV_Object* obj);
    // CalcDistance to obj under another parent, the parents' own CalcDistance given:
    // a caller measuring many pairs of the same two parents measures them once.
    float CalcDistanceApart(const TQV_Object* obj, float parentsDistance) const;
    virtual bool CanResize() { return false; }
    virtual bool CanCornerResize() { return false; }
    virtual bool CanRotate() { return true; }
    virtual bool CanResizeRotated() { return false; }
    virtual bool IsTable() { return false; }
    virtual bool HasGuests() { return false; }
    virtual int32_t GetSortWeight() { return 0; }
    virtual std::string GetFieldValue(const std::string& fieldname);
    virtual std::string EvalInfoField(const std::string&) { return "none"; }

    // ---- online-service entity ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json&) override {}
    void SetAuditDataJson(const nlohmann::ordered_json& json) override;
    std::string GetObjectClassName() override;
    std::string GetRESTURI() override { return {}; }
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return {}; }
    std::string GetRESTCreateURI() override { return {}; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    // Frees the object through its parent; an object without parent belongs to
    // whoever holds it and is left to them.
    void BeforeDestroy() override;

    // ---- hooks for the kinds built on this base ----
    // The room root group (and the table designer's root) answer true.
    virtual bool IsRoomRoot() const { return false; }
    // Run by TreeChange on a room root: renumber tables, tell the views.
    virtual void RootTreeChanged() {}
    // The room that owns the tree; only a room root group of an event has one.
    virtual TRoom* GetRoom() { return nullptr; }
    // The room's collections; only the room root group has them.
    virtual TPrintAreas* GetPrintAreas() { return nullptr; }
    virtual THelpLines* GetHelpLines() { return nullptr; }
    // Character data and "br" elements read inside the object's element.
    virtual void AddXMLText(const std::string&) {}
    virtual void AddXMLLineBreak() {}
    // Info labels: where the label was last drawn, in room coordinates.
    virtual bool GetLabelHitRect(TQVRectF&) const { return false; }
    // Segment objects answer their segment type.
    virtual bool GetSegmentType(TTableSegmentType&) const { return false; }
    // Seats keep a role (-1 none).
    virtual TSeatRole GetSeatRole() const { return -1; }
    virtual void SetSeatRole(TSeatRole) {}

    // ---- tree ----
    TQV_Object* GetParent() const { return FParent; }
    TQV_Object* InsertChild(size_t insertpos, std::unique_ptr<TQV_Object>&& child);
    // Takes the child out (TreeChange runs) and hands it back to the caller.
    std::unique_ptr<TQV_Object> RemoveChild(TQV_Object* child);
    // Frees a child without a tree change, as freeing an object does.
    void DestroyChild(TQV_Object* child);
    int32_t GetChildCount() const { return int32_t(FChildren.size()); }
    TQV_Object* GetChild(int32_t i) const; // std::out_of_range outside the list
    TQV_Object* GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
    TQV_Object* GetLastChild() const { return FChildren.empty() ? nullptr : FChildren.back().get(); }
    TQV_Object* GetNextChild(TQV_Object* obj) const;
    TQV_Object* GetPreviousChild(TQV_Object* obj) const;
    int32_t IndexOfChild(const TQV_Object* obj) const;
    TQV_Object* GetTopGroup();
    TQV_Object* GetParentGroup();
    static TQV_Object* GetOuterTable(TQV_Object* obj);
    void GetParentList(TQV_ObjectList& list);
    void TreeChange();
    void GetTreeObjects(TQV_ObjectList& objlist, TObjectTypes objtypes);
    int32_t GetTables(TQV_ObjectList& list);
    int32_t RemoveSeatRole(TSeatRole roleid, bool bCountOnly);
    TQV_Object* GetSegmentObjectAt(const TQVRect& rc, TTableSegmentSet segtypes);

    int32_t GetLabelCount() const { return int32_t(FLabels.size()); }
    TQV_Object* GetLabel(int32_t i) const { return FLabels.at(size_t(i)).get(); }
    // For an info label: the object it is attached to.
    TQV_Object* GetLabelOwner() const { return FLabelOwner; }

    // ---- geometry and state ----
    int32_t GetWidth() const { return FRect.Width; }
    int32_t GetHeight() const { return FRect.Height; }
    void SetTopLeft(const TQVPoint& point)
    {
        FRect.X = point.X;
        FRect.Y = point.Y;
    }
    TQVPoint GetTopLeft() const;
    int32_t GetAngle() const;
    void SetSelected(bool v) { setState(osSelected, v); }
    bool GetSelected() const { return FState.Contains(osSelected); }
    void SetHighlighted(bool v) { setState(osHighlighted, v); }
    bool GetHighlighted() const { return FState.Contains(osHighlighted); }
    void SetBlinking(bool v) { setState(osBlinking, v); }
    bool GetBlinking() const { return FState.Contains(osBlinking); }
    bool IsUserObject() const { return FUserObject; }
    void FreeImageCache() { ReleaseImageCache(); }

    void GetWorldCoords(std::span<TQVPointF> pts);
    TQVPointF GetWorldCoord(const TQVPointF& objpt);
    TQVPointF GetCenterPt();
    void CalcCenterPoints();
    void FitSize();
    IQVRegionPtr GetObjectRegion();
    bool IsClipped(const TQVRect* cliprect);

    // ---- selection ----
    void ClearSelection();
    void SelectObject(TQV_Object* obj);
    bool DeselectObject(TQV_Object* obj);
    void GetSelection(TQV_ObjectList& selobjs, TObjectTypes seltypes);
    int32_t SelectObjects(TObjectTypes objtypes, TQV_ObjectList& sellist);
    int32_t SelectObjectsInRect(const TQVRect& rcsel, TQV_ObjectList& sellist);
    TQV_Object* GetLabelAt(const TQVPointF& pt, const TQVAffine& gt);

    // ---- drawing order among siblings (exchanges of two places) ----
    void BringToFront();
    void SendToBack();
    void BringOneFront();
    void SendOneBack();

    // ---- the frame and hit test of tables, which follow the base closely ----
    // The base frame plus filled handles at the edge middles for the table kinds
    // that resize by their edges.
    void DrawTableSelectionFrame(const IQVCanvasPtr& cvs, TTableShape shape);
    // The base test without offs, with the edge handles of the kinds that have them
    // (objpt of an edge handle in the table's own coordinates).
    bool TableHitTest(TTableShape shape, const TQVPointF& testpt, TQVPointF& objpt, THitTestRegion& hitrgn);

    // ---- library thumbnails ----
    void DrawObjectThumbnail(const IQVCanvasPtr& ACanvas, int32_t width, int32_t height, int32_t& usedheight);
    void GetObjectThumbnailSize(int32_t width, int32_t height, int32_t& usedheight);
    void DrawObjectSegmentThumbnail(const IQVCanvasPtr& ACanvas, int32_t width, int32_t height,
                                    int32_t& usedheight);

    // ---- data fields ----
    static std::string GetMetaDataField(const TQV_Object* obj, const std::string& name);
    TGenericDataSet& GetOrCreateMetaData();
    static TGUID ReadGuidfromAttribs(const TXmlAttributes& attributes);

protected:
    // Copies the fields the base copy takes (not the hint, metadata or state).
    void CopyBaseFieldsTo(TQV_Object& copy) const;
    // The object's own transform applied to gt, about the current pivot.
    TQVAffine PivotTransform(const TQVAffine& gt) const;

private:
    void setState(TObjectState s, bool v)
    {
        if (v)
            FState.Include(s);
        else
            FState.Exclude(s);
    }
    void swapWithSibling(int32_t target);
    void countLabels(int32_t delta);
    void resetEdit(double& r);
    void cornerAspect(int32_t& dx, int32_t& dy, bool rightEdge, bool bottomEdge, double r);
    void edgeResize(int32_t d, bool horizontal, bool farEdge);
    void cornerResize(int32_t dx, int32_t dy, bool rightEdge, bool bottomEdge);
    // Moves the left or right edge by dx and the top or bottom edge by dy.
    void resizeEdges(int32_t dx, int32_t dy, bool rightEdge, bool bottomEdge);
    // Scale of a library thumbnail: never enlarged, 1 for an object without size.
    double thumbnailScale(int32_t width, int32_t height) const;

    TGUID FUniqueID;
    TQV_Object* FParent = nullptr;
    TQV_Object* FLabelOwner = nullptr;
    std::vector<std::unique_ptr<TQV_Object>> FChildren;
    std::vector<std::unique_ptr<TQV_Object>> FLabels;
    // Info labels in this subtree, so that searches can skip label-free branches.
    int32_t FSubtreeLabels = 0;
};

// Makes an object of class T and adds it to parent (which owns it).
template <class T, class... Args>
T* NewChild(TQV_Object* parent, Args&&... args)
{
    auto obj = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = obj.get();
    parent->AddChild(std::move(obj));
    return raw;
}

// One mouse move of a sizing-handle drag, as the views perform it: handle is the
// handle as drawn (turned with the object), dx and dy the mouse movement since
// the drag began, in room units. Objects that resize turned get the movement in
// their own axes; the handle is mapped back by the object's negated angle.
void ResizeFromHandle(TQV_Object& obj, THitTestRegion handle, double dx, double dy);


// The point d units from a seat's centre towards one of its sides (kind: a
// segment-type ordinal 12..15 rectangular, 17..20 round), turned by angle radians.
TQVPoint SideAnchorPoint(const TQVPointF& centre, int32_t kind, double angle);
// Bounds of a flattened copy of the path (through matrix, flatness 0.25, when given).
TQVRect GetPathBoundsRect(const IQVPathPtr& path, const IQVMatrixPtr& matrix);
IQVImagePtr LoadImageIfExists(const std::string& filename);

// Handle figures, centred on p.
void DrawHandle(const IQVCanvasPtr& canvas, const TQVPointF& p);
void DrawHandleFrame(const IQVCanvasPtr& canvas, const TQVPointF& p);
void DrawSmallHandle(const IQVCanvasPtr& canvas, const TQVPointF& p);
void DrawSmallHandleFrame(const IQVCanvasPtr& canvas, const TQVPointF& p);
void FillHighlightRect(const IQVCanvasPtr& canvas, const TQVRect& rect, TQVColor colour, TDrawState drawstate);
void FillHighlightEllipse(const IQVCanvasPtr& canvas, const TQVRect& rect, TQVColor colour, TDrawState drawstate);

} // namespace qv
