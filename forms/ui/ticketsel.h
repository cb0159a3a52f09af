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

    // What the ticket windows ask of a frame; the answers below are those of a frame
    // without guests.
    // The guests of the checked guest nodes, hidden ones too, in tree order; the count.
    virtual int GetTicketGuests(std::vector<TQV_Guest*>& guests) { guests.clear(); return 0; }
    virtual int GetMailGuests(std::vector<TQV_Guest*>& guests) { return GetTicketGuests(guests); }
    // Shows only the checked guests (and their groups).
    virtual void ShowOnlyTicketGuests() {}
    // Runs the stored search again.
    virtual void UpdateSelection() {}
    // The event's guests selected in the frame's nature, shown or not.
    virtual int TicketSelCount() const { return 0; }
    virtual bool AutoSelectEscort() const { return false; }
    virtual void SetAutoSelectEscort(bool on) { (void)on; }
    virtual bool AutoSelectGroup() const { return false; }
    virtual void SetAutoSelectGroup(bool on) { (void)on; }
    // The boxes set again from one selection flag of the guests.
    virtual void UncheckAllPrinted() {}
    virtual void UncheckAllTicketMailed() {}
    virtual void UncheckAllMailMailed() {}
    virtual void UncheckAllLettersPrinted() {}
    // Every box cleared, no selection flag touched.
    virtual void UncheckAll() {}
    virtual void Repaint() {}
    // A command of the frame by name (CHECKSELECTED, SELECT_ALL_UNPRINTED ...); none.
    virtual QAction* FindAction(const std::string& name) { (void)name; return nullptr; }
    // For a user who may see tickets but not change them: the boxes and the commands
    // that change the guests' ticket flags do nothing.
    virtual void SetReadOnly(bool on) { (void)on; }
    // The ticket window's mark-printed run, started from the frame's own command.
    std::function<void()> OnPrintMark;
};

// Makes the frame of a nature as a child of owner; none when it cannot.
using TTicketSelFrameFactory = std::function<IQVTicketSelFrame*(QWidget* owner, TTicketSelNature nature)>;
// Registers the factory (none: the field shows an empty panel).
void SetTicketSelFrameFactory(TTicketSelFrameFactory factory);
IQVTicketSelFrame* CreateTicketSelFrame(QWidget* owner, TTicketSelNature nature);
// The frame whose widget this is (made by CreateTicketSelFrame), none for another widget.
IQVTicketSelFrame* TicketSelFrameOf(QWidget* widget);

}  // namespace qv
