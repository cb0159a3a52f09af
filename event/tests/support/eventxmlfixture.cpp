/*
 * Gives event-document tests a seating made of two parts: a list of GUID pairs, and an index from
 * seat GUID to the live seat object. AddLink can record a pair before its seat is known;
 * AddSeatList or UpdateSeats then supplies the object that GetSeat returns. Guests are not stored
 * but looked up in the open event. EventXmlEnvironment installs the factories and registrations
 * for its own lifetime, and the free functions find fixtures and run xmllint over a text.
 */
#include "eventxmlfixture.h"

#include "event/guestrecords.h"
#include "event/reportlist.h"
#include "model/groupelements.h"
#include "model/infolabels.h"
#include "model/qvobjs.h"
#include "model/seats.h"
#include "model/tables.h"
#include "model/segments.h"
#include "core/paths.h"
#include "drawing/graphics.h"
#include "recordingcanvas.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv::testing {

namespace {
std::string key(const TGUID& g) { return GUIDToRESTString(g); }
} // namespace

TQV_Guest* LinkSeating::SeatGuest(TQV_Seat* seat, TQV_Guest* guest)
{
    // Read before the links change, since the erase below makes the former occupant unreachable.
    TQV_Guest* old = GetGuest(seat);
    std::erase_if(FLinks, [&](auto& l) { return l.first == seat->GetUniqueID(); });
    if (guest) {
        // A guest moves rather than sits twice: her link to another seat goes, and the new one is
        // appended at the end, which also changes the order WriteXML writes. A null guest just
        // empties the seat.
        std::erase_if(FLinks, [&](auto& l) { return l.second == guest->GetGUID(); });
        FLinks.emplace_back(seat->GetUniqueID(), guest->GetGUID());
    }
    FSeats[key(seat->GetUniqueID())] = seat;
    return old;
}

TQV_Guest* LinkSeating::GetGuest(const TQV_Seat* seat)
{
    IQVEvent* ev = OpenEvent();
    // A linked seat still reads as empty while no event is open.
    for (auto& [s, g] : FLinks)
        if (s == seat->GetUniqueID())
            return ev ? ev->GetGuest(g) : nullptr;
    return nullptr;
}

TQV_Seat* LinkSeating::GetSeat(const TQV_Guest* guest)
{
    for (auto& [s, g] : FLinks)
        if (g == guest->GetGUID())
            return SeatByGuid(s);
    return nullptr;
}

void LinkSeating::RemoveSeat(TQV_Seat* seat)
{
    // A seat replaced by a new one of the same GUID is no longer the indexed one.
    if (SeatByGuid(seat->GetUniqueID()) != seat)
        return;
    std::erase_if(FLinks, [&](auto& l) { return l.first == seat->GetUniqueID(); });
    FSeats.erase(key(seat->GetUniqueID()));
}

void LinkSeating::RemoveGuest(TQV_Guest* guest)
{
    std::erase_if(FLinks, [&](auto& l) { return l.second == guest->GetGUID(); });
}

void LinkSeating::Clear()
{
    FLinks.clear();
    FSeats.clear();
}

void LinkSeating::AddSeatList(const std::vector<TQV_Seat*>& seats)
{
    for (TQV_Seat* s : seats)
        FSeats[key(s->GetUniqueID())] = s;
}

void LinkSeating::UpdateSeats(const std::vector<TGUID>& oldSeats, const std::vector<TQV_Seat*>& newSeats)
{
    for (const TGUID& g : oldSeats)
        FSeats.erase(key(g));
    AddSeatList(newSeats);
    // Pruned after the new seats are indexed: a link survives when a new seat carries the GUID of
    // an old one, and goes when nobody took that GUID over.
    std::erase_if(FLinks, [&](auto& l) { return !FSeats.count(key(l.first)); });
}

void LinkSeating::AddLink(const TGUID& seatGuid, const TGUID& guestGuid) { FLinks.emplace_back(seatGuid, guestGuid); }

TQV_Seat* LinkSeating::SeatByGuid(const TGUID& guid)
{
    auto it = FSeats.find(key(guid));
    return it == FSeats.end() ? nullptr : it->second;
}

void LinkSeating::WriteXML(std::ostream& file)
{
    file << "<seatings>\n";
    for (auto& [s, g] : FLinks)
        file << "  <seat-link seat-id=\"" << key(s) << "\" guest-id=\"" << key(g) << "\"/>\n";
    file << "</seatings>\n";
}

IQV_RESTObjectList& LinkSeating::RESTList()
{
    if (!FRESTList)
        throw std::logic_error("no online list");
    return FRESTList();
}

EventXmlEnvironment::EventXmlEnvironment()
{
    // The recording factory comes first, so that pictures loaded further down come from it and not
    // from a real drawing backend.
    auto factory = std::make_shared<qv::Testing::TRecordingFactory>();
    SetGraphicsFactory(factory);
    // Table styles load their shipped pictures through the fake factory.
    for (const auto& e : std::filesystem::directory_iterator(GetImagePath("", "tables")))
        factory->RegisterImage(GetImagePath(e.path().filename().string(), "tables"), 60, 60);
    FreeTableStyleManager();
    InitDrawingObjects();
    RegisterGuestRecords();
    RegisterGroupElements();
    RegisterLabelElements();
    RegisterEventFileParts();
    SetSeatingFactory([](IQVEvent*) { return std::make_unique<LinkSeating>(); });
}

EventXmlEnvironment::~EventXmlEnvironment()
{
    SetSeatingFactory(nullptr);
    EventPartFactories().Rooms = nullptr;
    EventPartFactories().Reports = nullptr;
    UnregisterGuestRecords();
    FreeDrawingObjects();
    FreeTableStyleManager();
    // Set first by the constructor and taken away last, after the drawing objects and table styles
    // are freed.
    SetGraphicsFactory(nullptr);
}

std::string EventFixture(const std::string& name)
{
    const char* dir = std::getenv("QV_TESTDATA_DIR");
    std::filesystem::path base = dir ? std::filesystem::path(dir)
                                     : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
                                           "testdata";
    return (base / "event" / name).string();
}

std::string ReadFixture(const std::string& name)
{
    std::ifstream in(EventFixture(name), std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool XmlSchemaOK(const std::string& xml, const std::string& xsd, const std::string& tag)
{
    const char* bin = std::getenv("QV_BINARY_DIR");
    std::filesystem::path dir =
        (bin ? std::filesystem::path(bin) : std::filesystem::temp_directory_path()) / "event-xml";
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / (tag + ".xml");
    // The unnamed stream is closed at the end of this statement, so xmllint finds the whole text
    // on disk.
    std::ofstream(file, std::ios::binary) << xml;
    const std::string cmd = "xmllint --noout --schema '" + EventFixture(xsd) + "' '" + file.string() + "' 2>" +
                            (dir / (tag + ".schema.log")).string();
    // A failed check and an xmllint that could not be started both give false; the log beside the
    // XML file tells them apart.
    return std::system(cmd.c_str()) == 0;
}

} // namespace qv::testing
