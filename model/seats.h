#pragma once
// A seat: one chair of a table. It never stores its occupant: the open event's
// seat assignment does, and every read or change of the occupant goes through it.

#include "model/qvobjs.h"
#include "model/segments.h"

#include <memory>
#include <string>

namespace qv {

class TQV_Table;
class TQV_Guest;
class IQVFilter;
class IQVRoomSeating;

enum class TSeatFlag : uint8_t { sfFirst, sfHidden, sfSkipped, sfExplicitNumber, sfBlocked };
using enum TSeatFlag;
using TSeatFlagSet = TQVSet<TSeatFlag, uint8_t>;

class TQV_Seat : public TQV_Object {
public:
    TQV_Seat(const TQVRect& ARect, TSeatOrientation aOrient, TSeatLabelPosition aLabelPos, bool bCircSeat);
    // From a "seat" element; numbers out of range read as their default (logged).
    static std::unique_ptr<TQV_Seat> CreateSeatFromXML(const TGUID& guid, const TXmlAttributes& attrs);
    // Drops the seat's link and index entry from the seat assignment.
    ~TQV_Seat() override;

    // ---- occupant ----
    TQV_Guest* GetGuest() const;
    bool IsOccupied() const { return GetGuest() != nullptr; }
    // Checked seating; answers the previous occupant, none when refused.
    TQV_Guest* SetGuest(TQV_Guest* guest);
    TQV_Guest* setGuestInternal(TQV_Guest* guest);
    // Empties the seat whatever its hidden or blocked flag.
    void ClearSeat();
    void removeGuest(TQV_Guest* guest);
    bool CanSeatGuestInteractive(TQV_Guest* guest) const;
    bool CheckSeatRole(const TQV_Guest* guest) const;
    bool UserAuthorized() const;

    // ---- properties ----
    void SetSeatRole(TSeatRole Value) override;
    TSeatRole GetSeatRole() const override { return FSeatRole; }
    void SetSeatAuth(TAuthCategory Value);
    TAuthCategory GetSeatAuth() const { return FSeatAuth; }
    void SetLabelPos(TSeatLabelPosition Value) { FLabelPos = Value; }
    void SetLabelRect(const TQVRect& Value) { FLabelRect = Value; }
    TQVRect GetLabelRect() const { return FLabelRect; }
    void ApplyFilter(IQVFilter* filterobj);
    void Update();
    bool HasFlag(TSeatFlag f) const { return FSeatFlags.Contains(f); }
    // Changing the hidden or blocked flag marks the table's picture stale.
    void SetFlag(TSeatFlag f, bool on);
    TTableSegmentType SeatSegmentType() const;
    void GetLabelPosAndFormat(TQVPointF& ptf, IQVStringFormatPtr& sf);

    // ---- object slots ----
    std::string GetTypeID() const override { return "QV_SEAT"; }
    int32_t GetSeatCount() override { return 1; }
    int32_t GetRotAngle() override;
    std::string GetDisplayName() override;
    void FillDBFields(TGenericDataSet& dataset) override;
    void CalcSeatCount(int32_t& total, int32_t& occupied) override;
    int32_t GetSeats(TQV_ObjectList& list) override;
    bool HasFirstSeat() override { return FSeatFlags.Contains(sfFirst); }
    void RenumSeats(int32_t& counter) override;
    void ResetFirstSeat() override { FSeatFlags.Exclude(sfFirst); }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions, TDrawState drawstate,
                      const TQVRect* cliprect) override;
    TQVPoint GetHintPos() override;
    void WriteXML(std::ostream& file) override;
    void WriteXMLAttributes(std::ostream& file) override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override { return nullptr; }
    std::string GetFieldValue(const std::string& fieldname) override;
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    std::string GetRESTURI() override;
    std::string GetRESTEntity() override { return "Roomobject"; }
    std::string GetRESTCreateURI() override { return "Roomobjects"; }

    TSeatRole FSeatRole = -1;
    TAuthCategory FSeatAuth = sa_UserDefault;
    int32_t FSeatRoleImageIndex = -1;
    TSeatOrientation FSeatOrient = soLeftOfTable;
    TSeatLabelPosition FLabelPos = slpOnTop;
    TSeatFlagSet FSeatFlags;
    TQV_Table* FTable = nullptr;
    bool FCircSeat = false;
    std::string FSeatID;
    std::string FExplicitID;
    int32_t FMatrixIndex = 0;
    bool FFilterState = true;

private:
    TQVRect guestBox() const;
    TQV_Guest* seatExchanging(IQVRoomSeating& s, TQV_Guest* guest);
    void copyTo(TQV_Seat& copy) const;
};

// The text of an authorisation category: "SEATAUTH_ALL", "SEATAUTH_A" .. "SEATAUTH_D".
std::string SeatAuthText(TAuthCategory auth);

} // namespace qv
