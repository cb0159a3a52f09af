#pragma once
// The program's test hook, switched on by the environment variable QV_TEST_HOOK naming
// a script. The script drives the running program the way a user would: actions by
// name, answers to questions and file dialogs, dropped files, pictures of windows and
// the program's state as JSON. Nothing listens on a socket.
//
// Script lines (blank lines and lines beginning "#" are skipped):
//   answer <PROMPT_ID> yes|no|cancel|ok|yestoall|notoall   queue the answer to a question
//   answer <PROMPT_ID> <answer> after <flag>   the same, given only once <flag> exists in the
//                                   output folder; "<PROMPT_ID>.asked" appears there meanwhile
//   file [<path>]                   queue the answer to the next file dialog (none: cancel)
//   action <NAME>                   run a main window action
//   drop <path>                     drop one file on the main window
//   set <FIELD> <value>             set a system field
//   dialog png <name>               wait for a modal dialog, save its picture
//   dialog action <NAME>            wait for a modal dialog, run its action
//   png <name>                      save a picture of the main window
//   state <file>                    write the state as JSON
//   bar <file>                      once no recount is pending, write the status bar's six counts as shown
//   waitfor <file>                  wait until the file exists (two program runs in step)
//   waitseat <table> <seat> <guest> wait until the guest sits on that seat (a poll of the service)
//   waitsent                        wait until no change of this run waits to reach the service
//   quit                            close the main window, after this step
//   dialog set <FIELD> <value>      set a field of the open data form dialog (OK: "dialog action OK_BUTTON")
//   editor set <FIELD> <value>      set a field of the guest editor's form
//   editor pick <FIELD> <text>      pick the choice shown as <text> in a combo box of the guest
//                                   editor, as the user does (the field's event runs)
//   editor apply                    apply the guest editor's edits
//   quickentry new|last <FIELD> <value>  type into the quick entry's empty row (a new guest) or
//                                   the last guest's row
//   select <name>[|<name>...]       select exactly these guests in the guest tree
//   relate <pref> <type|-> <a>|<b>[|<a>|<b>...]  relation of that preference (and type,
//                                   - none) between each pair of guests, both ways
//   dragtable <x> <y> <item>        drag a table library item onto the shown room view, dropped
//                                   at room point x, y
//   dragguests <table> <seat>       drag the guest tree's selection onto that seat (table
//                                   number, seat number) of the shown room view
//   menu <SUBMENU> <entry>          open a submenu of the menu bar and run an entry: its number
//                                   among the shown entries (0 first) or its caption
//   dialog field <FIELD> <value>    set a field of the open dialog's own form (report settings)
//   report <COMMAND> [<report name>] run a report command (SAVEREPORTPDF, SENDREPORTPDF, ...) for
//                                   the report of the newest report view, or the one of that name
//   dialog button <NAME>            press a button of the open message box (OK, Cancel, Yes ...)
//   dialog pick <row>               pick a row (0 first) of the open dialog's list
//   dialog state <file>             write the open dialog's title, text, list rows and OK state as JSON
//   ticketsel <FIELD>               check every guest of a selection list of the mode's ticket
//                                   window (MAIL_SELTICKETS, SELTICKETS ...)
//   waiterror                       wait until the program has shown an error
//   window <name> action <NAME>     run a command of a shown window of its own (by object name)
//   window <name> field <FIELD> <value>  set a field of that window's form, as typed
// Drags send the drag events to the target control (no drag loop). The state holds the
// seat of every seated guest, whether the service is online, whether changes wait unsent,
// its user and the enabled and visible states of the service commands. Lines other than
// answers and dialog lines wait while a dialog is open, a seating run or import is busy or a
// command started by an earlier line has not returned.
// Dialog lines run from the splash on: a script may answer the dialogs of start-up.
// Files are relative to QV_TEST_OUT (default: the script's folder).

#include "app/shelldialogs.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TQVMainForm;
class TSplash;

class TTestHook : public QObject {
    Q_OBJECT
public:
    // None unless QV_TEST_HOOK names a readable script.
    static std::unique_ptr<TTestHook> FromEnvironment();
    TTestHook(std::vector<std::string> script, std::string outDir);
    ~TTestHook() override;

    // The shell's questions answered from the script.
    std::unique_ptr<IQVShellDialogs> CreateDialogs();
    void SplashShown(TSplash& splash);
    void Start(TQVMainForm& form);
    void Finish(TQVMainForm& form);

    struct TAsked {
        std::string Id;
        std::vector<std::string> Args;
        std::string Answer;
    };
    std::vector<TAsked> FAsked;
    std::vector<std::string> FErrors;
    std::vector<std::string> FNotices;  // information and warnings, "kind: text"
    std::deque<std::pair<std::string, std::string>> FAnswers;  // prompt id, answer
    std::deque<std::string> FFiles;                              // "" cancels
    std::string OutPath(const std::string& name) const;
    void Fail(const std::string& why);

private:
    void Step();
    bool RunLine(const std::string& line);  // false: not yet, try again
    void WriteState(const std::string& file);
    bool RunWindowLine(const std::string& cmd, const std::string& line);
    void RunAfterThisStep(std::function<void()> command);

    std::vector<std::string> FScript;
    size_t FNext = 0;
    std::string FOutDir;
    TQVMainForm* FForm = nullptr;
    QTimer FTimer;
    int FWaitedSteps = 0;
    int FCommandsRunning = 0;  // started by action, report and menu lines, not yet returned
};

} // namespace qv
