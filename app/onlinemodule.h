#pragma once
// What the shell needs of the online-service module, which its own subsystem builds:
// going online at the configured address, the server-kept settings store, its poll
// timer and the logged-in user. Without a registered maker the program works offline.

#include <functional>
#include <memory>
#include <string>

namespace qv {

class TCustomIniFile;

class IQVOnlineModule {
public:
    virtual ~IQVOnlineModule() = default;
    // False when the service could not be reached; the module then stays offline.
    virtual bool GoOnline(const std::string& url) = 0;
    virtual bool IsOnline() const = 0;
    // The server-kept settings store "Config" read through for the user's group
    // (context), falling back to the local user settings, which it does not own.
    virtual std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile& fallback, const std::string& context) = 0;
    // The user group of the logged-in user; empty without one.
    virtual std::string UserGroup() const { return {}; }
    virtual void StopPolling() {}
    // Takes the module on- or offline at the address it went online with.
    virtual void SetOnline(bool online) { (void)online; }
    // The logged-in service user: none while working without the service.
    virtual bool HasUser() const { return false; }
    virtual std::string UserId() const { return {}; }
    // A field of the user's data set ("Startmode"); empty when missing.
    virtual std::string UserField(const std::string& name) const
    {
        (void)name;
        return {};
    }
    // The user's rights test.
    virtual bool IsAuthorized(const std::string& right) const
    {
        (void)right;
        return true;
    }
};

// Made once at start-up when an online-service address is configured.
std::function<std::unique_ptr<IQVOnlineModule>()>& OnlineModuleMaker();

} // namespace qv
