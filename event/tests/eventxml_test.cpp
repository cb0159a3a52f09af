/*
 * Checks that an event survives being written as XML and read again, and that text which cannot be
 * read changes nothing. The fixture holds one event built in memory and keeps every event read
 * during a test alive, so most tests build, write, read back and compare. Other tests feed older
 * formats, damaged documents, clipboard text, room files and report definitions to their readers.
 * Reading an event makes it the open one at the host, so the host's pointer has to be cleared
 * before events are destroyed. Elements, hooks and writers are registered globally and must be
 * removed by the test that adds them.
 */
#include "event/eventxml.h"
#include "event/reportlist.h"
#include "event/rooms.h"

#include "eventxmlfixture.h"
#include "xmlcheck.h"

#include "model/helplines.h"
#include "model/pictures.h"
#include "model/printareas.h"
#include "model/seats.h"
#include "model/segobjects.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "model/tegroups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

namespace qv {
namespace {

using namespace qv::testing;

// Returns pointers that the object's tree goes on owning. The cast is unchecked and relies on
// GetSeats adding nothing but seats.
std::vector<TQV_Seat*> SeatsOf(TQV_Object& obj)
{
    TQV_ObjectList list;
    obj.GetSeats(list);
    std::vector<TQV_Seat*> seats;
    for (TQV_Object* o : list)
        seats.push_back(static_cast<TQV_Seat*>(o));
    return seats;
}

class EventXmlTest : public ::testing::Test {
protected:
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> ev;
    // Keeps each event read until the test ends, so the pointers Load returns stay valid. Growing
    // the vector moves the owners, not the events.
    std::vector<std::unique_ptr<TQV_Event>> loaded;

    void TearDown() override
    {
        // The host lets go first, because its pointer may refer to any of the events destroyed
        // next.
        env.host.FEvent = nullptr;
        loaded.clear();
        ev.reset();
    }

    // Roles aside, every part of an event: fields with markup and CR, plan and budget,
    // a group, guests, a relation, a room with a table, seats, a shape, a text, a print
    // area and a help line, a seated guest and a report with its data.
    void BuildRichEvent()
    {
        ev = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(ev.get());
        // Holds what XML treats specially: markup characters, quotes and a carriage return before
        // the line feed.
        ev->SetField("EVENTNAME", "Gala & <Ball> \"2027\"\r\nsecond line");
        ev->GetEventPlanData().SetField("PLANNOTE", "doors 18:00");
        ev->GetEventBudgetData().SetField("TOTAL", "1200.50");
        TQV_GuestGroup* grp = ev->GetGuestGroupList().GroupByIDOrNew("G1");
        // One guest is in a group and the other in none, so both forms of a guest are written.
        TQV_Guest* a = ev->AddNewGuestInGroup(grp);
        a->GetDataset()->SetField("SURNAME", "M\xC3\xBCller");
        a->GetDataset()->SetField("FIRSTNAME", "Anna");
        TQV_Guest* b = ev->AddNewGuest();
        b->GetDataset()->SetField("SURNAME", "Smith");
        ev->SetRelation(a->GetGUID(), b->GetGUID(), 3, "FRIEND");

        TRoomList* rl = EventRooms(ev.get());
        TQV_Group* room = rl->AddRoom("Main hall");
        TQV_TableFactory factory;
        // The first child of the room, with six seats; later tests rely on both when they take
        // child 0.
        TQV_Object* table = room->AddChild(factory.CreateRoundTable(6, 120, "", false));
        table->SetObjectName("T1");
        // Every other kind of table, most without a style of their own, turned, mirrored
        // and with round chairs; a dance floor; a table drawn in the table designer.
        room->AddChild(factory.CreateRectTable(2, 3, 2, 3, 2, 3, "", 1, 0, false));
        room->AddChild(factory.CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 1, true));
        room->AddChild(factory.CreateBeerTentTable(3, 3, 3, "", 0, 0, false));
        room->AddChild(factory.CreateSeminarTable(3, 2, 3, 2, 3, 2, "", 2, 0, false));
        room->AddChild(factory.CreateSeatRow(4, 2, 10, 20, "", 0, 0, true));
        room->AddChild(factory.CreateEllipticTable(8, 320, 200, "", false));
        room->AddChild(factory.CreateUTable(6, 6, 3, 1, "", false, false, 3, 0, false));
        room->AddChild(factory.CreateLTable(4, 5, 2, 1, "", 0, 1, false));
        room->AddChild(factory.CreateDancefloor(3, 2, "", 1, 0));
        // A drawn table is made from a group of segments, here two filled shapes and one chair.
        TQV_TEGroup drawn;
        drawn.AddChild(TQV_SegmentObject::CreateShape(0, 0, 120, 60, sdtFillRoundRect, 0x80FF0000, 0x00000000, 0));
        drawn.AddChild(TQV_SegmentObject::CreateShape(0, 60, 120, 60, sdtFillEllipse, 0xFF00FF00, 0x40000000, 2));
        auto chair = std::make_unique<TQV_SegmentObject>(TQVRect::Create(30, 120, 60, 60));
        chair->FSegmenttype = ts_BS;
        drawn.AddChild(std::move(chair));
        room->AddChild(factory.CreateCustomTable(&drawn));
        room->AddChild(std::make_unique<TQV_TextObject>(300, 200, "Stage", "Arial", 12, 0, 0xFF000000u, 0));
        room->AddPrintArea("Front", TQVRect::Create(0, 0, 400, 300));
        room->AddHelpLine(hlVert, 150);
        // Runs after the last child has been added, so the size takes in all of them.
        room->AdjustSize();
        // Collected once the room is complete, so the seats of every table are in the list.
        std::vector<TQV_Seat*> seats = SeatsOf(*room);
        ev->GetEventSeating()->AddSeatList(seats);
        // Puts the guest on the second seat; at() throws if the room gave fewer than two, instead
        // of reading past the end.
        ev->GetEventSeating()->SeatGuest(seats.at(1), a);

        IQVReportList* reports = ev->GetReportList();
        const TGUID rep = TGUID::NewGUID();
        reports->AddReportInternal(rep, "guestlist.xml", "Guests & seats");
        // The value holds separators of its own, which have to come back unchanged.
        reports->GetReportData(rep)->SetField("SORT", "SURNAME|FIRSTNAME#D");
    }

    TQV_Event* Load(const std::string& text, const std::string& name = "test.qve")
    {
        // If the reader throws, nothing is added, so the list holds successfully read events only.
        loaded.push_back(LoadEventFromMemory(text, name));
        return loaded.back().get();
    }
};

TEST_F(EventXmlTest, RichEventWriteReadWriteIsByteIdentical)
{
    BuildRichEvent();
    const std::string first = EventToXML(*ev);
    TQV_Event* back = Load(first, "rich.qve");
    EXPECT_EQ(env.host.FEvent, back);
    // Whole, tables, their styles and segments' colours too: what a planner made is what
    // the file brings back. Group colours are not read back by the object model (each
    // read picks new ones); they are left out of the comparison.
    const std::regex colours("groupcolor=\"[^\"]*\" groupentrycolor=\"[^\"]*\"");
    // The pattern is taken out of both texts; everything else has to match byte for byte,
    // including the order of elements and attributes.
    EXPECT_EQ(std::regex_replace(EventToXML(*back), colours, ""), std::regex_replace(first, colours, ""));

    EXPECT_EQ(back->GetEGUID(), ev->GetEGUID());
    EXPECT_EQ(back->GetField("EVENTNAME"), "Gala & <Ball> \"2027\"\r\nsecond line");
    EXPECT_EQ(back->GetGuestList().GetCount(), 2);
    EXPECT_EQ(back->GetGuestGroupList().GetCount(), 1);
    // The guest sits on a seat of the event just read, so guest and seat were matched up again
    // after reading.
    EXPECT_EQ(back->GetEventSeating()->GetLinkCount(), 1);
    TRoomList* rl = EventRooms(back);
    ASSERT_EQ(rl->GetCount(), 1);
    // One identity across save and load: record and root group keep the file's GUID.
    EXPECT_EQ(rl->GetRoom(0)->GetGUID(), EventRooms(ev.get())->GetRoom(0)->GetGUID());
    // A room is kept as a record and a group of objects, and both must carry the same GUID.
    EXPECT_EQ(rl->GetRoomGroup(0)->GetUniqueID(), rl->GetRoom(0)->GetGUID());
    EXPECT_EQ(rl->GetRoomGroup(0)->GetPrintAreas()->Count(), 1u);
    // Filling an event from a file must not count as a change by the user.
    EXPECT_FALSE(back->IsModified());

    EXPECT_TRUE(XmlLintOK(first, "rich-event"));
    EXPECT_TRUE(XmlSchemaOK(first, "quorvel-event-3.0.xsd", "rich-event-schema"));
    EXPECT_NE(first.find("second line"), std::string::npos);
    // A parser turns a bare CR LF into a single LF, as the XML standard demands. Written as a
    // character reference, the CR survives, and the name compared above keeps both characters.
    EXPECT_NE(first.find("&#13;"), std::string::npos);
}

TEST_F(EventXmlTest, BadDocumentsLeaveTheOpenEventAsItWas)
{
    BuildRichEvent();
    const std::string good = EventToXML(*ev);
    const std::string secret = (std::filesystem::temp_directory_path() / "qv-secret.txt").string();
    // The unnamed stream closes with this statement, so the file has its content before a document
    // refers to it.
    std::ofstream(secret) << "TOP-SECRET";

    std::string oldSeat = good;
    // The searched text is 13 characters long. The XML declaration says 1.0, so the first match
    // for 3.0 is the root's version, and the document is now read as an old format.
    oldSeat.replace(oldSeat.find("version=\"3.0\""), 13, "version=\"1.0\"");
    const size_t seatAt = oldSeat.find("<seat ");
    // Inserts the reference right behind the opening tag of the first seat.
    oldSeat.insert(oldSeat.find('>', seatAt) + 1, "<GUEST-REF key=\"70000\"/>");

    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // The cut inside a tag leaves "<gue" as the last characters. 99999999999 does not fit 32 bits,
    // and 2147483600 plus 210 is 2147483810, past the limit of 2147483647. In the entity bomb a
    // has 10 characters and each of the next eight names repeats the one before ten times, so
    // expanding i would give 1000000000 characters.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"cut inside a tag", good.substr(0, good.find("<guest ") + 4)},
        {"GUEST-REF key 70000", oldSeat},
        {"guest image number overflows",
         head + "<quorvel-event version=\"3.0\"><guests><guest><guest-data><IMAGE>99999999999</IMAGE>"
                "</guest-data></guest></guests></quorvel-event>"},
        {"group image number plus 210 overflows",
         head + "<quorvel-event version=\"1.0\"><guest-groups><guest-group><guestgroup-data>"
                "<IMAGE>2147483600</IMAGE></guestgroup-data></guest-group></guest-groups></quorvel-event>"},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE q [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
         "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
         "<quorvel-event version=\"3.0\"><event-data><EVENTNAME>&i;</EVENTNAME></event-data></quorvel-event>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE q [<!ENTITY x SYSTEM \"file://" + secret +
             "\">]><quorvel-event version=\"3.0\"><event-data><EVENTNAME>&x;</EVENTNAME></event-data>"
             "</quorvel-event>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand because the message is examined too.
        try {
            Load(c.text, "bad.qve");
            // Records a failure without throwing, so the loop goes on to the checks below and the
            // next case.
            ADD_FAILURE() << "read without error";
        } catch (const EEventXmlError& e) {
            const std::string what = e.what();
            // The message must name the document and a line, so that a user can find the damaged
            // place.
            EXPECT_NE(what.find("\"bad.qve\""), std::string::npos) << what;
            EXPECT_NE(what.find("line"), std::string::npos) << what;
            // The content of the file the external entity points to must not appear in the
            // message.
            EXPECT_EQ(what.find("TOP-SECRET"), std::string::npos);
        }
        EXPECT_EQ(env.host.FEvent, ev.get());
        // Writing the event again proves more than the unchanged pointer: no part of the bad text
        // reached the open event.
        EXPECT_EQ(EventToXML(*ev), good);
    }
    std::filesystem::remove(secret);
}

TEST_F(EventXmlTest, OldDocumentsReadTheirOldForms)
{
    // Old documents name roles; the role module answers their ids.
    RegisterEventReaderHooks("roles", {nullptr, nullptr, nullptr, nullptr, [](TEventParser&, const std::string& name) {
                                           // Answers 42 for the one role it knows and -1 for any
                                           // other name.
                                           return name == "Speaker" ? 42 : -1;
                                       }});
    TQV_Event* f0 = Load(ReadFixture("format0.qve"), "format0.qve");
    TQV_Guest* early = f0->GetGuestList().GetGuest(0);
    // An old image number is kept as a GUID string made from that number, in the form newer
    // documents use.
    EXPECT_EQ(early->GetDataset()->GetField("IMAGE"), IntToGUIDString(7));
    EXPECT_EQ(early->GetDataset()->GetField("EVENTROLE"), "42");
    EXPECT_FALSE(f0->GetGuestList().GetGuest(1)->GetDataset()->ContainsField("EVENTROLE"));

    TQV_Event* f1 = Load(ReadFixture("format1.qve"), "format1.qve");
    // In this old format 210 is added to a group's image number, as in the overflow case above;
    // 215 is what a stored 5 would give.
    EXPECT_EQ(f1->GetGuestGroupList().GetGroup(0)->GetDataset()->GetField("IMAGE"), IntToGUIDString(215));
    TGUID keyed = StrToGUIDOrNew("11111111-2222-3333-4444-555555555555", false);
    // A guest's old number goes into the second part of a fixed GUID, so key 12 gives
    // 11111111-000C-3333-4444-555555555555. That part is four hex digits and ends at 65535, and
    // the key 70000 among the bad documents lies beyond it.
    keyed.D2 = 12;
    TQV_Guest* twelve = f1->GetGuestList().GuestFromGUID(keyed);
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->GetDataset()->GetField("EVENTROLE"), "42");
    // The old seat named its guest by number; after reading, the first seat is linked to the very
    // guest found by the GUID made above.
    TQV_Seat* seat = SeatsOf(*EventRooms(f1)->GetRoomGroup(0)).at(0);
    EXPECT_EQ(f1->GetEventSeating()->GetGuest(seat), twelve);

    TQV_Event* f2 = Load(ReadFixture("format2.qve"), "format2.qve");
    EXPECT_EQ(f2->GetEventSeating()->GetLinkCount(), 0);
    // For this format the role stays as the name in the file, although the hook is still
    // registered and would answer 42.
    EXPECT_EQ(f2->GetGuestList().GetGuest(0)->GetDataset()->GetField("EVENTROLE"), "Speaker");
    // Hooks are registered under a name for the whole program and would otherwise answer for later
    // tests.
    UnregisterEventReaderHooks("roles");

    TQV_Event* ansi = Load(ReadFixture("cp1252.qve"), "cp1252.qve");
    // The literal is split after 9F because a hex escape takes in every hex digit that follows,
    // and the next letter, e, is one.
    EXPECT_EQ(ansi->GetField("EVENTNAME"), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x82\xAC 5");
}

// Within a data set an element's name means nothing more than a field name, even if it opens a
// table, the rooms or a guest elsewhere in a document.
TEST_F(EventXmlTest, EveryChildOfADataSetIsAField)
{
    TQV_Event* back = Load("<quorvel-event version=\"3.0\"><event-data><text>a</text><table>b</table>"
                           "<rooms>c</rooms><guest>d</guest></event-data></quorvel-event>");
    EXPECT_EQ(back->GetField("text"), "a");
    EXPECT_EQ(back->GetField("table"), "b");
    EXPECT_EQ(back->GetField("rooms"), "c");
    EXPECT_EQ(back->GetField("guest"), "d");
    // The guest element became a field and did not create a guest.
    EXPECT_EQ(back->GetGuestList().GetCount(), 0);
    // An event without rooms may have no room list at all, so null counts as zero rooms.
    EXPECT_EQ(EventRooms(back) ? EventRooms(back)->GetCount() : 0, 0);
}

TEST_F(EventXmlTest, RootNameIgnoresCaseAndVersionGivesTheFormat)
{
    struct Case {
        std::string root;
        std::string version;
        int32_t format;
    };
    const Case cases[] = {{"quorvel-event", "3.0", 3}, {"QUORVEL-EVENT", "2.0", 2}, {"Quorvel-Event", "1.0", 1},
                          {"quorvel-event", "", 0},    {"quorvel-event", "4.0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " " + c.version);
        // The parser is used directly, because the format it recognised is asked for afterwards;
        // the event is a plain local one and nothing is opened at the host.
        TQV_Event target;
        TEventParser reader;
        reader.SetEvent(&target);
        // An empty version leaves the attribute out. Both a missing version and the unknown 4.0
        // give format 0, and the fields are still read.
        const std::string version = c.version.empty() ? "" : " version=\"" + c.version + "\"";
        reader.ParseText("<" + c.root + version + "><event-data><X>1</X></event-data></" + c.root + ">");
        EXPECT_EQ(reader.Format(), c.format);
        EXPECT_EQ(target.GetField("X"), "1");
    }
}

TEST_F(EventXmlTest, PasteGivesNewGUIDsAndRefusesEventText)
{
    BuildRichEvent();
    TQV_Group* room = EventRooms(ev.get())->GetRoomGroup(0);
    TQV_Object* table = room->GetChild(0);
    const TQV_ObjectList copied{table};
    const std::string clip = ObjectsToClipboardText(copied);
    // Cuts off the closing tag, adds a rectangle carrying the GUID of the copied table and closes
    // the text again. The paste thus meets a GUID that is already used in the room.
    const std::string withGuid = clip.substr(0, clip.find("</qv-objects>")) + "<rect guid=\"" +
                                 GUIDToRESTString(table->GetUniqueID()) +
                                 "\" left=\"1\" top=\"1\" width=\"5\" height=\"5\" />\n</qv-objects>\n";
    const int32_t before = room->GetChildCount();
    // Widens the text byte by byte, which is correct for plain ASCII only.
    std::u16string text(withGuid.begin(), withGuid.end());
    TQV_ObjectList added = PasteXMLIntoGroup(*room, text);
    // One table and one rectangle; the seats belong to the table and are not counted as objects
    // added.
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(room->GetChildCount(), before + 2);
    // Neither object may keep the GUID from the text, or two objects in one room would share it.
    for (TQV_Object* o : added)
        EXPECT_NE(o->GetUniqueID(), table->GetUniqueID());
    EXPECT_EQ(SeatsOf(*added[0]).size(), SeatsOf(*table).size());

    struct Case {
        const char* name;
        std::string text;
    };
    // The first two texts and the last begin with a valid rectangle, so an unchanged count shows
    // that objects read before the error are not kept.
    const Case refused[] = {
        {"a room", "<qv-objects><rect left=\"1\" top=\"1\" width=\"5\" height=\"5\"/><room description=\"x\"/></qv-objects>"},
        {"guests", "<qv-objects><rect left=\"1\" top=\"1\" width=\"5\" height=\"5\"/><guests/></qv-objects>"},
        {"a whole event", "<quorvel-event version=\"3.0\"/>"},
        {"broken text", "<qv-objects><rect left=\"1\" top=\"1\" width=\"5\" height=\"5\"/>"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const int32_t count = room->GetChildCount();
        EXPECT_THROW(PasteXMLIntoGroupUTF8(*room, c.text), EEventXmlError);
        EXPECT_EQ(room->GetChildCount(), count);
    }
    // A seat outside a table adds nothing.
    EXPECT_TRUE(PasteXMLIntoGroupUTF8(*room, "<qv-objects><seat left=\"0\" top=\"0\" width=\"9\" height=\"9\"/></qv-objects>")
                    .empty());
}

TEST_F(EventXmlTest, RoomFileImportMakesNewIdentitiesAndAFailedOneAddsNothing)
{
    BuildRichEvent();
    TRoomList* rl = EventRooms(ev.get());
    TQV_Group* room = rl->GetRoomGroup(0);
    std::ostringstream file;
    room->WriteRoomXML(file);
    // Remembered to show that the imported table is not the same object under the same GUID.
    const TGUID tableGuid = room->GetChild(0)->GetUniqueID();
    EXPECT_TRUE(XmlSchemaOK(file.str(), "quorvel-room.xsd", "room-file-schema"));

    TQV_Object* imported = ImportRoomFromXML(*ev, file.str());
    ASSERT_EQ(rl->GetCount(), 2);
    // The import returns the root group of the new room, which is added behind the existing one.
    EXPECT_EQ(imported, rl->GetRoomGroup(1));
    EXPECT_EQ(rl->GetRoom(1)->GetName(), "Main hall");
    EXPECT_NE(rl->GetRoom(1)->GetGUID(), rl->GetRoom(0)->GetGUID());
    EXPECT_NE(rl->GetRoomGroup(1)->GetChild(0)->GetUniqueID(), tableGuid);
    EXPECT_EQ(SeatsOf(*rl->GetRoomGroup(1)).size(), SeatsOf(*room).size());
    // The seats of the new room must be known to the event's seating under their new GUIDs, or no
    // guest could be placed there.
    for (TQV_Seat* s : SeatsOf(*rl->GetRoomGroup(1)))
        EXPECT_EQ(ev->GetEventSeating()->SeatByGuid(s->GetUniqueID()), s);

    // Dropping the last 20 characters leaves the document without its end, so the error comes
    // after nearly the whole room has been read.
    const std::string cut = file.str().substr(0, file.str().size() - 20);
    EXPECT_THROW(ImportRoomFromXML(*ev, cut), EEventXmlError);
    // Still the original and the one good import.
    EXPECT_EQ(rl->GetCount(), 2);
}

TEST_F(EventXmlTest, SmallReadersTakeTheirTextOrAddNothing)
{
    BuildRichEvent();
    TQV_Group* room = EventRooms(ev.get())->GetRoomGroup(0);

    // A table template: the first object, detached.
    std::ostringstream table;
    room->GetChild(0)->WriteXML(table);
    // The caller owns the result. It has no parent, yet it comes with its six seats.
    std::unique_ptr<TQV_Object> made = CreateObjectFromXML(table.str());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetParent(), nullptr);
    EXPECT_EQ(SeatsOf(*made).size(), 6u);
    // Well-formed text without an object gives null; it is not an error.
    EXPECT_EQ(CreateObjectFromXML("<qv-objects/>"), nullptr);

    // Print areas of a stored layout; a broken fragment adds none.
    const size_t areas = room->GetPrintAreas()->Count();
    LoadXMLIntoGroup(*room, "<printareas>\n<printarea name=\"Back\" left=\"0\" top=\"0\" width=\"9\" height=\"9\" />\n</printareas>\n");
    EXPECT_EQ(room->GetPrintAreas()->Count(), areas + 1);
    // The print area itself is complete and just the closing tag is missing, so an area added as
    // soon as it was read would show in the count.
    EXPECT_THROW(LoadXMLIntoGroup(*room, "<printareas><printarea name=\"X\" left=\"0\" top=\"0\" width=\"9\" height=\"9\"/>"),
                 EEventXmlError);
    EXPECT_EQ(room->GetPrintAreas()->Count(), areas + 1);

    // A report definition adds its report; a broken one adds none.
    auto* reports = static_cast<TPlainReportList*>(ev->GetReportList());
    ImportReportFromXML(*ev, "<quorvel-report><reports><report template=\"t.xml\" description=\"New\"><report-data>"
                             "<TITLE>Seating</TITLE></report-data></report></reports></quorvel-report>");
    // The second report is the imported one; the first comes from the event built above.
    ASSERT_EQ(reports->Reports().size(), 2u);
    EXPECT_EQ(reports->Reports().back().Data->GetField("TITLE"), "Seating");
    // The text ends inside the report's data, after its opening tag was read. The count below
    // shows that the half-read report was not kept.
    EXPECT_THROW(ImportReportFromXML(*ev, "<quorvel-report><reports><report description=\"Cut\"><report-data>"),
                 EEventXmlError);
    EXPECT_EQ(reports->Reports().size(), 2u);

    // Line breaks: CR LF in a text object; words trimmed.
    TQV_ObjectList added = PasteXMLIntoGroupUTF8(
        *room, "<qv-objects><text left=\"1\" top=\"1\" width=\"50\" height=\"20\">  Hello <br/> world  </text></qv-objects>");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(static_cast<TQV_TextObject*>(added[0])->GetText(), "Hello\r\nworld");
}

// The reader is bound to one element name and matches it without regard to case: field A comes
// from REPORT-DATA, not from title, and C from event-data is ignored.
TEST_F(EventXmlTest, DataSetReaderReadsOnlyItsElement)
{
    TGenericDataSet data;
    std::unique_ptr<TEventParser> reader = TEventParser::CreateDataSet("report-data");
    // The fields go into a data set owned by the caller, so no event is needed.
    reader->SetCurrentReport(&data);
    reader->ParseText("<quorvel-report><title><A>no</A></title><REPORT-DATA><A>yes</A><B>2</B></REPORT-DATA>"
                      "<event-data><C>3</C></event-data></quorvel-report>");
    EXPECT_EQ(data.GetField("A"), "yes");
    EXPECT_EQ(data.GetField("B"), "2");
    EXPECT_FALSE(data.ContainsField("C"));
}

// The functions registered here refer to local variables, so they have to be removed before the
// test ends.
TEST_F(EventXmlTest, RegisteredElementsAndSectionsPlugIn)
{
    // A module's element with fields as children, its hooks and its written section.
    std::vector<std::string> calls;
    TGenericDataSet fields;
    RegisterEventElement("ticket", {[&](TEventParser& p, const TXmlAttributes& a) {
                                        calls.push_back("start " + a.Value("guest-id"));
                                        // From here to the end of the element each child is stored
                                        // as a field, even one named table.
                                        p.BeginDataSet(&fields);
                                    },
                                    [&](TEventParser&) { calls.push_back("end"); }, nullptr});
    RegisterEventReaderHooks("test", {[&](TEventParser&) { calls.push_back("begin"); }, nullptr,
                                      [&](TEventParser&) { calls.push_back("commit"); },
                                      [&](TEventParser&) { calls.push_back("abort"); }, nullptr});
    RegisterEventXmlWriter(TEventXmlSection::Tickets, [](TQV_Event&, std::ostream& f) { f << "<tickets>\n</tickets>\n"; });

    Load("<quorvel-event version=\"3.0\"><tickets><ticket guest-id=\"g1\"><PRINTCOUNT>2</PRINTCOUNT>"
         "<table>x</table></ticket></tickets></quorvel-event>");
    // The begin hook runs before the first element and commit after the last, once the whole
    // document has been read.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "start g1", "end", "commit"}));
    EXPECT_EQ(fields.GetField("PRINTCOUNT"), "2");
    EXPECT_EQ(fields.GetField("table"), "x");
    EXPECT_THROW(Load("<quorvel-event version=\"3.0\"><tickets>"), EEventXmlError);
    // A document that breaks off ends with abort in place of commit, so a module can drop what it
    // collected.
    EXPECT_EQ(calls.back(), "abort");

    // The failed load above added nothing, so the front entry is the event read first.
    const std::string written = EventToXML(*loaded.front());
    // The place of the written text follows from its section, here between seatings and reports,
    // not from when the writer was registered.
    EXPECT_LT(written.find("</seatings>"), written.find("<tickets>"));
    EXPECT_LT(written.find("<tickets>"), written.find("<reports>"));
    UnregisterEventElement("ticket");
    UnregisterEventReaderHooks("test");
    RegisterEventXmlWriter(TEventXmlSection::Tickets, nullptr);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

using namespace qv::testing;

// Each way out of a group, and deleting one, holds after the event is saved and read
// again: a guest who left stays out, a deleted group stays deleted.
TEST_F(EventXmlTest, LeavingOrDeletingAGroupHoldsAfterSaveAndReopen)
{
    struct Case {
        const char* road;
        std::function<void(TQV_Event&, TQV_Guest* ann)> act;
        const char* annGroup;  // after the act, saved and read back
        const char* bobGroup;
        int groups;
    } cases[] = {
        {"group GUID cleared", [](TQV_Event&, TQV_Guest* a) { a->SetGroupByGUID(TGUID{}); }, "", "Family", 2},
        {"blank group id", [](TQV_Event&, TQV_Guest* a) { a->SetGroupByGroupID(""); }, "", "Family", 2},
        {"spaces as group id", [](TQV_Event&, TQV_Guest* a) { a->SetGroupByGroupID("  "); }, "", "Family", 2},
        {"group field emptied", [](TQV_Event&, TQV_Guest* a) { a->GetDataset()->SetField("FK_guestgroup_ID", ""); },
         "", "Family", 2},
        {"moved to another group",
         [](TQV_Event& e, TQV_Guest* a) { a->SetGroupByGUID(e.GetGuestGroupList().GetGroupByGroupID("Club")->GetGUID()); },
         "Club", "Family", 2},
        {"group deleted",
         [](TQV_Event& e, TQV_Guest*) {
             // The one case that also touches Bob: both members lose their group and just Club
             // remains.
             e.GetGuestGroupList().RemoveGroup(e.GetGuestGroupList().GetGroupByGroupID("Family"));
         },
         "", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        ev = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(ev.get());
        TQV_GuestGroup* family = ev->GetGuestGroupList().GroupByIDOrNew("Family");
        ev->GetGuestGroupList().GroupByIDOrNew("Club");
        TQV_Guest* ann = ev->AddNewGuestInGroup(family);
        ann->GetDataset()->SetField("SURNAME", "Ann");
        TQV_Guest* bob = ev->AddNewGuestInGroup(family);
        bob->GetDataset()->SetField("SURNAME", "Bob");
        c.act(*ev, ann);
        // Saved and read twice: what a second save writes must hold as well.
        TQV_Event* back = Load(EventToXML(*Load(EventToXML(*ev))));
        // Keyed by surname, so the check does not depend on the order in which guests are read
        // back.
        std::map<std::string, std::string> groupOf;
        for (int32_t i = 0; i < back->GetGuestList().GetCount(); ++i) {
            TQV_Guest* g = back->GetGuestList().GetGuest(i);
            groupOf[g->GetDataset()->GetField("SURNAME")] = g->GetGroup() ? g->GetGroup()->GetEGroupID() : "";
            if (!g->GetGroup()) {
                // A group GUID or id left in the data could bring the guest back into the group at
                // the next reading, so both fields have to be empty.
                EXPECT_EQ(g->GetDataset()->GetField("FK_guestgroup_ID"), "");
                EXPECT_EQ(g->GetDataset()->GetField("GROUPID"), "");
            }
        }
        EXPECT_EQ(groupOf["Ann"], c.annGroup);
        EXPECT_EQ(groupOf["Bob"], c.bobGroup);
        EXPECT_EQ(back->GetGuestGroupList().GetCount(), c.groups);
        // The host drops its pointer before the events read in this round are destroyed; the next
        // round replaces ev as well.
        env.host.FEvent = nullptr;
        loaded.clear();
    }
}

// A damaged file that lists two groups under one GUID opens with both groups: the
// second is given a new GUID, the members stay with the first, either group can be
// removed, and the file written again is whole.
TEST_F(EventXmlTest, TwoGroupsUnderOneGUIDOpenAsTwoGroups)
{
    ev = std::make_unique<TQV_Event>();
    env.host.SetOpenEvent(ev.get());
    TQV_GuestGroup* family = ev->GetGuestGroupList().GroupByIDOrNew("Family");
    TQV_GuestGroup* club = ev->GetGuestGroupList().GroupByIDOrNew("Club");
    ev->AddNewGuestInGroup(family)->GetDataset()->SetField("SURNAME", "Ann");
    std::string text = EventToXML(*ev);
    // The file may spell a GUID in two ways. Both spellings are replaced, so no trace of the
    // second group's own GUID remains.
    for (auto spell : {GUIDToString, GUIDToIDString}) {
        const std::string familyGuid = spell(family->GetGUID()), clubGuid = spell(club->GetGUID());
        // Makes sure each spelling really occurs, as otherwise the text would not be damaged in
        // the way the test needs.
        ASSERT_NE(text.find(clubGuid), std::string::npos);
        // Searching on from the same place is enough, because the text put there is a different
        // GUID and cannot match again.
        for (size_t at = text.find(clubGuid); at != std::string::npos; at = text.find(clubGuid, at))
            text.replace(at, clubGuid.size(), familyGuid);
    }

    // The empty name stands for a round in which no group is removed.
    for (const char* removed : {"Family", "Club", ""}) {
        SCOPED_TRACE(removed);
        TQV_Event* back = Load(text, "damaged.qve");
        TGuestGroupList& groups = back->GetGuestGroupList();
        ASSERT_EQ(groups.GetCount(), 2);
        TQV_GuestGroup* first = groups.GetGroupByGroupID("Family");
        TQV_GuestGroup* second = groups.GetGroupByGroupID("Club");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The group listed first keeps the GUID from the file.
        EXPECT_EQ(first->GetGUID(), family->GetGUID());
        EXPECT_NE(second->GetGUID(), family->GetGUID());
        // The new GUID also has to work for looking the group up, not merely stand in its data.
        EXPECT_EQ(groups.GetGroupByGuid(second->GetGUID()), second);
        // The guest refers to the shared GUID, which leads to the first group.
        EXPECT_EQ(back->GetGuestList().GetGuest(0)->GetGroup(), first);
        if (*removed)
            groups.RemoveGroup(std::string(removed) == "Family" ? first : second);
        // Written and read once more after the removal, so the repaired identities have to hold in
        // a new file too.
        TQV_Event* again = Load(EventToXML(*back));
        EXPECT_EQ(again->GetGuestGroupList().GetCount(), *removed ? 1 : 2);
        if (*removed)
            EXPECT_EQ(again->GetGuestGroupList().GetGroupByGroupID(removed), nullptr);
    }
    // Both groups used above belong to ev, which lives until TearDown; just the events read are
    // given up here.
    env.host.FEvent = nullptr;
    loaded.clear();
}

} // namespace
} // namespace qv
