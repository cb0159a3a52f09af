// The card calls the shell makes, handed to its slots.

#include "app/shellseams.h"
#include "cards/cardconfig.h"
#include "cards/ui/cardvpane.h"
#include "cards/ui/ticketwindow.h"
#include "cards/ui/ticketconfig.h"
#include "cards/ui/ticketselframe.h"
#include "core/widgets/msgdlg.h"

namespace qv {

void RegisterCardSeams()
{
    TCardSlot& slot = CardSlot();
    slot.ScanForCards = [](const std::string& programFolder, const std::string& userFolder, bool serviceConfigured,
                           const std::string& containerCardText) {
        ProgramCards().ScanForCards(programFolder, userFolder, serviceConfigured, &containerCardText);
    };
    slot.ReadContainerCards = [](const std::string& text) { ProgramCards().ReadContainerCards(text); };
    slot.SaveCardConfigStream = [] { return ProgramCards().SaveCardConfigStream(true); };
    slot.AvailableCardFormats = [] { return ProgramCards().AvailableCardFormats(); };
    slot.AvailableCardLayouts = [] { return ProgramCards().AvailableCardLayouts(); };
    CardFieldListsInit() = [] { InitCardFieldLists(); };
    // A card file that cannot be written is shown in an error box with an OK button.
    ProgramCards().OnError = [](const std::string& text) { QVMessageDlg(text, "", mtError, {mbOK}, mbOK, 0); };
    RegisterCardDesigner();
    RegisterTicketWindow();
    RegisterTicketSelFrames();
    RegisterTicketConfigDialog();
}

} // namespace qv
