// Linked into qvdesk itself: registers the mail subsystem with the shell before the
// main window is made (a static library's registration object would be dropped).

#include "app/startup.h"
#include "app/online/mailseams.h"

namespace qv {
namespace {

const bool kMailSeamsRegistered = [] {
    LaterSubsystemRegistrations().push_back(&RegisterMailSeams);
    return true;
}();

} // namespace
} // namespace qv
