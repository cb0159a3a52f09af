#pragma once
// The online module duties a test's stand-in has nothing for: no poll timer, no queue
// of changes and no users whose rights could refuse anything.

#include "app/onlinemodule.h"

namespace qv {

class TQuietOnlineModule : public IQVOnlineModule {
public:
    void StopPolling() override {}
    void SetOnline(bool) override {}
    bool HasUnsentChanges() const override { return false; }
    std::string UnsentChangesText() const override { return {}; }
    bool SendUnsentChanges(int, const std::function<bool()>&) override { return true; }
    void DiscardUnsentChanges(bool) override {}
    bool IsAuthorized(const std::string&) const override { return true; }
};

} // namespace qv
