// A disk that takes no file larger than a given size, for a test's scope: writes past it
// fail as on a full disk (SIGXFSZ ignored, so they fail instead of ending the process).
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace qv::testing {

struct TFullDisk {
    explicit TFullDisk(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &Old);
        OldSignal = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{bytes, Old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~TFullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        ::signal(SIGXFSZ, OldSignal);
    }
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;
    rlimit Old{};
    sighandler_t OldSignal = SIG_DFL;
};

} // namespace qv::testing
