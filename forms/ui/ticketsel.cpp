#include "forms/ui/ticketsel.h"

namespace qv {

namespace {
TTicketSelFrameFactory& TicketSelFactory()
{
    static TTicketSelFrameFactory factory;
    return factory;
}
}  // namespace

TTicketSelNature TicketSelNatureFromText(const std::string& text)
{
    if (text == "ticketmail")
        return TTicketSelNature::tsnTicketMailing;
    if (text == "mail")
        return TTicketSelNature::tsnMailMailing;
    if (text == "letter")
        return TTicketSelNature::tsnLetterPrinting;
    return TTicketSelNature::tsnTicketPrinting;
}

void SetTicketSelFrameFactory(TTicketSelFrameFactory factory) { TicketSelFactory() = std::move(factory); }

IQVTicketSelFrame* CreateTicketSelFrame(QWidget* owner, TTicketSelNature nature)
{
    return TicketSelFactory() ? TicketSelFactory()(owner, nature) : nullptr;
}

}  // namespace qv
