#pragma once
// The ticket-selection frames a form's TICKETSEL field embeds. The place cards'
// windows make them; they register a factory at start-up. Until one is
// registered the field shows an empty panel.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

enum class TTicketSelNature : uint8_t { tsnTicketPrinting, tsnTicketMailing, tsnMailMailing, tsnLetterPrinting };

// "ticketmail", "mail" and "letter" (case counts); any other text prints tickets.
TTicketSelNature TicketSelNatureFromText(const std::string& text);

// A guest tree with check boxes selecting ticket, mail or letter receivers.
class IQVTicketSelFrame {
public:
    virtual ~IQVTicketSelFrame() = default;
    // The frame's widget; freeing it frees the frame.
    virtual QWidget* Widget() = 0;
    // A name filter (first name, "|", last name): selects the matching guests and
    // fills the tree again.
    virtual void SetESelString(const std::string& text) = 0;
};

// Makes the frame of a nature as a child of owner; none when it cannot.
using TTicketSelFrameFactory = std::function<IQVTicketSelFrame*(QWidget* owner, TTicketSelNature nature)>;
// Registers the factory (none: the field shows an empty panel).
void SetTicketSelFrameFactory(TTicketSelFrameFactory factory);
IQVTicketSelFrame* CreateTicketSelFrame(QWidget* owner, TTicketSelNature nature);

}  // namespace qv
