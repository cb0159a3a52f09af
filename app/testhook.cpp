#include "app/testhook.h"

#include "app/mainform.h"
#include "app/splash.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qv {

namespace {

std::vector<std::string> Words(const std::string& line, size_t count)
{
    // The first count - 1 words split at blanks, the rest of the line as the last one.
    std::vector<std::string> w;
    size_t pos = 0;
    while (w.size() + 1 < count) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) {
            if (pos < line.size())
                w.push_back(line.substr(pos));
            return w;
        }
        w.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos < line.size())
        w.push_back(line.substr(pos));
    return w;
}

int AnswerCode(const std::string& a)
{
    if (a == "yes") return mrYes;
    if (a == "no") return mrNo;
    if (a == "ok") return mrOk;
    if (a == "yestoall") return mrYesToAll;
    if (a == "notoall") return mrNoToAll;
    return mrCancel;
}

class THookDialogs : public IQVShellDialogs {
public:
    explicit THookDialogs(TTestHook& hook) : FHook(hook) {}
    int Ask(const std::string& id, const std::vector<std::string>& args, const std::string& fallback)
    {
        std::string answer = fallback;
        for (auto it = FHook.FAnswers.begin(); it != FHook.FAnswers.end(); ++it)
            if (it->first == id) {
                answer = it->second;
                FHook.FAnswers.erase(it);
                break;
            }
        FHook.FAsked.push_back({id, args, answer});
        return AnswerCode(answer);
    }
    int YesNoCancel(const std::string& id, const std::vector<std::string>& args) override
    {
        return Ask(id, args, "cancel");
    }
    int YesNo(const std::string& id, const std::vector<std::string>& args) override { return Ask(id, args, "no"); }
    int YesNoDontAsk(const std::string& id) override { return Ask(id, {}, "no"); }
    void ErrorText(const std::string& text) override
    {
        std::fprintf(stderr, "qvdesk error: %s\n", text.c_str());
        FHook.FErrors.push_back(text);
    }
    bool FileAnswer(std::string& fileName)
    {
        if (FHook.FFiles.empty())
            return false;
        fileName = FHook.FFiles.front();
        FHook.FFiles.pop_front();
        return !fileName.empty();
    }
    bool OpenFileName(const std::string&, const std::string&, const std::string&, std::string& fileName) override
    {
        return FileAnswer(fileName);
    }
    bool SaveFileName(const std::string&, const std::string&, const std::string&, const std::string&,
                      std::string& fileName) override
    {
        return FileAnswer(fileName);
    }

private:
    TTestHook& FHook;
};

} // namespace

std::unique_ptr<TTestHook> TTestHook::FromEnvironment()
{
    const char* path = std::getenv("QV_TEST_HOOK");
    if (!path || !*path)
        return nullptr;
    std::ifstream in(path);
    if (!in)
        return nullptr;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (!l.empty() && l.front() != '#')
            lines.push_back(l);
    }
    const char* out = std::getenv("QV_TEST_OUT");
    std::string dir = out && *out ? out : fs::path(path).parent_path().string();
    return std::make_unique<TTestHook>(std::move(lines), dir);
}

TTestHook::TTestHook(std::vector<std::string> script, std::string outDir)
    : FScript(std::move(script)), FOutDir(std::move(outDir))
{
    // Answers given before the first other line serve the start-up already.
    while (FNext < FScript.size()) {
        const std::string& l = FScript[FNext];
        if (l.rfind("answer ", 0) != 0 && l.rfind("file", 0) != 0)
            break;
        RunLine(l);
        ++FNext;
    }
    connect(&FTimer, &QTimer::timeout, this, &TTestHook::Step);
}

TTestHook::~TTestHook() = default;

std::unique_ptr<IQVShellDialogs> TTestHook::CreateDialogs() { return std::make_unique<THookDialogs>(*this); }

std::string TTestHook::OutPath(const std::string& name) const
{
    return fs::path(name).is_absolute() ? name : (fs::path(FOutDir) / name).string();
}

void TTestHook::SplashShown(TSplash& splash)
{
    SetStartupStageObserver([this, &splash](const std::string& id) {
        if (id == "STARTUP_STAGE5")
            splash.grab().save(QString::fromStdString(OutPath("splash.png")));
    });
}

void TTestHook::Start(TQVMainForm& form)
{
    SetStartupStageObserver(nullptr);
    FForm = &form;
    FTimer.start(20);
}

void TTestHook::Finish(TQVMainForm&)
{
    FTimer.stop();
    if (FNext < FScript.size())
        Fail("script not finished at line: " + FScript[FNext]);
}

void TTestHook::Fail(const std::string& why)
{
    std::fprintf(stderr, "qvdesk test hook: %s\n", why.c_str());
    std::ofstream(OutPath("hook-failure.txt")) << why << "\n";
}

void TTestHook::Step()
{
    if (FNext >= FScript.size()) {
        FTimer.stop();
        return;
    }
    static bool running = false;
    if (running)
        return;
    running = true;
    const std::string line = FScript[FNext];
    bool done = false;
    try {
        done = RunLine(line);
    } catch (const std::exception& e) {
        Fail(line + ": " + e.what());
        done = true;
    }
    running = false;
    if (done) {
        ++FNext;
        FWaitedSteps = 0;
    } else if (++FWaitedSteps > 6000) {
        Fail("waited too long at: " + line);
        FTimer.stop();
        QApplication::exit(3);
    }
}

bool TTestHook::RunLine(const std::string& line)
{
    std::vector<std::string> w = Words(line, 3);
    const std::string cmd = w.empty() ? "" : w[0];
    QWidget* modal = QApplication::activeModalWidget();
    if (cmd == "answer" && w.size() == 3) {
        FAnswers.emplace_back(w[1], w[2]);
        return true;
    }
    if (cmd == "file") {
        std::vector<std::string> f = Words(line, 2);
        FFiles.push_back(f.size() > 1 ? f[1] : "");
        return true;
    }
    if (cmd == "dialog" && w.size() == 3) {
        if (!modal)
            return false;
        if (w[1] == "png")
            return modal->grab().save(QString::fromStdString(OutPath(w[2] + ".png"))) || true;
        for (QAction* a : modal->findChildren<QAction*>())
            if (a->objectName().toStdString() == w[2]) {
                a->trigger();
                return true;
            }
        throw std::runtime_error("the dialog has no action " + w[2]);
    }
    if (modal || !FForm)
        return false;  // everything else waits for the dialogs to close
    if (cmd == "action" && w.size() >= 2) {
        QAction* a = FForm->FindAction(w[1]);
        if (!a)
            throw std::runtime_error("no action " + w[1]);
        a->trigger();
        return true;
    }
    if (cmd == "drop" && w.size() >= 2) {
        std::vector<std::string> f = Words(line, 2);
        FForm->DropFiles({f[1]});
        return true;
    }
    if (cmd == "set" && w.size() >= 2) {
        FForm->SystemData().SetField(w[1], w.size() > 2 ? w[2] : "");
        FForm->StartAutoSaveTimer();
        return true;
    }
    if (cmd == "png" && w.size() >= 2) {
        FForm->grab().save(QString::fromStdString(OutPath(w[1] + ".png")));
        return true;
    }
    if (cmd == "state" && w.size() >= 2) {
        WriteState(OutPath(w[1]));
        return true;
    }
    if (cmd == "waitfor" && w.size() >= 2) {
        std::vector<std::string> f = Words(line, 2);
        std::error_code ec;
        return fs::exists(OutPath(f[1]), ec);
    }
    if (cmd == "quit") {
        ++FNext;  // closing may end the loop before the step returns
        FForm->close();
        --FNext;
        return true;
    }
    throw std::runtime_error("unknown script line");
}

void TTestHook::WriteState(const std::string& file)
{
    nlohmann::ordered_json j;
    j["caption"] = FForm->windowTitle().toStdString();
    j["eventFile"] = FForm->GetELoadedEventFileName();
    j["modified"] = FForm->GetEModified();
    const QRect g = FForm->geometry();
    j["geometry"] = {g.x(), g.y(), g.width(), g.height()};
    nlohmann::ordered_json guests = nlohmann::ordered_json::array();
    if (TQV_Event* e = FForm->Event()) {
        TGuestList& list = e->GetGuestList();
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            TQV_Guest* guest = list.GetGuest(i);
            guests.push_back({{"FIRSTNAME", guest->GetDataset()->GetField("FIRSTNAME")},
                              {"SURNAME", guest->GetDataset()->GetField("SURNAME")},
                              {"CITY", guest->GetDataset()->GetField("CITY")}});
        }
    }
    j["guests"] = guests;
    nlohmann::ordered_json asked = nlohmann::ordered_json::array();
    for (const TAsked& a : FAsked)
        asked.push_back({{"id", a.Id}, {"args", a.Args}, {"answer", a.Answer}});
    j["asked"] = asked;
    j["errors"] = FErrors;
    j["recent"] = FForm->RecentFiles();
    std::ofstream(file) << j.dump(2) << "\n";
}

} // namespace qv
