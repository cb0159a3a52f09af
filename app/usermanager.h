#pragma once
// The user manager: the online service's users in a flat tree on the left, the shown
// user's names and rights in the form "USERDATA" on the right. Everything goes through
// the online module's user calls; the tree holds user ids (and new users not yet sent),
// the form edits a copy.

#include "app/rolemanager.h"
#include "event/eventservices.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class IQVOnlineModule;

// One node: a service user by id, or a new user that was never applied.
struct TUserEntry {
    int Serial = 0;   // stays with the node while the window lives
    std::string Id;   // the saved id; empty for a new user
    std::unique_ptr<TGenericDataSet> Pending;  // a new user's data until it is created
};

class TUserTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    std::vector<TUserEntry>& Entries() { return FEntries; }
    void Reset(std::vector<TUserEntry> entries);
    void SetColumns(const QStringList& headers);
    int RowOfSerial(int serial) const;
    void Refresh(int row);

    std::function<IQVOnlineModule*()> Module;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TUserEntry> FEntries;
    QStringList FHeaders;
};

class TFormUserManager;

class TUserTreeFrame : public QWidget, public IQVListListener {
    Q_OBJECT
public:
    TUserTreeFrame(TFormUserManager* manager, QWidget* parent);
    ~TUserTreeFrame() override;

    // The module's users in its order; new users not yet applied stay.
    void FillUserTree();
    void AddNewUser();
    void ModifySelectedUser();
    bool RemoveSelectedUsers();
    bool CanModifySelectedUser() const;
    bool CanRemoveSelectedUser() const;
    void BuildColumns();
    void UpdateFormUIL();
    void UpdateActionStates();
    void ListNotice(TListNotice notice) override;

    QTreeView* View() const { return UserListTreeView; }
    TUserTreeModel* Model() const { return FModel; }
    QAction* Action(const std::string& name) const;
    std::vector<int> SelectedSerials() const;
    void SelectSerial(int serial);

private:
    TFormUserManager* FManager;
    QToolBar* ToolBar1 = nullptr;
    QTreeView* UserListTreeView = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    std::vector<QAction*> ActionList1;
    std::vector<QAction*> FColumnActions;
    std::vector<std::string> UserColumnlist;
    TUserTreeModel* FModel = nullptr;
    int FNextSerial = 1;
    friend class TFormUserManager;
};

class TFormUserManager : public QWidget {
    Q_OBJECT
public:
    // module answers the online module each time (the main window's by default).
    explicit TFormUserManager(std::function<IQVOnlineModule*()> module = {}, QWidget* parent = nullptr);
    ~TFormUserManager() override;

    // Shows the node's user (0: none); asks "USERDATA_MODIFIED_APPLY" before leaving
    // unsaved changes; false when that was cancelled.
    bool SetUser(int serial, bool bEnableForm);
    int ShownSerial() const { return FSerial; }
    bool InEditMode() const;
    void UpdateFormUIL();
    void UpdateFormColors() {}

    void MODIFYBUTTONExecute();
    bool MODIFYBUTTONUpdate() const;
    // Sends the node's user: created when new, else updated. False, said why, when the
    // module refused or cannot be asked.
    bool USERDATACHANGEExecute(int serial);
    // Null, after saying why, unless the module is online and the current user admin.
    IQVOnlineModule* ServiceForChange();
    IQVOnlineModule* Module() const { return FModule ? FModule() : nullptr; }

    QAction* Action(const std::string& name) const;
    TUserTreeFrame* Tree() const { return fUserTreeFrame; }
    TdynamicFrame* Frame() const { return fUserDataFrame; }
    TUserEntry* Entry(int serial);

    std::function<int(const std::string& promptId)> AskApply;
    std::string FCaptionID = "USER_MANAGER";

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Bind(int serial);

    void DynamicFormApplyData();

    std::function<IQVOnlineModule*()> FModule;
    int FSerial = 0;
    std::unique_ptr<TGenericDataSet> FShown;
    TManagerPanes FPanes;
    std::vector<QAction*> UserFormActions;
    TdynamicFrame* fUserDataFrame = nullptr;
    TUserTreeFrame* fUserTreeFrame = nullptr;
};

// A service message or a language key of "PROMPT_TEXTS", shown as an error.
void ShowServiceRefusal(const std::string& reason);

} // namespace qv
