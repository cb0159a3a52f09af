/*
 * Drives an event through random edits and turns its state into text that can be compared. Step
 * changes the event, Dump describes it before and after a round trip, and Difference compares the
 * two texts, where an empty result means the same lines on both sides. Dump writes guests, groups
 * and relations itself and leaves records, tickets and reports to DumpEventParts and the object
 * trees to DumpObject. Values that may change without loss are normalised while dumping, so an
 * edit to the dump also changes what counts as a loss.
 */
#pragma once
// Random sequences of the event model's own commands and a canonical dump of what the
// planner made, for the round trips of an event through files and the online service.

#include "event/eventdata.h"
#include "event/guestrelations.h"
#include "event/rooms.h"
#include "event/tickets.h"
#include "model/dancefloor.h"
#include "model/guests.h"
#include "model/pictures.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qv::testing {

inline std::string RectText(const TQVRect& r)
{
    return std::to_string(r.X) + "," + std::to_string(r.Y) + "," + std::to_string(r.Width) + "," +
           std::to_string(r.Height);
}

// Writes the object, then calls itself for the children with depth + 1. Depth 1 stands for the
// room itself, whose rectangle is replaced by a fixed word, so another starting depth would change
// which objects lose their rectangle.
inline void DumpObject(TQV_Object* o, int depth, std::ostream& out)
{
    // A room's own extent follows its objects when it is read: not the planner's.
    out << std::string(size_t(depth) * 2, ' ') << o->GetXMLElementName() << ' ' << GUIDToString(o->GetUniqueID())
        << " rect="
        << (depth == 1 ? std::string("room")
            : dynamic_cast<TQV_TextObject*>(o) // a text's size follows its trimmed lines
                ? std::to_string(o->FRect.X) + "," + std::to_string(o->FRect.Y)
                : RectText(o->FRect)) << " label=[" << o->FLabel << "] name=[" << o->FName << "] hint=["
        << o->FHint << ']';
    if (auto* text = dynamic_cast<TQV_TextObject*>(o)) {
        // A text's lines are read back with the line breaks the text objects keep, each
        // line without the blanks around it, as the file holds them.
        std::string t, line;
        const std::string& raw = text->GetText();
        // The loop runs one step past the end so that the last line is closed like the others:
        // "windows\r\nbreak" gives "windows|break|", and an empty text gives "|".
        for (size_t i = 0; i <= raw.size(); ++i) {
            if (i < raw.size() && raw[i] != '\r' && raw[i] != '\n') {
                line += raw[i];
                continue;
            }
            t += std::string(TrimView(line)) + "|";
            line.clear();
            // A \r\n pair counts as one break, and so does a lone \r or \n. The length test comes
            // first, so raw[i + 1] is only read inside the text.
            if (i + 1 < raw.size() && raw[i] == '\r' && raw[i + 1] == '\n')
                ++i;
        }
        out << " text=[" << t << ']';
    }
    // A table and a dance floor whole: their attributes (style, shape, creation record)
    // and every segment as their file holds them.
    auto segments = [&](const std::vector<std::unique_ptr<TTableSegment>>& list) {
        std::ostringstream xml;
        o->WriteXMLAttributes(xml);
        for (const auto& s : list)
            s->WriteXML(xml);
        std::string text = xml.str();
        // Blanks in place of line breaks keep the object's XML on one line of the dump, which
        // Difference compares line by line.
        std::replace(text.begin(), text.end(), '\n', ' ');
        out << " xml=[" << text << ']';
    };
    if (auto* table = dynamic_cast<TQV_Table*>(o))
        segments(table->FSegments);
    if (auto* floor = dynamic_cast<TQV_Dancefloor*>(o))
        segments(floor->FSegments);
    if (auto* seat = dynamic_cast<TQV_Seat*>(o)) {
        out << " auth=" << int(seat->GetSeatAuth());
        if (TQV_Guest* g = seat->GetGuest())
            out << " guest=" << GUIDToString(g->GetGUID());
    }
    out << '\n';
    for (int32_t i = 0; i < o->GetChildCount(); ++i)
        DumpObject(o->GetChild(i), depth + 1, out);
}

// The fields of a record a planner can see, by name: the service's bookkeeping (its
// address, stamps and the columns that repeat an object's own flags) is not the planner's.
inline std::string DumpFields(const TGenericDataSet& ds)
{
    static const std::set<std::string> bookkeeping = {"TS_CREATE", "TS_MODIF", "CREATED_BY", "MODIFIED_BY"};
    std::vector<std::string> fields = ds.GetFieldList();
    // Names are folded to upper case, sorted and made unique, so a name listed in two spellings
    // appears once and the order of the fields does not matter. std::unique removes only
    // neighbours and so needs the sort.
    for (std::string& f : fields)
        f = UpperAscii(f);
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    // A flag the service keeps as a column reads 0 where the program has none; GUIDs
    // are compared as GUIDs, the empty one as nothing.
    static const std::set<std::string> flags = {"INVITED", "CONFIRMED", "CANCELLED", "AUTH_ROLE"};
    std::string out;
    for (const std::string& f : fields) {
        if (f.rfind("__", 0) == 0 || bookkeeping.count(f))
            continue;
        std::string v = ds.GetField(f);
        if (IsGUIDText(v))
            v = TextToGUID(v).IsEmpty() ? std::string() : GUIDToString(TextToGUID(v));
        if (flags.count(f) && v == "0")
            v.clear();
        // An empty value is not written, so a missing field and an empty one look the same.
        // INVITED "0" was cleared above and vanishes too, while "1" gives " INVITED=[1]".
        if (!v.empty())
            out += " " + f + "=[" + v + "]";
    }
    return out;
}

// The event's own record, plan and budget, tickets and reports.
inline void DumpEventParts(TQV_Event& ev, std::ostream& out)
{
    out << "event" << DumpFields(ev) << '\n';
    out << "plan" << DumpFields(ev.GetEventPlanData()) << '\n';
    out << "budget" << DumpFields(ev.GetEventBudgetData()) << '\n';
    std::vector<std::string> lines;
    if (auto* t = dynamic_cast<TTicketing*>(ev.GetTicketing()))
        for (IQV_RESTObject* o : t->GetEntryList()) {
            // The static cast relies on the entry list holding nothing but TGuestTicketLink
            // objects.
            auto* k = static_cast<TGuestTicketLink*>(o);
            lines.push_back("ticket " + GUIDToString(k->GuestID()) + " number=" + std::to_string(k->FTicketNumber) +
                            " code=[" + k->FTicketCode + "] comment=[" + k->FTicketComment + "] counts=" +
                            std::to_string(k->FTicketPrintCount) + "," + std::to_string(k->FTicketMailCount) + "," +
                            std::to_string(k->FTicketScanCount) + "," + std::to_string(k->FMailMailCount) +
                            " states=" + std::to_string(k->FTicketingStates.ToBits()) +
                            " stamps=" + std::to_string(k->FPrintTimestamp / 1000) + "," +
                            std::to_string(k->FTicketMailTimestamp / 1000) + "," +
                            std::to_string(k->FScanTimestamp / 1000) + "," +
                            std::to_string(k->FMailMailTimestamp / 1000));
        }
    // The reports as the event file holds them, line by line.
    if (IQVReportList* list = ev.GetReportList()) {
        std::ostringstream xml;
        list->writexml(xml);
        std::istringstream in(xml.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back("report " + line);
    }
    // Ticket and report lines are sorted together, so neither the order of the tickets nor the
    // order of lines inside the report XML counts as a difference.
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines)
        out << l << '\n';
}

// What the planner made, independent of the order things were read in: guests with
// every field, group, state, role and seat; groups; relations; rooms with their
// objects, seats and print areas.
inline std::string Dump(TQV_Event& ev)
{
    std::vector<std::string> guests;
    TGuestList& list = ev.GetGuestList();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        TQV_Guest* g = list.GetGuest(i);
        // Each guest's text starts with its GUID, so the sort below gives the same order however
        // the list is arranged. A missing group or seat reads "-".
        std::ostringstream line;
        line << "guest " << GUIDToString(g->GetGUID()) << " group="
             << (g->GetGroup() ? GUIDToString(g->GetGroup()->GetGUID()) : "-") << " invited=" << g->GetInvited()
             << " state=" << int(g->GetGuestState()) << " role=" << g->GetRole()
             << " seat=" << (g->GetSeat() ? GUIDToString(g->GetSeat()->GetUniqueID()) : "-");
        line << DumpFields(*g->GetDataset());
        guests.push_back(line.str());
    }
    std::sort(guests.begin(), guests.end());
    std::vector<std::string> groups;
    TGuestGroupList& gl = ev.GetGuestGroupList();
    for (int32_t i = 0; i < gl.GetCount(); ++i) {
        TQV_GuestGroup* g = gl.GetGroup(i);
        // Members are found by scanning the guest list for guests that point at this group, not by
        // asking the group. A group nobody points at is still written, with an empty members list.
        std::vector<std::string> members;
        for (int32_t m = 0; m < list.GetCount(); ++m)
            if (list.GetGuest(m)->GetGroup() == g)
                members.push_back(GUIDToString(list.GetGuest(m)->GetGUID()));
        std::sort(members.begin(), members.end());
        std::string line = "group " + GUIDToString(g->GetGUID()) + " id=[" + g->GetEGroupID() + "] members=";
        for (const std::string& m : members)
            line += m + ",";
        line += DumpFields(*g->GetDataset());
        groups.push_back(line);
    }
    std::sort(groups.begin(), groups.end());
    std::vector<std::string> relations;
    // The two GUIDs keep the order in which the relation returns them, so a relation that comes
    // back with its ends swapped is a different line.
    for (TGuestRelation* r : ev.GetGuestRelationList().GetRelations())
        relations.push_back("relation " + GUIDToString(r->guestID1()) + " " + GUIDToString(r->guestID2()) + " " +
                            r->reltype() + " " + std::to_string(r->relpref()));
    std::sort(relations.begin(), relations.end());
    std::ostringstream out;
    for (const auto* part : {&guests, &groups, &relations})
        for (const std::string& line : *part)
            out << line << '\n';
    DumpEventParts(ev, out);
    TRoomList* rooms = EventRooms(&ev);
    // Rooms follow their list order, unlike the sorted parts above. Difference sorts all lines, so
    // a changed order alone is not reported there, but comparing two dumps directly would show it.
    for (int32_t r = 0; r < rooms->GetCount(); ++r) {
        TQV_Group* room = rooms->GetRoomGroup(r);
        out << "room " << rooms->GetRoom(r)->GetName() << '\n';
        DumpObject(room, 1, out);
        if (TPrintAreas* areas = room->GetPrintAreas())
            for (size_t a = 0; a < areas->Count(); ++a)
                out << "  printarea [" << areas->GetItems(a).FAreaName << "] "
                    << RectText(areas->GetItems(a).FAreaRect) << '\n';
    }
    return out.str();
}

// The lines of one dump missing from the other, marked "-" (lost) and "+" (gained).
inline std::string Difference(const std::string& before, const std::string& after)
{
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> a = lines(before), b = lines(after);
    std::vector<std::string> lost, gained;
    // Both inputs must be sorted, which the lambda sees to. Repeats are counted: a line found
    // twice before and once after is lost once. Lines a, b before and b, c after give "- a" and "+
    // c".
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(lost));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(gained));
    std::string out;
    for (const std::string& l : lost)
        out += "- " + l + "\n";
    for (const std::string& l : gained)
        out += "+ " + l + "\n";
    return out;
}

// Keeps no state between calls: the event, the random generator and the log belong to the caller,
// who builds a sequence by calling Step again with the same ones.
class TEventGenerator {
public:
    // The texts a planner types, with what files and markup must carry through.
    static std::string Text(std::mt19937& rnd)
    {
        // In these literals "\\n" is a backslash followed by the letter n, while "\n" is a real
        // break. The path entry has the letters n and t right after a backslash, so it would come
        // back changed from a reader that unescapes text that was never escaped.
        static const std::vector<std::string> texts = {
            "Bar\\Lounge\tnear the door", "two\nlines", "C:\\new\\table", "<b>&amp;</b> \"quoted\" 'single'",
            "M\xC3\xBCller & S\xC3\xB6hne", "ends in a backslash\\", "  spaces around  ", "\\n is not a break",
            "tab\tand\\tescape", "plain", "windows\r\nbreak", "lone \r return", "\\z and \\i",
            "\xF0\x9F\x8E\x89 party", "\xE2\x80\xA8separator"};
        return texts[rnd() % texts.size()];
    }

    // Runs one command on the event. A command whose guest, group, seat or room does not exist
    // does nothing, but its number is logged all the same.
    static void Step(TQV_Event& ev, std::mt19937& rnd, std::vector<std::string>& log)
    {
        TGuestList& guests = ev.GetGuestList();
        TGuestGroupList& groups = ev.GetGuestGroupList();
        TRoomList* rooms = EventRooms(&ev);
        auto anyGuest = [&]() -> TQV_Guest* {
            return guests.GetCount() ? guests.GetGuest(int32_t(rnd() % uint32_t(guests.GetCount()))) : nullptr;
        };
        auto anyGroup = [&]() -> TQV_GuestGroup* {
            return groups.GetCount() ? groups.GetGroup(int32_t(rnd() % uint32_t(groups.GetCount()))) : nullptr;
        };
        // Seats are collected from all rooms once, before the command runs. The pointers are meant
        // for this step only, and a table added below offers its seats from the next step on.
        std::vector<TQV_Seat*> seats;
        for (int32_t r = 0; r < rooms->GetCount(); ++r) {
            TQV_ObjectList list;
            rooms->GetRoomGroup(r)->GetSeats(list);
            for (TQV_Object* o : list)
                seats.push_back(static_cast<TQV_Seat*>(o));
        }
        auto anySeat = [&]() -> TQV_Seat* { return seats.empty() ? nullptr : seats[rnd() % seats.size()]; };
        // A new case needs a higher modulus here, which also changes the commands an existing seed
        // leads to.
        const unsigned command = rnd() % 26;
        // Logged before the command runs, so the last entry names the one that failed if it does
        // not return. The drawn arguments are not logged.
        log.push_back(std::to_string(command));
        switch (command) {
        case 0:
        case 1: {
            TQV_Guest* g = ev.AddNewGuest();
            g->GetDataset()->SetField("FIRSTNAME", "G" + std::to_string(rnd() % 1000));
            g->GetDataset()->SetField("CITY", Text(rnd));
            break;
        }
        case 2:
            if (TQV_Guest* g = anyGuest())
                g->Delete();
            break;
        case 3:
            groups.GroupByIDOrNew("group" + std::to_string(rnd() % 6));
            break;
        case 4:
            // The first anyGroup call only checks that there is a group; the second draws the one
            // that is used. This works because a list that is not empty is drawn from by index.
            if (TQV_Guest* g = anyGuest(); g && anyGroup())
                g->SetGroupByGUID(anyGroup()->GetGUID());
            break;
        case 5:
            if (TQV_Guest* g = anyGuest())
                rnd() % 2 ? g->SetGroupByGUID(TGUID{}) : g->SetGroupByGroupID("");
            break;
        case 6:
            if (TQV_GuestGroup* grp = anyGroup())
                groups.RemoveGroup(grp);
            break;
        case 7:
            // The guests are drawn independently and can be the same one, in which case nothing is
            // linked. The preference is 1 to 5.
            if (TQV_Guest *a = anyGuest(), *b = anyGuest(); a && b && a != b)
                a->AddEscortLink(b, TPreference(1 + rnd() % 5));
            break;
        case 8:
            if (TQV_Guest* g = anyGuest())
                g->SetInvited(rnd() % 2);
            break;
        case 9:
            if (TQV_Guest* g = anyGuest())
                g->SetGuestState(TGuestState(rnd() % 3));
            break;
        case 10:
            if (TQV_Guest* g = anyGuest(); g && anySeat())
                ev.GetEventSeating()->SeatGuest(anySeat(), g);
            break;
        case 11:
            if (TQV_Guest* g = anyGuest())
                g->Unseat();
            break;
        case 12: {
            // Tables, texts and print areas go to the first room. Only this case makes a room, so
            // the others do nothing until there is one.
            TQV_Group* room = rooms->GetCount() ? rooms->GetRoomGroup(0) : rooms->AddRoom("Hall");
            TQV_Object* t = room->AddChild(TableFactory().CreateRoundTable(int32_t(2 + rnd() % 6), 150, "", false));
            t->MoveAbsolute(int32_t(rnd() % 2000), int32_t(rnd() % 2000));
            t->FHint = Text(rnd);
            break;
        }
        case 13:
            if (rooms->GetCount()) {
                // The hint is set before the move, because the pointer is empty afterwards.
                auto text = std::make_unique<TQV_TextObject>(int32_t(rnd() % 900), int32_t(rnd() % 900), Text(rnd),
                                                             "Arial", 12, 0, 0xFF000000u, 0);
                text->FHint = Text(rnd);
                rooms->GetRoomGroup(0)->AddChild(std::move(text));
            }
            break;
        case 14:
            if (rooms->GetCount())
                rooms->GetRoomGroup(0)->AddPrintArea("Area " + std::to_string(rnd() % 100),
                                                     TQVRect::Create(int32_t(rnd() % 500), int32_t(rnd() % 500),
                                                                     int32_t(50 + rnd() % 500), int32_t(50 + rnd() % 500)));
            break;
        case 15:
            if (TQV_Seat* s = anySeat())
                s->SetSeatAuth(TAuthCategory(rnd() % 5));
            break;
        case 16:
            if (TQV_Guest* g = anyGuest())
                g->SetRole(int32_t(rnd() % 4));
            break;
        case 17:
            // A group id typed in another case, with blanks around, as in quick entry.
            if (TQV_Guest* g = anyGuest()) {
                // For 3 the id is one of "group3", "GROUP3", " group3 " and " GROUP3 ".
                std::string id = "group" + std::to_string(rnd() % 6);
                if (rnd() % 2)
                    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return char(std::toupper(c)); });
                g->SetGroupByGroupID(rnd() % 2 ? id : " " + id + " ");
            }
            break;
        // XML 1.0 allows the character 6 neither directly nor as a character reference. One
        // variant also puts a backslash and a letter next to it, so an escape for the character
        // has to stay distinct from text that looks like one.
        case 18:
            // Hints keep what XML cannot carry in an attribute.
            if (rooms->GetCount() && rooms->GetRoomGroup(0)->GetChildCount())
                rooms->GetRoomGroup(0)->GetChild(0)->FHint = rnd() % 2 ? "ack\x06\\i\x06" : "\x06";
            break;
        case 19:
            // A field of the planner's own, or one an import brought.
            if (TQV_Guest* g = anyGuest())
                g->GetDataset()->SetField(rnd() % 2 ? "NOTES" : "IMPORT_" + std::to_string(rnd() % 3),
                                          rnd() % 2 ? Text(rnd) : "Allergie: noix & \xC2\xABlait\xC2\xBB");
            break;
        case 20:
            if (TQV_GuestGroup* grp = anyGroup())
                grp->GetDataset()->SetField("GROUPINFO", Text(rnd));
            break;
        case 21:
            ev.GetEventPlanData().SetField("PLAN_STEP" + std::to_string(rnd() % 4), Text(rnd));
            ev.GetEventBudgetData().SetField("BUDGET_TOTAL", std::to_string(rnd() % 100000) + ".50");
            break;
        case 22:
            if (TQV_Guest* g = anyGuest(); g && ev.GetTicketing()) {
                ev.GetTicketing()->SetTicketNumber(g, int32_t(1 + rnd() % 900));
                if (rnd() % 2)
                    ev.GetTicketing()->TicketPrinted(g);
            }
            break;
        case 23:
            // A fresh GUID each time lets two reports share a name such as "Report 7".
            if (IQVReportList* reports = ev.GetReportList())
                reports->AddReportInternal(TGUID::NewGUID(), "", "Report " + std::to_string(rnd() % 100));
            break;
        case 24:
            ev.SetField(rnd() % 2 ? "EVENTNOTES" : "EVENTNAME", Text(rnd));
            break;
        case 25:
            // The cast to int must come before the subtraction: rnd() is unsigned, and 0 - 3 would
            // wrap around. The result runs from -3 to 3.
            if (TQV_Guest *a = anyGuest(), *b = anyGuest(); a && b && a != b)
                ev.GetGuestRelationList().SetRelation(a, b, "LINK" + std::to_string(rnd() % 3),
                                                      int(rnd() % 7) - 3, false);
            break;
        }
    }
};

} // namespace qv::testing
