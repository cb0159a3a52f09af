#pragma once
// Tickets and mailings per guest: one record per guest that has had anything to do
// with tickets or mailings (number, code, counts, stamps, selection and delivery
// state), the event's ticket counter, the online entity set "Ticket" and the
// <tickets> element of the event file.

#include "core/dataset.h"
#include "core/hashtable.h"
#include "model/types.h"
#include "event/eventdata.h"
#include "model/restobject.h"
#include "platform/xmlparser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

// Selection and delivery state members (TTicketingState, TTicketingStates) are the
// model's (model/types.h).
inline void SetTicketingState(TTicketingStates& states, TTicketingState member, bool on)
{
    if (on)
        states.Include(member);
    else
        states.Exclude(member);
}

class TTicketing;

class TGuestTicketLink : public TGenericDataSet, public IQV_RESTObject {
public:
    TGuestTicketLink(TTicketing* owner, const TGUID& guestid) : FOwner(owner), FGuestID(guestid) {}

    const TGUID& GuestID() const { return FGuestID; }
    // Takes the child elements of an event file's <ticket> that a reader stored as
    // named fields ("number", "code", ...) into the record, and drops those fields.
    void TakeXMLFields();

    // ---- IQV_RESTObject ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TGuestTicketLink"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override
    {
        FRESTURI = uri;
        // The service made the row by another road (a list sent whole).
        if (!uri.empty())
            FNoServiceRow = false;
    }
    std::string GetRESTEntity() override { return "Ticket"; }
    std::string GetRESTCreateURI() override { return "Tickets"; }
    void SetModified(bool) override {}
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

    std::string FRESTURI;
    TTicketing* FOwner;
    bool FModified = false;
    // Made here without a row on the service (a queued mail): its first write makes it.
    bool FNoServiceRow = false;
    TGUID FGuestID;
    TTicketingStates FTicketingStates;
    int32_t FTicketNumber = 0;
    int32_t FTicketPrintCount = 0;
    int32_t FTicketMailCount = 0;
    int32_t FTicketScanCount = 0;
    int32_t FMailMailCount = 0;
    std::string FTicketComment;
    std::string FTicketCode;
    // Milliseconds since 1970 (UTC), 0 = never.
    int64_t FTicketMailTimestamp = 0;
    int64_t FMailMailTimestamp = 0;
    int64_t FPrintTimestamp = 0;
    int64_t FScanTimestamp = 0;
    TAuditData FAuditData;
    // Where the record stood in its owner's list when last placed; checked before use.
    size_t FSlot = 0;
};

class TTicketing : public IQVEventTicketing, public IQV_RESTObjectList {
public:
    explicit TTicketing(TQV_Event* event);
    ~TTicketing() override;
    TTicketing(const TTicketing&) = delete;
    TTicketing& operator=(const TTicketing&) = delete;

    // The clock of the stamps: milliseconds since 1970 (UTC). Tests fix it.
    std::function<int64_t()> FClock;

    TGuestTicketLink* FindTicket(const TQV_Guest* guest) const;
    TGuestTicketLink* FindTicket(const TGUID& guestid) const { return FGuestTicketMap.Get(guestid, nullptr); }
    int32_t Count() const { return int32_t(FLinks.size() - FGaps); }
    // Places in the record list looked at or moved to take records out, over its life.
    size_t TakeVisits() const { return FTakeVisits; }
    TQV_Event* Event() const { return FEvent; }

    // ---- IQVEventTicketing ----
    int32_t GetNextTicketNumber() override;
    void ResetTicketNumber() override;
    int32_t GetTicketNumber(const TQV_Guest* guest) override;
    void SetTicketNumber(TQV_Guest* guest, int32_t number) override;
    int32_t GetTicketPrintCount(const TQV_Guest* guest) override;
    int32_t GetTicketMailCount(const TQV_Guest* guest) override;
    int32_t GetTicketScanCount(const TQV_Guest* guest) override;
    int32_t GetMailMailCount(const TQV_Guest* guest) override;
    void IncrementPrintCount(TQV_Guest* guest) override;
    void IncrementTicketMailCount(TQV_Guest* guest);
    void IncrementMailMailCount(TQV_Guest* guest);
    std::string GetTicketCode(const TQV_Guest* guest) override;
    std::string GetTicketId(const TQV_Guest* guest) override;
    TDateTime GetTicketMailTimeStamp(const TQV_Guest* guest) override;
    TDateTime GetMailMailTimestamp(const TQV_Guest* guest) override;
    TDateTime GetTicketScanTimeStamp(const TQV_Guest* guest) override;
    int64_t GetTicketMailTS(const TQV_Guest* guest) override;
    int64_t GetMailMailTS(const TQV_Guest* guest);

    bool SelectForPrinting(TQV_Guest* guest, bool bSelect) override;
    bool SelectForLetterPrinting(TQV_Guest* guest, bool bSelect) override;
    bool SelectForTicketMailing(TQV_Guest* guest, bool bSelect) override;
    bool SelectForMailMailing(TQV_Guest* guest, bool bSelect) override;
    bool IsSelectedForPrinting(const TQV_Guest* guest) override;
    bool IsSelectedForLetterPrinting(const TQV_Guest* guest) override;
    bool IsSelectedForTicketMailing(const TQV_Guest* guest) override;
    bool IsSelectedForMailMailing(const TQV_Guest* guest) override;
    bool IsSelectedForPrintingOtherSession(const TQV_Guest* guest) override;
    bool IsSelectedforTicketMailingOtherSession(const TQV_Guest* guest) override;
    bool IsSelectedforMailMailingOtherSession(const TQV_Guest* guest) override;
    bool TicketHasBeenPrinted(const TQV_Guest* guest) override;
    bool TicketHasBeenMailed(const TQV_Guest* guest) override;
    bool MailHasBeenMailed(const TQV_Guest* guest) override;
    bool TicketMailIsQueued(const TQV_Guest* guest) override;
    bool MailMailIsQueued(const TQV_Guest* guest) override;

    void TicketPrinted(TQV_Guest* guest) override;
    void TicketMailed(TQV_Guest* guest, bool AQueued) override;
    void MailMailed(TQV_Guest* guest, bool AQueued) override;
    // ASentAt is a local date-time; 0 keeps the stamp.
    void ConfirmTicketMailed(TQV_Guest* guest, TDateTime ASentAt) override;
    void ConfirmMailMailed(TQV_Guest* guest, TDateTime ASentAt) override;
    void FailTicketMailed(TQV_Guest* guest) override;
    void FailMailMailed(TQV_Guest* guest) override;
    void ResetTicketingData(TQV_Guest* guest) override;
    void ResetMailingData(TQV_Guest* guest) override;
    void RemoveGuest(TQV_Guest* guest) override;
    void Clear() override;

    // WM_TICKETCHANGE to the ticket listeners, unless loading or importing.
    void NotifyTicketChange();

    // ---- the event file ----
    // <tickets> with one <ticket guest-id="..."> per record, in the order of the
    // event's guest list; nothing without records.
    void WriteXML(std::ostream& file) const;
    // Enters a record read from the event file (replacing one the guest had);
    // false, logged, when the event has no such guest.
    bool AddTicketFromXML(std::unique_ptr<TGuestTicketLink> link);

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TTicketing"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Ticket"; }
    std::string GetRESTURI() override;
    // Deletes the server object, takes the record out of the table and frees it.
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool) override {}
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override { NotifyTicketChange(); }

    bool FModified = false;
    int32_t FNextTicketNumber = 0;

private:
    // Now, in whole seconds, as milliseconds since 1970.
    int64_t NowMS() const;
    // The record, made (and created on the server, read back when asked) when missing.
    TGuestTicketLink* Ensure(TQV_Guest* guest, bool readback, bool createOnServer = true);
    // The record taken out of table and list, handed over.
    std::unique_ptr<TGuestTicketLink> Take(TGuestTicketLink* link);
    // The record list without the gaps records taken out left: closed in one pass when
    // the list is next read.
    std::vector<std::unique_ptr<TGuestTicketLink>>& Links() const;
    TGuestTicketLink* Append(std::unique_ptr<TGuestTicketLink> link);
    bool SelectedBySomeoneElse(const TGuestTicketLink* link, TTicketingState member) const;
    bool SelectedHere(const TGUID& guestid, TTicketingState member) const;
    void Mailed(TQV_Guest* guest, bool queued, bool ticket);
    void ConfirmMailed(TQV_Guest* guest, TDateTime sentAt, bool ticket);
    void FailMailed(TQV_Guest* guest, bool ticket);

    TQV_Event* FEvent;
    THashTable<TGUID, TGuestTicketLink*> FGuestTicketMap{500, 75};
    // Owns the records, in the order they were made; FGaps slots are empty.
    mutable std::vector<std::unique_ptr<TGuestTicketLink>> FLinks;
    mutable size_t FGaps = 0;
    mutable size_t FTakeVisits = 0;
};

// Reads the <tickets> element of an event file. The event reader forwards every
// element start, character data and element end from <tickets> to its end.
class TTicketXMLHandler {
public:
    explicit TTicketXMLHandler(TTicketing& ticketing) : FTicketing(ticketing) {}
    // True when the element is one of the tickets' own.
    bool StartElement(const std::string& name, const TXmlAttributes& attrs);
    void CharData(const std::string& text);
    bool EndElement(const std::string& name);
    bool Active() const { return FInTickets; }

private:
    TTicketing& FTicketing;
    bool FInTickets = false;
    std::unique_ptr<TGuestTicketLink> FCurrent;
    std::string FField;
    std::string FText;
    bool FInField = false;
};

// Local date-time to milliseconds since 1970 (UTC) in whole seconds, halves to even.
int64_t LocalDateTimeToUnixMS(TDateTime local);

// New events get a TTicketing while registered.
void RegisterTicketing();
void UnregisterTicketing();

} // namespace qv
