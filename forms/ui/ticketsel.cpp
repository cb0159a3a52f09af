/*
 * Turns a nature's text into its enum value, keeps the one registered frame factory, and ties each
 * frame to its widget. CreateTicketSelFrame runs the factory and stores the frame's pointer as a
 * property of the widget, where TicketSelFrameOf finds it again. A factory must be registered
 * first, or creation gives null.
 */
#include "forms/ui/ticketsel.h"

#include <QVariant>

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

namespace {
// The frame rides on its widget, so hosts that hold only the field's control find it.
constexpr const char* kFrameProperty = "qvTicketSelFrame";
}  // namespace

IQVTicketSelFrame* CreateTicketSelFrame(QWidget* owner, TTicketSelNature nature)
{
    IQVTicketSelFrame* frame = TicketSelFactory() ? TicketSelFactory()(owner, nature) : nullptr;
    if (frame && frame->Widget())
        frame->Widget()->setProperty(kFrameProperty, QVariant::fromValue(static_cast<void*>(frame)));
    return frame;
}

IQVTicketSelFrame* TicketSelFrameOf(QWidget* widget)
{
    if (!widget)
        return nullptr;
    const QVariant v = widget->property(kFrameProperty);
    // The pointer was stored as an IQVTicketSelFrame* and must be cast back to exactly that type.
    return v.isValid() ? static_cast<IQVTicketSelFrame*>(v.value<void*>()) : nullptr;
}

}  // namespace qv
