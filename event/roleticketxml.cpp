/*
 * Connects the event parser to the host's role configuration and the event's ticketing through
 * registered callbacks. State that must last from one callback to the next sits in the parser's
 * named extension slots, so it belongs to a single read. Role elements are forwarded to one
 * handler, while a ticket is created at its start tag and handed to the ticketing at its end tag.
 * The hooks bracket the read with a begin and either a commit or an abort.
 */
#include "event/roleticketxml.h"

#include "event/eventxml.h"
#include "event/roledata.h"
#include "event/tickets.h"
#include "model/eventhost.h"

#include <memory>

namespace qv {

namespace {

constexpr const char* kOwner = "roles-and-tickets";
// Registering and unregistering both walk this array, so the two stay in step when an element is
// added.
constexpr const char* kRoleElements[] = {"role-config", "role", "member-role", "role-infotext", "image-config", "roleimage"};

TRoleConfig* HostRoleConfig() { return dynamic_cast<TRoleConfig*>(OpenRoleConfig()); }

// The role handler of this read, made at its first role element; none without a
// role configuration.
TRoleXMLHandler* RoleHandler(TEventParser& parser)
{
    // The slot is a reference into the parser, so the assignment below is what later callbacks
    // find. An empty slot makes the cast return null.
    std::any& slot = parser.Extension("roles");
    if (auto* h = std::any_cast<std::shared_ptr<TRoleXMLHandler>>(&slot))
        return h->get();
    TRoleConfig* rc = HostRoleConfig();
    if (!rc)
        return nullptr;
    // std::any needs a copyable value, hence the shared pointer. The copy in the slot keeps the
    // handler alive after this function returns its raw pointer.
    auto handler = std::make_shared<TRoleXMLHandler>(*rc);
    slot = handler;
    return handler.get();
}

// The ticket being read (std::any holds only copyable values).
using TicketSlot = std::shared_ptr<std::unique_ptr<TGuestTicketLink>>;
// Null until a ticket has been started in this read.
TicketSlot* CurrentTicket(TEventParser& parser) { return std::any_cast<TicketSlot>(&parser.Extension("ticket")); }

} // namespace

void RegisterRoleAndTicketXml()
{
    for (const char* name : kRoleElements) {
        // The callbacks outlive the loop, so each captures its own copy of the name.
        const std::string element = name;
        TEventElementHandler h;
        h.Start = [element](TEventParser& p, const TXmlAttributes& attrs) {
            if (TRoleXMLHandler* rh = RoleHandler(p))
                rh->StartElement(element, attrs);
        };
        h.End = [element](TEventParser& p) {
            if (TRoleXMLHandler* rh = RoleHandler(p))
                rh->EndElement(element);
        };
        h.Text = [](TEventParser& p, const std::string& text) {
            if (TRoleXMLHandler* rh = RoleHandler(p))
                rh->CharData(text);
        };
        RegisterEventElement(element, std::move(h));
    }

    TEventElementHandler tickets;
    // The container has no callbacks of its own; the work is done by the ticket elements.
    RegisterEventElement("tickets", tickets);
    TEventElementHandler ticket;
    ticket.Start = [](TEventParser& p, const TXmlAttributes& attrs) {
        auto* t = p.Event() ? dynamic_cast<TTicketing*>(p.Event()->GetTicketing()) : nullptr;
        if (!t)
            return;
        auto link = std::make_unique<TGuestTicketLink>(t, TextToGUID(attrs.Value("guest-id")));
        // The parser gets the raw pointer before ownership moves to the slot. Moving the unique
        // pointer does not move the link, so the pointer stays valid.
        p.BeginDataSet(link.get());
        p.Extension("ticket") = std::make_shared<std::unique_ptr<TGuestTicketLink>>(std::move(link));
    };
    ticket.End = [](TEventParser& p) {
        TicketSlot* cur = CurrentTicket(p);
        auto* t = p.Event() ? dynamic_cast<TTicketing*>(p.Event()->GetTicketing()) : nullptr;
        // Covers an end tag whose start made no link and a link already handed over: the move
        // below leaves the inner pointer null.
        if (!cur || !*cur || !**cur || !t)
            return;
        (**cur)->TakeXMLFields();
        t->AddTicketFromXML(std::move(**cur));
    };
    RegisterEventElement("ticket", ticket);

    TEventReaderHooks hooks;
    hooks.Begin = [](TEventParser&) {
        if (TRoleConfig* rc = HostRoleConfig())
            rc->BeginEventRead();
    };
    hooks.Abort = [](TEventParser&) {
        if (TRoleConfig* rc = HostRoleConfig())
            rc->EndEventRead(false);
    };
    hooks.BeforeGuests = [](TEventParser&) {
        // The roles read so far (or the main window's) are resolved before guests use them.
        if (TRoleConfig* rc = HostRoleConfig())
            rc->ResolveRoleConfig();
    };
    hooks.Commit = [](TEventParser& p) {
        if (TRoleConfig* rc = HostRoleConfig()) {
            // The read is closed as successful before the configuration is given the event; an
            // abort passes false and sets no event.
            rc->EndEventRead(true);
            rc->SetEventData(p.Event());
        }
    };
    hooks.RoleIdByName = [](TEventParser&, const std::string& name) -> int32_t {
        TRoleConfig* rc = HostRoleConfig();
        TQV_Role* r = rc ? rc->RoleList().FindRoleByName(name) : nullptr;
        // An unknown name and a missing role configuration both give -1.
        return r ? r->GetRoleID() : -1;
    };
    RegisterEventReaderHooks(kOwner, std::move(hooks));

    RegisterEventXmlWriter(TEventXmlSection::RoleConfig, [](TQV_Event&, std::ostream& file) {
        if (TRoleConfig* rc = HostRoleConfig())
            rc->WriteUserConfig(file);
    });
    RegisterEventXmlWriter(TEventXmlSection::Tickets, [](TQV_Event& event, std::ostream& file) {
        if (auto* t = dynamic_cast<TTicketing*>(event.GetTicketing()))
            t->WriteXML(file);
    });
}

void UnregisterRoleAndTicketXml()
{
    for (const char* name : kRoleElements)
        UnregisterEventElement(name);
    UnregisterEventElement("tickets");
    UnregisterEventElement("ticket");
    UnregisterEventReaderHooks(kOwner);
    // A null writer takes the place of the one registered for the section.
    RegisterEventXmlWriter(TEventXmlSection::RoleConfig, nullptr);
    RegisterEventXmlWriter(TEventXmlSection::Tickets, nullptr);
}

} // namespace qv
