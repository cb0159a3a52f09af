#pragma once
// The online-service module as the shell sees it: the login dialog, the retry
// question, the login remembered in the user's secrets file, and the module
// registered as the program's online, mapping and event-sync module.

#include "app/onlinemodule.h"
#include "online/restmodule.h"

#include <QMetaObject>

#include <string>

namespace qv {

class TQVOnlineDesk : public IQVOnlineModule {
public:
    // secretsFile: the user's own 0600 file the remembered login goes to.
    explicit TQVOnlineDesk(std::string secretsFile);
    ~TQVOnlineDesk() override;

    bool GoOnline(const std::string& url) override;
    bool IsOnline() const override { return FModule.GetERESTOnline(); }
    // The server-kept settings come with the online synchronisation; until then the
    // local settings stay in use.
    std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile& fallback, const std::string& context) override;
    std::string UserGroup() const override { return UserField("USER_GROUP"); }
    void StopPolling() override { FModule.StopPollTimer(); }
    void SetOnline(bool online) override { FModule.SetERESTOnline(online); }
    bool HasUser() const override { return FModule.UserEntity().is_object(); }
    std::string UserId() const override { return HasUser() ? FModule.UserName() : std::string(); }
    std::string UserField(const std::string& name) const override;
    // Without a service user (offline) every right is granted; a service user has
    // the rights its fields grant, an absent one reads as not granted.
    bool IsAuthorized(const std::string& right) const override;

    TQVRESTModule& Module() { return FModule; }

private:
    TQVRESTModule FModule;
    QMetaObject::Connection FIdle;
};

// Fills OnlineModuleMaker with TQVOnlineDesk over the user's secrets file.
void RegisterOnlineModule();

// The remembered login's keys in the secrets file.
inline constexpr const char* kSecretServiceUser = "SERVICE_USER";
inline constexpr const char* kSecretServicePassword = "SERVICE_PASSWORD";

} // namespace qv
