/*
 * Holds the slots as function-local statics, each created on the first call of its accessor, so
 * registering from a static initialiser does not depend on the order of source files. The
 * accessors hand out references: assigning to one registers a function, calling through it uses
 * the function. An empty std::function throws when called, so a slot must be tested first.
 */
#include "app/shellseams.h"

#include "core/dataset.h"

namespace qv {

std::function<bool(TGUID&, bool)>& ServerEventSelection()
{
    static std::function<bool(TGUID&, bool)> select;
    return select;
}

std::function<void()>& CardFieldListsInit()
{
    static std::function<void()> init;
    return init;
}

TCardSlot& CardSlot()
{
    static TCardSlot slot;
    return slot;
}

void PublishCardLists(TGenericDataSet& localData)
{
    TCardSlot& slot = CardSlot();
    // Each list is tested alone; one without a function leaves its field as it was.
    if (slot.AvailableCardFormats)
        localData.SetField("SYS_AVAILABLE_CARDFORMATS", slot.AvailableCardFormats());
    if (slot.AvailableCardLayouts)
        localData.SetField("SYS_AVAILABLE_CARDLAYOUTS", slot.AvailableCardLayouts());
}

std::string ContainerCardText(const std::string& readText)
{
    return CardSlot().SaveCardConfigStream ? CardSlot().SaveCardConfigStream() : readText;
}

std::function<void()>& MailTemplateReload()
{
    static std::function<void()> reload;
    return reload;
}

std::function<std::string(const TQV_Guest* guest)>& DefaultMailTemplateID()
{
    static std::function<std::string(const TQV_Guest*)> slot;
    return slot;
}

std::function<int(const std::string& filePath)>& SendFileByMailClient()
{
    static std::function<int(const std::string&)> slot;
    return slot;
}

std::function<void(const std::string& userId)>& ShowMailStatusMonitor()
{
    static std::function<void(const std::string&)> slot;
    return slot;
}

} // namespace qv
