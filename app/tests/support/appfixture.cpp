/*
 * Gives each test a main window on its own temporary home folder, with dialogs that answer from
 * queues instead of showing anything. SetUp points the environment at the new folders before
 * MakeForm builds the window, and TearDown destroys the window before it clears the module hooks
 * and removes the folders. A test fills Answers and Files, drives Form, then looks at what the
 * dialogs recorded. WriteEvent and GuestNames share one guest notation, so written and loaded
 * guests can be compared as text.
 */
#include "appfixture.h"

#include "app/onlinemodule.h"
#include "app/shellseams.h"
#include "app/startup.h"
#include "core/paths.h"
#include "core/restmodule.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/eventsync.h"
#include "event/eventxml.h"

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

QApplication& App()
{
    // QApplication refers to argc and argv for its whole life, so both are static. The object is
    // made on the first call, shared by later tests and never deleted.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        RegisterProgramServices();
        return a;
    }();
    return *app;
}

int Next(std::deque<int>& q, int fallback)
{
    if (q.empty())
        return fallback;
    int a = q.front();
    q.pop_front();
    return a;
}

} // namespace

int TRecordingDialogs::YesNoCancel(const std::string& id, const std::vector<std::string>& args)
{
    Asked.push_back({id, args});
    return Next(Answers, mrCancel);
}

int TRecordingDialogs::YesNo(const std::string& id, const std::vector<std::string>& args)
{
    Asked.push_back({id, args});
    return Next(Answers, mrNo);
}

int TRecordingDialogs::YesNoDontAsk(const std::string& id)
{
    Asked.push_back({id, {}});
    return Next(Answers, mrNo);
}

bool TRecordingDialogs::OpenFileNames(const std::string&, const std::string& folder, std::vector<std::string>& names)
{
    LastFolder = folder;
    if (Files.empty())
        return false;
    // Hands over the whole queue at once. An empty name in it is passed on here, while
    // OpenFileName takes it as a cancel.
    names.insert(names.end(), Files.begin(), Files.end());
    Files.clear();
    return true;
}

bool TRecordingDialogs::OpenFileName(const std::string&, const std::string&, const std::string& folder, std::string& name)
{
    LastFolder = folder;
    if (Files.empty())
        return false;
    name = Files.front();
    Files.pop_front();
    return !name.empty();
}

bool TRecordingDialogs::SaveFileName(const std::string&, const std::string&, const std::string&,
                                     const std::string& proposed, std::string& name)
{
    LastProposed = proposed;
    return OpenFileName("", "", "", name);
}

void TAppTest::SetUp()
{
    App();
    char tmpl[] = "/tmp/qvapp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    Home = tmpl;
    fs::create_directories(Home / "config");
    fs::create_directories(Home / "data");
    ::setenv("HOME", Home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (Home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (Home / "data").c_str(), 1);
    // The shipped files as a private copy: settings written to the configuration
    // never reach the source tree.
    if (const char* d = std::getenv("QV_DATA_DIR"))
        FOldDataDir = d;
    fs::copy(FOldDataDir, Home / "shipped", fs::copy_options::recursive);
    ::setenv("QV_DATA_DIR", (Home / "shipped").c_str(), 1);
    SetPartnerFolderName("pro");
    MakeForm();
}

void TAppTest::TearDown()
{
    Form.reset();
    // The online seams a test set must not reach the next test.
    ServerEventSelection() = nullptr;
    OnlineModuleMaker() = nullptr;
    SetEventSyncModule(nullptr);
    SetRESTModule(nullptr);
    ::setenv("QV_DATA_DIR", FOldDataDir.c_str(), 1);
    std::error_code ec;
    // Removal needs the owner's rights on Home, which a test may have taken away. With ec, a
    // failure here does not throw out of TearDown.
    fs::permissions(Home, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Home, ec);
}

void TAppTest::MakeForm()
{
    // The old window goes before the new one exists. Dialogs points to an object the window owns,
    // so queued answers and pointers kept from before this call are gone after it.
    Form.reset();
    auto d = std::make_unique<TRecordingDialogs>();
    Dialogs = d.get();
    Form = std::make_unique<TQVMainForm>(std::move(d));
}

std::string TAppTest::WriteEvent(const std::string& name, const std::vector<std::string>& guests)
{
    // Made by the event writer, beside the open event and without touching it.
    const bool loading = Form->FLoading;
    // The flag stays set until ev is destroyed at the end of the inner block, then gets its
    // earlier value back.
    Form->FLoading = true;
    std::string text;
    {
        TQV_Event ev;
        for (const std::string& g : guests) {
            // "Ann|Lee" gives Ann and Lee; "Ann" has no bar, so the whole text is the first name
            // and the surname is empty.
            const size_t bar = g.find('|');
            TQV_Guest* guest = ev.AddNewGuest();
            guest->GetDataset()->SetField("FIRSTNAME", g.substr(0, bar));
            guest->GetDataset()->SetField("SURNAME", bar == std::string::npos ? "" : g.substr(bar + 1));
        }
        text = EventToXML(ev);
    }
    Form->FLoading = loading;
    WriteAll(Path(name), text);
    return Path(name);
}

std::vector<std::string> TAppTest::GuestNames()
{
    std::vector<std::string> names;
    TGuestList& list = Form->Event()->GetGuestList();
    for (int32_t i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetGuest(i)->GetDataset()->GetField("FIRSTNAME") + "|" +
                        list.GetGuest(i)->GetDataset()->GetField("SURNAME"));
    return names;
}

std::string ReadAll(const std::string& file)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& file, const std::string& text)
{
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace qv::testing
