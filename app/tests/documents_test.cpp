// Event documents: opening with locks, failures that keep the open event, new events,
// saving, person lists and dropped files.

#include "appfixture.h"
#include "core/paths.h"
#include "core/widgets/msgdlg.h"
#include "event/eventcontainer.h"
#include "event/eventdata.h"
#include "event/eventfiles.h"
#include "model/guests.h"

#include <QBuffer>
#include <QImage>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace qv::testing {

// The tests write event files into the private home folder, queue answers and file names in
// Dialogs, and then open, save or drop files through the form. Afterwards they compare what makes
// up the open document: its guests, file name, modified mark and lock. Most of them first open an
// event that can be lost, because a refused or failed step has to leave that event as it was.
// ForeignLock supplies the lock of another run, which cannot come from the form because its own
// locks carry this process's id.
class DocumentsTest : public TAppTest {
protected:
    // A lock file as another program run would leave it.
    void ForeignLock(const std::string& event, const std::string& user, const std::string& host, long pid)
    {
        // Setting optionxform to str keeps the key names in mixed case, which configparser would
        // otherwise turn to lower case. The arguments stand in single quotes for the shell, so
        // none of them may contain one.
        const std::string cmd = "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                "c.optionxform=str; c['Lock']={'User':sys.argv[2],'SystemName':sys.argv[3],"
                                "'ProcessId':sys.argv[4]}; c.write(open(sys.argv[1],'w'))\" '" +
                                event + ".lock' '" + user + "' '" + host + "' " + std::to_string(pid);
        // A failed assertion here ends only this helper, and the calling test goes on.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(DocumentsTest, OpenReadsTheEventLocksItAndRemembersIt)
{
    const std::string f = WriteEvent("party.qve", {"Anna|Berg", "Jean|Roux"});
    Form->OpenEventFile(f);
    EXPECT_EQ(GuestNames(), (std::vector<std::string>{"Anna|Berg", "Jean|Roux"}));
    EXPECT_EQ(Form->GetELoadedEventFileName(), f);
    // AutoLoadEventFile takes the file to open from this setting.
    EXPECT_EQ(Form->SystemData().GetField("SYS_EVENTFILENAME"), f);
    EXPECT_FALSE(Form->GetEModified());
    EXPECT_TRUE(fs::exists(f + ".lock"));
    EXPECT_EQ(Form->RecentFiles().front(), f);
    EXPECT_TRUE(Dialogs->Asked.empty());
    Form->OpenEventFile(f);  // the own lock is stale: no question
    EXPECT_TRUE(Dialogs->Asked.empty());
    EXPECT_EQ(GuestNames().size(), 2u);
}

TEST_F(DocumentsTest, ForeignLocksAreRemovedOnlyWithTheUsersYes)
{
    // A lock counts as our own only if both host and process id match. Each case changes just one
    // of them, because the same process id can exist on two machines.
    struct Case {
        const char* what;
        std::string host;
        long pid;
    } cases[] = {
        {"other process", GetComputerNameString(), 999999},
        {"same pid, other host", "elsewhere", long(::getpid())},
    };
    for (const Case& c : cases) {
        const std::string first = WriteEvent("first.qve", {"Keep|Me"});
        // An event is open before the locked one is tried, so that a refusal has something to
        // preserve.
        Form->OpenEventFile(first);
        const std::string f = WriteEvent("locked.qve", {"New|Guest"});
        ForeignLock(f, "olga", c.host, c.pid);
        // Kept to show that No leaves the foreign lock exactly as it was, not merely present.
        const std::string lockText = ReadAll(f + ".lock");

        Dialogs->Asked.clear();
        Dialogs->Answers = {mrNo};
        Form->OpenEventFile(f);
        ASSERT_EQ(Dialogs->Asked.size(), 1u) << c.what;
        EXPECT_EQ(Dialogs->Asked[0].Id, "REMOVEFILELOCK");
        // The checks below index into the arguments, so a wrong count must stop the test here.
        ASSERT_EQ(Dialogs->Asked[0].Args.size(), 4u);
        EXPECT_EQ(Dialogs->Asked[0].Args[0], f);
        EXPECT_EQ(Dialogs->Asked[0].Args[1], "olga");
        EXPECT_EQ(Dialogs->Asked[0].Args[2], c.host);
        EXPECT_EQ(GuestNames(), std::vector<std::string>{"Keep|Me"}) << c.what;
        EXPECT_EQ(Form->GetELoadedEventFileName(), first);
        EXPECT_EQ(ReadAll(f + ".lock"), lockText);
        EXPECT_TRUE(fs::exists(first + ".lock")) << "the open event keeps its lock";

        Dialogs->Answers = {mrYes};
        Form->OpenEventFile(f);
        EXPECT_EQ(GuestNames(), std::vector<std::string>{"New|Guest"}) << c.what;
        EXPECT_NE(ReadAll(f + ".lock").find("ProcessId=" + std::to_string(::getpid())), std::string::npos)
            << "the new lock is ours";
        // Once the other event is open, the lock of the previous one is released.
        EXPECT_FALSE(fs::exists(first + ".lock"));
        // Closes the locked file, so the second case does not start with it as the open event.
        Form->NewEvent();
    }
}

TEST_F(DocumentsTest, AFailedLoadKeepsEventNameAndLock)
{
    // The pointer is compared after a good and after a failed load. Code that holds on to it must
    // not be left with a replaced object.
    IQVRoleConfig* roles = Form->GetRoleConfig();
    ASSERT_NE(roles, nullptr);
    const std::string good = WriteEvent("good.qve", {"Keep|Me"});
    Form->OpenEventFile(good);
    EXPECT_EQ(Form->GetRoleConfig(), roles) << "one role configuration for the program's life";
    const std::string whole = ReadAll(WriteEvent("bad.qve", {"Cut|Off"}));
    // Cutting just before the guest's name leaves XML that ends in the middle of the guest data,
    // so the failure comes while reading and not while finding the file.
    WriteAll(Path("bad.qve"), whole.substr(0, whole.find("Cut")));  // a truncated document
    Form->OpenEventFile(Path("bad.qve"));
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"Keep|Me"});
    EXPECT_EQ(Form->GetELoadedEventFileName(), good);
    EXPECT_TRUE(fs::exists(good + ".lock")) << "re-made after the open released it";
    // The attempt must not leave a lock behind on the file that failed.
    EXPECT_FALSE(fs::exists(Path("bad.qve.lock")));
    EXPECT_EQ(Form->GetRoleConfig(), roles);
    // The count stays at 1, the error of the truncated file, and the open event is still the good
    // one.
    Form->OpenEventFile(Path("missing.qve"));
    EXPECT_EQ(Dialogs->Errors.size(), 1u) << "a missing file is no error";
    EXPECT_EQ(Form->GetELoadedEventFileName(), good);
}

TEST_F(DocumentsTest, SaveAsWritesLocksAndSavingTwiceKeepsOneBackup)
{
    Form->Event()->AddNewGuest()->GetDataset()->SetField("FIRSTNAME", "First");
    Form->SetEModified(true);
    const std::string f = Path("out/saved.qve");
    fs::create_directories(Path("out"));
    // The name the next file dialog will return.
    Dialogs->Files = {f};
    Form->FindAction("SAVEEVENTAS")->trigger();
    EXPECT_EQ(Dialogs->LastProposed, "NewEvent.qve");
    EXPECT_FALSE(Form->GetEModified());
    EXPECT_EQ(Form->GetELoadedEventFileName(), f);
    EXPECT_TRUE(fs::exists(f + ".lock"));
    EXPECT_NE(ReadAll(f).find(">First<"), std::string::npos);

    // Three saves write First, Second and Third in turn. After the last one the file holds Third
    // and the backup Second, so each save replaces the backup with the content it overwrites.
    Form->Event()->GetGuestList().GetGuest(0)->GetDataset()->SetField("FIRSTNAME", "Second");
    Form->SetEModified(true);
    Form->FindAction("SAVEEVENT")->trigger();
    Form->Event()->GetGuestList().GetGuest(0)->GetDataset()->SetField("FIRSTNAME", "Third");
    Form->SetEModified(true);
    Form->FindAction("SAVEEVENT")->trigger();
    EXPECT_NE(ReadAll(f).find(">Third<"), std::string::npos);
    EXPECT_NE(ReadAll(Path("out/saved.qve.bak")).find(">Second<"), std::string::npos);
    int files = 0;
    // The comparison adds 1 for each backup found. Numbered or dated copies would raise the count
    // above 1.
    for (auto& e : fs::directory_iterator(Path("out")))
        files += e.path().extension() == ".bak";
    EXPECT_EQ(files, 1);
}

// The settings file cannot be written (the user made it read-only): Save As still
// completes, locks the event and clears its changed mark; the recent list's failure
// is told once.
TEST_F(DocumentsTest, SaveAsCompletesWhenTheRecentListCannotBeWritten)
{
    const std::string ini = GetUserConfigPath("qvuser.ini");
    // Makes sure the settings file exists, since its permissions are changed next.
    Form->AddToRecentFiles(Path("other.qve"));
    ASSERT_TRUE(fs::exists(ini));
    fs::permissions(ini, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    Form->Event()->AddNewGuest()->GetDataset()->SetField("FIRSTNAME", "Saved");
    Form->SetEModified(true);
    const std::string f = Path("saved.qve");
    Dialogs->Files = {f};
    // Only errors raised by the save itself may count below.
    Dialogs->Errors.clear();
    Form->FindAction("SAVEEVENTAS")->trigger();
    // Write permission comes back before the checks, so a failed assertion cannot leave the file
    // read-only for the clean-up.
    fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_NE(ReadAll(f).find(">Saved<"), std::string::npos);
    EXPECT_FALSE(Form->GetEModified());
    EXPECT_EQ(Form->GetELoadedEventFileName(), f);
    EXPECT_TRUE(fs::exists(f + ".lock"));
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_NE(Dialogs->Errors[0].find("qvuser.ini"), std::string::npos) << Dialogs->Errors[0];
}

TEST_F(DocumentsTest, ASaveThatFailsKeepsEventFilesAndLock)
{
    const std::string f = WriteEvent("kept.qve", {"Keep|Me"});
    Form->OpenEventFile(f);
    const std::string before = ReadAll(f);
    // An unsaved change gives the failed save something to lose: the modified mark has to survive.
    Form->Event()->AddNewGuest();
    Form->SetEModified(true);
    // No one can write below a plain file, not even the administrator.
    WriteAll(Path("plainfile"), "x");
    Dialogs->Files = {Path("plainfile/new.qve")};
    Form->FindAction("SAVEEVENTAS")->trigger();
    EXPECT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_TRUE(Form->GetEModified());
    EXPECT_EQ(Form->GetELoadedEventFileName(), f);
    EXPECT_TRUE(fs::exists(f + ".lock"));
    EXPECT_EQ(ReadAll(f), before) << "the old file is untouched";

    // Cancelling the save dialog changes nothing either.
    Form->FindAction("SAVEEVENTAS")->trigger();
    EXPECT_TRUE(Form->GetEModified());
}

TEST_F(DocumentsTest, QuestionAboutPendingChanges)
{
    const std::string a = WriteEvent("a.qve", {"A|A"});
    const std::string b = WriteEvent("b.qve", {"B|B"});
    Form->OpenEventFile(a);
    Form->SetEModified(true);
    // Cancel stops the opening before anything is replaced.
    Dialogs->Answers = {mrCancel};
    Form->OpenEventFile(b);
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"A|A"});
    // Yes, but the save cannot take place: the open event stays.
    fs::remove(a);
    Dialogs->Answers = {mrYes};
    // With its file gone, the event has to be given a new place, and the empty name stands for a
    // cancelled file dialog. Yes followed by no save therefore ends like Cancel, and the changes
    // stay marked.
    Dialogs->Files = {""};
    Form->OpenEventFile(b);
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"A|A"});
    EXPECT_TRUE(Form->GetEModified());
    // No gives up the changes and lets the opening go on.
    Dialogs->Answers = {mrNo};
    Form->OpenEventFile(b);
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"B|B"});
}

TEST_F(DocumentsTest, NewEventForgetsTheFileAndItsLock)
{
    const std::string f = WriteEvent("old.qve", {"Old|Guest"});
    Form->OpenEventFile(f);
    Form->FindAction("NEWEVENT")->trigger();
    EXPECT_TRUE(GuestNames().empty());
    EXPECT_EQ(Form->GetELoadedEventFileName(), "");
    // The name proposed for saving is separate from the name of the loaded file, which is empty
    // for a new event.
    EXPECT_EQ(Form->GetEventFileName(), "NewEvent.qve");
    EXPECT_FALSE(fs::exists(f + ".lock"));
    EXPECT_FALSE(Form->GetEModified());

    // With a template, the new event is the template's.
    WriteEvent("shipped/templates/default_event_EN.qve", {"From|Template"});
    Form->FindAction("NEWEVENT")->trigger();
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"From|Template"});
    // The template only supplies content: its path does not become the open file, and no lock is
    // placed beside it.
    EXPECT_EQ(Form->GetELoadedEventFileName(), "");
    EXPECT_FALSE(fs::exists(Path("shipped/templates/default_event_EN.qve.lock")));
}

TEST_F(DocumentsTest, PersonListReadsQuotedValuesAndUmlauts)
{
    // The values go by position: first name, surname, SYMNAME and city come first, and the address
    // is seventh. The eighth value has no field to go to. In the second row a doubled quote inside
    // quotes stands for one quote, and the row ends after three values, which leaves CITY empty.
    WriteAll(Path("people.qva"), "Anna,Müller,AM,Köln,DE,0221,anna@example.org,extra\n"
                                 "\"Jean Paul\",\"de la \"\"Tour\"\"\",JP\n");
    // This guest must be gone afterwards. A count of 2 instead of 3 shows that the list is
    // replaced and not extended.
    Form->Event()->AddNewGuest();
    Dialogs->Files = {Path("people.qva")};
    Form->FindAction("LOADPERSONLIST")->trigger();
    EXPECT_EQ(Form->SystemData().GetField("QVA_DATADIR"), Home.string());
    TGuestList& list = Form->Event()->GetGuestList();
    ASSERT_EQ(list.GetCount(), 2);
    const TGenericDataSet* anna = list.GetGuest(0)->GetDataset();
    EXPECT_EQ(anna->GetField("SURNAME"), "Müller");
    EXPECT_EQ(anna->GetField("CITY"), "Köln");
    EXPECT_EQ(anna->GetField("EMAIL"), "anna@example.org");
    const TGenericDataSet* jean = list.GetGuest(1)->GetDataset();
    EXPECT_EQ(jean->GetField("FIRSTNAME"), "Jean Paul");
    EXPECT_EQ(jean->GetField("SURNAME"), "de la \"Tour\"");
    EXPECT_EQ(jean->GetField("SYMNAME"), "JP");
    EXPECT_EQ(jean->GetField("CITY"), "");
}

TEST_F(DocumentsTest, OnlyOneDroppedEventFileOpens)
{
    const std::string good = WriteEvent("drop.qve", {"Drop|Ped"});
    WriteAll(Path("plain.qve"), "<?xml version=\"1.0\"?><other/>");
    WriteAll(Path("box.qvex"), ReadAll(good));
    // Three drops are refused: two files at once, XML with another root element, and plain XML
    // under a container's name. One check after them covers all three, since any of them opening
    // would set the file name.
    Form->DropFiles({good, good});
    Form->DropFiles({Path("plain.qve")});
    Form->DropFiles({Path("box.qvex")});
    EXPECT_EQ(Form->GetELoadedEventFileName(), "");
    // The same file opens when dropped alone, so the first refusal was about the number of files.
    Form->DropFiles({good});
    EXPECT_EQ(Form->GetELoadedEventFileName(), good);
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(DocumentsTest, AutomaticLoadingAndRecentFiles)
{
    const std::string last = WriteEvent("last.qve", {"Last|Time"});
    Form->SystemData().SetField("SYS_EVENTFILENAME", last);
    Form->AutoLoadEventFile();
    EXPECT_EQ(Form->GetELoadedEventFileName(), last);
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"Last|Time"});

    // Cancel on the question about changes keeps the event and the recent list.
    const std::string other = WriteEvent("other.qve", {"Other|One"});
    Form->AddToRecentFiles(other);
    // Now last is in front and other behind it. An early update of the list would bring other to
    // the front even though the user cancels.
    Form->AddToRecentFiles(last);
    const auto recent = Form->RecentFiles();
    Form->SetEModified(true);
    Dialogs->Answers = {mrCancel};
    Form->OpenRecentFile(other);
    EXPECT_EQ(Form->GetELoadedEventFileName(), last);
    EXPECT_EQ(Form->RecentFiles(), recent);
    Dialogs->Answers = {mrNo};
    Form->OpenRecentFile(other);
    EXPECT_EQ(Form->GetELoadedEventFileName(), other);
    // After No the opening succeeds, and only then does the entry move up.
    EXPECT_EQ(Form->RecentFiles().front(), other);
}

// One file, one lock and one recent entry, however its path is spelled: opening the
// open event again by another spelling keeps its lock for the other programs to see.
TEST_F(DocumentsTest, AnotherSpellingOfTheOpenEventKeepsItsLock)
{
    const std::string f = WriteEvent("party.qve", {"Anna|Berg"});
    fs::create_directories(Path("sub"));
    // All nine pairs of three spellings are tried, because the spelling used first and the one
    // used again could each be stored unresolved. Every pair has to end with the plain path f.
    for (const std::string& first : {Path("./party.qve"), Path("sub/../party.qve"), Path("party.qve")})
        for (const std::string& again : {Path("party.qve"), Path("./party.qve"), Path("sub/../party.qve")}) {
            SCOPED_TRACE(first + " then " + again);
            Form->OpenEventFile(first);
            Form->OpenEventFile(again);
            EXPECT_EQ(Form->GetELoadedEventFileName(), f);
            // Opening again releases and takes a lock on the same file. If the two spellings were
            // taken for two files, releasing the old one would delete the new lock.
            ASSERT_TRUE(fs::exists(f + ".lock")) << "the open event keeps its lock";
            EXPECT_NE(ReadAll(f + ".lock").find("ProcessId=" + std::to_string(::getpid())), std::string::npos);
            const auto recent = Form->RecentFiles();
            // The first count finds the plain path once. The second finds any spelling, so an
            // extra entry such as ./party.qve would make it 2.
            EXPECT_EQ(std::count(recent.begin(), recent.end(), f), 1);
            EXPECT_EQ(std::count_if(recent.begin(), recent.end(),
                                    [](const std::string& r) { return r.find("party.qve") != std::string::npos; }),
                      1);
        }
    EXPECT_TRUE(Dialogs->Asked.empty());
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(DocumentsTest, PicturesFromThePictureFoldersOrTheContainer)
{
    // The pictures are told apart by width: 30 for those in the folders, 12 for the one stored in
    // the container.
    QImage picture(30, 20, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("shipped/images/tables/shipped_pic.png"))));
    ASSERT_TRUE(picture.save(QString::fromStdString(Path("outside.png"))));
    // The second argument names the folder below images in which the picture is looked up.
    IQVImagePtr shipped = Form->LoadImage("shipped_pic.png", "tables");
    ASSERT_NE(shipped, nullptr);
    EXPECT_EQ(shipped->GetWidth(), 30u);
    // Names an event file gives never leave the picture folders.
    for (const std::string& bad : {Path("outside.png"), std::string("../../outside.png"), std::string("missing.png")})
        EXPECT_EQ(Form->LoadImage(bad, "tables"), nullptr) << bad;

    // A container event reads the pictures it carries, under the name they were stored with.
    Dialogs->Files = {Path("box.qvex")};
    Form->FindAction("SAVEEVENTAS")->trigger();
    ASSERT_TRUE(Form->ExtendedFormat());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(12, 8, QImage::Format_ARGB32).save(&buffer, "PNG");
    {
        // The block ends the container object before the form reads the same file.
        TDBEventFile container;
        container.SetQVEventFileName(Path("box.qvex"));
        container.SaveBinaryData("card_logo.png", std::string_view(png.constData(), size_t(png.size())));
    }
    IQVImagePtr stored = Form->LoadImage("card_logo.png", "tables");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetWidth(), 12u);
    // An open container adds a source of pictures and does not replace the folders.
    EXPECT_NE(Form->LoadImage("shipped_pic.png", "tables"), nullptr);
    EXPECT_EQ(Form->LoadImage(Path("outside.png"), "tables"), nullptr);
}

TEST_F(DocumentsTest, AContainerKeepsItsLockThroughSaveAsAndFailedOpens)
{
    const std::string box = Path("party.qvex");
    // Asks the container through a new object each time, so the answer comes from the file and not
    // from what the form remembers. A foreign lock gives false as well as a missing one.
    auto locked = [&] {
        TDBEventFile db;
        db.SetQVEventFileName(box);
        TEventLockInfo info;
        return db.GetFileLock(info) && info.IsOwn();
    };
    Form->Event()->AddNewGuest()->GetDataset()->SetField("FIRSTNAME", "Boxed");
    Dialogs->Files = {box};
    Form->FindAction("SAVEEVENTAS")->trigger();
    EXPECT_TRUE(locked()) << "the container saved as is the open event";
    Form->OpenEventFile(box);
    ASSERT_EQ(Form->GetELoadedEventFileName(), box);

    const std::string whole = ReadAll(WriteEvent("cut.qve", {"Cut|Off"}));
    WriteAll(Path("cut.qve"), whole.substr(0, whole.find("Cut")));
    WriteEvent("held.qve", {"Held|Elsewhere"});
    ForeignLock(Path("held.qve"), "someone", "elsewhere", 999999);
    // Both files fail after the form has begun to change over: one while it is read, the other at
    // the lock question. In each case the container must come out still locked.
    for (const char* other : {"cut.qve", "held.qve"}) {
        SCOPED_TRACE(other);
        Form->OpenEventFile(Path(other));  // cut off, or No to the foreign lock
        EXPECT_EQ(Form->GetELoadedEventFileName(), box);
        // Only the first name was set, so the surname is the one AddNewGuest supplies.
        EXPECT_EQ(GuestNames(), std::vector<std::string>{"Boxed|NewGuest"});
        EXPECT_TRUE(locked());
    }
    // The open container itself no longer reads: it stays open and locked.
    ASSERT_EQ(std::system(("sqlite3 '" + box + "' \"UPDATE chrfiles SET chardata='<broken' WHERE id='eventdata'\"").c_str()), 0);
    Dialogs->Errors.clear();
    // The stored event text is no longer well-formed XML, so reopening fails although the
    // container itself can still be opened. The event in memory remains the open one.
    Form->OpenEventFile(box);
    EXPECT_FALSE(Dialogs->Errors.empty());
    EXPECT_EQ(Form->GetELoadedEventFileName(), box);
    EXPECT_TRUE(locked()) << "a failed reopen keeps the open container's lock";
    // Opening another file lets the container go.
    Form->OpenEventFile(WriteEvent("next.qve", {"Next|One"}));
    EXPECT_FALSE(locked());
}

TEST_F(DocumentsTest, APersonListThatDoesNotReadKeepsTheGuests)
{
    Form->Event()->AddNewGuest()->GetDataset()->SetField("FIRSTNAME", "Kept");
    // Cleared so that the check in the loop shows that a failed load does not mark the event as
    // changed.
    Form->SetEModified(false);
    // A folder with a list's name exists but cannot be read as a file, so a test for existence
    // alone would not catch it.
    fs::create_directories(Path("folder.qva"));
    for (const std::string& bad : {Path("missing.qva"), Path("folder.qva")}) {
        SCOPED_TRACE(bad);
        Dialogs->Errors.clear();
        EXPECT_FALSE(Form->LoadPersonList(bad));
        ASSERT_EQ(Dialogs->Errors.size(), 1u);
        EXPECT_NE(Dialogs->Errors[0].find(bad), std::string::npos) << Dialogs->Errors[0];
        EXPECT_EQ(GuestNames(), std::vector<std::string>{"Kept|NewGuest"});
        EXPECT_FALSE(Form->GetEModified());
    }
}

TEST_F(DocumentsTest, PersonListsAreReadInTheirEncoding)
{
    // The two UTF-16 texts give their length because they contain zero bytes, at which a plain
    // literal would end. The first has 24 bytes: 2 for the mark and 2 for each of 11 characters.
    // In the last case byte C4 is followed by the letter n, which is not valid UTF-8, so the text
    // has to be read as Windows-1252.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF\xC3\x84nne,Berg\r\n"},
        {"UTF-8", "\xC3\x84nne,Berg\n"},
        {"UTF-16 LE", std::string("\xFF\xFE\xC4\0n\0n\0e\0,\0B\0e\0r\0g\0\r\0\n\0", 24)},
        {"UTF-16 BE", std::string("\xFE\xFF\0\xC4\0n\0n\0e\0,\0B\0e\0r\0g\0\n", 22)},
        {"Windows-1252", "\xC4nne,Berg\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path("people.qva"), c.bytes);
        ASSERT_TRUE(Form->LoadPersonList(Path("people.qva")));
        // One guest after every round: each load replaces the guests of the round before.
        EXPECT_EQ(GuestNames(), std::vector<std::string>{"\xC3\x84nne|Berg"});
    }
}

TEST_F(DocumentsTest, ContainersNamedInUpperCaseOpenAndSaveAsNamed)
{
    for (const char* name : {"PARTY.QVEX", "Party.Qvex"}) {
        SCOPED_TRACE(name);
        const std::string box = Path(name);
        // Builds the container directly from the event's XML text, so the name on disk is exactly
        // the one given here.
        SaveEventDatabase(box, ReadAll(WriteEvent("source.qve", {"Upper|Case"})), "");
        Form->OpenEventFile(box);
        EXPECT_EQ(Form->GetELoadedEventFileName(), box);
        EXPECT_EQ(GuestNames(), std::vector<std::string>{"Upper|Case"});
        EXPECT_TRUE(Form->ExtendedFormat());
        // Keeps the extension as spelled, for example COPY.QVEX or COPY.Qvex.
        const std::string copy = Path("COPY" + fs::path(name).extension().string());
        Dialogs->Files = {copy};
        Form->FindAction("SAVEEVENTAS")->trigger();
        EXPECT_EQ(Form->GetELoadedEventFileName(), copy);
        EXPECT_EQ(Form->RecentFiles().front(), copy);
        EXPECT_TRUE(fs::is_regular_file(copy));
    }
    // Nothing was made beside them under a lower-case name.
    for (const auto& e : fs::directory_iterator(Home))
        EXPECT_NE(e.path().extension(), ".qvex") << e.path();
}

// The disk takes nothing more while the guard lives: every file of this process is
// limited to 0 bytes, and the signal such a write raises is ignored.
class TFullDisk {
public:
    TFullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        // The signal is ignored before the limit drops. By default it would end the process,
        // whereas now a write simply fails with an error.
        FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes to 0. The hard limit stays, because an ordinary process could
        // not raise it again and the destructor could not restore the old state.
        const rlimit none{0, FOld.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // Limit and signal handler belong to the whole process, so leaving the scope must put both
    // back. Keep the guarded block small: other file output fails in it too.
    ~TFullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldSignal);
    }

private:
    rlimit FOld{};
    void (*FOldSignal)(int) = nullptr;
};

TEST_F(DocumentsTest, AnEventOnAFullDiskOpensReadOnlyWithTheWarning)
{
    const std::string box = Path("full.qvex");
    SaveEventDatabase(box, ReadAll(WriteEvent("source.qve", {"Full|Disk"})), "");
    // The container and the plain file must behave alike. Both are written before the loop starts,
    // while the disk still takes data.
    for (const std::string& file : {box, WriteEvent("full.qve", {"Full|Disk"})}) {
        SCOPED_TRACE(file);
        const std::string before = ReadAll(file);
        Dialogs->Errors.clear();
        {
            // The guard covers just the opening, and the checks run with the limits restored.
            TFullDisk full;
            Form->OpenEventFile(file);
        }
        EXPECT_EQ(Form->GetELoadedEventFileName(), file);
        EXPECT_EQ(GuestNames(), std::vector<std::string>{"Full|Disk"});
        // The user settings cannot be written either; about the event there is the warning.
        std::vector<std::string> aboutEvent;
        // Errors that do not name the event file are left out, such as those about the settings.
        for (const std::string& e : Dialogs->Errors)
            if (e.find(file) != std::string::npos)
                aboutEvent.push_back(e);
        ASSERT_EQ(aboutEvent.size(), 1u) << Dialogs->Errors.back();
        EXPECT_NE(aboutEvent[0].find("could not be written"), std::string::npos) << aboutEvent[0];
        EXPECT_TRUE(ReadAll(file) == before);
        EXPECT_FALSE(fs::exists(file + ".lock"));
    }

    // The container opened so holds no lock of ours, and saving asks for another place.
    {
        // The loop ended with the plain file open, so the container is opened once more under the
        // same condition.
        TFullDisk full;
        Form->OpenEventFile(box);
    }
    ASSERT_TRUE(Form->ReadOnlyDocument());
    const std::string before = ReadAll(box);
    Form->Event()->AddNewGuest()->GetDataset()->SetField("FIRSTNAME", "Later");
    Form->SetEModified(true);
    Dialogs->Files = {Path("elsewhere.qvex")};
    // A plain Save on a read-only document asks for a file name instead of writing to the old one.
    // The new file then becomes the open event and is writable.
    Form->FindAction("SAVEEVENT")->trigger();
    EXPECT_EQ(Form->GetELoadedEventFileName(), Path("elsewhere.qvex"));
    EXPECT_FALSE(Form->ReadOnlyDocument());
    EXPECT_FALSE(Form->GetEModified());
    EXPECT_TRUE(ReadAll(box) == before);
    TEventLockInfo info;
    // Read from the container itself: neither the opening nor the save elsewhere left a lock in
    // it.
    EXPECT_FALSE(GetEventFileLock(box, info));
}

TEST_F(DocumentsTest, EveryOpenedOrNewEventStartsTheGroupColoursAfresh)
{
    const std::string f = WriteEvent("party.qve", {"A|B"});
    Form->OpenEventFile(f);
    // The first hue after opening is the reference. Each call moves the sequence on, including the
    // one that checks it.
    const int32_t first = NextGroupHue();
    for (const char* step : {"open again", "new event", "open after new"}) {
        SCOPED_TRACE(step);
        // Colours handed out meanwhile, as groups made in the open event take them.
        NextGroupHue();
        NextGroupHue();
        if (std::string(step) == "new event")
            Form->NewEvent();
        else
            Form->OpenEventFile(f);
        // Three hues have been taken since the last start, one by the earlier check and two just
        // above, so equality shows that the sequence began again.
        EXPECT_EQ(NextGroupHue(), first);
    }
}


} // namespace qv::testing

namespace qv::testing {

// Saving under the name of an event another run has open asks as opening it would:
// No writes nothing and leaves that run its file and lock; Yes takes both over.
TEST_F(DocumentsTest, SaveAsOntoAnEventOpenElsewhereAsksFirst)
{
    // Both answers run through the same set-up, so the files are written anew in each round.
    for (int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer);
        const std::string mine = WriteEvent("mine.qve", {"Mine|Only"});
        Form->OpenEventFile(mine);
        Form->SetEModified(true);
        const std::string theirs = WriteEvent("theirs.qve", {"Their|Guest"});
        // Same host but another process id, which makes the lock foreign.
        ForeignLock(theirs, "olga", GetComputerNameString(), 999999);
        const std::string theirText = ReadAll(theirs);
        const std::string theirLock = ReadAll(theirs + ".lock");

        Dialogs->Asked.clear();
        Dialogs->Answers = {answer};
        Dialogs->Files = {theirs};
        Form->SaveEventAs();
        ASSERT_FALSE(Dialogs->Asked.empty());
        EXPECT_EQ(Dialogs->Asked[0].Id, "REMOVEFILELOCK");
        // No stops before the first write. The other run's file and lock stay byte for byte, and
        // our own event keeps its name, lock and unsaved mark.
        if (answer == mrNo) {
            EXPECT_EQ(ReadAll(theirs), theirText) << "their event is not overwritten";
            EXPECT_EQ(ReadAll(theirs + ".lock"), theirLock);
            EXPECT_EQ(Form->GetELoadedEventFileName(), mine);
            EXPECT_TRUE(fs::exists(mine + ".lock"));
            EXPECT_TRUE(Form->GetEModified());
        } else {
            EXPECT_NE(ReadAll(theirs), theirText);
            // Yes replaces the lock as well as the event, so the other run's id is gone from it.
            EXPECT_NE(ReadAll(theirs + ".lock").find("ProcessId=" + std::to_string(::getpid())), std::string::npos);
            EXPECT_EQ(Form->GetELoadedEventFileName(), theirs);
            EXPECT_FALSE(Form->GetEModified());
            EXPECT_TRUE(Dialogs->Errors.empty());
        }
        // With the mark cleared, NewEvent has no changes to ask about.
        Form->SetEModified(false);
        Dialogs->Answers = {mrNo};
        Form->NewEvent();
        // After No the foreign lock is still there and would carry over into the next round.
        // Removing a file that no longer exists is no error.
        fs::remove(theirs + ".lock");
    }
}

} // namespace qv::testing
