#include "core/longjob.h"

namespace qv {

namespace {
// Long jobs and the edits they block all run on the user-interface thread.
int gLongJobDepth = 0;
} // namespace

bool LongJobActive() { return gLongJobDepth > 0; }
TLongJobScope::TLongJobScope() { ++gLongJobDepth; }
TLongJobScope::~TLongJobScope() { --gLongJobDepth; }

} // namespace qv
