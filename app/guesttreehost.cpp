/*
 * Keeps one borrowed pointer to the registered host and hands out a static do-nothing host while
 * it is null.
 */
#include "app/guesttreehost.h"

namespace qv {

namespace {
TNoGuestTreeMainForm gDefaultGuestTreeMainForm;
IQVGuestTreeMainForm* gGuestTreeMainForm = nullptr;
} // namespace

void SetGuestTreeMainForm(IQVGuestTreeMainForm* host) { gGuestTreeMainForm = host; }

IQVGuestTreeMainForm& GuestTreeMainForm() { return gGuestTreeMainForm ? *gGuestTreeMainForm : gDefaultGuestTreeMainForm; }

} // namespace qv
