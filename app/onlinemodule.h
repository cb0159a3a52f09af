#pragma once
// What the shell needs of the online-service module, which its own subsystem builds:
// going online at the configured address, the server-kept settings store, its poll
// timer and the logged-in user. Without a registered maker the program works offline.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TCustomIniFile;
class TGenericDataSet;
class IQVUser;

// What a call on the service's users answers: done, or why not.
struct TOnlineAnswer {
    bool Ok = true;
    std::string Reason;  // a language text key or a service message; empty when Ok
};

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
    // Pure: a module that polls and forgets to stop keeps writing after the program
    // closed the event.
    virtual void StopPolling() = 0;
    // Takes the module on- or offline at the address it went online with.
    virtual void SetOnline(bool online) = 0;
    // Changes of this run that the service does not hold yet (queued, failed or
    // refused), and what they are, for the user. Pure, as the three below: a module
    // that answered "none" by default would let the program close over changes the
    // service never got without a word.
    virtual bool HasUnsentChanges() const = 0;
    virtual std::string UnsentChangesText() const = 0;
    // Sends them now, waiting at most limitMs; progress is called while waiting and
    // stops the wait by answering false. True when nothing is left unsent.
    virtual bool SendUnsentChanges(int limitMs, const std::function<bool()>& progress) = 0;
    // Gives them up; with readBack the objects take the service's copy again.
    virtual void DiscardUnsentChanges(bool readBack) = 0;
    // The logged-in service user: none while working without the service (also the
    // right answer of a module that has no users).
    virtual bool HasUser() const { return false; }
    virtual std::string UserId() const { return {}; }
    // A field of the user's data set ("Startmode"); empty when missing.
    virtual std::string UserField(const std::string& name) const
    {
        (void)name;
        return {};
    }
    // The user's rights test; pure, since a default would grant every right to the
    // users of a module that forgot it.
    virtual bool IsAuthorized(const std::string& right) const = 0;
    // The logged-in user's rights and seat categories; none without one.
    virtual IQVUser* CurrentUser() { return nullptr; }

    // The service's users, for the user manager, keyed by user id. A module without a
    // user store lists none and refuses every write, so its defaults never claim a save.
    // Ids in the user list's order.
    virtual std::vector<std::string> UserIds() const { return {}; }
    // A copy of the user's data set; none for an unknown id.
    virtual std::unique_ptr<TGenericDataSet> UserData(const std::string& userId) const
    {
        (void)userId;
        return nullptr;
    }
    // The data set a new user starts with (empty id, default rights).
    virtual std::unique_ptr<TGenericDataSet> NewUserData() const { return nullptr; }
    // "User_name", or "User_id" when the name is empty.
    virtual std::string UserDisplayName(const std::string& userId) const { return userId; }
    // Stores the data set on the service: a new user (savedId empty) is created and joins
    // the user list, a known one is updated; a service user's id never changes. Seat
    // categories follow the rights.
    virtual TOnlineAnswer SaveUser(const std::string& savedId, const TGenericDataSet& data)
    {
        (void)savedId;
        (void)data;
        return {false, "SERVICE_OFFLINE"};
    }
    virtual TOnlineAnswer DeleteUser(const std::string& userId)
    {
        (void)userId;
        return {false, "SERVICE_OFFLINE"};
    }
};

// Made once at start-up when an online-service address is configured.
std::function<std::unique_ptr<IQVOnlineModule>()>& OnlineModuleMaker();

} // namespace qv
