#pragma once
// Main menus, popups and toolbars described in "menus.xml" and built on demand,
// bound to the program's actions by name.

#include <QAction>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;
class QMenuBar;

namespace qv {

class IQVSeatRoleObject;
class TQVToolbar;

enum class TQV_MenuType { mnuMain, mnuPopup, mnuToolbar, mnuCaption, mnuItem, mnuSeparator, mnuDynamicList };

using TFindActionFunc = std::function<QAction*(const std::string& name)>;
using TActionList = std::vector<QAction*>;

// The main window's owner-drawn menu item: a seat-role item below the top level
// shows its role picture, whole and framed when checked, half faded when not.
class QVMenuItem : public QAction {
    Q_OBJECT
public:
    explicit QVMenuItem(QObject* owner);
    int32_t Tag = 0;
    bool FSeatRole = false;
    int32_t ImageIndex = -1; // in the small role images
    // Binds the item to an action: caption, picture, hint, enabled, checked and
    // visible follow it, and triggering the item triggers the action.
    void SetAction(QAction* action);
    QAction* Action() const { return FAction; }
    void UpdateRoleImage();

private:
    QAction* FAction = nullptr;
    QMetaObject::Connection FChanged;
};

class TQV_MenuItem {
public:
    TQV_MenuItem(TQV_MenuItem* parent, std::string action, TQV_MenuType type);
    void Add(std::unique_ptr<TQV_MenuItem> child);

    TQV_MenuItem* FParent = nullptr;
    TQV_MenuType FType;
    std::string FAction;
    std::string FCaption;
    std::vector<std::unique_ptr<TQV_MenuItem>> FSubItems;
    int32_t FSize = 0; // 2: large toolbar buttons
    int32_t Size() const { return FSize; }

    void PopulateMainMenu(QMenuBar* menu, const TFindActionFunc& findAction) const;
    void CreateMenuItems(QMenu* parent, const TFindActionFunc& findAction) const;
    void ConfigurePopupMenu(const TActionList* actionList, QMenu* popup) const;
    void ConfigureToolbar(const TActionList* actionList, TQVToolbar* toolbar) const;
};

// The definitions of one file, by id (case ignored; the first of equal ids wins).
class TQV_MenuList {
public:
    // Throws EXmlFileError for a missing or unreadable file and std::runtime_error
    // naming the place for malformed XML.
    explicit TQV_MenuList(const std::string& fileName);
    TQV_MenuList() = default;
    // Reads definitions from a text (the same rules as a file).
    void LoadFromText(const std::string& text);
    TQV_MenuItem* GetItemById(const std::string& id) const;
    std::vector<std::string> Ids() const;

private:
    friend class TQV_MenuParser;
    std::vector<std::pair<std::string, std::unique_ptr<TQV_MenuItem>>> FMenuList;
    std::unordered_map<std::string, TQV_MenuItem*> FIndex; // upper-case id
    std::vector<std::unique_ptr<TQV_MenuItem>> FShadowed;  // later duplicates
};

// Null-safe forms: nothing happens on no definition.
void PopulateMainMenu(const TQV_MenuItem* def, QMenuBar* menu, const TFindActionFunc& findAction);
void ConfigurePopupMenu(const TQV_MenuItem* def, const TActionList* actionList, QMenu* popup);

// Depth-first: each child, then its own subtree, before the next child.
QVMenuItem* FindMenuItemByAction(QMenu* parent, QAction* action);
// Check marks of the seat-role submenu for the object the popup was opened on.
void ConfigureSeatRoleMenu(QMenu* popup, const IQVSeatRoleObject* object);

} // namespace qv
