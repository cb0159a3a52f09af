// Feeds arbitrary bytes to the menu definition reader ("menus.xml"), then builds every
// definition it read into a menu bar and a popup, as the main window does, with every
// action name answered by one action. A refusal must be the reader's own error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "ui/controls/menus.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "menus_fuzz";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    static auto* action = new QAction("any", app);
    TQV_MenuList menus;
    try {
        menus.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const TFindActionFunc find = [](const std::string& name) { return name.empty() ? nullptr : action; };
    for (const std::string& id : menus.Ids()) {
        QMenuBar bar;
        QMenu popup;
        PopulateMainMenu(menus.GetItemById(id), &bar, find);
        ConfigurePopupMenu(menus.GetItemById(id), nullptr, &popup);
    }
    return 0;
}
