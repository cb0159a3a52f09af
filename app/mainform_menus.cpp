// The main window's two menu bars from the menu definitions, and the submenus that
// list the open event's rooms, the recent files and the languages.

#include "app/mainform.h"
#include "core/inifiles.h"
#include "core/uil.h"
#include "core/widgets/uilaction.h"
#include "event/eventdata.h"
#include "event/rooms.h"
#include "event/ui/roomactions.h"
#include "ui/controls/dockform.h"
#include "ui/controls/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace qv {

namespace {

// The old bar's menus go once control is back in the event loop: the item whose
// command rebuilt the bar (a language) may still be delivering its signal.
void ReleaseMenuBar(QMenuBar* bar)
{
    // actions() returns its own copy of the list, so taking entries off the bar inside the loop
    // does not disturb the iteration.
    for (QAction* top : bar->actions()) {
        bar->removeAction(top);
        if (QMenu* m = top->menu()) {
            // Detached first, so that the menu no longer belongs to the bar and goes only through
            // deleteLater. Its own action, top, is freed with it and needs no delete here.
            m->setParent(nullptr);
            m->deleteLater();
        }
        else if (top->parent() == bar)
            top->deleteLater();
    }
}

// CreateMenuActions registers these names and FillSelSubmenu fills their submenus. A name added
// here also needs a case in FillSelSubmenu, where the last branch would otherwise give it the
// export action.
const char* const kRoomSelCommands[] = {"EDITROOM_SEL", "REMOVEROOM_SEL", "RENAMEROOM_SEL", "EXPORTROOM_SEL"};
// The submenus of these commands are filled by ReportSelMenuFiller, which gets the command name to
// tell them apart.
const char* const kReportSelCommands[] = {"EDITREPORT_SEL",    "REMOVEREPORT_SEL",  "RENAMEREPORT_SEL",
                                          "SAVEREPORTPDF_SEL", "SENDREPORTPDF_SEL", "EXPORTREPORT_SEL"};

// A room name as a menu caption: an ampersand is shown, never an accelerator.
QString MenuCaption(const std::string& name) { return QString::fromStdString(name).replace('&', "&&"); }

// Null without an open event and when its list is not a TRoomList; the callers treat both as
// having no rooms.
TRoomList* MenuRooms(TQV_Event* event) { return event ? dynamic_cast<TRoomList*>(event->GetRoomList()) : nullptr; }

// The sub-items from index keep on are freed; the placeholders before it stay.
void FreeSubItemsFrom(QMenu* menu, int keep)
{
    // Works on a copy, from the back. With five items and keep 1, the indexes 4 to 1 go and index
    // 0 stays. Only items whose parent is this menu are deleted; others are just taken off, since
    // they belong elsewhere.
    const QList<QAction*> items = menu->actions();
    for (int i = int(items.size()) - 1; i >= keep; --i) {
        menu->removeAction(items[i]);
        if (items[i]->parent() == menu)
            delete items[i];
    }
}

} // namespace

// Builds the bar from "MAINMENUBAR", then walks the definition and the built items side by side to
// attach the submenus that fill on opening. Without that definition the bar stays as it is.
void TQVMainForm::InitializeMainMenu()
{
    const TQV_MenuItem* def = FMenus ? FMenus->GetItemById("MAINMENUBAR") : nullptr;
    if (!def)
        return;
    // The old entries must go before the new ones are added, or both sets would stand in the bar.
    ReleaseMenuBar(menuBar());
    def->PopulateMainMenu(menuBar(), [this](const std::string& n) { return MenuAction(n); });
    // Entries that carry a list get their submenu filled each time it opens; the
    // order of the built items is the order of the definition's entries.
    std::function<void(const QList<QAction*>&, const TQV_MenuItem&)> bind = [&](const QList<QAction*>& items,
                                                                                const TQV_MenuItem& parent) {
        // Item i belongs to definition entry i; the double bound stops at the shorter of the two
        // lists.
        for (size_t i = 0; i < parent.FSubItems.size() && int(i) < items.size(); ++i) {
            const TQV_MenuItem& child = *parent.FSubItems[i];
            QMenu* sub = items[int(i)]->menu();
            if (!sub || child.FSubItems.empty())
                continue;
            // An entry with sub-items but no caption of its own stands for its command. An entry
            // with a caption is a plain submenu, and only its children are visited.
            if (QAction* command = child.FCaption.empty() ? FindAction(child.FAction) : nullptr) {
                QAction* entry = sub->menuAction();
                // The bar shows the submenu's own action, not the command, so that action takes
                // over the command's name and state.
                entry->setObjectName(command->objectName());
                entry->setEnabled(command->isEnabled());
                entry->setVisible(command->isVisible());
                // Later changes of the command are passed on too. With entry as the context object
                // the connection ends when the menu is freed, so a rebuilt bar leaves no slot
                // working on a dead entry.
                connect(command, &QAction::changed, entry, [entry, command] {
                    entry->setEnabled(command->isEnabled());
                    entry->setVisible(command->isVisible());
                });
                const std::string name = command->objectName().toStdString();
                // The name is captured by copy because the slot runs long after this method has
                // returned. An exception ends in an error box here, since it must not travel up
                // through Qt's event handling.
                connect(sub, &QMenu::aboutToShow, this, [this, sub, name] {
                    try {
                        FillSelSubmenu(name, sub);
                    } catch (const std::exception& e) {
                        Dialogs().ErrorText(e.what());
                    }
                });
                // The languages are filled at build time as well as on opening; filling twice
                // gives no duplicates, because all but the first item are freed beforehand.
                if (name == "LANGUAGE")
                    FillSelSubmenu(name, sub);
            }
            // Goes down to nested submenus. The function captures itself by reference, so it may
            // be called only while this method runs.
            bind(sub->actions(), child);
        }
    };
    bind(menuBar()->actions(), *def);
    UpdateActions();
}

// Swaps the bar in the same way, but binds no submenus: they keep the items their definition gives
// them.
void TQVMainForm::InitializeTicketMainMenu()
{
    const TQV_MenuItem* def = FMenus ? FMenus->GetItemById("TICKETING_MENUBAR") : nullptr;
    if (!def)
        return;
    ReleaseMenuBar(menuBar());
    def->PopulateMainMenu(menuBar(), [this](const std::string& n) { return MenuAction(n); });
}

// Gives the registered action of that name, null for an empty name, and otherwise a disabled
// placeholder owned by the main window.
QAction* TQVMainForm::MenuAction(const std::string& name)
{
    if (QAction* a = FindAction(name))
        return a;
    if (name.empty())
        return nullptr;
    // A command of a window not built yet shows, disabled, under its own caption.
    const QString id = QString::fromStdString("placeholder:" + name);
    // A placeholder made for an earlier bar is found again here, so rebuilding does not pile them
    // up. The prefix keeps its object name apart from the command's own.
    auto* a = findChild<QAction*>(id, Qt::FindDirectChildrenOnly);
    if (!a) {
        a = new QAction(this);
        a->setObjectName(id);
        a->setEnabled(false);
    }
    // Set on each call, also for a reused placeholder, so the caption follows a change of
    // language.
    a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)));
    return a;
}

// Replaces the submenu's list on each call. Every command but SEATGUEST_SEL keeps one placeholder,
// hidden, at index 0; a command that fits none of the cases ends with just that.
void TQVMainForm::FillSelSubmenu(const std::string& command, QMenu* menu)
{
    if (!menu)
        return;
    if (command == "SEATGUEST_SEL") {
        SeatGuestSelUpdate(menu);
        return;
    }
    if (command == "LANGUAGE") {
        FreeSubItemsFrom(menu, 1);
        if (!menu->actions().isEmpty())
            menu->actions().front()->setVisible(false);
        std::vector<std::string> codes;
        FProgramConfig->ReadSection("Languages", codes);
        // A configured code gets an item only if that language is shipped and has an action;
        // others are passed over.
        for (const std::string& code : codes)
            if (QAction* la = IsUILanguageShipped(code) ? GetLanguageAction(code) : nullptr) {
                auto* item = new QVMenuItem(menu);
                item->SetAction(la);
                menu->addAction(item);
            }
        return;
    }
    FreeSubItemsFrom(menu, 1);
    // Hidden, not removed: the next fill again keeps index 0, and without the placeholder a stale
    // list item would survive there.
    if (!menu->actions().isEmpty())
        menu->actions().front()->setVisible(false);
    if (command == "RECENTFILES_SEL") {
        int i = 0;
        for (const std::string& f : RecentFiles()) {
            // The index serves as accelerator: a first file "a&b" reads "&0 a&&b".
            auto* item = new QAction(QString::fromStdString("&" + std::to_string(i++) + " ") + MenuCaption(f), menu);
            // The path is copied into the slot, so it does not depend on the list that
            // RecentFiles() returned. UpdateActions runs whether opening worked or failed.
            connect(item, &QAction::triggered, this, [this, f] {
                try {
                    OpenRecentFile(f);
                } catch (const std::exception& e) {
                    Dialogs().ErrorText(e.what());
                }
                UpdateActions();
            });
            menu->addAction(item);
        }
        return;
    }
    if (std::find(std::begin(kReportSelCommands), std::end(kReportSelCommands), command) !=
        std::end(kReportSelCommands)) {
        if (FOpenEvent && ReportSelMenuFiller())
            ReportSelMenuFiller()(command, *menu, *FOpenEvent);
        return;
    }
    TRoomList* rooms = MenuRooms(FOpenEvent);
    if (!rooms || std::find(std::begin(kRoomSelCommands), std::end(kRoomSelCommands), command) ==
                      std::end(kRoomSelCommands))
        return;
    for (int32_t r = 0; r < rooms->GetCount(); ++r) {
        const TRoomActions* actions = GetRoomActions(*rooms->GetRoom(r));
        if (!actions)
            continue;
        // The check above lets through only the four room commands, so the last case can only be
        // EXPORTROOM_SEL.
        QAction* a = command == "EDITROOM_SEL"     ? static_cast<QAction*>(actions->FEditAction)
                     : command == "REMOVEROOM_SEL" ? static_cast<QAction*>(actions->FRemoveAction)
                     : command == "RENAMEROOM_SEL" ? static_cast<QAction*>(actions->FRenameAction)
                                                   : static_cast<QAction*>(actions->FExportAction);
        if (!a)
            continue;
        // Refreshed on every opening, so a renamed room appears under its current name.
        a->setText(MenuCaption(rooms->GetRoom(r)->GetName()));
        auto* item = new QVMenuItem(menu);
        item->SetAction(a);
        menu->addAction(item);
    }
}

// Keeps the two fixed entries visible and adds one item per room that has a seating action. The
// rooms are left out while the guest tree's SEATGUEST_AUTOROOM action is disabled; without that
// window or action they are listed.
void TQVMainForm::SeatGuestSelUpdate(QMenu* menu)
{
    // The first two entries stay; the rooms follow them.
    FreeSubItemsFrom(menu, 2);
    for (int i = 0; i < 2 && i < menu->actions().size(); ++i)
        menu->actions()[i]->setVisible(true);
    QObject* tree = ToolWindow("GUESTTREE");
    QAction* selection = tree ? tree->findChild<QAction*>("SEATGUEST_AUTOROOM") : nullptr;
    if (selection && !selection->isEnabled())
        return;
    TRoomList* rooms = MenuRooms(FOpenEvent);
    for (int32_t r = 0; rooms && r < rooms->GetCount(); ++r) {
        const TRoomActions* actions = GetRoomActions(*rooms->GetRoom(r));
        if (!actions || !actions->FSeatGuestAction)
            continue;
        auto* item = new QVMenuItem(menu);
        item->SetAction(actions->FSeatGuestAction);
        const QString format = QString::fromStdString(GetUILText("UI_LABELS", "SEATGUEST_ROOM", "in Room \"%s\""));
        // With the default text, a room named Hall gives: in Room "Hall".
        item->setText(QString(format).replace("%s", MenuCaption(rooms->GetRoom(r)->GetName())));
        menu->addAction(item);
    }
}

// These commands have empty handlers: they carry the name and the enabled state that
// InitializeMainMenu puts on the submenu entries, while the items inside do the work.
void TQVMainForm::CreateMenuActions()
{
    auto roomCount = [this] {
        TRoomList* rooms = MenuRooms(FOpenEvent);
        return rooms ? rooms->GetCount() : 0;
    };
    auto reportCount = [this] { return FOpenEvent ? ReportCounter()(*FOpenEvent) : 0; };
    for (const char* name : kRoomSelCommands) {
        const bool always = std::string(name) == "EXPORTROOM_SEL";
        AddNamedAction(name, [] {}, [roomCount, always] { return always || roomCount() > 0; });
    }
    for (const char* name : kReportSelCommands) {
        const bool needsReport = std::string(name) == "EDITREPORT_SEL" || std::string(name) == "SENDREPORTPDF_SEL";
        AddNamedAction(name, [] {}, [reportCount, needsReport] { return !needsReport || reportCount() > 0; });
    }
    AddNamedAction("SEATGUEST_SEL", [] {}, [roomCount] { return roomCount() > 0; });
}

} // namespace qv
