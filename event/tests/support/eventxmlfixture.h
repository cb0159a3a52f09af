#pragma once
// What event-document tests share: a seat assignment that keeps links by GUID and
// writes them as the event file does, the registrations a reader needs, fixture
// paths and the schema check.

#include "event/eventdata.h"
#include "event/seatingslot.h"
#include "eventfakes.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

// Links by seat GUID in insertion order; seats known through AddSeatList.
class LinkSeating : public IQVEventSeating {
public:
    TQV_Guest* SeatGuest(TQV_Seat* seat, TQV_Guest* guest) override;
    TQV_Guest* GetGuest(const TQV_Seat* seat) override;
    TQV_Seat* GetSeat(const TQV_Guest* guest) override;
    void RemoveSeat(TQV_Seat* seat) override;
    void RemoveGuest(TQV_Guest* guest) override;
    TDateTime GuestSeatTimestamp(const TQV_Guest*) override { return 0; }
    int64_t GuestSeatModified(const TQV_Guest*) override { return 0; }
    void Clear() override;
    void AddSeatList(const std::vector<TQV_Seat*>& seats) override;
    void UpdateSeats(const std::vector<TGUID>& oldSeats, const std::vector<TQV_Seat*>& newSeats) override;
    void AddLink(const TGUID& seatGuid, const TGUID& guestGuid) override;
    TQV_Seat* SeatByGuid(const TGUID& guid) override;
    void Validate() override { ++FValidations; }
    void WriteXML(std::ostream& file) override;
    int32_t GetLinkCount() const override { return int32_t(FLinks.size()); }
    IQV_RESTObjectList& RESTList() override;

    // seat GUID, guest GUID
    std::vector<std::pair<TGUID, TGUID>> FLinks;
    std::map<std::string, TQV_Seat*> FSeats;
    int FValidations = 0;
    std::function<IQV_RESTObjectList&()> FRESTList;
};

// The host, the online module fake, guest records, the object elements of the model
// and LinkSeating for new events, while it lives.
class EventXmlEnvironment {
public:
    EventXmlEnvironment();
    ~EventXmlEnvironment();
    RecordingRESTModule rest;
    FakeEventHost host;
};

// A file of testdata/event.
std::string EventFixture(const std::string& name);
std::string ReadFixture(const std::string& name);
// xmllint --noout --schema with the event schema of testdata/event.
bool XmlSchemaOK(const std::string& xml, const std::string& xsd, const std::string& tag);

} // namespace qv::testing
