#pragma once
// A table: a room object drawn from segments in a table style, owning its seats
// (as children) and a seat list in seat order. Tables turn in quarter steps (and
// draw the rest of their angle), mirror, resize through the table factory, number
// their seats, take guests, draw from a cached picture and read and write XML.

#include "model/qvobjs.h"
#include "model/seats.h"
#include "model/segments.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TQV_Guest;
class TQV_ObjectReader;

// The 80-byte creation record of a factory-made table (all zero for round and
// custom tables), written as 160 hexadecimal digits.
struct TTableParams {
    std::array<uint8_t, 80> Bytes{};
    int32_t GetInt(size_t offset) const;
    void SetInt(size_t offset, int32_t value);
    static constexpr size_t RotateOffset = 44;
    int32_t rotate() const { return GetInt(RotateOffset); }
    void setRotate(int32_t v) { SetInt(RotateOffset, v); }
    friend bool operator==(const TTableParams&, const TTableParams&) = default;
};

// Edge resizes of tables go through the table factory, which is built later; it
// registers this hook. Answers whether the layout was rebuilt.
using TResizeTableHook = std::function<bool(class TQV_Table& table, int32_t width, int32_t height)>;
void SetResizeTableHook(TResizeTableHook hook);

class TQV_Table : public TQV_Object {
public:
    explicit TQV_Table(const TQVRect& ARect);
    TQV_Table(const TGUID& guid, const TQVRect& ARect);
    static std::unique_ptr<TQV_Table> CreateFromXML(const TXmlAttributes& attrs);
    ~TQV_Table() override;
    // The style of a table by its name. A table's style always has a name: a nameless one
    // is not written, and a table without a style reads back with "rctable2".
    static TSegmentImageList* Style(const std::string& name);

    // ---- segments ----
    TTableSegment* AddSegment(int32_t x, int32_t y, TTableSegmentType segtype, bool bWithSeat);
    TTableSegment* AddFillSegment(const TQVRect& r, TQVColor FillColor);
    TTableSegment* AddRoundTableSegment(const TQVRect& r, TQVColor FillColor);
    TTableSegment* AddCircleSegment(const TQVRect& r, TQVColor FillColor);
    TTableSegment* AddTextSegment(const TQVRect& r, TQVColor FillColor);
    TTableSegment* AppendSegment(std::unique_ptr<TTableSegment> seg);
    void RemoveSegment(TTableSegment* seg);
    int32_t GetSegmentCount() const { return int32_t(FSegments.size()); }
    TTableSegment* GetSegment(int32_t i) const { return FSegments.at(size_t(i)).get(); }
    void LinkSegments();
    // The seat of a segment; none when its index names no seat.
    TQV_Seat* SegmentSeat(const TTableSegment& seg) const;

    // ---- seats ----
    // Appends the seat (once) to the seat list, makes this its table and numbers it.
    int32_t AddSeat(TQV_Seat* Seat);
    void RemoveSeat(TQV_Seat* Seat);
    TQV_Object* GetSeat(int32_t i) override;
    TQV_Seat* GetTableSeat(int32_t i) const { return FSeats.at(size_t(i)); }
    int32_t GetSeatCount() override { return int32_t(FSeats.size()); }
    // Seats (children) attach themselves to the seat list.
    TQV_Object* AddChild(std::unique_ptr<TQV_Object>&& child) override;
    void SetGuest(TQV_Guest* guest);
    void SetGuests(const std::vector<TQV_Guest*>& guestlist);
    void UnseatAllGuests();
    bool HasGuests() override;
    // The free seat nearest to Seat that guest may take (any free, visible and
    // unblocked seat without a guest); none when there is no such seat.
    TQV_Seat* FindNextAvailableSeat(TQV_Seat* Seat, TQV_Guest* guest = nullptr);
    void CalcSeatCount(int32_t& total, int32_t& occupied) override;
    bool HasFirstSeat() override;
    void ResetFirstSeat() override;
    void RenumSeats(int32_t& counter) override;

    // ---- geometry ----
    void SetAngle(int32_t Value) override;
    // Turned with a group: through SetAngle, so the quarter turns reach the seats and parts.
    void RotateRelative(float delta) override;
    void RotateCreationParams();
    void rotate();
    void mirror(bool bX, bool bY);
    int32_t GetRotAngle() override;
    int32_t GetReportAngle();
    void GetTransform(TQVAffine& matrix) override;
    TQVRect CalcBoundingRect() override;
    TQVRect GetBounds() override;
    void AdjustSize() override;
    void ShiftToOrigin();
    bool LeftResize(int32_t dx, int32_t dy) override;
    bool TopResize(int32_t dx, int32_t dy) override;
    bool RightResize(int32_t dx, int32_t dy) override;
    bool BottomResize(int32_t dx, int32_t dy) override;
    bool CanResize() override;
    bool IsTable() override { return true; }
    // End of the element: the load angle, then the segments' seats.
    void UpdateObject() override;

    // ---- names ----
    std::string GetTypeID() const override { return "QV_TABLE"; }
    std::string GetTableID() override;
    std::string GetAutoName();
    std::string GetDisplayName() override { return GetTableID(); }
    std::string GetMetaData(const std::string& fieldname) const;
    void FillDBFields(TGenericDataSet& dataset) override;

    // ---- scores ----
    float CalculateScore() override;
    int32_t CalculateHarmonyIndex();

    // ---- drawing and hit testing ----
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions, TDrawState drawstate,
                      const TQVRect* cliprect) override;
    void DrawSelectionFrame(const IQVCanvasPtr& cvs) override;
    TQV_Object* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                            int32_t& hitarea) override;
    bool HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn) override;
    // Marks the cached picture stale.
    void Invalidate() { FModified = true; }

    // ---- XML and copies ----
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    // The table as a table-designer group of segment objects (a table group).
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override;

    std::vector<std::unique_ptr<TTableSegment>> FSegments;
    TSegmentImageList* FSegmentImages = nullptr;
    TTableShape FTableShape = tsUnknown;
    int32_t FTurnCount = 0;
    int32_t FLoadAngle = 0;
    bool FCircSeats = false;
    TTableParams fCreationParams;
    std::vector<TQV_Seat*> FSeats; // not owning: the seats are children

private:
    bool turnsWithAngle() const;
    void turnCount(int32_t t);
    void drawCache(TViewOptions viewoptions);
    void drawSegments(const IQVCanvasPtr& c, TViewOptions viewoptions);
    TViewmode FCacheMode = vmGuestMode;
};

const char* TableShapeName(TTableShape shape);
TTableShape TextToTableShape(std::string_view text);

// Registers "table", "seat" and "table-segment" with the object reader.
void RegisterTableElements();

} // namespace qv
