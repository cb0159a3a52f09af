/*
 * Holds the one program-wide seating factory in a function-local static, so it exists whenever
 * registration or creation first needs it.
 */
#include "event/seatingslot.h"

namespace qv {

namespace {
TSeatingFactory& Factory()
{
    static TSeatingFactory factory;
    return factory;
}
} // namespace

void SetSeatingFactory(TSeatingFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IQVEventSeating> CreateEventSeating(IQVEvent* event)
{
    return Factory() ? Factory()(event) : nullptr;
}

} // namespace qv
