// The card calls the shell makes, handed to its slots.

#include "app/mainform.h"
#include "app/shelldialogs.h"
#include "app/shellseams.h"
#include "cards/cardconfig.h"
#include "cards/ui/cardvpane.h"
#include "cards/ui/ticketwindow.h"
#include "cards/ui/ticketconfig.h"
#include "cards/ui/ticketselframe.h"
#include "core/restmodule.h"
#include "core/widgets/msgdlg.h"
#include "event/eventsync.h"
#include "reports/reportcmds.h"
#include "reports/reports.h"

#include <utility>

namespace qv {

namespace {

// User items of the main list that the service lacks by name move to the service list;
// then every item of the service list joins the main list (by GUID, replacing).
template <class List, class Item>
void MergeWithService(List& main, std::vector<Item*> items, IQVEventSyncModule& sync)
{
    List service;
    sync.SyncObjectListFromREST(service);
    for (Item* item : items) {
        if (!item->FUserDef || service.FindItemByName(item->FName))
            continue;
        std::unique_ptr<Item> moved = main.Remove(item);
        if (!moved)
            continue;
        if (moved->FGUID.IsEmpty())
            moved->FGUID = TGUID::NewGUID();
        service.Add(std::move(moved));
    }
    sync.SyncRESTObjectList(service);
    if constexpr (requires { service.FServiceNotices; })
        for (std::string& notice : service.FServiceNotices)
            main.FServiceNotices.push_back(std::move(notice));
    for (std::unique_ptr<Item>& item : service.Clear()) {
        // What the service keeps are the users' own cards.
        item->FUserDef = true;
        main.Add(std::move(item));
    }
}

// The designer's questions about unsaved layouts and formats go through the shell's
// dialogs, as the other windows' do, so that closing the program can ask them too.
class TShellCardDesignerHost : public IQVCardDesignerHost {
public:
    int AskYesNoCancel(const std::string& id, const std::string& arg) override
    {
        TQVMainForm* f = MainForm();
        return f ? f->Dialogs().YesNoCancel(id, {arg}) : IQVCardDesignerHost::AskYesNoCancel(id, arg);
    }
    // Written where the start-up scan reads the user's cards, so that the data-location
    // setting moves both.
    bool SaveUserCardFile() override
    {
        TQVMainForm* f = MainForm();
        return f ? ProgramCards().SaveCardConfig(f->GetCardFilePath("usercards.qvc"), true)
                 : IQVCardDesignerHost::SaveUserCardFile();
    }
};

} // namespace

void SyncCardConfigWithService(TCardConfig& cards)
{
    IQVRESTModule* rest = GetRESTModule();
    IQVEventSyncModule* sync = GetEventSyncModule();
    if (!rest || !rest->GetERESTOnline() || !sync || !cards.FCardFormats || !cards.FCardLayouts)
        return;
    MergeWithService(*cards.FCardFormats, cards.FCardFormats->FormatList(), *sync);
    MergeWithService(*cards.FCardLayouts, cards.FCardLayouts->LayoutList(), *sync);
    // Rows the service list could not take as they are are named, not dropped silently.
    for (const std::string& notice : std::exchange(cards.FCardLayouts->FServiceNotices, {}))
        TellText(mtWarning, notice);
    for (TQV_CardLayout* layout : cards.FCardLayouts->LayoutList())
        layout->ResolveCardFormat(cards.FCardFormats.get());
}

void RegisterCardSeams()
{
    TCardSlot& slot = CardSlot();
    slot.ScanForCards = [](const std::string& programFolder, const std::string& userFolder, bool serviceConfigured,
                           const std::string& containerCardText) {
        // With the service configured the user's cards live there, not in the user's folder.
        ProgramCards().ScanForCards(programFolder, userFolder, serviceConfigured, nullptr);
        if (serviceConfigured)
            SyncCardConfigWithService(ProgramCards());
        if (!containerCardText.empty())
            ProgramCards().ReadContainerCards(containerCardText);
    };
    slot.ReadContainerCards = [](const std::string& text) { ProgramCards().ReadContainerCards(text); };
    slot.SaveCardConfigStream = [] { return ProgramCards().SaveCardConfigStream(true); };
    slot.AvailableCardFormats = [] { return ProgramCards().AvailableCardFormats(); };
    slot.AvailableCardLayouts = [] { return ProgramCards().AvailableCardLayouts(); };
    CardFieldListsInit() = [] { InitCardFieldLists(); };
    // A card file that cannot be written is shown in an error box with an OK button.
    ProgramCards().OnError = [](const std::string& text) { TellText(mtError, text); };
    static TShellCardDesignerHost designerHost;
    SetCardDesignerHost(&designerHost);
    RegisterCardDesigner();
    RegisterTicketWindow();
    RegisterTicketSelFrames();
    RegisterTicketConfigDialog();
    // Reports print sheets of the program's card layouts.
    ReportCardServices().PageSize = [](const std::string& layout, const std::string& format, float& width,
                                       float& height) {
        TCardConfig& cards = ProgramCards();
        TQV_CardFormat* f = nullptr;
        if (!layout.empty() && cards.FCardLayouts)
            if (TQV_CardLayout* l = cards.FCardLayouts->FindItemByName(layout))
                f = l->CardFormat();
        if (!f && !format.empty() && cards.FCardFormats)
            f = cards.FCardFormats->FindItemByName(format);
        if (!f)
            return false;
        width = f->PageWidth();
        height = f->PageHeight();
        return true;
    };
    ReportCardServices().CardMarkup = [](const std::string& layout, bool drawFrame, std::string& markup) {
        TCardConfig& cards = ProgramCards();
        TQV_CardLayout* l = cards.FCardLayouts ? cards.FCardLayouts->FindItemByName(layout) : nullptr;
        if (!l)
            return false;
        markup = l->GetCardTemplate(drawFrame);
        return true;
    };
}

} // namespace qv
