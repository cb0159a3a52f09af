/*
 * Checks that language actions are made once per code, named and captioned, and forwarded to a
 * registered host, using a fake host that records the calls. The test registers the fake, asks for
 * actions, triggers and updates one, then unregisters the fake. Captions are looked up in a
 * language file in a temporary folder, which is written before the first action is made.
 */
#include "core/tests/support/temphome.h"
#include "core/uil.h"
#include "core/widgets/uilaction.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace qv;
namespace fs = std::filesystem;

namespace {

class FakeMainWindow : public IQVLanguageActionHost {
public:
    // Parent of the created actions, so it deletes them when the fake goes away; the vector below
    // holds plain pointers.
    QObject owner;
    std::vector<QAction*> actions;
    std::vector<std::string> executed;
    int updates = 0;

    QObject* ActionOwner() override { return &owner; }
    QAction* FindAction(const std::string& name) override
    {
        for (QAction* a : actions)
            if (a->objectName().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                return a;
        return nullptr;
    }
    void AddAction(QAction* action) override { actions.push_back(action); }
    void LanguageChangeExecute(TUILAction* sender) override { executed.push_back(sender->fUIL); }
    void LanguageChangeUpdate(TUILAction*) override { ++updates; }
};

TEST(UILAction, OneActionPerLanguageBoundToTheMainWindowHandlers)
{
    qv::testing::EnsureApplication<QApplication>();
    const fs::path root = qv::testing::MakeTempHome("qvact");
    qv::testing::WriteTextFile(root / "inst/qvlang_en.ini", "[ACTION_CAPTIONS]\nLANGUAGE_EN=English\n");
    SetUILanguage("en");

    EXPECT_EQ(GetLanguageAction("EN"), nullptr);  // no main window yet
    FakeMainWindow main;
    SetLanguageActionHost(&main);
    QAction* en = GetLanguageAction("EN");
    ASSERT_NE(en, nullptr);
    EXPECT_EQ(GetLanguageAction("EN"), en);
    EXPECT_EQ(main.actions.size(), 1u);
    EXPECT_EQ(en->objectName(), "LANGUAGE_EN");
    EXPECT_EQ(en->text(), "English");
    EXPECT_EQ(en->parent(), &main.owner);
    EXPECT_EQ(GetLanguageAction("FR")->text(), "LANGUAGE_FR");  // no caption: the name

    en->trigger();
    auto* uil = qobject_cast<TUILAction*>(en);
    ASSERT_NE(uil, nullptr);
    uil->Update();
    EXPECT_EQ(main.executed, std::vector<std::string>{"EN"});
    EXPECT_EQ(main.updates, 1);

    // Unregistered while main still exists, because the registration keeps a bare pointer to it.
    SetLanguageActionHost(nullptr);
    FreeLanguageFiles();
    fs::remove_all(root);
}

}  // namespace
