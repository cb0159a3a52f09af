#pragma once
// A stand-in main window for the pickers and relation rows: guests, groups and
// roles by key, add commands that make a new object (or are cancelled), images
// drawn as coloured squares, and the listener lists the notices go through.
// Registered as the forms' context while it lives.

#include "forms/ui/formscontext.h"

#include <map>
#include <string>
#include <vector>

namespace qv::test {

class TFakeFormsContext : public IQVFormsContext {
public:
    TFakeFormsContext();
    ~TFakeFormsContext() override;

    std::vector<TPickerEntry> Entries(TPickerKind kind) override;
    bool Exists(TPickerKind kind, const std::string& key) override;
    std::string RunCommand(const std::string& action) override;
    std::string ActionCaption(const std::string& action) override { return "Caption of " + action; }
    QPixmap Image(const std::string& list, int32_t index) override;
    int32_t ActionImageIndex(const std::string&) override { return 0; }
    uint64_t RoleChangeCount() override { return RoleChanges; }
    TQVListenerLists& Listeners() override { return FListeners; }

    // Adds or removes an object and sends the notice, as the event's lists do.
    std::string AddGuest(const std::string& name, int32_t image = 0);
    void RemoveGuest(const std::string& key);
    void ClearGuests();
    std::string AddGroup(const std::string& name);
    void RemoveGroup(const std::string& key);
    void AddRole(int32_t id, const std::string& name, bool groupRole = false);
    // A made-up GUID text for a number.
    static std::string Key(int n);

    std::map<TPickerKind, std::vector<TPickerEntry>> Objects;
    std::vector<int32_t> GroupRoles;
    std::vector<std::string> Commands;   // every command run
    std::string NextNewName;             // empty: the next add command is cancelled
    uint64_t RoleChanges = 0;
    int Made = 1000;

private:
    TQVListenerLists FListeners;
    IQVFormsContext* FPrevious;
};

}  // namespace qv::test
