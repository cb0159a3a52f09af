#pragma once
// The guest windows over a real main window (event, settings, role configuration,
// defaulting script), with the calls that go to the guest trees and to main-window
// commands recorded, and the forms' picker lists answered from a small role list.

#include "appfixture.h"

#include "app/guesteditor.h"
#include "app/guestwindowshost.h"
#include "app/mainform_commands.h"
#include "app/quickentry.h"
#include "app/statusbar.h"
#include "event/eventdata.h"
#include "forms/ui/formscontext.h"
#include "model/guests.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

class TRecordingGuestWindowsHost : public IQVGuestWindowsHost {
public:
    void GuestDataChange(TQV_Guest* guest) override { DataChanges.push_back(guest ? guest->EKey() : "-"); }
    bool CheckAuthorization(const std::string&) override { return Authorized; }
    TCustomIniFile* UserSettings() override { return Settings; }
    bool GuestTreeVisible() override { return TreeVisible; }
    void UpdateGuestNode(TQV_Guest* guest) override { Nodes.push_back(guest->EKey()); }
    void RefillGroupTree() override { ++Refills; }
    void SelectGuestInTree(TQV_Guest* guest) override { TreeSelections.push_back(guest->EKey()); }
    bool SelectingFromTree() override { return false; }

    TCustomIniFile* Settings = nullptr;
    bool Authorized = true;
    bool TreeVisible = false;
    std::vector<std::string> DataChanges, Nodes, TreeSelections;
    int Refills = 0;
};

// Roles for the role pickers and the quick-entry role column.
class TRoleListContext : public IQVFormsContext {
public:
    explicit TRoleListContext(TQVListenerLists& listeners) : FListeners(listeners) { SetFormsContext(this); }
    ~TRoleListContext() override { SetFormsContext(nullptr); }
    std::vector<TPickerEntry> Entries(TPickerKind kind) override
    {
        return kind == TPickerKind::Role ? Roles : std::vector<TPickerEntry>{};
    }
    bool Exists(TPickerKind kind, const std::string& key) override
    {
        for (const TPickerEntry& e : Entries(kind))
            if (e.Key == key)
                return true;
        return false;
    }
    std::string RunCommand(const std::string& action) override
    {
        Commands.push_back(action);
        return {};
    }
    std::string ActionCaption(const std::string& action) override { return "Caption of " + action; }
    QPixmap Image(const std::string&, int32_t index) override
    {
        QPixmap p(16, 16);
        p.fill(index % 2 ? Qt::darkGreen : Qt::darkBlue);
        return p;
    }
    int32_t ActionImageIndex(const std::string&) override { return 0; }
    uint64_t RoleChangeCount() override { return 0; }
    TQVListenerLists& Listeners() override { return FListeners; }

    std::vector<TPickerEntry> Roles;
    std::vector<std::string> Commands;

private:
    TQVListenerLists& FListeners;
};

class TGuestWindowsTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        Host.Settings = &Form->UserSettings();
        SetGuestWindowsHost(&Host);
        Context = std::make_unique<TRoleListContext>(Form->Listeners());
    }
    void TearDown() override
    {
        FreeGuestWindows();
        Context.reset();
        SetGuestWindowsHost(nullptr);
        TAppTest::TearDown();
    }
    TQV_Guest* AddGuest(const std::string& first, const std::string& last)
    {
        TQV_Guest* g = Form->Event()->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", first);
        g->GetDataset()->SetField("SURNAME", last);
        return g;
    }
    // The six counts of the main window's status bar as drawn, once its delay passed:
    // nothing here asks it to recount.
    std::array<int, 6> ShownCounts()
    {
        // The recount follows the notices after a delay: wait until it has run, however
        // late a loaded machine runs the timer.
        QApplication::processEvents();
        TQVStatusBar* bar = Form->Commands().StatusBar();
        for (QDeadlineTimer deadline(30000); bar->RecountTimer().isActive() && !deadline.hasExpired();)
            QTest::qWait(10);
        EXPECT_FALSE(bar->RecountTimer().isActive()) << "no recount within 30 s";
        std::array<int, 6> shown{};
        for (int p = 0; p < 6; ++p)
            shown[size_t(p)] = Form->Commands().StatusBar()->PanelText(p + 1).toInt();
        return shown;
    }
    // A picture of the widget (and of a window shown over it) in the build folder.
    static void Shot(QWidget* w, const std::string& name, QWidget* over = nullptr)
    {
        QApplication::processEvents();
        QPixmap pic = w->grab();
        if (over && over->isVisible()) {
            QPainter p(&pic);
            p.drawPixmap(w->mapFromGlobal(over->mapToGlobal(QPoint(0, 0))), over->grab());
        }
        const char* dir = std::getenv("QV_BINARY_DIR");
        const std::filesystem::path file = std::filesystem::path(dir ? dir : ".") / name;
        ASSERT_TRUE(pic.save(QString::fromStdString(file.string())));
    }

    TRecordingGuestWindowsHost Host;
    std::unique_ptr<TRoleListContext> Context;
};

} // namespace qv::testing
