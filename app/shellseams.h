#pragma once
// Calls the shell makes into subsystems that are built later: each registers its
// function here when it is made, and while a slot is empty the step it serves is
// skipped.

#include <functional>
#include <string>

namespace qv {

struct TGUID;
class TGenericDataSet;
class TQV_Guest;

// Chooses the online event to open, given the one asked for; may replace guid. choose
// offers the choice even when guid names an event the service has. False declines:
// nothing is opened.
std::function<bool(TGUID& guid, bool choose)>& ServerEventSelection();
// Rebuilds the card field choice lists (at start-up).
std::function<void()>& CardFieldListsInit();
// The program's card lists (place cards); the main window scans them at start-up,
// reads a container's cards after loading it and stores them in it on save.
struct TCardSlot {
    std::function<void(const std::string& programFolder, const std::string& userFolder, bool serviceConfigured,
                       const std::string& containerCardText)>
        ScanForCards;
    std::function<void(const std::string& containerCardText)> ReadContainerCards;
    // The user-defined cards as the container keeps them.
    std::function<std::string()> SaveCardConfigStream;
    // Sorted comma lists of the names.
    std::function<std::string()> AvailableCardFormats;
    std::function<std::string()> AvailableCardLayouts;
};
TCardSlot& CardSlot();
// Publishes the card names in SYS_AVAILABLE_CARDFORMATS and SYS_AVAILABLE_CARDLAYOUTS.
void PublishCardLists(TGenericDataSet& localData);
// The container's card text to save: the program's user-defined cards, or the text
// read with the event while the card slot is empty.
std::string ContainerCardText(const std::string& readText);
// Re-reads the mail template configuration; runs after each load of the system
// settings.
std::function<void()>& MailTemplateReload();
// The default mail template id of a guest (program configuration "Mail Template
// Mapping"); while the slot is empty every guest has none.
std::function<std::string(const TQV_Guest* guest)>& DefaultMailTemplateID();
// Hands a file (the report as PDF) to the user's mail program as the only attachment;
// 1 when it took the message, 0 when none could be started or the slot is empty.
std::function<int(const std::string& filePath)>& SendFileByMailClient();
// Shows the mail status monitor for a user id (MAILING_STATUS); while the slot is
// empty the command does nothing.
std::function<void(const std::string& userId)>& ShowMailStatusMonitor();

} // namespace qv
