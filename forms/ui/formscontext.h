#pragma once
// What the pickers and relation rows need of the main window: the open event's
// guests, groups and roles as keys and names, its add commands, its image lists and
// its listener lists. The main window registers one instance; tests register a fake.
// Also the sorted name lists that every picker of a kind shares.

#include "event/eventservices.h"

#include <QAbstractListModel>
#include <QPixmap>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class TPickerKind : uint8_t { Guest, Group, Role };

struct TPickerEntry {
    std::string Key;    // GUID text of a guest or group, decimal id of a role
    std::string Name;   // guests: surname first; roles: the display name
    int32_t Image = -1; // index in the small role images
};

class IQVFormsContext {
public:
    virtual ~IQVFormsContext() = default;
    // The open event's objects of a kind in any order (roles: no group roles and not
    // id 0); nothing without an open event.
    virtual std::vector<TPickerEntry> Entries(TPickerKind kind) = 0;
    // Whether the open event holds the object (roles: any role, group roles too).
    virtual bool Exists(TPickerKind kind, const std::string& key) = 0;
    // Runs a main-window command (ADDPERSON_QUICK, ADDGROUP, WINDOW_ROLEMANAGER);
    // answers the key of the object it made, empty when none (cancelled).
    virtual std::string RunCommand(const std::string& action) = 0;
    virtual std::string ActionCaption(const std::string& action) = 0;
    // A picture of one of the main window's image lists ("TinyRoleImages",
    // "RelMatrixImages", "ActionImages", "UtilImageList1"); null when there is none.
    virtual QPixmap Image(const std::string& list, int32_t index) = 0;
    virtual int32_t ActionImageIndex(const std::string& action) = 0;
    // Counts every change of the roles; never goes back.
    virtual uint64_t RoleChangeCount() = 0;
    virtual TQVListenerLists& Listeners() = 0;
};

// The registered context (not owned), or none.
IQVFormsContext* FormsContext();
void SetFormsContext(IQVFormsContext* context);

// The sorted names of one kind (ignoring case) as a list model; item data is the key
// (Qt::UserRole) and the image index (Qt::UserRole + 1). The list follows the
// context's notices: a change marks it stale, and Refresh rebuilds a stale list.
class TPickerListModel : public QAbstractListModel, public IQVListListener {
public:
    explicit TPickerListModel(TPickerKind kind);
    ~TPickerListModel() override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void ListNotice(TListNotice notice) override;

    void Refresh();
    bool Stale() const;
    void Invalidate() { FStale = true; }
    // The row of a key, -1 when not listed.
    int RowOfKey(const std::string& key) const;
    const TPickerEntry& Entry(int row) const { return FEntries[size_t(row)]; }
    TPickerKind Kind() const { return FKind; }

private:
    TPickerKind FKind;
    std::vector<TPickerEntry> FEntries;
    std::vector<std::pair<std::string, int>> FRowByKey;  // sorted by key
    bool FStale = true;
    uint64_t FRoleCount = 0;
};

// A key as the lists compare it: braces dropped, letters in upper case.
std::string PickerKeyFold(std::string_view key);

// The model every picker and relation row of the kind shares while any lives.
std::shared_ptr<TPickerListModel> SharedPickerList(TPickerKind kind);

}  // namespace qv
