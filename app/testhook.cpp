#include "app/testhook.h"

#include "app/guesteditor.h"
#include "app/laterwindows.h"
#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/mainform.h"
#include "app/mainform_commands.h"
#include "app/statusbar.h"
#include "app/quickentry.h"
#include "app/reportcommands.h"
#include "app/splash.h"
#include "core/longjob.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/eventfiles.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "event/ui/payloaddrag.h"
#include "forms/ui/datawindow.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/ticketsel.h"
#include "model/guestdrag.h"
#include "model/seats.h"
#include "roomview/qvview.h"
#include "roomview/tableview.h"
#include "roomview/tblibrary.h"
#include "ui/controls/menus.h"
#include "ui/controls/stringgrid.h"
#include "ui/dialogs/prompts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QPixmap>
#include <QPointer>
#include <QStandardItemModel>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <thread>

namespace fs = std::filesystem;

namespace qv {

namespace {

// The tests outside wait for a file to appear and read it at once: it appears whole.
void WriteWhole(const std::string& path, const std::string& text)
{
    const std::string part = path + ".part";
    {
        std::ofstream f(part, std::ios::binary);
        f << text;
    }
    std::error_code ec;
    fs::rename(part, path, ec);
}

bool SaveWhole(const QPixmap& picture, const std::string& path)
{
    const std::string part = path + ".part";
    if (!picture.save(QString::fromStdString(part), "PNG"))
        return false;
    std::error_code ec;
    fs::rename(part, path, ec);
    return !ec;
}


// A context menu's entry is named by the command it stands for.
std::string PopupEntryName(QAction* entry)
{
    auto* item = qobject_cast<QVMenuItem*>(entry);
    QAction* bound = item ? item->Action() : entry;
    return bound ? bound->objectName().toStdString() : std::string();
}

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
        // "<answer> after <flag>": the test outside changes the world before answering.
        if (const size_t after = answer.find(" after "); after != std::string::npos) {
            const std::string flag = FHook.OutPath(answer.substr(after + 7));
            answer.resize(after);
            WriteWhole(FHook.OutPath(id + ".asked"), "\n");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            std::error_code ec;
            while (!fs::exists(flag, ec) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!fs::exists(flag, ec))
                FHook.Fail("no " + flag + " to answer " + id);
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
    void InfoText(const std::string& text) override { Note("information", text); }
    void WarningText(const std::string& text) override { Note("warning", text); }
    int YesNoText(const std::string& id, const std::string& text) override { return Ask(id, {text}, "no"); }
    void Note(const char* kind, const std::string& text)
    {
        std::fprintf(stderr, "qvdesk %s: %s\n", kind, text.c_str());
        FHook.FNotices.push_back(std::string(kind) + ": " + text);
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

int HookNumber(const std::string& text)
{
    size_t used = 0;
    const int n = std::stoi(text, &used);
    if (used != text.size())
        throw std::runtime_error("not a number: " + text);
    return n;
}

TTableView* HookRoomView(TQVMainForm& form)
{
    TTableView* view = form.ActiveTableView();
    if (!view || !view->isVisible())
        throw std::runtime_error("no room view is shown");
    return view;
}

// A drag as Qt's drag loop delivers it to the control under the mouse: enter, a move
// on the way and the drop. A refusal anywhere is an error of the script's step.
// Ends the drag of `token` whatever happens, as the end of a real drag loop does.
void HookDeliverDrag(QWidget* target, const std::shared_ptr<TQVDragPayload>& payload, uint64_t token, QPoint at)
{
    struct TEnd {
        uint64_t Token;
        ~TEnd() { EndDrag(Token); }
    } end{token};
    const std::unique_ptr<QMimeData> mime(NewPayloadMime(*payload, token));
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    const QPoint from = at - QPoint(8, 8);
    QDragEnterEvent enter(from, actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        throw std::runtime_error("the room view refused the drag");
    QDragMoveEvent move(at, actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        throw std::runtime_error("the room view refused the drag at its target");
    }
    QDropEvent drop(QPointF(at), actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    if (!drop.isAccepted())
        throw std::runtime_error("the room view refused the drop");
}

TQV_Guest* HookGuestByName(TQV_Event& event, const std::string& name)
{
    TGuestList& list = event.GetGuestList();
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetGuest(i)->GetGuestName() == name)
            return list.GetGuest(i);
    throw std::runtime_error("no guest named " + name);
}

QMenu* HookFindSubmenu(const QList<QAction*>& items, const QString& name)
{
    for (QAction* a : items)
        if (QMenu* sub = a->menu()) {
            if (a->objectName() == name)
                return sub;
            if (QMenu* found = HookFindSubmenu(sub->actions(), name))
                return found;
        }
    return nullptr;
}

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
            SaveWhole(splash.grab(), OutPath("splash.png"));
    });
    // Dialog lines may answer what start-up asks already (the service's login).
    FTimer.start(20);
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

void TTestHook::RunAfterThisStep(std::function<void()> command)
{
    // Later, so that the dialogs the command opens are answered by the next lines.
    ++FCommandsRunning;
    QTimer::singleShot(0, this, [this, command = std::move(command)] {
        struct TDone {
            int& Running;
            ~TDone() { --Running; }
        } done{FCommandsRunning};
        command();
    });
}

void TTestHook::Fail(const std::string& why)
{
    std::fprintf(stderr, "qvdesk test hook: %s\n", why.c_str());
    WriteWhole(OutPath("hook-failure.txt"), why + "\n");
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
        // Where a script stopped shows in the test's output.
        std::fprintf(stderr, "qvdesk test hook: done: %s\n", line.c_str());
        ++FNext;
        FWaitedSteps = 0;
    } else if (FCommandsRunning == 0 && ++FWaitedSteps > 6000) {
        // A slow command (a large delete, a send to the service) is not a hang of the script.
        // What held the script shows in the test's output.
        std::string held;
        if (auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget()))
            held = " (a message is open: " + box->Message->text().toStdString() + ")";
        else if (QWidget* modal = QApplication::activeModalWidget())
            held = " (a dialog is open: " + modal->windowTitle().toStdString() + ")";
        else if (LongJobActive())
            held = " (a long job runs)";
        Fail("waited too long at: " + line + held);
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
    if (cmd == "dialog" && w.size() >= 3 && w[1] == "set") {
        TDynamicPromptForm* prompt = ActiveDynamicPrompt();
        if (!prompt || modal != prompt)
            return false;
        std::vector<std::string> f = Words(line, 4);
        prompt->SetFieldValue(f[2], f.size() > 3 ? f[3] : "");
        return true;
    }
    if (cmd == "dialog" && w.size() >= 3 && w[1] == "field") {
        // A field of the modal dialog's own form (the report settings, the table wizard).
        auto* frame = modal ? modal->findChild<TdynamicFrame*>() : nullptr;
        if (!frame)
            return false;
        std::vector<std::string> f = Words(line, 4);
        frame->localdata()->SetField(f[2], f.size() > 3 ? f[3] : "");
        frame->updatefield(f[2], true);
        frame->SetModified(true);
        return true;
    }
    if (cmd == "dialog" && w.size() >= 3 && w[1] == "button") {
        // A button of the open message box ("OK", "Cancel", "Retry", ...).
        auto* box = qobject_cast<TMessageForm*>(modal);
        if (!box)
            return false;
        auto* button = box->findChild<QPushButton*>(QString::fromStdString(w[2]));
        if (!button)
            throw std::runtime_error("the message has no button " + w[2] + ": " + box->Message->text().toStdString());
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
        return true;
    }
    if (cmd == "dialog" && w.size() >= 3 && w[1] == "pick") {
        // Picks a row of the open dialog's list, as a click on it does.
        auto* list = modal ? modal->findChild<QTreeWidget*>() : nullptr;
        if (!list)
            return false;
        const int row = HookNumber(w[2]);
        if (row < 0 || row >= list->topLevelItemCount())
            throw std::runtime_error("the list has no row " + w[2]);
        list->setCurrentItem(list->topLevelItem(row));
        list->topLevelItem(row)->setSelected(true);
        return true;
    }
    if (cmd == "dialog" && w.size() >= 3 && w[1] == "state") {
        // The open dialog's list rows and whether OK can be pressed.
        if (!modal)
            return false;
        nlohmann::ordered_json j;
        j["title"] = modal->windowTitle().toStdString();
        if (auto* box = qobject_cast<TMessageForm*>(modal))
            j["text"] = box->Message->text().toStdString();
        if (auto* prompt = qobject_cast<TDynamicPromptForm*>(modal)) {
            prompt->OK_BUTTONUpdate();
            j["ok"] = prompt->OkAction && prompt->OkAction->isEnabled();
        }
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        if (auto* list = modal->findChild<QTreeWidget*>())
            for (int r = 0; r < list->topLevelItemCount(); ++r)
                rows.push_back(list->topLevelItem(r)->text(0).toStdString());
        j["rows"] = rows;
        WriteWhole(OutPath(w[2]), j.dump(2) + "\n");
        return true;
    }
    if (cmd == "dialog" && w.size() == 3) {
        if (!modal)
            return false;
        if (w[1] == "png")
            return SaveWhole(modal->grab(), OutPath(w[2] + ".png")) || true;
        for (QAction* a : modal->findChildren<QAction*>())
            if (a->objectName().toStdString() == w[2]) {
                a->trigger();
                return true;
            }
        throw std::runtime_error("the dialog has no action " + w[2]);
    }
    // Everything else waits for the dialogs to close, a seating run to end and the commands
    // run by earlier lines to return: a command's confirmation runs an event loop of its own,
    // and a state written from there would show the event before the command acted.
    if (modal || !FForm || LongJobActive() || FCommandsRunning > 0)
        return false;
    if (cmd == "action" && w.size() >= 2) {
        QAction* a = FForm->FindAction(w[1]);
        if (!a)
            throw std::runtime_error("no action " + w[1]);
        // A user cannot run a disabled command; the enabled states follow on an idle timer.
        if (!a->isEnabled())
            FForm->UpdateActions();
        // Windows update their commands on their own timers: a command that follows the
        // ticket window's state is given a moment.
        if (!a->isEnabled() && FWaitedSteps < 50)
            return false;
        if (!a->isEnabled())
            throw std::runtime_error("the action " + w[1] + " is disabled");
        // Run after this step: a dialog the command opens is then answered by the next lines.
        RunAfterThisStep([a = QPointer<QAction>(a)] {
            if (a)
                a->trigger();
        });
        return true;
    }
    if (cmd == "report" && w.size() >= 2) {
        // The report shown by the newest report view, or the one of that name.
        std::vector<std::string> f = Words(line, 3);
        TQV_Report* report = nullptr;
        for (IQVReportView* v : FForm->ReportViews())
            if (TQV_Report* r = v->GetEReport())
                if (f.size() < 3 || (ReportCommandSlot().Name && ReportCommandSlot().Name(*r) == f[2]))
                    report = r;
        if (!report || !ReportCommandSlot().Run)
            throw std::runtime_error("no report for " + line);
        const std::string command = f[1];
        RunAfterThisStep([command, report] {
            try {
                ReportCommandSlot().Run(command, report);
            } catch (const std::exception& e) {
                if (MainForm())
                    MainForm()->ShowError(e.what());
            }
        });
        return true;
    }
    if (cmd == "popup" && w.size() >= 2) {
        // An entry of the newest report view's context menu, by its command's name or its
        // text, as a right click on the page and a click on the entry do.
        std::vector<std::string> f = Words(line, 2);
        QWidget* view = FForm->ReportViews().empty() ? nullptr : dynamic_cast<QWidget*>(FForm->ReportViews().back());
        QMenu* popup = view ? view->findChild<QMenu*>("DocZoomPopupMenu") : nullptr;
        if (!popup)
            throw std::runtime_error("no report view with a context menu");
        emit popup->aboutToShow();
        QAction* entry = nullptr;
        std::string listed;
        for (QAction* a : popup->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const std::string name = PopupEntryName(a);
            if (name == f[1] || a->text().remove('&').toStdString() == f[1])
                entry = a;
            listed += " [" + name + (a->isEnabled() ? "]" : " (disabled)]");
        }
        if (!entry || !entry->isEnabled())
            throw std::runtime_error("the report view's context menu has no enabled entry " + f[1] + "; it shows" + listed);
        RunAfterThisStep([a = QPointer<QAction>(entry)] {
            if (a)
                a->trigger();
        });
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
    if (cmd == "autosave") {  // one tick of the automatic copies, without waiting minutes
        FForm->DoAutoSave();
        return true;
    }
    if (cmd == "png" && w.size() >= 2) {
        SaveWhole(FForm->grab(), OutPath(w[1] + ".png"));
        return true;
    }
    if (cmd == "state" && w.size() >= 2) {
        WriteState(OutPath(w[1]));
        return true;
    }
    if (cmd == "bar" && w.size() >= 2) {
        // The six counts as the status bar shows them, once a pending recount ran: nothing
        // here asks for one.
        TQVStatusBar* bar = FForm->Commands().StatusBar();
        if (!bar)
            throw std::runtime_error("no status bar");
        if (bar->RecountTimer().isActive())
            return false;
        nlohmann::ordered_json counts = nlohmann::ordered_json::array();
        for (int panel = 1; panel <= 6; ++panel)
            counts.push_back(bar->PanelText(panel).toStdString());
        WriteWhole(OutPath(w[1]), counts.dump() + "\n");
        return true;
    }
    if (cmd == "waitevent") {
        // Until an event file is open; "waitevent online": until an event of the service is,
        // as a load that replaces an open file ends.
        const std::string& name = FForm->GetELoadedEventFileName();
        if (w.size() >= 2 && w[1] == "online")
            return IsOnlineEventName(name, false);
        if (w.size() >= 2)
            throw std::runtime_error("waitevent [online]");
        return !name.empty();
    }
    if (cmd == "waitseat" && w.size() >= 3) {
        // Until the guest sits on that seat (table number and seat number), as a poll of the
        // service brings it.
        std::vector<std::string> f = Words(line, 4);
        if (f.size() < 4 || !FForm->Event())
            throw std::runtime_error("waitseat <table> <seat> <guest name>");
        TQV_Seat* seat = HookGuestByName(*FForm->Event(), f[3])->GetSeat();
        TQV_Object* table = seat ? TQV_Object::GetOuterTable(seat) : nullptr;
        return table && table->FTableIdx + 1 == HookNumber(f[1]) && seat->FSeatID == f[2];
    }
    if (cmd == "waitsent")  // until no change of this run waits to reach the service
        return !FForm->OnlineModule() || !FForm->OnlineModule()->HasUnsentChanges();
    if (cmd == "waiterror")  // until the program has shown an error
        return !FErrors.empty();
    if (cmd == "waitfor" && w.size() >= 2) {
        std::vector<std::string> f = Words(line, 2);
        std::error_code ec;
        return fs::exists(OutPath(f[1]), ec);
    }
    if (cmd == "quit") {
        // After this step: the questions closing asks (a window's own message box
        // among them) are answered by the next lines; a refused close goes on with them.
        QTimer::singleShot(0, FForm, [form = FForm] { form->close(); });
        return true;
    }
    if (RunWindowLine(cmd, line))
        return true;
    throw std::runtime_error("unknown script line");
}

bool TTestHook::RunWindowLine(const std::string& cmd, const std::string& line)
{
    TQV_Event* event = FForm->Event();
    if (cmd == "editor") {
        std::vector<std::string> f = Words(line, 4);
        TGuestForm1* editor = GuestEditor();
        if (!editor || !editor->Guest() || !editor->InEditMode())
            throw std::runtime_error("the guest editor edits no guest");
        if (f.size() >= 3 && f[1] == "set") {
            editor->Frame()->localdata()->SetField(f[2], f.size() > 3 ? f[3] : "");
            editor->Frame()->updatefield(f[2], true);
            editor->Frame()->SetModified(true);
        } else if (f.size() >= 3 && f[1] == "pick") {
            // A choice picked in the field's combo box by its shown text, as the user
            // does: the field's own event (DEFAULTING) runs.
            auto* box = editor->Frame()->findChild<QComboBox*>(QString::fromStdString(f[2]));
            const std::string text = f.size() > 3 ? f[3] : "";
            const int i = box ? box->findText(QString::fromStdString(text), Qt::MatchExactly) : -1;
            if (i < 0)
                throw std::runtime_error("the guest editor offers no choice " + text + " in " + f[2]);
            box->setCurrentIndex(i);
        } else if (f.size() == 2 && f[1] == "apply") {
            editor->Frame()->ApplyDataAction()->trigger();
        } else {
            throw std::runtime_error("editor set|pick <FIELD> <value> or editor apply");
        }
        return true;
    }
    if (cmd == "quickentry") {
        std::vector<std::string> f = Words(line, 4);
        TQuickEntryForm* qe = QuickEntry();
        if (!qe || !qe->isVisible())
            throw std::runtime_error("quick entry is not shown");
        if (f.size() < 3 || (f[1] != "new" && f[1] != "last"))
            throw std::runtime_error("quickentry new|last <FIELD> <value>");
        const std::vector<std::string>& fields = qe->GuestColumnList();
        const auto it = std::find(fields.begin(), fields.end(), f[2]);
        if (it == fields.end())
            throw std::runtime_error("quick entry shows no column " + f[2]);
        // The grid's first column holds the guest key; the empty row is the last one.
        const int col = int(it - fields.begin()) + 1;
        const int row = qe->Grid()->RowCount() - (f[1] == "new" ? 1 : 2);
        if (row < 0 || (f[1] == "last" && !qe->RowGuest(row)))
            throw std::runtime_error("quick entry has no such row");
        qe->StringGrid1SetEditText(col, row, f.size() > 3 ? f[3] : "");
        return true;
    }
    if (cmd == "select") {
        std::vector<std::string> f = Words(line, 2);
        TFormGuestTree* tree = GuestTreeWindow();
        if (!tree || !event || f.size() < 2)
            throw std::runtime_error("no guest tree or no names");
        bool first = true;
        for (const QString& name : QString::fromStdString(f[1]).split('|')) {
            tree->GuestTreeviewFrame->SelectGuest(HookGuestByName(*event, name.trimmed().toStdString()), false, first);
            first = false;
        }
        return true;
    }
    if (cmd == "relate") {
        std::vector<std::string> f = Words(line, 4);
        if (!event || f.size() < 4)
            throw std::runtime_error("no event or no pairs");
        const int pref = std::stoi(f[1]);
        const std::string type = f[2] == "-" ? "" : f[2];
        std::unordered_map<std::string, TQV_Guest*> byName;
        TGuestList& list = event->GetGuestList();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            byName.emplace(list.GetGuest(i)->GetGuestName(), list.GetGuest(i));
        const QStringList names = QString::fromStdString(f[3]).split('|');
        if (names.size() % 2)
            throw std::runtime_error("relate: names come in pairs");
        for (qsizetype k = 0; k + 1 < names.size(); k += 2) {
            const auto a = byName.find(names[k].trimmed().toStdString()), b = byName.find(names[k + 1].trimmed().toStdString());
            if (a == byName.end() || b == byName.end())
                throw std::runtime_error("relate: no guest named " + names[k].toStdString() + " or " + names[k + 1].toStdString());
            event->GetGuestRelationList().SetRelation(a->second, b->second, type, pref, true);
        }
        return true;
    }
    if (cmd == "dragtable") {
        std::vector<std::string> f = Words(line, 4);
        TFormLibrary* library = TableLibraryForm();
        if (!library || f.size() < 4)
            throw std::runtime_error("no table library or dragtable <x> <y> <item>");
        TTableView* view = HookRoomView(*FForm);
        // The user picks the item from the list of all objects and drags it off.
        library->SelectCategory("ALL");
        int row = -1;
        for (int r = 0; r < library->Model()->rowCount() && row < 0; ++r)
            if (library->Model()->item(r, 0)->text().toStdString() == f[3])
                row = r;
        if (row < 0)
            throw std::runtime_error("the table library lists no " + f[3]);
        library->SelectRow(row);
        std::shared_ptr<TQVDragPayload> payload;
        uint64_t token = 0;
        // The library's own drag start, with its payload taken here instead of a drag loop.
        struct TRestore {
            TFormLibrary* Library;
            decltype(TFormLibrary::OnStartDrag) Kept;
            ~TRestore() { Library->OnStartDrag = std::move(Kept); }
        } restore{library, std::move(library->OnStartDrag)};
        library->OnStartDrag = [&payload, &token](const std::shared_ptr<TQVDragPayload>& p, uint64_t t) {
            payload = p;
            token = t;
        };
        library->StartDragOfSelection();
        if (!payload)
            throw std::runtime_error("the table library started no drag");
        const TQVPoint at = view->FQVView->ViewToScreen(TQVPoint{HookNumber(f[1]), HookNumber(f[2])});
        HookDeliverDrag(view->FQVView, payload, token, QPoint(at.X, at.Y));
        return true;
    }
    if (cmd == "dragguests") {
        std::vector<std::string> f = Words(line, 3);
        TFormGuestTree* tree = GuestTreeWindow();
        if (!tree || f.size() < 3)
            throw std::runtime_error("no guest tree or dragguests <table> <seat>");
        TTableView* view = HookRoomView(*FForm);
        const int table = HookNumber(f[1]);
        TQV_Seat* target = nullptr;
        TQV_ObjectList seats;
        if (view->Room())
            view->Room()->GetSeats(seats);
        for (TQV_Object* o : seats) {
            auto* seat = dynamic_cast<TQV_Seat*>(o);
            TQV_Object* t = seat ? TQV_Object::GetOuterTable(seat) : nullptr;
            if (t && t->FTableIdx + 1 == table && seat->FSeatID == f[2])
                target = seat;
        }
        if (!target)
            throw std::runtime_error("the room has no seat " + f[2] + " at table " + f[1]);
        std::shared_ptr<TGuestDragObject> payload = tree->GuestTreeviewFrame->MakeDragObject();
        if (!payload)
            throw std::runtime_error("the guest tree's selection gives no drag");
        const TQVRect r = view->FQVView->ViewToScreen(target->GetObjectWorldRect());
        HookDeliverDrag(view->FQVView, payload, StartDrag(payload), QPoint(r.X + r.Width / 2, r.Y + r.Height / 2));
        return true;
    }
    if (cmd == "datawindow") {
        // A field of a docked data window (EVENTFORM, PLANNERFORM, BUDGETFORM) as typed, or
        // its form applied as its Apply button does.
        std::vector<std::string> f = Words(line, 5);
        auto* window = f.size() > 1 ? dynamic_cast<TDataWindow*>(FForm->ToolWindow(f[1])) : nullptr;
        if (!window)
            throw std::runtime_error("no data window " + (f.size() > 1 ? f[1] : std::string()));
        TdynamicFrame* frame = window->Frame();
        if (f.size() >= 4 && f[2] == "set" && frame->GetField(f[3])) {
            frame->localdata()->SetField(f[3], f.size() > 4 ? f[4] : "");
            frame->updatefield(f[3], true);
            frame->SetModified(true);
        } else if (f.size() == 3 && f[2] == "apply") {
            frame->ApplyDataAction()->trigger();
        } else {
            throw std::runtime_error("datawindow <id> set <FIELD> <value> or datawindow <id> apply");
        }
        return true;
    }
    if (cmd == "window") {
        // A window of its own (the role manager): one of its commands, or a field of its form.
        std::vector<std::string> f = Words(line, 5);
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (f.size() > 1 && w->isVisible() && w->objectName().toStdString() == f[1])
                window = w;
        if (!window)
            throw std::runtime_error("no window " + (f.size() > 1 ? f[1] : std::string()) + " is shown");
        if (f.size() == 4 && f[2] == "action") {
            QAction* a = window->findChild<QAction*>(QString::fromStdString(f[3]));
            if (!a || !a->isEnabled())
                throw std::runtime_error("the window has no enabled action " + f[3]);
            a->trigger();
        } else if (f.size() >= 4 && f[2] == "field") {
            TdynamicFrame* frame = nullptr;
            for (QWidget* child : window->findChildren<QWidget*>())
                if (auto* fr = dynamic_cast<TdynamicFrame*>(child); fr && fr->localdata() && fr->GetField(f[3]))
                    frame = fr;
            if (!frame)
                throw std::runtime_error("the window has no form with a field " + f[3]);
            frame->localdata()->SetField(f[3], f.size() > 4 ? f[4] : "");
            frame->updatefield(f[3], true);
            frame->SetModified(true);
        } else if (f.size() == 5 && f[2] == "pick") {
            // A box's entry chosen as a click does (the card designer's layout).
            auto* box = window->findChild<QComboBox*>(QString::fromStdString(f[3]));
            const int i = box ? box->findText(QString::fromStdString(f[4])) : -1;
            if (i < 0)
                throw std::runtime_error("the window has no box " + f[3] + " with " + f[4]);
            box->setCurrentIndex(i);
            emit box->activated(i);
        } else if (f.size() == 5 && f[2] == "drag") {
            // A mouse drag inside a child: "x1 y1 x2 y2" (a help line out of a ruler).
            QWidget* child = window->findChild<QWidget*>(QString::fromStdString(f[3]));
            std::istringstream at(f[4]);
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            if (!child || !(at >> x1 >> y1 >> x2 >> y2))
                throw std::runtime_error("window <name> drag <child> <x1> <y1> <x2> <y2>");
            auto send = [child](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
                QMouseEvent e(type, p, child->mapToGlobal(p), button, buttons, Qt::NoModifier);
                QApplication::sendEvent(child, &e);
            };
            send(QEvent::MouseButtonPress, {x1, y1}, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, {x2, y2}, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, {x2, y2}, Qt::LeftButton, Qt::NoButton);
        } else {
            throw std::runtime_error("window <name> action <NAME>, field <FIELD> <value>, pick <box> <entry> or "
                                     "drag <child> <x1> <y1> <x2> <y2>");
        }
        return true;
    }
    if (cmd == "ticketsel") {
        // Checks every guest of a selection list of the mode's ticket window: all rows
        // selected, then the list's own check command.
        std::vector<std::string> f = Words(line, 2);
        IQVTicketWindow* window = FForm->ExecMode() == qvemMailing ? FForm->MailingWindow() : FForm->TicketWindow();
        auto* frame = window && window->Widget() ? window->Widget()->findChild<TdynamicFrame*>() : nullptr;
        auto* field = frame && f.size() > 1 ? dynamic_cast<TFormField*>(frame->GetField(f[1])) : nullptr;
        IQVTicketSelFrame* sel = field ? TicketSelFrameOf(field->Control()) : nullptr;
        if (!sel)
            throw std::runtime_error("the ticket window shows no selection list " + (f.size() > 1 ? f[1] : std::string()));
        auto* tree = sel->Widget()->findChild<QTreeView*>();
        QAction* check = sel->FindAction("CHECKSELECTED");
        if (!tree || !check)
            throw std::runtime_error("the selection list has no tree or no check command");
        tree->expandAll();
        tree->selectAll();
        if (!check->isEnabled())
            throw std::runtime_error("the selection list's check command is disabled");
        check->trigger();
        return true;
    }
    if (cmd == "menu") {
        std::vector<std::string> f = Words(line, 3);
        QMenu* sub = f.size() == 3 ? HookFindSubmenu(FForm->menuBar()->actions(), QString::fromStdString(f[1])) : nullptr;
        if (!sub)
            throw std::runtime_error("the menu bar has no submenu " + (f.size() > 1 ? f[1] : std::string()));
        // The idle update the user's way to the menu gives, then what opening the menu
        // does: its entries are filled as it shows.
        FForm->UpdateActions();
        emit sub->aboutToShow();
        std::vector<QAction*> shown;
        for (QAction* a : sub->actions())
            if (a->isVisible() && !a->isSeparator())
                shown.push_back(a);
        QAction* entry = nullptr;
        const bool numeric = !f[2].empty() && std::all_of(f[2].begin(), f[2].end(), [](char c) { return c >= '0' && c <= '9'; });
        if (numeric) {
            const size_t n = size_t(HookNumber(f[2]));
            entry = n < shown.size() ? shown[n] : nullptr;
        } else {
            for (QAction* a : shown)
                if (a->text().remove('&').toStdString() == f[2])
                    entry = a;
        }
        if (!entry || !entry->isEnabled()) {
            std::string listed;
            for (QAction* a : shown)
                listed += " [" + a->text().remove('&').toStdString() + (a->isEnabled() ? "]" : " (disabled)]");
            throw std::runtime_error("the menu " + f[1] + " has no enabled entry " + f[2] + "; it shows" + listed);
        }
        // Runs after this step, so that its dialogs can be answered. The menu may be filled
        // again before then, which replaces its entries: trigger the entry of that text then.
        RunAfterThisStep([this, menu = QPointer<QMenu>(sub), text = entry->text(), line] {
            if (menu)
                for (QAction* a : menu->actions())
                    if (a->text() == text && a->isVisible() && a->isEnabled()) {
                        a->trigger();
                        return;
                    }
            Fail(line + ": the menu entry was gone when it was to run");
        });
        return true;
    }
    return false;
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
    // The event's own name and its plan record (the plan and budget windows share it).
    nlohmann::ordered_json plan = nlohmann::ordered_json::object();
    if (TQV_Event* e = FForm->Event()) {
        j["eventName"] = e->GetField("EVENTNAME");
        for (const std::string& name : e->GetEventPlanData().GetFieldList())
            plan[name] = e->GetEventPlanData().GetField(name);
    }
    j["plan"] = plan;
    // Every occupied seat: its guest, room, table and seat number.
    nlohmann::ordered_json seated = nlohmann::ordered_json::object();
    if (TQV_Event* e = FForm->Event())
        if (auto* rooms = dynamic_cast<TRoomList*>(e->GetRoomList()))
            for (int32_t r = 0; r < rooms->GetCount(); ++r) {
                TQV_ObjectList seats;
                rooms->GetRoomGroup(r)->GetSeats(seats);
                for (TQV_Object* o : seats) {
                    auto* seat = dynamic_cast<TQV_Seat*>(o);
                    TQV_Guest* guest = seat ? seat->GetGuest() : nullptr;
                    if (!guest)
                        continue;
                    TQV_Object* table = TQV_Object::GetOuterTable(seat);
                    seated[guest->GetGuestName()] = {{"room", rooms->GetRoom(r)->GetName()},
                                                     {"table", table ? table->GetTableID() : std::string()},
                                                     {"seat", seat->FSeatID},
                                                     {"seatKey", GUIDToString(seat->GetUniqueID())},
                                                     {"guestSeated", guest->GetSeat() == seat}};
                }
            }
    j["seats"] = seated;
    nlohmann::ordered_json asked = nlohmann::ordered_json::array();
    for (const TAsked& a : FAsked)
        asked.push_back({{"id", a.Id}, {"args", a.Args}, {"answer", a.Answer}});
    j["asked"] = asked;
    j["errors"] = FErrors;
    j["notices"] = FNotices;
    j["recent"] = FForm->RecentFiles();
    // The service: on- or offline, who is logged in, what its commands offer.
    j["online"] = FForm->IsOnline();
    j["unsent"] = FForm->OnlineModule() && FForm->OnlineModule()->HasUnsentChanges();
    j["user"] = FForm->GetEUserID();
    FForm->UpdateActions();
    nlohmann::ordered_json commands = nlohmann::ordered_json::object();
    for (const char* name : {"SYNCFROMREST", "SYNCTOREST", "SYNCREST", "WINDOW_USERMANAGER", "MAILING_STATUS"})
        if (QAction* a = FForm->FindAction(name))
            commands[name] = {{"visible", a->isVisible()}, {"enabled", a->isEnabled()}};
    j["commands"] = commands;
    // What the user reads on every named command and on the menu bar.
    nlohmann::ordered_json captions = nlohmann::ordered_json::object();
    for (QAction* a : FForm->findChildren<QAction*>())
        if (!a->objectName().isEmpty())
            captions[a->objectName().toStdString()] = a->text().remove('&').toStdString();
    j["captions"] = captions;
    nlohmann::ordered_json menus = nlohmann::ordered_json::array();
    if (QMenuBar* bar = FForm->findChild<QMenuBar*>())
        for (QAction* a : bar->actions())
            if (a->isVisible() && !a->text().isEmpty())
                menus.push_back(a->text().remove('&').toStdString());
    j["menus"] = menus;
    // The other windows shown on their own, and the rooms.
    nlohmann::ordered_json windows = nlohmann::ordered_json::array();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != FForm && w->isVisible() && !w->objectName().isEmpty() && w->windowType() != Qt::Popup &&
            w->windowType() != Qt::ToolTip)
            windows.push_back(w->objectName().toStdString());
    j["windows"] = windows;
    nlohmann::ordered_json roomNames = nlohmann::ordered_json::array();
    if (TQV_Event* e = FForm->Event())
        if (auto* rooms = dynamic_cast<TRoomList*>(e->GetRoomList()))
            for (int32_t r = 0; r < rooms->GetCount(); ++r)
                roomNames.push_back(rooms->GetRoom(r)->GetName());
    j["rooms"] = roomNames;
    // The role configuration as the role manager and the picture lists show it.
    nlohmann::ordered_json roleNames = nlohmann::ordered_json::array();
    nlohmann::ordered_json pictureNames = nlohmann::ordered_json::array();
    if (auto* config = dynamic_cast<TRoleConfig*>(FForm->GetRoleConfig())) {
        for (int32_t i = 0; i < config->RoleList().count(); ++i)
            if (config->RoleList().GetRole(i)->GetRoleKind() != rtGuestGroupRole)
                roleNames.push_back(config->RoleList().GetRoleName(i));
        for (int32_t i = 0; i < config->RoleImageList().count(); ++i)
            pictureNames.push_back(config->RoleImageList().GetImage(i)->ImageName());
    }
    j["roles"] = roleNames;
    j["rolePictures"] = pictureNames;
    // The seated count as the status bar shows it and as reports read it.
    if (TQVStatusBar* bar = FForm->Commands().StatusBar()) {
        bar->UpdateCounts();
        j["statusSeated"] = bar->PanelText(6).toStdString();
        nlohmann::ordered_json counts = nlohmann::ordered_json::array();
        for (int panel = 1; panel <= 6; ++panel)
            counts.push_back(bar->PanelText(panel).toStdString());
        j["statusCounts"] = counts;
    }
    if (TQV_Event* e = FForm->Event())
        j["countSeated"] = e->GetField("COUNT_SEATED");
    // The newest report view as its user sees it: the zoom its box shows, the rulers, the
    // entries of its context menu.
    if (auto* view = FForm->ReportViews().empty() ? nullptr : dynamic_cast<QWidget*>(FForm->ReportViews().back())) {
        nlohmann::ordered_json shown;
        if (auto* zoom = view->findChild<QComboBox*>("ZoomCombo"))
            shown["zoom"] = zoom->currentText().toStdString();
        if (auto* ruler = view->findChild<QWidget*>("HorizontalRuler"))
            shown["ruler"] = ruler->isVisibleTo(view);
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        if (auto* popup = view->findChild<QMenu*>("DocZoomPopupMenu"))
            for (QAction* a : popup->actions())
                if (!a->isSeparator())
                    entries.push_back(PopupEntryName(a));
        shown["popup"] = entries;
        j["reportView"] = shown;
    }
    WriteWhole(file, j.dump(2) + "\n");
}

} // namespace qv
