#include "appfixture.h"

#include "app/eventio.h"
#include "app/startup.h"
#include "core/paths.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"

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

bool TRecordingDialogs::OpenFileName(const std::string&, const std::string&, const std::string&, std::string& name)
{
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

void RegisterFakeEventIO()
{
    EventDocumentIO().Read = [](const std::string& text) {
        if (text.find("BROKEN") != std::string::npos || text.find("<quorvel-event test>") == std::string::npos)
            throw std::runtime_error("the document does not read");
        auto ev = std::make_unique<TQV_Event>();
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            size_t bar = line.find('|');
            if (bar == std::string::npos)
                continue;
            TQV_Guest* g = ev->AddNewGuest();
            g->GetDataset()->SetField("FIRSTNAME", line.substr(0, bar));
            g->GetDataset()->SetField("SURNAME", line.substr(bar + 1));
        }
        return ev;
    };
    EventDocumentIO().Write = [](TQV_Event& ev) {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event test>\n";
        TGuestList& list = ev.GetGuestList();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            out += list.GetGuest(i)->GetDataset()->GetField("FIRSTNAME") + "|" +
                   list.GetGuest(i)->GetDataset()->GetField("SURNAME") + "\n";
        return out + "</quorvel-event>\n";
    };
}

void UnregisterFakeEventIO() { EventDocumentIO() = TEventDocumentIO{}; }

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
    RegisterFakeEventIO();
    MakeForm();
}

void TAppTest::TearDown()
{
    Form.reset();
    UnregisterFakeEventIO();
    ::setenv("QV_DATA_DIR", FOldDataDir.c_str(), 1);
    std::error_code ec;
    fs::permissions(Home, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Home, ec);
}

void TAppTest::MakeForm()
{
    Form.reset();
    auto d = std::make_unique<TRecordingDialogs>();
    Dialogs = d.get();
    Form = std::make_unique<TQVMainForm>(std::move(d));
}

std::string TAppTest::WriteEvent(const std::string& name, const std::vector<std::string>& guests)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-event test>\n";
    for (const std::string& g : guests)
        text += g + "\n";
    text += "</quorvel-event>\n";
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
