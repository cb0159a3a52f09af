// The ticket window over a real event, the shipped forms, ticket report and card
// layouts and the real layout engine, printing into PDF files; the guest trees are a
// small stand-in frame behind the same factory, the questions answered from a queue.

#include "app/roomrender.h"
#include "cards/cardconfig.h"
#include "cards/ui/ticketprint.h"
#include "cards/ui/ticketwindow.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/uil.h"
#include "core/tests/support/core_fakes.h"
#include "event/eventdata.h"
#include "event/tickets.h"
#include "eventxmlfixture.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/ticketsel.h"
#include "model/guests.h"
#include "model/seats.h"
#include "online/mailhooks.h"
#include "online/mailmodule.h"
#include "online/mailtracker.h"
#include "reports/layoutdll.h"
#include "reports/reportdata.h"
#include "reports/reports.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/tests/qtapp.h"

#include <QAction>
#include <QImage>
#include <QPrinter>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// The tree of a TICKETSEL field: the event's guests in list order, checked while the
// guest is selected in the tree's nature.
class FakeSelFrame : public QWidget, public IQVTicketSelFrame {
public:
    FakeSelFrame(QWidget* owner, TTicketSelNature nature) : QWidget(owner), Nature(nature) {}
    QWidget* Widget() override { return this; }
    // Records the text for the tests to compare. The window joins group and name with a bar, so
    // "Family" and "Mil" arrive as "Family|Mil".
    void SetESelString(const std::string& text) override { Searches.push_back(text); }
    // The mark lives in the guest, not in the frame: this maps the tree's nature to the guest's
    // matching question. ResetChecks and TicketSelCount both go through it, so they agree on who
    // is selected. A nature without a case of its own counts as letter printing.
    bool Selected(TQV_Guest* g) const
    {
        switch (Nature) {
        case TTicketSelNature::tsnTicketPrinting: return g->IsSelectedForPrinting();
        case TTicketSelNature::tsnTicketMailing: return g->IsSelectedForTicketMailing();
        case TTicketSelNature::tsnMailMailing: return g->IsSelectedForMailMailing();
        default: return g->IsSelectedForLetterPrinting();
        }
    }
    // The open event is looked up again on every call, so the tree follows a change of event
    // without being told. With no event open, or one of another type, the cast gives null and the
    // list is empty.
    std::vector<TQV_Guest*> All() const
    {
        std::vector<TQV_Guest*> out;
        if (auto* ev = dynamic_cast<TQV_Event*>(OpenEvent()))
            for (int32_t i = 0; i < ev->GetGuestList().GetCount(); ++i)
                out.push_back(ev->GetGuestList().GetGuest(i));
        return out;
    }
    // Walks the guest list rather than Checked, because a set of pointers is ordered by address.
    // Going through All() gives the guests in list order, and the print test relies on that order
    // for its ticket numbers and for the selected keys.
    int GetTicketGuests(std::vector<TQV_Guest*>& guests) override
    {
        guests.clear();
        for (TQV_Guest* g : All())
            if (Checked.count(g))
                guests.push_back(g);
        return int(guests.size());
    }
    void ShowOnlyTicketGuests() override { Calls.push_back("ShowOnly"); }
    void UpdateSelection() override { Calls.push_back("UpdateSelection"); }
    // Shared body of the four Uncheck calls. It notes the call's name, then rebuilds Checked from
    // the guests' own marks, so a guest whose mark went with printing or mailing drops out and a
    // failed one stays. A guest put into Checked by hand, without a mark, is lost here too.
    void ResetChecks(const char* name)
    {
        Calls.push_back(name);
        Checked.clear();
        for (TQV_Guest* g : All())
            if (Selected(g))
                Checked.insert(g);
    }
    void UncheckAllPrinted() override { ResetChecks("UncheckAllPrinted"); }
    void UncheckAllTicketMailed() override { ResetChecks("UncheckAllTicketMailed"); }
    void UncheckAllMailMailed() override { ResetChecks("UncheckAllMailMailed"); }
    void UncheckAllLettersPrinted() override { ResetChecks("UncheckAllLettersPrinted"); }
    int TicketSelCount() const override
    {
        // Counts the guests' marks, not the entries of Checked; the two differ when a test fills
        // Checked directly. Each true result adds 1 to the sum.
        int n = 0;
        for (TQV_Guest* g : All())
            n += Selected(g);
        return n;
    }
    bool AutoSelectEscort() const override { return Escort; }
    void SetAutoSelectEscort(bool on) override { Escort = on; }
    bool AutoSelectGroup() const override { return Group; }
    void SetAutoSelectGroup(bool on) override { Group = on; }
    void SetReadOnly(bool on) override { ReadOnly = on; }
    // The user's click on a guest's box.
    void Check(TQV_Guest* g)
    {
        // The guest decides whether it may be selected, and a refusal leaves the box unchecked. A
        // guest without a seat refuses a ticket mail, for example, so Checked stays empty for it.
        bool ok = false;
        switch (Nature) {
        case TTicketSelNature::tsnTicketPrinting: ok = g->SelectForPrinting(true); break;
        case TTicketSelNature::tsnTicketMailing: ok = g->SelectForTicketMailing(true); break;
        case TTicketSelNature::tsnMailMailing: ok = g->SelectForMailMailing(true); break;
        default: ok = g->SelectForLetterPrinting(true); break;
        }
        if (ok)
            Checked.insert(g);
    }

    TTicketSelNature Nature;
    // Open to the tests, which insert guests that Check would refuse in order to see how the
    // window treats them.
    std::set<TQV_Guest*> Checked;
    // Both lists only grow, in call order, so back() is the latest call and a whole-list
    // comparison covers everything since the frame was made.
    std::vector<std::string> Searches, Calls;
    // ReadOnly just stores what the window asked for; Check does not look at it, so a test can
    // still check a guest in a read-only tree.
    bool Escort = false, Group = false, ReadOnly = false;
};

// The loopback test receiver, run in dir with the given arguments, stopped with the test.
class TSmtpStub {
public:
    // Starts the server as a child process: python3, the stub script, the directory, then the
    // extra arguments. The directory is also where the server leaves its port file and the
    // received mails.
    TSmtpStub(const fs::path& dir, std::vector<std::string> args) : FDir(dir)
    {
        // The entries point into FDir and args, which live until the constructor ends; the child
        // gets its own copy of that memory with the fork. The casts are there because execv takes
        // pointers to non-const characters.
        std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(QV_SMTP_STUB),
                                const_cast<char*>(FDir.c_str())};
        for (std::string& a : args)
            argv.push_back(a.data());
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        // The argument list is complete before the fork, so the child has only system calls left
        // to make. Allocating memory between fork and exec could hang if another thread held the
        // allocator's lock at that moment.
        FPid = ::fork();
        // In the child, the parent-death signal ends the server even when the test process crashes
        // before its destructor runs. If the exec fails, _exit leaves at once with 127, without
        // running the exit handlers copied from the test program.
        if (FPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The server keeps off the test's output (ctest waits for it to close).
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(QV_STUB_PYTHON3, argv.data());
            ::_exit(127);
        }
    }
    // Waiting after the signal reaps the child and makes sure the server has gone before the
    // fixture deletes the directory it writes to.
    ~TSmtpStub()
    {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
    // The port the receiver listens on, empty when it did not start within 10 s.
    std::string Port() const
    {
        std::string port;
        // 400 tries with a pause of 25 ms make the 10 seconds. A file that does not exist yet, or
        // is still empty, leaves the string empty and leads to another try; the first text read
        // ends the loop.
        for (int i = 0; i < 400 && port.empty(); ++i) {
            std::ifstream(FDir / "port") >> port;
            if (port.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return port;
    }

private:
    fs::path FDir;
    pid_t FPid = -1;
};

// Holds pointers to string literals, so rows can be copied freely and nothing has to be released.
struct GuestRow {
    const char* first;
    const char* last;
    const char* email;
};
// The order here is the order of the guest list: Guest(0) is Anna, Guest(1) Bob, Guest(2) Cara.
// Tests index both side by side and expect fixed numbers and totals, such as 3 + 9 = 12 guests in
// the page range test, so a new row would change their results.
const GuestRow kGuests[] = {
    {"Anna", "Miller", "anna@example.org"},
    {"Bob", "Stone", "bob@example.org"},
    {"Cara", "Brown", "cara@example.org"},
};

// Gives each test a fresh event with three guests, a settings file in a directory of its own, and
// a printer that writes a PDF. Questions, messages and log lines of the window end up in the
// vectors below instead of on the screen. What the constructor changes in global state, such as
// factories, printer setup and service pointers, the destructor puts back.
class TicketWindowTest : public ::testing::Test {
protected:
    TicketWindowTest()
    {
        home = fs::path(Testing::TempPath("ticketwin"));
        // Files left by an aborted run would be taken for results of this one, so the directory
        // starts empty.
        fs::remove_all(home);
        fs::create_directories(home);
        SetUILanguage("en");
        // gtest builds a new fixture for each test, so these registrations run again whenever
        // several tests share a process. One added here has to stand being repeated.
        RegisterDynamicForms();
        InitGraphicsFactory();
        RegisterGvxPageDevice();
        RegisterTicketing();
        RegisterReportDocuments();
        RegisterTicketWindow();
        for (const char* f : {"FIRSTNAME", "SURNAME", "LASTNAME", "EMAIL", "TICKET_COMMENT", "PERINF"})
            fields.Add(f, TQVDatatype::qvString);
        // An integer field, unlike the others: a guest without a ticket number reads as "0" in the
        // tests, not as an empty string.
        fields.Add("TICKET_NUMBER", TQVDatatype::qvInteger);
        // The service pointers are global and will point at members of this fixture, so the
        // previous values are kept for the destructor to restore.
        savedFields = CoreServices().GuestDatasetFields;
        CoreServices().GuestDatasetFields = &fields;
        savedForm = CoreServices().MainForm;
        CoreServices().MainForm = &mainform;
        // Needs QV_DATA_DIR in the environment; without it getenv returns null, from which no
        // string can be built.
        ProgramCards().ScanForCards(std::string(std::getenv("QV_DATA_DIR")) + "/cards", "", true, nullptr);
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        // The list is filled in the order of kGuests, which the tests take for granted when they
        // pair Guest(i) with kGuests[i].
        for (const GuestRow& r : kGuests) {
            TGenericDataSet* d = event->AddNewGuest()->GetDataset();
            d->SetField("FIRSTNAME", r.first);
            d->SetField("SURNAME", r.last);
            // The shipped ticket layout prints LASTNAME.
            d->SetField("LASTNAME", r.last);
            d->SetField("EMAIL", r.email);
        }
        // The fields were written straight into the datasets, so the guests' names are brought up
        // to date here. The log lines rely on it with forms such as 'Miller, Anna'.
        for (int32_t i = 0; i < event->GetGuestList().GetCount(); ++i)
            event->GetGuestList().GetGuest(i)->UpdateGuestName();
        // The frame is handed out as a plain pointer; as a child widget it is deleted by its
        // owner.
        SetTicketSelFrameFactory([](QWidget* owner, TTicketSelNature nature) -> IQVTicketSelFrame* {
            return new FakeSelFrame(owner, nature);
        });
        settings = std::make_unique<TUTF8IniFile>((home / "qvuser.ini").string());
        pdf = (home / "tickets.pdf").string();
        // The path is read when the function runs, not when it is set. Successive jobs write to
        // the same file, so the PDF holds the latest one.
        TicketPrinterSetup().Configure = [this](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(pdf));
        };
        // Stands for the user in the print dialog: true goes on printing, false cancels. The page
        // range is left as it was passed in, and the counter shows how often the dialog came up.
        TicketPrinterSetup().Dialog = [this](QPrinter&, int, int&, int&) {
            ++dialogs;
            return dialogAnswer;
        };
        // Set before BindEngine hands the library to a document, so that it is in place when the
        // engine starts.
        dll.OnInitialize = &InitializeProgramEngine;
    }
    ~TicketWindowTest() override
    {
        // The window goes first, while the event, the settings and the engine it works with still
        // exist. Leaving it to the member destructors would be too late: dll is declared after
        // form and would be destroyed before it.
        form.reset();
        SetTicketSelFrameFactory(nullptr);
        // The functions in the setup capture this fixture, so they must not outlive it.
        TicketPrinterSetup() = TTicketPrinterSetup();
        // The host lets go of the event before the event is deleted, so it does not hold a pointer
        // to freed memory.
        env.host.SetOpenEvent(nullptr);
        event.reset();
        // The pointers set in the constructor lead to members that are about to disappear.
        CoreServices().GuestDatasetFields = savedFields;
        CoreServices().MainForm = savedForm;
        fs::remove_all(home);
    }

    // A window bound to the test's settings, log and answers.
    std::unique_ptr<TQVTicketForm> MakeForm(bool mailing = false)
    {
        // The hooks have to be bound before the settings are loaded, because the load reads
        // through Hooks.Settings. It also means a test must write its settings before it calls
        // MakeForm; later changes go into the report data instead. A mailing window skips the
        // load.
        auto f = std::make_unique<TQVTicketForm>(mailing);
        Bind(*f);
        if (!mailing)
            f->LoadTicketingSettings();
        return f;
    }
    void Bind(TQVTicketForm& f)
    {
        // Notes the question as id and arguments, such as "TICKETS_PRINTING_MULTI:3", and takes
        // the next answer from the front of the queue. An empty queue answers Cancel, so a
        // question the test did not expect cannot set off a run.
        f.Hooks.OkCancel = [this](const std::string& id, const TQVTicketForm::TArgs& args) {
            asked.push_back(id + ":" + Text(args));
            if (answers.empty())
                return int(mrCancel);
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
        // The kind of dialog is dropped. The colon stays even without arguments, as in
        // "TICKET_NO_CARDLAYOUT:".
        f.Hooks.Message = [this](TMsgDlgType, const std::string& id, const TQVTicketForm::TArgs& args) {
            messages.push_back(id + ":" + Text(args));
        };
        // Goes into the same list as the questions, so a test can check the order of both. With no
        // entry queued it returns false and leaves the value alone, as if the user had closed the
        // prompt.
        f.Hooks.Query = [this](const std::string& form, std::string& value) {
            asked.push_back(form);
            if (entries.empty())
                return false;
            value = entries.front();
            entries.pop_front();
            return true;
        };
        f.Hooks.Log = [this](const std::string& category, const std::string& line) {
            log.push_back(category + ": " + line);
        };
        // Stands for the main window's dialogs. The name is noted first, then onSettingsDialog, if
        // set, makes the changes a user would make there before the call returns.
        f.Hooks.RunMainAction = [this](const std::string& name) {
            mainActions.push_back(name);
            if (onSettingsDialog)
                onSettingsDialog();
            return true;
        };
        // Only lends the file; the fixture keeps it and reads it again for the next window.
        f.Hooks.Settings = [this]() -> TCustomIniFile* { return settings.get(); };
        f.Hooks.PrinterName = [] { return std::string("PDF"); };
    }
    // Formats each argument as text and joins them with commas, so "Bob Stone" and "vip" become
    // "Bob Stone,vip". The comma depends on there being text already, so an empty first argument
    // leaves no comma behind.
    static std::string Text(const TQVTicketForm::TArgs& args)
    {
        std::string s;
        for (const TFormatArg& a : args)
            s += (s.empty() ? "" : ",") + FormatArgs("%s", {a});
        return s;
    }
    TQV_Guest* Guest(int i) { return event->GetGuestList().GetGuest(i); }
    // Looks in the window held by form; tests with a separate mailing window do the cast
    // themselves. A field the window does not have comes back as null.
    FakeSelFrame* Tree(const std::string& field) { return dynamic_cast<FakeSelFrame*>(form->TicketSel(field)); }
    // Each new window has its own report and document, so this has to follow every MakeForm whose
    // tickets are to be printed.
    void BindEngine()
    {
        auto* doc = dynamic_cast<TQV_Document*>(form->ETicketReport()->EDocument());
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_NE(doc, nullptr);
        doc->SetBinding(&dll);
    }
    // Writes to the settings file, which is read when the window is made, so it has to come before
    // MakeForm.
    void UseTicketLayout(const std::string& barcode)
    {
        settings->WriteString("Ticketing Settings", "TicketCardLayout", "Ticket");
        settings->WriteString("Barcode Settings", "BarcodeData", barcode);
    }
    // The codes zbarimg reads on the PDF's pages.
    std::vector<std::string> DecodedCodes()
    {
        // Renders one PNG per page under this prefix and reads them all back. Page pictures of an
        // earlier call in the same directory are read as well unless the test removes them first.
        const std::string prefix = (home / "page").string();
        EXPECT_EQ(std::system(("pdftoppm -r 200 -png '" + pdf + "' '" + prefix + "'").c_str()), 0);
        std::vector<std::string> codes;
        for (const auto& e : fs::directory_iterator(home))
            if (e.path().extension() == ".png" && e.path().filename().string().rfind("page", 0) == 0) {
                // With --raw the tool prints the bare content, one code per line, so a sheet with
                // several tickets yields several entries.
                std::istringstream out(Testing::RunCommand("zbarimg -q --raw '" + e.path().string() + "'"));
                for (std::string line; std::getline(out, line);)
                    if (!line.empty())
                        codes.push_back(line);
            }
        // The order of files in a directory is not defined, so the codes are sorted; expected
        // lists of more than one code must be sorted too.
        std::sort(codes.begin(), codes.end());
        return codes;
    }
    std::vector<std::string> LogWith(const std::string& part) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.find(part) != std::string::npos)
                out.push_back(l);
        return out;
    }

    // Holds whatever the test writes, including settings, PDF, page pictures and server
    // directories, and is deleted with the fixture.
    fs::path home;
    EventXmlEnvironment env;
    TFakeGuestDatasetFields fields;
    IGuestDatasetFields* savedFields = nullptr;
    TFakeMainForm mainform;
    IQVMainForm* savedForm = nullptr;
    std::unique_ptr<TQV_Event> event;
    std::unique_ptr<TUTF8IniFile> settings;
    std::unique_ptr<TQVTicketForm> form;
    // Documents bound by BindEngine keep its address, so it has to outlive the window; see the
    // order in the destructor.
    TVIRidaruDLL dll{QV_ENGINE_LIBRARY};
    std::string pdf;
    // Answers are used from the front, one per question, and what is left over stays for the next
    // run of the same test.
    std::deque<int> answers;
    std::deque<std::string> entries;
    std::vector<std::string> asked, messages, log, mainActions;
    // Empty unless a test sets it, in which case the settings dialog changes nothing.
    std::function<void()> onSettingsDialog;
    int dialogs = 0;
    bool dialogAnswer = true;
};

} // namespace

// Takes three guests through the complete print action, from the questions to the marks and log
// lines, then reads the PDF back to compare the paper with the records.
TEST_F(TicketWindowTest, PrintRunNumbersInTreeOrderAndEveryTicketCarriesItsGuestsCode)
{
    // The placeholders are filled in per guest, so Anna's code is her id in its REST form, a bar
    // and "Miller".
    UseTicketLayout("{{guestid}}|{{surname}}");
    form = MakeForm();
    BindEngine();
    FakeSelFrame* tree = Tree("SELTICKETS");
    ASSERT_NE(tree, nullptr) << form->DynForm()->BuildError() << ::testing::PrintToString(form->DynForm()->FieldIds());
    EXPECT_TRUE(tree->Escort);
    // The second guest keeps the number it has.
    Guest(1)->SetTicketNumber(7);
    for (int i = 0; i < 3; ++i)
        tree->Check(Guest(i));
    form->UpdateActions();
    EXPECT_TRUE(form->FindAction("PRINT_TICKETSEL")->isEnabled());
    // A seat outside the event's seating, used just to ask whether the guest could still be moved
    // by hand.
    TQV_Seat free(TQVRect::Create(0, 0, 60, 60), soTopOfTable, slpOnTop, false);
    EXPECT_TRUE(free.CanSeatGuestInteractive(Guest(0)));
    // One answer for the confirmation. The comment prompt finds no entry and counts as closed,
    // which does not stop the run.
    answers = {mrOk};
    form->FindAction("PRINT_TICKETSEL")->trigger();

    EXPECT_EQ(asked, std::vector<std::string>({"TICKETS_PRINTING_MULTI:3", "TICKET_COMMENT"}));
    // A printed ticket freezes its guest's seat.
    EXPECT_FALSE(free.CanSeatGuestInteractive(Guest(0)));
    // New numbers start at 1 and go to guests without one, in list order. Bob's 7 is neither
    // replaced nor used as a starting point, so the third guest gets 2 and not 8.
    EXPECT_EQ(Guest(0)->GetFieldValue("TICKET_NUMBER"), "1");
    EXPECT_EQ(Guest(1)->GetFieldValue("TICKET_NUMBER"), "7");
    EXPECT_EQ(Guest(2)->GetFieldValue("TICKET_NUMBER"), "2");
    EXPECT_EQ(form->ETicketReport()->EReportdata().GetField("RPTSEL_TICKETSEL"),
              Guest(0)->EKey() + "," + Guest(1)->EKey() + "," + Guest(2)->EKey());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Guest(i)->TicketHasBeenPrinted()) << i;
        EXPECT_EQ(Guest(i)->GetTicketPrintCount(), 1) << i;
    }
    // One line for the start, one per ticket and one for the end: 1 + 3 + 1.
    ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
    EXPECT_EQ(log.front(), "TICKETING: Ticket Print Job started (3 Tickets)");
    // The brackets hold the ticket number padded to five digits and, after the slash, 01 for a
    // first print.
    EXPECT_EQ(log[1], "TICKETING: Print Request for Ticket 'Miller, Anna' (00001/01) was sent to printer PDF.");
    EXPECT_EQ(log[2], "TICKETING: Print Request for Ticket 'Stone, Bob' (00007/01) was sent to printer PDF.");
    EXPECT_EQ(log.back(), "TICKETING: Ticket Print Job finished. 3 tickets have been printed.");
    // Printed tickets are no longer selected: their marks go, the search comes back.
    EXPECT_TRUE(tree->Checked.empty());
    EXPECT_EQ(tree->Calls.back(), "UpdateSelection");

    // What the printer got: one ticket per guest with its name and its code.
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = Testing::RunCommand("pdftotext -layout '" + pdf + "' -");
    for (const GuestRow& r : kGuests)
        EXPECT_NE(text.find(std::string(r.first) + " " + r.last), std::string::npos) << text;
    // The same text the layout should have encoded, built from the guests and sorted to match
    // DecodedCodes.
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.push_back(GUIDToRESTString(Guest(i)->GetGUID()) + "|" + kGuests[i].last);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DecodedCodes(), expected);

    form->resize(1000, 640);
    form->show();
    // Lets Qt lay out and paint the window before the picture is taken.
    QApplication::processEvents();
    form->grab().save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/ticketing_window.png"));
}

TEST_F(TicketWindowTest, CancelsLeaveGuestsUnprintedAndOneJobPerTicketAsksOnce)
{
    UseTicketLayout("{{guestid}}");
    // Without the comment prompt, the list of questions holds just the confirmation. Written
    // before MakeForm, which loads it.
    settings->WriteBool("Ticketing Settings", "ShowCommentPrompt", false);
    form = MakeForm();
    BindEngine();
    FakeSelFrame* tree = Tree("SELTICKETS");
    tree->Check(Guest(0));
    // Cancelled at the question: nothing given, nothing logged.
    answers = {mrCancel};
    // Cancel comes before numbering: the guest still reads "0" and no start line is logged.
    form->PrintTickets();
    EXPECT_EQ(Guest(0)->GetFieldValue("TICKET_NUMBER"), "0");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(asked, std::vector<std::string>({"TICKETS_PRINTING_SINGLE:1"}));
    // The tree is narrowed to the chosen guests for the question and put back afterwards, on a
    // cancel as well.
    EXPECT_EQ(tree->Calls, std::vector<std::string>({"ShowOnly", "UpdateSelection"}));

    // One job per ticket with the print dialog: asked for the first ticket only.
    TGenericDataSet& data = form->ETicketReport()->EReportdata();
    // Changed in the report data, which the open window works with; the settings file is not
    // touched.
    data.SetField("TCK_MULTIPLE_PRINTJOBS", "1");
    data.SetField("TCK_SHOWPRINTDIALOG", "1");
    data.SetField("TCK_SHOWPRINTCONFIRMATION", "0");
    // Guest(0) is still checked from the cancelled run, so two tickets are now due.
    tree->Check(Guest(1));
    dialogAnswer = false;
    form->PrintTickets();
    // Refusing the dialog at the first ticket ends the whole run; the second ticket does not bring
    // it up again.
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(Guest(0)->TicketHasBeenPrinted());
    // The number given before the cancelled dialog stays.
    EXPECT_EQ(Guest(0)->GetFieldValue("TICKET_NUMBER"), "1");
    EXPECT_EQ(log.back(), "TICKETING: Ticket Print Job cancelled. 0 tickets have been printed.");

    dialogAnswer = true;
    dialogs = 0;
    log.clear();
    // The answer queue is empty here. The run goes through because the confirmation is off; a
    // question would have been answered with Cancel.
    form->PrintTickets();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(Guest(0)->TicketHasBeenPrinted());
    EXPECT_TRUE(Guest(1)->TicketHasBeenPrinted());
    EXPECT_EQ(log.back(), "TICKETING: Ticket Print Job finished. 2 tickets have been printed.");
    // The last job printed the last ticket alone.
    EXPECT_EQ(data.GetField("RPTSEL_TICKETSEL"), Guest(1)->EKey());
}

// A page range: only the guests whose tickets went on the printed pages are recorded; the
// others stay unprinted and selected for the next print.
TEST_F(TicketWindowTest, APageRangeRecordsOnlyTheGuestsOnItsPages)
{
    UseTicketLayout("{{guestid}}");
    settings->WriteBool("Ticketing Settings", "ShowCommentPrompt", false);
    // Nine more guests bring the list to twelve, enough for a second sheet. The one-digit endings
    // matter: no name is part of another, whereas "Extra1" would also be found inside "Extra10".
    for (int i = 0; i < 9; ++i) {
        TQV_Guest* g = event->AddNewGuest();
        g->GetDataset()->SetField("SURNAME", "Extra" + std::to_string(i));
        g->GetDataset()->SetField("LASTNAME", "Extra" + std::to_string(i));
        g->UpdateGuestName();
    }
    const int count = event->GetGuestList().GetCount();
    ASSERT_EQ(count, 12);
    form = MakeForm();
    BindEngine();
    TGenericDataSet& data = form->ETicketReport()->EReportdata();
    data.SetField("TCK_SHOWPRINTDIALOG", "1");
    data.SetField("TCK_SHOWPRINTCONFIRMATION", "0");
    FakeSelFrame* tree = Tree("SELTICKETS");
    for (int i = 0; i < count; ++i)
        tree->Check(Guest(i));
    int pages = 0;
    // Replaces the fixture's dialog. It keeps the page count for the check below and chooses the
    // first page; pages count from 1.
    TicketPrinterSetup().Dialog = [&](QPrinter&, int pageCount, int& from, int& to) {
        pages = pageCount;
        from = to = 1;
        return true;
    };
    form->PrintTickets();
    ASSERT_GE(pages, 2) << "the tickets fill more than one sheet";
    std::vector<std::string> printedNames, unprinted;
    // Sorts the names into two lists by what was recorded; the page's text is then compared with
    // both.
    for (int i = 0; i < count; ++i)
        (Guest(i)->TicketHasBeenPrinted() ? printedNames : unprinted).push_back(Guest(i)->GetFieldValue("LASTNAME"));
    // Both lists must hold something, or the loops below would pass without checking anything.
    ASSERT_FALSE(printedNames.empty());
    ASSERT_FALSE(unprinted.empty());
    // What the printed page shows is exactly who is recorded.
    const std::string text = Testing::RunCommand("pdftotext '" + pdf + "' -");
    // Confirms that the printer produced one sheet, so a name found in the text can only come from
    // the chosen page.
    EXPECT_EQ(std::atoi(Testing::RunCommand("pdfinfo '" + pdf + "' | sed -n 's/^Pages: *//p'").c_str()), 1);
    for (const std::string& n : printedNames)
        EXPECT_NE(text.find(n), std::string::npos) << n << " recorded but not on the page";
    for (const std::string& n : unprinted)
        EXPECT_EQ(text.find(n), std::string::npos) << n << " on the page but not recorded";
    EXPECT_EQ(log.back(), "TICKETING: Ticket Print Job finished. " + std::to_string(printedNames.size()) +
                              " tickets have been printed.");
    // Checked and printed exclude each other after the run: recorded guests lose their check, the
    // rest keep it for the next print.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(tree->Checked.count(Guest(i)) > 0, !Guest(i)->TicketHasBeenPrinted()) << i;
}

TEST_F(TicketWindowTest, MissingLayoutOrUnmadeCodeRecordsNothing)
{
    // No layout was written to the settings, so the window starts without one.
    form = MakeForm();
    BindEngine();
    FakeSelFrame* tree = Tree("SELTICKETS");
    tree->Check(Guest(0));
    // One possible confirmation for each of the three runs, so none can end just because the queue
    // ran dry.
    answers = {mrOk, mrOk, mrOk};
    // No layout: the settings dialog first; still none afterwards: a message, no run.
    form->PrintTickets();
    // onSettingsDialog is not set yet, so the dialog opens and closes without choosing a layout.
    EXPECT_EQ(mainActions, std::vector<std::string>({"TICKETING_CONFIG"}));
    EXPECT_EQ(messages, std::vector<std::string>({"TICKET_NO_CARDLAYOUT:"}));
    // A layout the event does not know is refused the same way.
    onSettingsDialog = [this] { form->ETicketReport()->EReportdata().SetField("RPT_CARDLAYOUT_SEL", "Nope"); };
    form->PrintTickets();
    // The argument names the refused layout; in the first run it was empty because none was set.
    EXPECT_EQ(messages.back(), "TICKET_NO_CARDLAYOUT:Nope");
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(Guest(0)->TicketHasBeenPrinted());
    EXPECT_EQ(Guest(0)->GetFieldValue("TICKET_NUMBER"), "0");

    // A code too long for a QR code: the ticket is not counted as printed.
    form->ETicketReport()->EReportdata().SetField("RPT_CARDLAYOUT_SEL", "Ticket");
    form->ETicketReport()->EReportdata().SetField("TCK_SHOWCOMMENTPROMPT", "0");
    // Lower-case text is stored in a QR code as bytes, and the largest code holds 2953 of them, so
    // 8000 cannot fit whatever the guest's id adds.
    form->ETicketReport()->EReportdata().SetField("TCK_BARCODE_DATA", std::string(8000, 'x') + "{{guestid}}");
    form->PrintTickets();
    EXPECT_FALSE(Guest(0)->TicketHasBeenPrinted());
    EXPECT_EQ(LogWith("No ticket could be made").size(), 1u) << ::testing::PrintToString(log);
    // A ticket that cannot be made does not abort the run: it finishes normally and counts 0.
    EXPECT_EQ(log.back(), "TICKETING: Ticket Print Job finished. 0 tickets have been printed.");
}

// The settings changed between two print runs of the same window: the second prints the
// new codes.
TEST_F(TicketWindowTest, APrintAfterTheCodeDataChangedCarriesTheNewCodes)
{
    UseTicketLayout("A-{{guestid}}");
    form = MakeForm();
    BindEngine();
    form->ETicketReport()->EReportdata().SetField("TCK_SHOWCOMMENTPROMPT", "0");
    const std::string id = GUIDToRESTString(Guest(0)->GetGUID());
    for (const char* prefix : {"A-", "B-"}) {
        SCOPED_TRACE(prefix);
        // DecodedCodes reads every page picture in the directory, so the pictures of the "A-"
        // round would otherwise turn up among the "B-" codes. Removing the PDF makes sure the
        // second round reads a newly printed one.
        for (const auto& e : fs::directory_iterator(home))
            if (e.path().extension() == ".png" || e.path().extension() == ".pdf")
                fs::remove(e.path());
        if (std::string(prefix) == "B-")
            form->ETicketReport()->EReportdata().SetField("TCK_BARCODE_DATA", "B-{{guestid}}");
        // In the second round the guest has already been printed. It can be checked again all the
        // same, which is why the print count ends at 2.
        Tree("SELTICKETS")->Check(Guest(0));
        answers = {mrOk};
        form->PrintTickets();
        EXPECT_EQ(DecodedCodes(), std::vector<std::string>{prefix + id});
    }
    EXPECT_EQ(Guest(0)->GetTicketPrintCount(), 2);
}

// The shipped layouts' pictures, and those of a layout of the user's, are on the printed
// tickets; a picture that is gone is named to the user.
TEST_F(TicketWindowTest, CardPicturesArePrintedAndAMissingOneIsNamed)
{
    std::vector<std::string> notices;
    // The notices are collected in a local vector; reset, declared below and therefore destroyed
    // earlier, removes this function while the vector still exists.
    ReportLeftOutNotice() = [&notices](const std::string& m) { notices.push_back(m); };
    // The engine asks the program for pictures as in the program.
    LayoutEngineInitHook() = [this](IQVLayoutEngineBinding& b) {
        InitializeLayoutEngine(b, [this] { return event.get(); }, nullptr);
    };
    // The user's folder inside the test's own.
    const char* data = std::getenv("XDG_DATA_HOME");
    // Puts the global hooks and the environment back when the test leaves, including when an
    // ASSERT returns early.
    struct TReset {
        // A copy, because the pointer from getenv may no longer be valid once setenv has changed
        // the variable.
        std::string Data;
        // Tells a variable that was empty from one that was not set; the latter has to be removed
        // again rather than set to nothing.
        bool HadData;
        ~TReset()
        {
            ReportLeftOutNotice() = nullptr;
            LayoutEngineInitHook() = nullptr;
            if (HadData)
                ::setenv("XDG_DATA_HOME", Data.c_str(), 1);
            else
                ::unsetenv("XDG_DATA_HOME");
        }
    } reset{data ? data : "", data != nullptr};
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // A layout of the user's with a PNG and an SVG picture of the user's own folder.
    const fs::path clip = fs::path(GetUserAppDataFolder()) / "images";
    // The path comes from GetUserAppDataFolder after XDG_DATA_HOME was redirected, so the pictures
    // stay out of the real user's folder.
    fs::create_directories(clip);
    QImage png(40, 40, QImage::Format_RGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(QString::fromStdString((clip / "dot.png").string())));
    std::ofstream(clip / "box.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                       "<rect width=\"40\" height=\"40\" fill=\"blue\"/></svg>";
    // A layout with two pictures and a line of text. On the 90 mm card the pictures cover 5 to 25
    // mm and 50 to 70 mm across and end at 25 mm down; the text begins at 30 mm, so nothing
    // overlaps.
    ProgramCards().ReadContainerCards(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<card-config><card-layouts>"
        "<card-layout name=\"Own\" guid=\"6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41f0f0\" format=\"A4 2 x 5 (90 x 50 mm)\">"
        "<card left=\"0mm\" top=\"0mm\" width=\"90mm\" height=\"50mm\">"
        "<image left=\"5mm\" top=\"5mm\" width=\"20mm\" height=\"20mm\" filename=\"dot.png\"/>"
        "<image left=\"50mm\" top=\"5mm\" width=\"20mm\" height=\"20mm\" filename=\"box.svg\"/>"
        "<text-block left=\"5mm\" top=\"30mm\" width=\"80mm\" height=\"10mm\" font-family=\"Arial\" "
        "font-size=\"12\">[FIRSTNAME]</text-block></card></card-layout></card-layouts></card-config>");
    // Prints one ticket with the given layout and returns the number of pictures in the PDF. It
    // makes a new window each time because the layout is taken from the settings when a window is
    // made.
    const auto print = [&](const std::string& layout) {
        UseTicketLayout("{{guestid}}");
        settings->WriteString("Ticketing Settings", "TicketCardLayout", layout);
        form = MakeForm();
        BindEngine();
        form->ETicketReport()->EReportdata().SetField("TCK_SHOWCOMMENTPROMPT", "0");
        // Without this, a print that fails could be mistaken for a success, since the previous PDF
        // would still be there to count.
        fs::remove(pdf);
        Tree("SELTICKETS")->Check(Guest(0));
        answers = {mrOk};
        // Cleared right before the run, so the notices afterwards belong to this print.
        notices.clear();
        form->PrintTickets();
        // pdfimages lists each picture as an "image" (its transparency as an "smask").
        std::istringstream listed(Testing::RunCommand("pdfimages -list '" + pdf + "' | tail -n +3"));
        size_t images = 0;
        // Reads the first three columns and drops the rest of the line. The two heading lines were
        // cut off by tail, and transparency masks have another type and add 0.
        for (std::string page, num, type, rest; listed >> page >> num >> type && std::getline(listed, rest);)
            images += type == "image";
        return images;
    };
    // Each row holds a layout, the number of pictures expected on one ticket and the name for the
    // saved picture. "Own" has two, the PNG and the SVG.
    for (const auto& [layout, images, shot] : {std::tuple{"Name card", 1u, "name_card"}, {"Ticket", 1u, "ticket"},
                                               {"Own", 2u, "own_layout"}}) {
        SCOPED_TRACE(layout);
        EXPECT_EQ(print(layout), images);
        EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
        // What the user gets, to look at.
        Testing::RunCommand("pdftoppm -r 60 -png -singlefile '" + pdf + "' '" +
                            std::string(std::getenv("QV_BINARY_DIR")) + "/ticket_pictures_" + shot + "'");
    }
    fs::remove(clip / "dot.png");
    // The ticket still prints with the remaining SVG: 2 - 1 = 1.
    EXPECT_EQ(print("Own"), 1u);
    ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    EXPECT_NE(notices[0].find("\"dot.png\""), std::string::npos) << notices[0];
    // The picture that was printed must not be named along with the one that is gone.
    EXPECT_EQ(notices[0].find("box"), std::string::npos) << notices[0];
}

TEST_F(TicketWindowTest, MarkPrintedCommentsAndInformation)
{
    form = MakeForm();
    FakeSelFrame* tree = Tree("SELTICKETS");
    tree->Check(Guest(2));
    // Throws away the service calls recorded so far, so that the list taken below starts with the
    // marking.
    env.rest.Take();
    answers = {mrOk};
    form->FindAction("PRINTMARK_TICKETSEL")->trigger();
    EXPECT_EQ(asked, std::vector<std::string>({"TICKETS_MARKPRINTED_SINGLE:1"}));
    // Marking also gives a ticket number to a guest without one, hence 00001, although nothing
    // goes to the printer.
    EXPECT_EQ(log, std::vector<std::string>(
                       {"TICKETING: 1 Tickets will be marked as printed.",
                        "TICKETING: Ticket 'Brown, Cara' (00001/01) was marked as printed. No printer output was generated",
                        "TICKETING: 1 tickets have been marked as printed."}));
    EXPECT_TRUE(Guest(2)->TicketHasBeenPrinted());
    const std::vector<std::string> calls = env.rest.Take();
    // The search compares the start of each call and leaves the rest of the line open.
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const std::string& c) { return c.rfind("update TQV_Guest", 0) == 0; }),
              calls.end())
        << ::testing::PrintToString(calls);
    // The service's Ticket holds the print.
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const std::string& c) { return c.rfind("update TGuestTicketLink", 0) == 0; }),
              calls.end())
        << ::testing::PrintToString(calls);
    // The mark-printed question is asked even with the print confirmation off.
    tree->Check(Guest(0));
    form->ETicketReport()->EReportdata().SetField("TCK_SHOWPRINTCONFIRMATION", "0");
    asked.clear();
    // No answer is left in the queue, so the question is answered with Cancel and the guest stays
    // unprinted.
    form->MarkPrinted();
    EXPECT_EQ(asked, std::vector<std::string>({"TICKETS_MARKPRINTED_SINGLE:1"}));
    EXPECT_FALSE(Guest(0)->TicketHasBeenPrinted());

    // Comments accumulate line by line; blanks change nothing.
    tree->Check(Guest(1));
    Guest(1)->GetDataset()->SetField("TICKET_COMMENT", "first  ");
    // The comment goes to both checked guests, Guest(0) and Guest(1). Guest(2) was marked as
    // printed and is no longer among them.
    entries = {"second", "   ", " third"};
    form->PromptTicketComment();
    form->PromptTicketComment();
    form->PromptTicketComment();
    // The blanks at the end of "first  " are gone, the leading blank of " third" is kept, and the
    // entry of blanks adds no line. Guest(0) had no comment, so its text starts without an empty
    // line.
    EXPECT_EQ(Guest(1)->GetDataset()->GetField("TICKET_COMMENT"), "first\nsecond\n third");
    EXPECT_EQ(Guest(0)->GetDataset()->GetField("TICKET_COMMENT"), "second\n third");

    // Guest information: one message per checked guest with personal notes.
    Guest(0)->GetDataset()->SetField("PERINF", "Wheelchair");
    messages.clear();
    // Two guests are checked, but just one of them has notes, so a single message appears.
    form->PromptTicketInfo();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("TICKET_INFO:", 0), 0u);
    EXPECT_NE(messages[0].find("Wheelchair"), std::string::npos);
}

TEST_F(TicketWindowTest, AUserWhoMayOnlySeeTicketsChangesNone)
{
    bool mayChange = false;
    form = MakeForm();
    // The hook reads the variable by reference, so changing mayChange later changes the answer;
    // the window picks it up at the next UpdateActions.
    form->Hooks.MayChangeTickets = [&mayChange] { return mayChange; };
    FakeSelFrame* tree = Tree("SELTICKETS");
    tree->Check(Guest(2));
    Guest(2)->GetDataset()->SetField("TICKET_COMMENT", "first");
    form->UpdateActions();
    EXPECT_TRUE(tree->ReadOnly);
    for (const char* name : {"PRINT_TICKETSEL", "PRINTMARK_TICKETSEL", "PROMPT_TICKETCOMMENT", "SELECT_ALL_UNPRINTED",
                             "CHECKSELECTED", "UNCHECKSELECTED", "EMAIL_TICKETSEL", "EMAIL_MAILSEL", "LETTER_MAILSEL"})
        EXPECT_FALSE(form->FindAction(name)->isEnabled()) << name;
    // Searching and reading the notes change nothing about a ticket, so these stay available.
    for (const char* name : {"FIND_GUEST", "PROMPT_TICKETINFO"})
        EXPECT_TRUE(form->FindAction(name)->isEnabled()) << name;

    // Neither the commands nor the tree's own mark-printed run change a ticket.
    env.rest.Take();
    // The answers are ready on purpose: if a command got as far as its question, it would be told
    // to go on and the change would show below.
    answers = {mrOk, mrOk, mrOk};
    entries = {"second"};
    // Triggering a disabled action does nothing in Qt. The calls after it go around the action, so
    // they test the checks inside the methods.
    form->FindAction("PRINTMARK_TICKETSEL")->trigger();
    tree->OnPrintMark();
    form->PrintTickets();
    form->PromptTicketComment();
    form->MailTickets();
    EXPECT_TRUE(asked.empty()) << ::testing::PrintToString(asked);
    EXPECT_FALSE(Guest(2)->TicketHasBeenPrinted());
    EXPECT_EQ(Guest(2)->GetDataset()->GetField("TICKET_COMMENT"), "first");
    EXPECT_TRUE(env.rest.Take().empty());

    // The right given: the window changes tickets again.
    mayChange = true;
    // The three answers are still in the queue, as nothing was asked before, and the marking below
    // uses the first.
    form->UpdateActions();
    EXPECT_FALSE(tree->ReadOnly);
    ASSERT_TRUE(form->FindAction("PRINTMARK_TICKETSEL")->isEnabled());
    form->FindAction("PRINTMARK_TICKETSEL")->trigger();
    EXPECT_TRUE(Guest(2)->TicketHasBeenPrinted());
}

TEST_F(TicketWindowTest, OptionsRoundTripThroughTheSettingsFile)
{
    settings->WriteBool("Ticketing Settings", "AutoSelectEscort", false);
    settings->WriteString("Ticketing Settings", "TicketPrintOrient", "LANDSCAPE");
    settings->WriteString("Barcode Settings", "BarcodeData", "{{guestid}}");
    form = MakeForm();
    TGenericDataSet& data = form->ETicketReport()->EReportdata();
    EXPECT_EQ(data.GetField("TCK_AUTOSELECT_ESCORT"), "0");
    // Group, confirmation, job and code type were not written to the file, so these are the values
    // the window falls back on.
    EXPECT_EQ(data.GetField("TCK_AUTOSELECT_GROUP"), "1");
    EXPECT_EQ(data.GetField("TCK_SHOWPRINTCONFIRMATION"), "1");
    EXPECT_EQ(data.GetField("TCK_MULTIPLE_PRINTJOBS"), "0");
    EXPECT_EQ(data.GetField("TCK_BARCODE_TYPE"), "QRCode");
    EXPECT_EQ(data.GetField("CARD_PRINTERORIENT"), "LANDSCAPE");
    EXPECT_FALSE(Tree("SELTICKETS")->Escort);
    EXPECT_EQ(data.GetField("RPT_NAME"), "Ticket Report");

    data.SetField("TCK_MULTIPLE_PRINTJOBS", "1");
    data.SetField("RPT_CARDLAYOUT_SEL", "Ticket");
    data.SetField("TCK_SHOWTICKETINFO", "1");
    form->SaveTicketingSettings();
    // An independent reader checks the file. The utf-8-sig encoding accepts a byte order mark,
    // optionxform=str keeps the case of the keys, which the parser would otherwise lower, and
    // interpolation is off so that a percent sign would be plain text.
    const std::string read = Testing::RunCommand(
        "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); c.optionxform=str; "
        "c.read(sys.argv[1], encoding='utf-8-sig'); t=c['Ticketing Settings']; b=c['Barcode Settings']; "
        "print(t['MultiplePrintJobs'], t['AutoSelectEscort'], t['TicketCardLayout'], t['TicketPrintOrient'], "
        "b['BarcodeType'], b['BarcodeData'], 'ShowTicketInfo' in t)\" '" +
        (home / "qvuser.ini").string() + "'");
    // Booleans are stored as 1 and 0. The closing False says that the ticket information option,
    // though switched on above, is not written to the file.
    EXPECT_EQ(read, "1 0 Ticket LANDSCAPE QRCode {{guestid}} False\n");

    // Another event: the report follows it and takes the options again.
    auto other = std::make_unique<TQV_Event>();
    env.host.SetOpenEvent(other.get());
    // The report is asked for again after the change of event instead of going on with the earlier
    // reference.
    TQV_Report* report = form->ETicketReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(&report->Event(), other.get());
    EXPECT_EQ(report->EReportdata().GetField("RPT_CARDLAYOUT_SEL"), "Ticket");
    // The first event has to be back in place before other is destroyed at the end of the test, or
    // the host would keep a pointer to a deleted event.
    env.host.SetOpenEvent(event.get());
    EXPECT_EQ(&form->ETicketReport()->Event(), event.get());
}

TEST_F(TicketWindowTest, SearchesGoIntoTheirTreesAndMailingWindowPicture)
{
    form = MakeForm();
    TGenericDataSet* local = form->DynForm()->localdata();
    local->SetField("GROUP", "Family");
    local->SetField("NAME", "Mil");
    // Group and name are joined with a bar. Without a group the bar still leads, so the search for
    // "Bo" below arrives as "|Bo".
    form->FindAction("FIND_GUEST")->trigger();
    EXPECT_EQ(Tree("SELTICKETS")->Searches.back(), "Family|Mil");
    local->SetField("MAIL_NAME", "Bo");
    form->FindAction("MAILTICKETS_FIND_GUEST")->trigger();
    EXPECT_EQ(Tree("MAIL_SELTICKETS")->Searches.back(), "|Bo");

    // The mailing window is built from the same class but has its own trees for mails and letters
    // and none for printing tickets.
    auto mailing = MakeForm(true);
    ASSERT_NE(mailing->TicketSel("MAIL_SELMAILS"), nullptr);
    ASSERT_NE(mailing->TicketSel("LETTER_SELLETTERS"), nullptr);
    EXPECT_EQ(mailing->TicketSel("SELTICKETS"), nullptr);
    mailing->DynForm()->localdata()->SetField("LETTER_NAME", "Cara");
    mailing->FindAction("MAILLETTERS_FIND_GUEST")->trigger();
    // The cast is done here because Tree() looks in the ticket window, not in this one.
    EXPECT_EQ(dynamic_cast<FakeSelFrame*>(mailing->TicketSel("LETTER_SELLETTERS"))->Searches.back(), "|Cara");
    EXPECT_EQ(mailing->windowTitle().toStdString(), "Mailings");
    mailing->resize(1000, 640);
    mailing->show();
    QApplication::processEvents();
    mailing->grab().save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/mailing_window.png"));
}

TEST_F(TicketWindowTest, TicketMailsLeaveOutSeatlessGuestsAndRecordOnlyDeliveries)
{
    form = MakeForm();
    FakeSelFrame* tree = Tree("MAIL_SELTICKETS");
    // Without a seat no guest can be chosen for a ticket mail.
    tree->Check(Guest(0));
    EXPECT_TRUE(tree->Checked.empty());
    // Put in directly, past the refusal, to see what a run makes of guests without a seat.
    tree->Checked = {Guest(0), Guest(1)};
    // No "default" template: the run stops before sending; the numbers stay.
    TMailTemplate::FreeAll();
    // Another template is present, so the message is about the name "default" and not about an
    // empty store.
    TMailTemplate::Addtemplate("other", std::make_unique<TMailTemplate>());
    // One confirmation for each of the two runs that follow.
    answers = {mrOk, mrOk};
    form->MailTickets();
    EXPECT_EQ(asked.front(), "TICKETS_MAILING_MULTI:2");
    EXPECT_EQ(messages, std::vector<std::string>({"MAIL_TEMPLATE_NOT_FOUND_GLOBAL:default"}));
    EXPECT_EQ(log, std::vector<std::string>({"TICKETING: Ticket Mail Job started (2 Tickets)"}));
    // Numbers are given before the template is looked up, so they remain although the run stopped.
    EXPECT_EQ(Guest(0)->GetFieldValue("TICKET_NUMBER"), "1");
    EXPECT_EQ(Guest(1)->GetFieldValue("TICKET_NUMBER"), "2");

    // With the template, guests without a seat get no item: nothing was delivered.
    auto tmpl = std::make_unique<TMailTemplate>();
    tmpl->SetTemplates("<p>{{firstname}}</p>", "{{{firstname}}}", "Ticket", "");
    TMailTemplate::Addtemplate("default", std::move(tmpl));
    log.clear();
    messages.clear();
    form->MailTickets();
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
    EXPECT_EQ(log.back(), "TICKETING: Ticket Mailing Job finished. 0 tickets have been mailed.");
    EXPECT_FALSE(Guest(0)->TicketHasBeenMailed());
    EXPECT_EQ(tree->Calls.back(), "UpdateSelection");

    // A guest whose last ticket mail still waits on the service is asked about first;
    // no means nothing is sent at all.
    Guest(0)->TicketMailed(true);
    tree->Checked = {Guest(0), Guest(1)};
    asked.clear();
    log.clear();
    // The first answer confirms the run, the second declines to send again to a guest whose mail
    // is still waiting.
    answers = {mrOk, mrCancel};
    form->MailTickets();
    EXPECT_EQ(asked, std::vector<std::string>({"TICKETS_MAILING_MULTI:2", "MAILS_QUEUED_AGAIN_SINGLE:1"}));
    // The start line is written before the second question, so it is there although nothing was
    // sent, and no finish line follows.
    EXPECT_EQ(log, std::vector<std::string>({"TICKETING: Ticket Mail Job started (2 Tickets)"}));
    EXPECT_TRUE(Guest(0)->TicketMailIsQueued());

    // So is one the tracker still waits for, though a restart of an online event lost
    // the guest's queued mark.
    Guest(0)->ResetTicketingData();
    MailSendTracker().TrackBatch("b-9", {Guest(1)}, mtTicketMail);
    // Makes sure the guest itself no longer knows about the mail, so the question below can only
    // come from the tracker.
    ASSERT_FALSE(Guest(1)->TicketMailIsQueued());
    tree->Checked = {Guest(0), Guest(1)};
    asked.clear();
    answers = {mrOk, mrCancel};
    form->MailTickets();
    EXPECT_EQ(asked, std::vector<std::string>({"TICKETS_MAILING_MULTI:2", "MAILS_QUEUED_AGAIN_SINGLE:1"}));
    // The path is fetched while the tracker exists, and the file is deleted after the tracker has
    // gone, so a later test does not begin with this batch.
    const std::string tracking = MailSendTracker().TrackingFile();
    FreeMailSendTracker();
    fs::remove(tracking);
    TMailTemplate::FreeAll();
}

TEST_F(TicketWindowTest, TicketMailsReachTheSmtpServerAndATestReceiverRecordsNothing)
{
    // A loopback aiosmtpd with TLS from the first byte and AUTH, certified by a test CA.
    const fs::path smtp = home / "smtp";
    fs::create_directories(smtp);
    const std::string d = smtp.string();
    std::ofstream(smtp / "good.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    // The common start of two commands; it ends in the directory so that "/ca.key" or "/good.key"
    // can be added directly.
    const std::string key = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d;
    // Makes the CA with its own signature, then the server's key and request, then signs the
    // request with the CA. The commands are chained with &&, so one failure fails the whole step.
    ASSERT_EQ(std::system(("(" + key + "/ca.key -subj /CN=TestCA -x509 -days 2 -out " + d + "/ca.pem && " + key +
                           "/good.key -subj /CN=server -out " + d + "/good.csr && openssl x509 -req -in " + d +
                           "/good.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2 -out " + d +
                           "/good.pem -extfile " + d + "/good.ext) >/dev/null 2>&1")
                              .c_str()),
              0);
    const char* password = "s3cret-Pw";
    TSmtpStub stub(smtp, {"implicit", "good", "mailer", password});
    const std::string port = stub.Port();
    ASSERT_FALSE(port.empty());
    TGenericDataSet& sys = env.host.FSystemData;
    sys.SetField("SYS_SMTP_SERVER", "127.0.0.1");
    sys.SetField("SYS_SMTP_PORT", port);
    // Points the mail settings at the test CA, which no system store knows.
    sys.SetField("SYS_SMTP_CAFILE", d + "/ca.pem");
    sys.SetField("SYS_SMTP_USERNAME", "mailer");
    sys.SetField("SYS_MAIL_FROM_ADDR", "office@example.org");
    sys.SetField("SYS_MAIL_FROM_NAME", "Office");
    MailHooks().ReadSecret = [password](const std::string& f) { return f == "SYS_SMTP_PASSWORD" ? password : ""; };
    TMailTemplate::FreeAll();

    // Pointers, so that a seat keeps its address when the vector grows. The seats belong to this
    // test and not to the event, which is why the guests are unseated at its end.
    std::vector<std::unique_ptr<TQV_Seat>> seats;
    for (int i = 0; i < 2; ++i) {
        seats.push_back(std::make_unique<TQV_Seat>(TQVRect::Create(0, 0, 60, 60), soTopOfTable, slpOnTop, false));
        event->GetSeating()->SeatGuest(seats.back().get(), Guest(i));
    }
    form = MakeForm();
    FakeSelFrame* tree = Tree("MAIL_SELTICKETS");
    for (int i = 0; i < 3; ++i)
        tree->Check(Guest(i));
    // The seatless guest was refused; checked anyway, it is left out of the run.
    EXPECT_EQ(tree->Checked.size(), 2u);
    // Puts the seatless guest in past the refusal, so the run itself has to leave it out.
    tree->Checked.insert(Guest(2));
    answers = {mrOk};
    form->UpdateActions();
    form->FindAction("EMAIL_TICKETSEL")->trigger();
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);

    std::vector<std::string> mails;
    // The receiver numbers its files from 1, so the first one that cannot be opened marks the end.
    for (int n = 1;; ++n) {
        std::ifstream in(smtp / ("mail-" + std::to_string(n) + ".json"));
        if (!in)
            break;
        const std::string m((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Read back by Python's email package (the stub's record).
        const std::string rcpt = Testing::RunCommand(
            "python3 -c \"import json,sys; m=json.load(open(sys.argv[1])); print(m['rcpt'][0], m['login'], "
            "m['tls'], m['headers']['Subject'])\" '" + (smtp / ("mail-" + std::to_string(n) + ".json")).string() + "'");
        mails.push_back(rcpt);
    }
    // Sorted so that the comparison does not depend on the order of delivery.
    std::sort(mails.begin(), mails.end());
    // Each entry holds the recipient, the login name, whether TLS was in use, in Python's
    // spelling, and the subject.
    EXPECT_EQ(mails, std::vector<std::string>({"anna@example.org mailer True Your ticket, Anna Miller\n",
                                               "bob@example.org mailer True Your ticket, Bob Stone\n"}));
    EXPECT_TRUE(Guest(0)->TicketHasBeenMailed());
    EXPECT_EQ(Guest(1)->GetFieldValue("TICKET_MAILCOUNT"), "1");
    EXPECT_FALSE(Guest(2)->TicketHasBeenMailed());
    // Every checked guest got a number; the finish line counts the mails that went.
    EXPECT_EQ(Guest(2)->GetFieldValue("TICKET_NUMBER"), "3");
    EXPECT_EQ(LogWith("has been mailed to").size(), 2u);
    EXPECT_EQ(log.back(), "TICKETING: Ticket Mailing Job finished. 2 tickets have been mailed.");

    // A test receiver: two questions, the mail goes there, the guest stays unmailed.
    sys.SetField("SYS_MAIL_TESTRECEIVER", "test@example.org");
    // The system data changed after mails had already been sent, so the mail configuration is read
    // again before the next window is used.
    TMailTemplate::Reloadconfig();
    auto mailing = MakeForm(true);
    Bind(*mailing);
    auto* mailTree = dynamic_cast<FakeSelFrame*>(mailing->TicketSel("MAIL_SELMAILS"));
    ASSERT_NE(mailTree, nullptr);
    mailTree->Check(Guest(2));
    asked.clear();
    log.clear();
    // One answer for the question about the test receiver and one for the usual confirmation.
    answers = {mrOk, mrOk};
    mailing->UpdateActions();
    mailing->FindAction("EMAIL_MAILSEL")->trigger();
    EXPECT_EQ(asked, std::vector<std::string>({"MAILS_MAILING_TESTRECEIVER:test@example.org", "MAILS_MAILING_SINGLE:1"}));
    // Two mails are already there from the first run, so this one is the third.
    std::ifstream third(smtp / "mail-3.json");
    ASSERT_TRUE(third.good());
    const std::string m3((std::istreambuf_iterator<char>(third)), std::istreambuf_iterator<char>());
    EXPECT_NE(m3.find("test@example.org"), std::string::npos);
    EXPECT_EQ(m3.find("cara@example.org"), std::string::npos);
    EXPECT_FALSE(Guest(2)->MailHasBeenMailed());
    // The log names the address that really got the mail and counts it, while the guest above is
    // not recorded as mailed.
    EXPECT_EQ(log, std::vector<std::string>({"TICKETING: EMail Mail Job started (1 Mails)",
                                             "TICKETING: Ticket for 'Brown, Cara' has been mailed to test@example.org",
                                             "MAILING: Email Mailing Job finished. 1 Emails have been mailed."}));
    // The hooks are global; an empty set makes sure later tests do not get this password.
    MailHooks() = TMailHooks();
    TMailTemplate::FreeAll();
    mailing.reset();
    form.reset();
    // The guests leave their seats before the vector with the seats goes out of scope.
    for (int i = 0; i < 2; ++i)
        Guest(i)->Unseat();
}

TEST_F(TicketWindowTest, AFailedMailingNamesEachGuestWithTheReason)
{
    // A receiver that speaks no TLS where the settings ask for TLS from the first byte.
    const fs::path smtp = home / "smtp";
    fs::create_directories(smtp);
    TSmtpStub stub(smtp, {"plain", "none"});
    const std::string port = stub.Port();
    ASSERT_FALSE(port.empty());
    TGenericDataSet& sys = env.host.FSystemData;
    sys.SetField("SYS_SMTP_SERVER", "127.0.0.1");
    sys.SetField("SYS_SMTP_PORT", port);
    sys.SetField("SYS_SMTP_USERNAME", "mailer");
    sys.SetField("SYS_MAIL_FROM_ADDR", "office@example.org");
    sys.SetField("SYS_MAIL_FROM_NAME", "Office");
    sys.SetField("SYS_MAIL_REPLYTO", "office@example.org");
    // The mapping says "welcome", while the template below is stored as "welcome_mail": the type
    // is added to the mapped name.
    std::ofstream(home / "qvconfig.ini") << "[Mail Template Mapping]\nDefault=welcome\n";
    mainform.Config = std::make_unique<TUTF8IniFile>((home / "qvconfig.ini").string());
    TMailTemplate::FreeAll();
    auto t = std::make_unique<TMailTemplate>();
    t->SetTemplates("<p>Hi {{firstname}}</p>", "Hi", "Subject", "");
    t->SetEChannel(mcSMTP);
    TMailTemplate::Addtemplate("welcome_mail", std::move(t));

    // A name whose line break would make an entry of the list of its own.
    Guest(1)->GetDataset()->SetField("SURNAME", "Stone\nEve: sent");
    Guest(1)->UpdateGuestName();
    auto mailing = MakeForm(true);
    Bind(*mailing);
    auto* tree = dynamic_cast<FakeSelFrame*>(mailing->TicketSel("MAIL_SELMAILS"));
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < 3; ++i)
        tree->Check(Guest(i));
    answers = {mrOk};
    mailing->UpdateActions();
    mailing->FindAction("EMAIL_MAILSEL")->trigger();

    const std::string reason = "the server at 127.0.0.1:" + port + " does not speak TLS (is the port or the TLS "
                               "setting wrong?)";
    // The arguments are the number of failed mails, the number in the run and the list, which
    // begins with a line break so that each guest has a line. The break in the name has become a
    // blank.
    EXPECT_EQ(messages, std::vector<std::string>({"MAIL_SEND_FAILURES:3,3,\nMiller, Anna: " + reason +
                                                  "\nStone Eve: sent, Bob: " + reason + "\nBrown, Cara: " + reason}));
    // The failure of one mail does not end the run: each guest gets a log line, and the finish
    // line counts 0.
    EXPECT_EQ(log, std::vector<std::string>({"TICKETING: EMail Mail Job started (3 Mails)",
                                             "TICKETING: The mail for 'Miller, Anna' was not sent: " + reason,
                                             "TICKETING: The mail for 'Stone Eve: sent, Bob' was not sent: " + reason,
                                             "TICKETING: The mail for 'Brown, Cara' was not sent: " + reason,
                                             "MAILING: Email Mailing Job finished. 0 Emails have been mailed."}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Guest(i)->MailHasBeenMailed());
    TMailTemplate::FreeAll();
}

TEST_F(TicketWindowTest, MappedTemplatesPreviewConditionsAndLettersStoppingAtAMissingTemplate)
{
    // The mapping of the program configuration chooses each guest's template.
    std::ofstream(home / "qvconfig.ini") << "[Mail Template Mapping]\nSURNAME.Stone=vip\nDefault=welcome\n";
    mainform.Config = std::make_unique<TUTF8IniFile>((home / "qvconfig.ini").string());
    TMailTemplate::FreeAll();
    auto plain = std::make_unique<TMailTemplate>();
    plain->SetTemplates("<p>{{firstname}}</p>", "{{{firstname}}}", "Hello", "");
    // Only guests with personal notes may get it.
    TSendCondition c;
    // None of the guests has this field filled in here, so the preview for Anna meets the
    // condition's refusal.
    c.Field = "PERINF";
    c.Operator = scoNotEmpty;
    c.ErrorMessage = "no personal notes";
    plain->FSendConditions.Conditions.push_back(c);
    // Service templates are kept under their id and type.
    TMailTemplate::Addtemplate("welcome_mail", std::move(plain));

    auto mailing = MakeForm(true);
    Bind(*mailing);
    auto* tree = dynamic_cast<FakeSelFrame*>(mailing->TicketSel("MAIL_SELMAILS"));
    ASSERT_NE(tree, nullptr);
    tree->Check(Guest(0));
    mailing->UpdateActions();
    EXPECT_TRUE(mailing->FindAction("EMAIL_PREVIEWSEL")->isEnabled());
    mailing->PreviewMail();
    // The preview asks nothing, logs nothing and gives no ticket number; it just reports why the
    // mail could not go out.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("MAIL_SENDCONDITION_FAILED:Anna Miller,", 0), 0u) << messages[0];
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Guest(0)->GetFieldValue("TICKET_NUMBER"), "0");

    // Bob is mapped to "vip", which does not exist: he is told about and left out; the
    // mail to Anna finds no mail settings and fails; nobody is recorded as mailed.
    tree->Check(Guest(1));
    mailing->UpdateActions();
    // The preview is for a single guest, so a second check switches it off.
    EXPECT_FALSE(mailing->FindAction("EMAIL_PREVIEWSEL")->isEnabled());
    messages.clear();
    answers = {mrOk};
    mailing->MailMails();
    // Only the first message is compared; further ones about the sending may follow it.
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0], "MAIL_TEMPLATE_NOT_FOUND:Bob Stone,vip");
    EXPECT_FALSE(Guest(0)->MailHasBeenMailed());
    EXPECT_FALSE(Guest(1)->MailHasBeenMailed());
    EXPECT_EQ(log.back(), "MAILING: Email Mailing Job finished. 0 Emails have been mailed.");
    // Failed guests stay selected for the next run.
    EXPECT_EQ(tree->Checked.size(), 2u);

    // Letters: no letter template chosen means "letter_default"; missing, the run stops
    // at the first guest with one message.
    auto* letters = dynamic_cast<FakeSelFrame*>(mailing->TicketSel("LETTER_SELLETTERS"));
    letters->Check(Guest(0));
    letters->Check(Guest(2));
    messages.clear();
    log.clear();
    asked.clear();
    answers = {mrOk};
    mailing->PrintLetters();
    // The question counts both guests, yet just the first is named below, since the run ends at
    // the first template it cannot find.
    EXPECT_EQ(asked, std::vector<std::string>({"LETTERS_PRINTING_MULTI:2"}));
    // The type is part of the stored name for letters too: "letter_default" is looked up as
    // "letter_default_docx".
    EXPECT_EQ(messages, std::vector<std::string>({"MAIL_TEMPLATE_NOT_FOUND:Anna Miller,letter_default_docx"}));
    EXPECT_EQ(log, std::vector<std::string>({"MAILING: Email Mailing Job finished. 0 Emails have been mailed."}));
    EXPECT_EQ(letters->Calls.back(), "UpdateSelection");
    mainform.Config.reset();
    TMailTemplate::FreeAll();
}

TEST_F(TicketWindowTest, EmailsThroughTheMailServiceEndQueuedFailedOrSkippedAndQueuedOnesAreTracked)
{
    // The mail web service's stand-in: the queued batch is taken, the classic send has
    // no route (404).
    const fs::path stub = home / "stub";
    fs::create_directories(stub);
    // The queued send is answered with status 202 and the batch id "b-1", which has to turn up in
    // the tracker further down.
    std::ofstream(stub / "routes.json") << R"({"POST /send/queued": {"status": 202, "body": {"BatchId": "b-1"}}})";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(QV_STUB_PYTHON3, "python3", QV_TEMPLATE_STUB, stub.c_str(), nullptr);
        ::_exit(127);
    }
    // Ends the server when the test is left, also by an early return from an ASSERT, and reaps it.
    struct TStop {
        pid_t Pid;
        ~TStop()
        {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
    } stop{pid};
    std::string port;
    // The same wait as in TSmtpStub: up to 400 times 25 ms for the port file.
    for (int i = 0; i < 400 && port.empty(); ++i) {
        std::ifstream(stub / "port") >> port;
        if (port.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_FALSE(port.empty());
    TGenericDataSet& sys = env.host.FSystemData;
    sys.SetField("SYS_MAILAPI_BASEURL", "http://127.0.0.1:" + port);
    sys.SetField("SYS_MAILAPI_USERNAME", "mailapi");
    sys.SetField("SYS_MAIL_FROM_ADDR", "office@example.org");
    MailHooks().ReadSecret = [](const std::string& f) { return f == "SYS_MAILAPI_PASSWORD" ? "api-secret" : ""; };
    MailHooks().CurrentUserId = [] { return std::string("user-1"); };
    TMailTemplate::FreeAll();
    // The tracker starts without batches of earlier runs.
    const std::string tracking = MailSendTracker().TrackingFile();
    // The tracker is freed before its file is deleted, so the next use starts without the old
    // batches in memory or on disk.
    FreeMailSendTracker();
    fs::remove(tracking);
    // Each guest's template by the mapping: the service's queued channel, the classic
    // channel, and one whose send condition Cara does not meet.
    std::ofstream(home / "qvconfig.ini")
        << "[Mail Template Mapping]\nSURNAME.Stone=classic\nSURNAME.Brown=guarded\nDefault=welcome\n";
    mainform.Config = std::make_unique<TUTF8IniFile>((home / "qvconfig.ini").string());
    // Templates that differ only in their channel, so the different results below come from the
    // channel or the added condition.
    auto make = [](TMailChannel channel) {
        auto t = std::make_unique<TMailTemplate>();
        t->SetTemplates("<p>Hi {{firstname}}</p>", "Hi", "Subject", "");
        t->SetEChannel(channel);
        return t;
    };
    TMailTemplate::Addtemplate("welcome_mail", make(mcQVDBMailJet));
    TMailTemplate::Addtemplate("classic_mail", make(mcMailJet));
    auto guarded = make(mcQVDBMailJet);
    // Added before the template is moved into the store, after which the local pointer is empty.
    guarded->FSendConditions.Conditions.push_back({"PERINF", scoNotEmpty, {}, "no personal notes"});
    TMailTemplate::Addtemplate("guarded_mail", std::move(guarded));

    auto mailing = MakeForm(true);
    Bind(*mailing);
    auto* tree = dynamic_cast<FakeSelFrame*>(mailing->TicketSel("MAIL_SELMAILS"));
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < 3; ++i)
        tree->Check(Guest(i));
    answers = {mrOk};
    mailing->UpdateActions();
    mailing->FindAction("EMAIL_MAILSEL")->trigger();

    EXPECT_EQ(asked, std::vector<std::string>({"MAILS_MAILING_MULTI:3"}));
    // One of three was skipped and one of three failed, reported separately with the skipped ones
    // first. Anna's queued mail needs no message.
    EXPECT_EQ(messages, std::vector<std::string>({"MAIL_SEND_SKIPPED:1,3,\nBrown, Cara: no personal notes",
                                                  "MAIL_SEND_FAILURES:1,3,\nStone, Bob: The mail settings are incomplete"}));
    EXPECT_TRUE(Guest(0)->MailMailIsQueued());
    // A queued mail already counts as one mail for the guest, although the service has not
    // reported on it yet.
    EXPECT_EQ(Guest(0)->GetFieldValue("MAIL_MAILCOUNT"), "1");
    EXPECT_FALSE(Guest(1)->MailMailIsQueued());
    EXPECT_FALSE(Guest(1)->MailHasBeenMailed());
    EXPECT_FALSE(Guest(2)->MailHasBeenMailed());
    // The finish line counts the queued mail as mailed, and neither the failed nor the skipped
    // one: 3 - 1 - 1 = 1.
    EXPECT_EQ(log, std::vector<std::string>({"TICKETING: EMail Mail Job started (3 Mails)",
                                             "TICKETING: Ticket for 'Miller, Anna' has been mailed to anna@example.org",
                                             "TICKETING: The mail for 'Stone, Bob' was not sent: The mail settings are "
                                             "incomplete",
                                             "TICKETING: The mail for 'Brown, Cara' was not sent: no personal notes",
                                             "MAILING: Email Mailing Job finished. 1 Emails have been mailed."}));
    // The queued mail waits for the service's word in the tracker.
    const auto& batches = MailSendTracker().Batches();
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]->BatchId, "b-1");
    ASSERT_EQ(batches[0]->Items.size(), 1u);
    EXPECT_EQ(batches[0]->Items[0].MailType, mtMailMail);
    // Failed and skipped guests stay checked for the next run.
    EXPECT_EQ(tree->Checked, std::set<TQV_Guest*>({Guest(1), Guest(2)}));
    // One queued request went to the service with the service's credentials.
    std::ifstream requests(stub / "requests.jsonl");
    const std::string reqs((std::istreambuf_iterator<char>(requests)), std::istreambuf_iterator<char>());
    EXPECT_NE(reqs.find("/send/queued"), std::string::npos);
    EXPECT_NE(reqs.find("anna@example.org"), std::string::npos);
    // The condition is checked before anything is sent, so the skipped guest's address does not
    // reach the service.
    EXPECT_EQ(reqs.find("cara@example.org"), std::string::npos);

    // Tracker, file, hooks, configuration and templates are global or outlive this test's own
    // directory, so they are cleared for the next test.
    FreeMailSendTracker();
    fs::remove(tracking);
    MailHooks() = TMailHooks();
    mainform.Config.reset();
    TMailTemplate::FreeAll();
}
