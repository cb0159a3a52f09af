/*
 * Finds the event host by a run-time cast of the registered host.
 */
#include "model/eventhost.h"

namespace qv {

IQVEventHost* GetEventHost() { return dynamic_cast<IQVEventHost*>(GetModelHost()); }

} // namespace qv
