/*
 * Reads menu definitions from XML into a tree of nodes and builds menu bars, popups and toolbars
 * from it. The parser hangs each entry under the node that is open at that moment; the list then
 * hands out a definition by id, ignoring case, and a builder walks its children. Main menus take
 * the actions themselves, popups take items that mirror an action, and toolbars take buttons.
 * Seat-role submenus come from the host's role configuration, and ConfigureSeatRoleMenu can mark
 * them only after ConfigurePopupMenu has built the popup.
 */
#include "ui/controls/menus.h"

#include "core/logger.h"
#include "core/uil.h"
#include "platform/xmlparser.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/imagelist.h"

#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace qv {

namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact. Ids go
// through it both when stored and when looked up; the two must keep using the same folding.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

bool IsSeparatorCaption(const QAction* a)
{
    return a->isSeparator() || a->text() == QLatin1String("-");
}

// The action of that name in the given list, then among the main window's actions.
QAction* LookupAction(const TActionList* actionList, const std::string& name)
{
    // An entry without an action attribute arrives here with an empty name and must not be
    // compared with unnamed actions in the list.
    if (name.empty())
        return nullptr;
    if (actionList)
        for (QAction* a : *actionList)
            if (a && XmlSameName(a->objectName().toStdString(), name))
                return a;
    IQVControlsHost* host = ControlsHost();
    return host ? host->FindAction(name) : nullptr;
}

QVMenuItem* NewSeparator(QObject* owner)
{
    auto* item = new QVMenuItem(owner);
    item->setSeparator(true);
    // CheckSeatRoleItems and UpdateRoleImage both pass over tags of 0 and below.
    item->Tag = -1;
    return item;
}

QIcon RoleIcon(int32_t index)
{
    IQVControlsHost* host = ControlsHost();
    TImageList* images = host ? host->SmallRoleImages() : nullptr;
    // An index outside the list gives an empty icon, so the entry still appears with its text
    // alone.
    if (!images || index < 0 || index >= images->Count())
        return {};
    return QIcon(QPixmap::fromImage(images->GetImage(index)));
}

QVMenuItem* NewRoleItem(QObject* owner, int32_t id, int32_t imageIndex, const QString& caption)
{
    auto* item = new QVMenuItem(owner);
    item->Tag = id;
    item->FSeatRole = true;
    item->ImageIndex = imageIndex;
    item->setText(caption);
    // The host is asked for again on each click instead of being captured, so the item holds no
    // pointer that could go stale.
    QObject::connect(item, &QAction::triggered, item, [item] {
        if (IQVControlsHost* host = ControlsHost())
            host->SeatRoleItemClick(item);
    });
    // Runs last because it reads the flag, tag, image index and text set above.
    item->UpdateRoleImage();
    return item;
}

// The state ConfigureSeatRoleMenu last showed, kept on the seat-role menu so that
// submenus filled later get the same check marks.
const char* const kSeatKindProperty = "qvSeatKind";
const char* const kSeatRolesProperty = "qvSeatRoles";
const char* const kFilledProperty = "qvFilled";

void CollectLeaves(QMenu* menu, std::vector<QVMenuItem*>& out);

// A seat checks the item of its first role; a table checks an item only if all its roles are that
// one, so {3, 3} checks the item tagged 3 and {3, 4} checks none. Any other kind clears the marks.
// The empty test matters for tables, as all_of is true for an empty range and would check every
// item.
void CheckSeatRoleItems(QMenu* menu, IQVSeatRoleObject::TKind kind, const std::vector<int32_t>& roles)
{
    using K = IQVSeatRoleObject::TKind;
    std::vector<QVMenuItem*> leaves;
    CollectLeaves(menu, leaves);
    for (QVMenuItem* item : leaves) {
        if (IsSeparatorCaption(item) || item->Tag <= 0)
            continue;
        bool checked = false;
        if (kind == K::Seat)
            checked = !roles.empty() && roles.front() == item->Tag;
        else if (kind == K::Table)
            checked = !roles.empty() && std::all_of(roles.begin(), roles.end(), [&](int32_t r) { return r == item->Tag; });
        // Checkable comes first, so that a change of the mark is reported through toggled, which
        // redraws the role image.
        item->setCheckable(true);
        item->setChecked(checked);
    }
}

// The path holds the role ids from the root down to this menu. New entries go in front of the
// given action, or at the end when it is null.
void AddRoleEntries(QMenu* menu, const IQVMenuRole* role, const std::set<int32_t>& path, QAction* before);

// A submenu's members are added when it first opens: roles that share parents are
// reached along exponentially many paths, and a menu per path made up front exhausts
// memory. The role is looked up again then, as the configuration may have changed.
void FillRoleSubmenu(QMenu* submenu, int32_t id, const std::set<int32_t>& path)
{
    if (submenu->property(kFilledProperty).toBool())
        return;
    // Marked before the look-up, so filling is tried once; if the role is not found then, the
    // submenu keeps just its separator and the role itself.
    submenu->setProperty(kFilledProperty, true);
    IQVControlsHost* host = ControlsHost();
    const IQVMenuRoleConfig* config = host ? host->GetRoleConfig() : nullptr;
    const IQVMenuRole* role = config ? config->FindRoleByID(id) : nullptr;
    if (!role)
        return;
    // The submenu already holds the separator and the role's own item, so the members go in front
    // of the first action.
    AddRoleEntries(submenu, role, path, submenu->actions().isEmpty() ? nullptr : submenu->actions().first());
    // Each submenu is a child of the menu it sits in, so climbing the parents reaches the
    // seat-role menu that carries the properties. If they were never set, the new items stay
    // unmarked.
    for (QObject* o = submenu; o; o = o->parent())
        if (const QVariant kind = o->property(kSeatKindProperty); kind.isValid()) {
            std::vector<int32_t> roles;
            for (const QVariant& r : o->property(kSeatRolesProperty).toList())
                roles.push_back(r.toInt());
            CheckSeatRoleItems(submenu, IQVSeatRoleObject::TKind(kind.toInt()), roles);
            break;
        }
}

// Sub-roles become submenus holding their members, a separator and the role itself;
// a role met again on its own path ends there (a cycle in the configuration).
void AddRoleEntries(QMenu* menu, const IQVMenuRole* role, const std::set<int32_t>& path, QAction* before)
{
    for (const IQVMenuRole* sub : role->GetSubRoleList()) {
        if (!sub || path.count(sub->RoleId()))
            continue;
        const int32_t id = sub->RoleId();
        const QString caption = QString::fromStdString(sub->GetDisplayName());
        bool hasMembers = false;
        // Applies the same filter that filling will use, so a submenu is made only if opening it
        // would add something. With path {0, 5}, a role 7 whose members are 5 and 7 becomes a
        // plain item.
        for (const IQVMenuRole* m : sub->GetSubRoleList())
            hasMembers = hasMembers || (m && m->RoleId() != id && !path.count(m->RoleId()));
        if (!hasMembers) {
            menu->insertAction(before, NewRoleItem(menu, id, sub->GetImageIndex(), caption));
            continue;
        }
        auto* submenu = new QMenu(caption, menu);
        submenu->setIcon(RoleIcon(sub->GetImageIndex()));
        submenu->addAction(NewSeparator(submenu));
        submenu->addAction(NewRoleItem(submenu, id, sub->GetImageIndex(), caption));
        // Each submenu gets a path of its own. Adding the id to the shared one would also hide
        // that role under its siblings, where it may rightly appear again.
        std::set<int32_t> subPath = path;
        subPath.insert(id);
        QObject::connect(submenu, &QMenu::aboutToShow, submenu,
                         [submenu, id, subPath] { FillRoleSubmenu(submenu, id, subPath); });
        menu->insertMenu(before, submenu);
    }
}

void BuildSeatRoleSubmenu(QVMenuItem* item)
{
    // The menu has no parent and setMenu does not take ownership, so it is tied to the life of its
    // item by the destroyed signal.
    auto* menu = new QMenu();
    item->setMenu(menu);
    QObject::connect(item, &QObject::destroyed, menu, &QObject::deleteLater);
    IQVControlsHost* host = ControlsHost();
    const IQVMenuRoleConfig* config = host ? host->GetRoleConfig() : nullptr;
    // Without a configuration the item keeps an empty submenu. Past this point the host is known
    // to exist, since the configuration came from it.
    if (!config)
        return;
    auto* clear = new QVMenuItem(menu);
    clear->SetAction(host->FindAction("SEATROLECLEAR"));
    menu->addAction(clear);
    menu->addAction(NewSeparator(menu));
    // Role 0 is the root and gets no entry itself; having it in the path also drops any role that
    // lists it as a member.
    if (const IQVMenuRole* root = config->FindRoleByID(0))
        AddRoleEntries(menu, root, {0}, nullptr);
}

// Sub-level of a popup: one level only, entries without an action left out.
void BuildPopupSubLevel(const TQV_MenuItem& def, QVMenuItem* parent, const TActionList* actionList)
{
    auto* menu = new QMenu();
    parent->setMenu(menu);
    QObject::connect(parent, &QObject::destroyed, menu, &QObject::deleteLater);
    for (const auto& child : def.FSubItems) {
        // Unlike the hidden placeholder at the top level of a popup, this one is visible and has
        // no object name to find it by.
        if (child->FType == TQV_MenuType::mnuDynamicList) {
            auto* item = new QVMenuItem(menu);
            item->setText(QStringLiteral("<none>"));
            menu->addAction(item);
            continue;
        }
        if (child->FType == TQV_MenuType::mnuSeparator) {
            menu->addAction(NewSeparator(menu));
            continue;
        }
        if (XmlSameName(child->FAction, "SEATROLESUBMENU")) {
            IQVControlsHost* host = ControlsHost();
            const IQVMenuRoleConfig* config = host ? host->GetRoleConfig() : nullptr;
            // A flat list, without the nesting of the role tree: each id from 0 to 255 is tried,
            // and a negative image index leaves it out. With no configuration the loop ends at
            // once.
            for (int32_t id = 0; config && id <= 255; ++id) {
                const int32_t image = config->GetRoleImageIndexByID(id);
                if (image < 0)
                    continue;
                const std::string name = config->GetRoleNameByID(id);
                auto* item = NewRoleItem(menu, id, image, QString::fromStdString(GetUILText("DATA_TEXT", name, name)));
                item->FSeatRole = false;
                item->UpdateRoleImage();
                menu->addAction(item);
            }
            continue;
        }
        QAction* action = LookupAction(actionList, child->FAction);
        if (!action)
            continue;
        auto* item = new QVMenuItem(menu);
        item->setText(QString::fromStdString(child->FCaption));
        item->SetAction(action);
        menu->addAction(item);
    }
}

// Depth first. An action that opens a submenu is not collected itself, only what lies below it. A
// role submenu not opened yet yields just its own role item; FillRoleSubmenu marks the rest when
// they are added.
void CollectLeaves(QMenu* menu, std::vector<QVMenuItem*>& out)
{
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            CollectLeaves(a->menu(), out);
            continue;
        }
        if (auto* item = qobject_cast<QVMenuItem*>(a))
            out.push_back(item);
    }
}

} // namespace

// ---- QVMenuItem

QVMenuItem::QVMenuItem(QObject* owner) : QAction(owner)
{
    // Mirroring an action's state raises toggled but not triggered, so copying a check mark
    // redraws the image without setting off the action. Only a real click or trigger() is passed
    // on below.
    connect(this, &QAction::toggled, this, [this] { UpdateRoleImage(); });
    connect(this, &QAction::triggered, this, [this] {
        if (FAction)
            FAction->trigger();
    });
}

void QVMenuItem::SetAction(QAction* action)
{
    // Without this the item would go on following its former action as well as the new one.
    disconnect(FChanged);
    FAction = action;
    // With no action the item keeps the text and state it had.
    if (!action)
        return;
    auto sync = [this] {
        setText(FAction->text());
        setIcon(FAction->icon());
        setToolTip(FAction->toolTip());
        setEnabled(FAction->isEnabled());
        // Checkable is copied before checked, since a check mark shows only on a checkable item.
        setCheckable(FAction->isCheckable());
        setChecked(FAction->isChecked());
        setVisible(FAction->isVisible());
        setShortcut(FAction->shortcut());
    };
    // The signal reports later changes only, so the present state is copied once by hand.
    sync();
    FChanged = connect(action, &QAction::changed, this, sync);
}

void QVMenuItem::UpdateRoleImage()
{
    if (!FSeatRole || Tag <= 0 || text() == QLatin1String("-"))
        return;
    IQVControlsHost* host = ControlsHost();
    TImageList* images = host ? host->SmallRoleImages() : nullptr;
    if (!images || ImageIndex < 0 || ImageIndex >= images->Count())
        return;
    // A format with an alpha channel, so that transparent parts of the role image stay transparent
    // on the cleared canvas.
    const QImage src = images->GetImage(ImageIndex).convertToFormat(QImage::Format_ARGB32);
    QImage out(src.size(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    if (isChecked()) {
        p.drawImage(0, 0, src);
        p.setPen(Qt::black);
        // A one-pixel outline is drawn one pixel wider and higher than its rectangle. For a 16 x
        // 16 image the rectangle is 15 x 15, which puts the frame on pixels 0 to 15; the full size
        // would lose the right and bottom lines.
        p.drawRect(out.rect().adjusted(0, 0, -1, -1));
    } else {
        p.setOpacity(128 / 255.0);
        p.drawImage(0, 0, src);
    }
    // Painting must be finished before the image is converted.
    p.end();
    setIcon(QIcon(QPixmap::fromImage(out)));
}

// ---- definition nodes

TQV_MenuItem::TQV_MenuItem(TQV_MenuItem* parent, std::string action, TQV_MenuType type)
    : FParent(parent), FType(type), FAction(std::move(action))
{
}

void TQV_MenuItem::Add(std::unique_ptr<TQV_MenuItem> child)
{
    // The parser climbs back through this pointer when an element ends, so it has to be set for
    // every child.
    child->FParent = this;
    FSubItems.push_back(std::move(child));
}

void TQV_MenuItem::PopulateMainMenu(QMenuBar* menu, const TFindActionFunc& findAction) const
{
    // Makes a repeated call rebuild the bar instead of appending to it.
    menu->clear();
    for (const auto& child : FSubItems) {
        QString caption;
        QAction* action = nullptr;
        // A caption takes precedence: the action of such an entry is not even looked up.
        if (!child->FCaption.empty())
            caption = QString::fromStdString(GetUILText("MENU_CAPTIONS", child->FCaption, child->FCaption));
        else if (findAction)
            action = findAction(child->FAction);
        // An entry with children lends its action's text as the title only; choosing it opens the
        // submenu and does not trigger the action. An entry with neither children nor action is
        // still added, as plain text.
        if (!child->FSubItems.empty()) {
            QMenu* sub = menu->addMenu(action ? action->text() : caption);
            child->CreateMenuItems(sub, findAction);
        } else if (action) {
            menu->addAction(action);
        } else {
            menu->addAction(caption);
        }
    }
}

// Calls itself for each deeper level, so the main menu nests as far as the definition does, while
// popups stop after one sub-level.
void TQV_MenuItem::CreateMenuItems(QMenu* parent, const TFindActionFunc& findAction) const
{
    for (const auto& child : FSubItems) {
        QString caption;
        QAction* action = nullptr;
        // Only a plain item looks up an action, and only when it has no caption. The dash serves
        // the dynamic list's placeholder; a childless separator is added by its type below and
        // needs no text.
        switch (child->FType) {
        case TQV_MenuType::mnuDynamicList:
        case TQV_MenuType::mnuSeparator:
            caption = QStringLiteral("-");
            break;
        case TQV_MenuType::mnuPopup:
        case TQV_MenuType::mnuCaption:
            if (!child->FCaption.empty())
                caption = QString::fromStdString(GetUILText("MENU_CAPTIONS", child->FCaption, child->FCaption));
            break;
        case TQV_MenuType::mnuItem:
            if (!child->FCaption.empty())
                caption = QString::fromStdString(GetUILText("MENU_CAPTIONS", child->FCaption, child->FCaption));
            else if (findAction)
                action = findAction(child->FAction);
            break;
        default:
            break;
        }
        if (!child->FSubItems.empty()) {
            QMenu* sub = parent->addMenu(action ? action->text() : caption);
            child->CreateMenuItems(sub, findAction);
        } else if (child->FType == TQV_MenuType::mnuSeparator) {
            parent->addSeparator();
        } else if (action) {
            parent->addAction(action);
        } else {
            QAction* item = parent->addAction(caption);
            // The main window fills this placeholder with a list of its own.
            if (child->FType == TQV_MenuType::mnuDynamicList)
                item->setObjectName(QStringLiteral("DynamicList"));
        }
    }
}

void TQV_MenuItem::ConfigurePopupMenu(const TActionList* actionList, QMenu* popup) const
{
    // Deletes the items this popup owns from an earlier call; their submenus follow through the
    // destroyed signal.
    popup->clear();
    for (const auto& child : FSubItems) {
        if (child->FType == TQV_MenuType::mnuDynamicList) {
            auto* item = new QVMenuItem(popup);
            item->setObjectName(QStringLiteral("DynamicList"));
            // Hidden until someone finds it by its object name and makes use of it.
            item->setVisible(false);
            popup->addAction(item);
            continue;
        }
        if (child->FType == TQV_MenuType::mnuSeparator) {
            popup->addAction(NewSeparator(popup));
            continue;
        }
        auto* item = new QVMenuItem(popup);
        // This caption lasts only if no action is found; otherwise SetAction copies the action's
        // text over it at once. Such an entry stays in the popup, whereas the sub-level leaves it
        // out.
        item->setText(QString::fromStdString(child->FCaption));
        item->SetAction(LookupAction(actionList, child->FAction));
        popup->addAction(item);
        if (XmlSameName(child->FAction, "SEATROLESUBMENU"))
            BuildSeatRoleSubmenu(item);
        if (!child->FSubItems.empty())
            BuildPopupSubLevel(*child, item, actionList);
    }
}

void TQV_MenuItem::ConfigureToolbar(const TActionList* actionList, TQVToolbar* toolbar) const
{
    // Built from the last to the first, each placed in front of those made before.
    QAction* before = toolbar->actions().isEmpty() ? nullptr : toolbar->actions().first();
    // With X already on the bar and A, B, C defined, C goes before X, B before C and A before B,
    // giving A B C X. A skipped entry leaves the insertion point alone.
    for (auto it = FSubItems.rbegin(); it != FSubItems.rend(); ++it) {
        const TQV_MenuItem& child = **it;
        if (child.FType == TQV_MenuType::mnuSeparator) {
            before = before ? toolbar->insertSeparator(before) : toolbar->addSeparator();
            continue;
        }
        QAction* action = LookupAction(actionList, child.FAction);
        if (!action)
            continue;
        auto* button = new TQVToolbutton(toolbar);
        button->setDefaultAction(action);
        button->setToolButtonStyle(toolbar->toolButtonStyle());
        // A button added as a widget does not follow the toolbar's style by itself.
        QObject::connect(toolbar, &QToolBar::toolButtonStyleChanged, button, &QToolButton::setToolButtonStyle);
        button->setObjectName(QString::fromStdString(child.FAction));
        if (!child.FSubItems.empty()) {
            button->Style = TQVToolbutton::TStyle::tbsDropDown;
            button->setFixedSize(40, 23);
            button->setPopupMode(QToolButton::MenuButtonPopup);
            // Owned by the toolbar and filled right now; its items keep up with their actions by
            // mirroring them.
            auto* popup = new QMenu(toolbar);
            child.ConfigurePopupMenu(actionList, popup);
            button->setMenu(popup);
        } else {
            button->Grouped = true;
            // An action in a group becomes a check button, and the action itself has to be
            // checkable for the button to show as pressed.
            if (ActionGroupIndex(action) >= 1) {
                button->Style = TQVToolbutton::TStyle::tbsCheck;
                button->AllowAllUp = false;
                action->setCheckable(true);
            }
        }
        // Tested per button, so a toolbar that receives none keeps its icon size. Once set to 32,
        // the test fails for the remaining buttons.
        if (toolbar->iconSize().width() < 24 && FSize == 2)
            toolbar->setIconSize(QSize(32, 32));
        before = before ? toolbar->insertWidget(before, button) : toolbar->addWidget(button);
    }
}

void PopulateMainMenu(const TQV_MenuItem* def, QMenuBar* menu, const TFindActionFunc& findAction)
{
    // GetItemById answers null for an unknown id; the menu is then left as it was, not cleared.
    if (def)
        def->PopulateMainMenu(menu, findAction);
}

void ConfigurePopupMenu(const TQV_MenuItem* def, const TActionList* actionList, QMenu* popup)
{
    if (def)
        def->ConfigurePopupMenu(actionList, popup);
}

// ---- reader

class TQV_MenuParser : public TXmlParser {
public:
    explicit TQV_MenuParser(TQV_MenuList* menus) : FCurrentMenus(menus) {}

protected:
    // Each path through here pushes exactly one flag, which EndElement pops. Breaking that pairing
    // would attach later entries to the wrong parent.
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        TQV_MenuType top = TQV_MenuType::mnuItem;
        const bool isTop = XmlSameName(name, "MenuBar") ? (top = TQV_MenuType::mnuMain, true)
                           : XmlSameName(name, "ToolBar") ? (top = TQV_MenuType::mnuToolbar, true)
                           : XmlSameName(name, "ContextMenu") ? (top = TQV_MenuType::mnuPopup, true)
                                                              : false;
        if (isTop) {
            auto def = std::make_unique<TQV_MenuItem>(nullptr, attrs.Value("action"), top);
            if (top == TQV_MenuType::mnuToolbar && attrs.Value("size") == "2")
                def->FSize = 2;
            FCurrentMenu = def.get();
            const std::string id = attrs.Value("id");
            const std::string key = Upper(id);
            // The first definition of an id wins, and ids differing only in case count as the
            // same. A later one is still kept, because FCurrentMenu points to it while its entries
            // are read.
            if (FCurrentMenus->FIndex.count(key)) {
                FCurrentMenus->FShadowed.push_back(std::move(def));
            } else {
                // The index takes its raw pointer before the next line moves the definition away
                // and leaves def null.
                FCurrentMenus->FIndex[key] = def.get();
                FCurrentMenus->FMenuList.emplace_back(id, std::move(def));
            }
            FOpened.push_back(true);
            return;
        }
        if (XmlSameName(name, "Menu") || XmlSameName(name, "Item")) {
            // The false flag keeps FCurrentMenu empty, so entries nested in this one are logged
            // and skipped too.
            if (!FCurrentMenu) {
                TQVLogger::Log("MENU_ENTRY_OUTSIDE", {name, attrs.Value("action"), CurrentLine()});
                FOpened.push_back(false);
                return;
            }
            const std::string type = attrs.Value("type");
            // A missing or unknown type makes a plain item.
            const TQV_MenuType t = XmlSameName(type, "Separator")     ? TQV_MenuType::mnuSeparator
                                   : XmlSameName(type, "DynamicList") ? TQV_MenuType::mnuDynamicList
                                                                      : TQV_MenuType::mnuItem;
            auto item = std::make_unique<TQV_MenuItem>(FCurrentMenu, attrs.Value("action"), t);
            item->FCaption = attrs.Value("caption");
            // Taken before the move; the entry becomes the parent of whatever is nested in it.
            TQV_MenuItem* raw = item.get();
            FCurrentMenu->Add(std::move(item));
            FCurrentMenu = raw;
            FOpened.push_back(true);
            return;
        }
        // Other elements are ignored whole; their children are still read.
        FOpened.push_back(false);
    }

    void EndElement(const std::string&) override
    {
        if (FOpened.empty())
            return;
        // For an Item inside an unknown element inside a MenuBar the flags are true, false, true.
        // The Item hangs directly under the MenuBar, and closing the unknown element leaves the
        // current node alone.
        const bool opened = FOpened.back();
        FOpened.pop_back();
        if (opened && FCurrentMenu)
            FCurrentMenu = FCurrentMenu->FParent; // none after a whole definition
    }

private:
    TQV_MenuList* FCurrentMenus;
    TQV_MenuItem* FCurrentMenu = nullptr;
    // One flag per open element: whether it became the current node.
    std::vector<bool> FOpened;
};

TQV_MenuList::TQV_MenuList(const std::string& fileName)
{
    TQV_MenuParser parser(this);
    parser.LoadFromFile(fileName);
    if (!parser.Execute())
        throw std::runtime_error(fileName + ": " + parser.LastError());
}

// Adds to what the list already holds. The parser writes straight into the list, so definitions
// read before an error may remain after the exception.
void TQV_MenuList::LoadFromText(const std::string& text)
{
    TQV_MenuParser parser(this);
    if (!parser.Parse(text))
        throw std::runtime_error("menus: " + parser.LastError());
}

TQV_MenuItem* TQV_MenuList::GetItemById(const std::string& id) const
{
    auto it = FIndex.find(Upper(id));
    return it == FIndex.end() ? nullptr : it->second;
}

// Ids as spelled in the text and in reading order; repeated definitions are not listed.
std::vector<std::string> TQV_MenuList::Ids() const
{
    std::vector<std::string> out;
    for (const auto& [id, def] : FMenuList)
        out.push_back(id);
    return out;
}

// ---- look-ups and check marks

QVMenuItem* FindMenuItemByAction(QMenu* parent, QAction* action)
{
    // A null action must not get past here, as it would match an item that has no action.
    if (!parent || !action)
        return nullptr;
    // The item is compared before its submenu is searched, so an entry that opens a submenu can be
    // found itself, as ConfigureSeatRoleMenu requires.
    for (QAction* a : parent->actions()) {
        auto* item = qobject_cast<QVMenuItem*>(a);
        if (item && item->Action() == action)
            return item;
        if (a->menu())
            if (QVMenuItem* found = FindMenuItemByAction(a->menu(), action))
                return found;
    }
    return nullptr;
}

void ConfigureSeatRoleMenu(QMenu* popup, const IQVSeatRoleObject* object)
{
    IQVControlsHost* host = ControlsHost();
    if (!host)
        return;
    QVMenuItem* roleItem = FindMenuItemByAction(popup, host->FindAction("SEATROLESUBMENU"));
    if (!roleItem || !roleItem->menu())
        return;
    using K = IQVSeatRoleObject::TKind;
    // No object counts as the kind Other, which clears every mark.
    const K kind = object ? object->Kind() : K::Other;
    const std::vector<int32_t> roles = object ? object->SeatRoles() : std::vector<int32_t>{};
    QVariantList kept;
    for (int32_t r : roles)
        kept.push_back(r);
    // Stored even when no submenu is open, since FillRoleSubmenu reads these values later, when
    // the object is no longer at hand.
    roleItem->menu()->setProperty(kSeatKindProperty, int(kind));
    roleItem->menu()->setProperty(kSeatRolesProperty, kept);
    CheckSeatRoleItems(roleItem->menu(), kind, roles);
    // The mark is set on the host's action, and the menu item mirroring it follows. A seat whose
    // first role is 0 checks it; a table does with roles {0, 0} but not with {0, 3}.
    if (QAction* clear = host->FindAction("SEATROLECLEAR")) {
        bool checked = false;
        if (kind == K::Seat)
            checked = !roles.empty() && roles.front() < 1;
        else if (kind == K::Table)
            checked = !roles.empty() && std::none_of(roles.begin(), roles.end(), [](int32_t r) { return r > 0; });
        clear->setCheckable(true);
        clear->setChecked(checked);
    }
}

} // namespace qv
