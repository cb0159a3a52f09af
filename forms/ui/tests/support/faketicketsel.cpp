/*
 * Installs a frame factory that captures this object and records each new frame in Made, until the
 * destructor clears it.
 */
#include "faketicketsel.h"

namespace qv::test {

TFakeTicketSelFactory::TFakeTicketSelFactory()
{
    SetTicketSelFrameFactory([this](QWidget* owner, TTicketSelNature nature) -> IQVTicketSelFrame* {
        Made.push_back(new TFakeTicketSelFrame(owner, nature));
        return Made.back();
    });
}

TFakeTicketSelFactory::~TFakeTicketSelFactory() { SetTicketSelFrameFactory(nullptr); }

}  // namespace qv::test
