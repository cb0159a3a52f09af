#include "qv_version.h"

namespace qv {
// Keeps the core library non-empty before its modules arrive.
const char* QVBuildVersion() { return QV_VERSION_TEXT; }
}
