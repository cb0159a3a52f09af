#pragma once
// The online-service module as the shell sees it: the login dialog, the retry
// question, the login remembered in the user's secrets file, and the module
// registered as the program's online, mapping and event-sync module.

#include "app/onlinemodule.h"
#include "online/restinifile.h"
#include "online/restmodule.h"

#include <QMetaObject>

#include <set>
#include <string>

namespace qv {

class TQVOnlineDesk : public IQVOnlineModule {
public:
    // secretsFile: the user's own 0600 file the remembered login goes to.
    explicit TQVOnlineDesk(std::string secretsFile);
    ~TQVOnlineDesk() override;

    bool GoOnline(const std::string& url) override;
    bool IsOnline() const override { return FModule.GetERESTOnline(); }
    // The settings kept on the service for the context, the local file being fallback
    // and mirror; none while offline.
    std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile& fallback, const std::string& context) override;
    std::string UserGroup() const override { return UserField("USER_GROUP"); }
    void StopPolling() override { FModule.StopPollTimer(); }
    void SetOnline(bool online) override { FModule.SetERESTOnline(online); }
    bool HasUser() const override { return FModule.CurrentUser() != nullptr; }
    // The event's changes and the group's settings alike.
    bool HasUnsentChanges() const override;
    std::string UnsentChangesText() const override;
    bool SendUnsentChanges(int limitMs, const std::function<bool()>& progress) override;
    void DiscardUnsentChanges(bool readBack) override;
    std::string UserId() const override;
    std::string UserField(const std::string& name) const override;
    // Without a service user (offline) every right is granted; a service user has
    // the rights its fields grant, an absent one reads as not granted.
    bool IsAuthorized(const std::string& right) const override;
    IQVUser* CurrentUser() override { return FModule.CurrentUser(); }

    // The service's users. Writes need the service and an administrator; an empty id
    // or one another user has is refused before anything is sent.
    std::vector<std::string> UserIds() const override;
    std::unique_ptr<TGenericDataSet> UserData(const std::string& userId) const override;
    std::unique_ptr<TGenericDataSet> NewUserData() const override;
    std::string UserDisplayName(const std::string& userId) const override;
    TOnlineAnswer SaveUser(const std::string& savedId, const TGenericDataSet& data) override;
    TOnlineAnswer DeleteUser(const std::string& userId) override;

    TQVRESTModule& Module() { return FModule; }

private:
    // Asks the planner about the refusals not asked about yet, one question at a time.
    void AskAboutRefused();

    TQVRESTModule FModule;
    // The settings store handed out last, while it lives (it clears this when it goes).
    TRESTIniFile* FSettings = nullptr;
    QMetaObject::Connection FIdle;
    bool FAskingRefused = false;
    std::set<std::string> FAskedRefused; // the refusals asked about that stay (answered No)
};

// Fills OnlineModuleMaker with TQVOnlineDesk over the user's secrets file.
void RegisterOnlineModule();

// The remembered login's keys in the secrets file.
inline constexpr const char* kSecretServiceUser = "SERVICE_USER";
inline constexpr const char* kSecretServicePassword = "SERVICE_PASSWORD";

} // namespace qv
