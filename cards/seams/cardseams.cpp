// The card calls the shell makes, handed to its slots.

#include "app/shellseams.h"
#include "cards/cardconfig.h"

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
}

} // namespace qv
