#pragma once
// The ticket-selection frames a form's TICKETSEL field embeds. The place cards'
// windows make them; they register a factory at start-up. Until one is
// registered the field shows an empty panel.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;

namespace qv {

class TQV_Guest;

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

    // What the ticket window's runs ask of the tree. The checked guests (all natures'
    // guest nodes, visible or hidden) in tree order; their count.
    virtual int GetTicketGuests(std::vector<TQV_Guest*>& guests) { guests.clear(); return 0; }
    // Shows only the checked guests (and their groups).
    virtual void ShowOnlyTicketGuests() {}
    // Runs the stored search again.
    virtual void UpdateSelection() {}
    // Sets every box from the nature's selection flag.
    virtual void UncheckAllPrinted() {}
    virtual void UncheckAllTicketMailed() {}
    virtual void UncheckAllMailMailed() {}
    virtual void UncheckAllLettersPrinted() {}
    // The event's guests selected in the tree's nature (not only those shown).
    virtual int TicketSelCount() { return 0; }
    virtual bool GetAutoSelectEscort() const { return false; }
    virtual void SetAutoSelectEscort(bool on) { (void)on; }
    virtual bool GetAutoSelectGroup() const { return false; }
    virtual void SetAutoSelectGroup(bool on) { (void)on; }
    // Repaints the tree (ticket data of its guests changed).
    virtual void Repaint() {}
    // The tree's own command of that name (CHECKSELECTED, SELECT_ALL_UNPRINTED), none
    // when it has none.
    virtual QAction* FindAction(const std::string& name) { (void)name; return nullptr; }
};

// Makes the frame of a nature as a child of owner; none when it cannot.
using TTicketSelFrameFactory = std::function<IQVTicketSelFrame*(QWidget* owner, TTicketSelNature nature)>;
// Registers the factory (none: the field shows an empty panel).
void SetTicketSelFrameFactory(TTicketSelFrameFactory factory);
IQVTicketSelFrame* CreateTicketSelFrame(QWidget* owner, TTicketSelNature nature);
// The frame whose widget this is (made by CreateTicketSelFrame), none for another widget.
IQVTicketSelFrame* TicketSelFrameOf(QWidget* widget);

}  // namespace qv
