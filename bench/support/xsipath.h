// The page set-ups the engine benchmarks lay out with.
#pragma once

#include "api/uwstring.h"
#include "api/qvtypeset.h"

#include <cstdlib>

namespace qvt::bench {

// QV_DATA_DIR, else "data" of the working folder (the source tree).
inline void SetXsiPathFromEnvironment()
{
    const char* data = std::getenv("QV_DATA_DIR");
    lyt_setproperty(0, u"XSIPATH", qvt::uwstring::fromUTF8(data ? data : "data").getTerminatedBuffer());
}

} // namespace qvt::bench
