/*
 * Tests the import of guests and groups from delimited text, from ready data sets and from
 * database entries. The fixture wires a real event to fakes for the online service, the event
 * host, the import window with its prompts, the main window's fields and the defaulting script. A
 * run reads its rows, adds or updates guests, then makes or links escorts, and lets messages run
 * in between, which is where tests press cancel. Tests of failing runs compare a text snapshot of
 * the event from before with one from after, since cancel or an error must take back the whole
 * run.
 */
#include "event/guestimport.h"

#include "eventfakes.h"
#include "core/inifiles.h"
#include "core/longjob.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/services.h"
#include "event/eventdata.h"
#include "event/guestrecords.h"
#include "event/importhost.h"
#include "event/nameanalysis.h"
#include "model/guests.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>
#include <stdexcept>

using namespace qv;
using namespace qv::testing;

namespace {

// The main window's field resolver with its import data set and "Value Sets".
class ImportMainForm : public IQVMainForm {
public:
    // Registers itself as the program's main form for as long as it lives, so the import finds its
    // fields through CoreServices without being handed the object.
    ImportMainForm() { CoreServices().MainForm = this; }
    ~ImportMainForm() override { CoreServices().MainForm = nullptr; }
    // Names that start with "VALUESET." are looked up by the rest of the name in FValueSets and
    // report found as false whether or not there is an entry; a missing one gives an empty value.
    // Other names are read from the record. Without a record the value is empty and found is left
    // as the caller set it.
    void GetFieldValue(const std::string& name, const TGenericDataSet* record, std::string& value,
                       bool& found) const override
    {
        if (name.rfind("VALUESET.", 0) == 0) {
            // The prefix "VALUESET." has nine characters, so substr(9) leaves the bare key, for
            // example IMPORTAUTOESCORT_COPYFIELDS.
            auto it = FValueSets.find(name.substr(9));
            value = it == FValueSets.end() ? std::string() : it->second;
            found = false;
            return;
        }
        value = record ? record->GetField(name, found) : std::string();
    }
    const TGenericDataSet* ImportData() const override { return &FImport; }
    const TGenericDataSet* LocalData() const override { return nullptr; }
    const TCustomIniFile* ProgramConfig() const override { return nullptr; }
    TGenericDataSet FImport;
    std::map<std::string, std::string> FValueSets;
};

// Records what the import shows; the scripted clock advances on every reading.
class FakeProgress : public IQVImportProgress {
public:
    void Show() override { ++FShown; }
    void Close() override { ++FClosed; }
    void StartTime() override {}
    void SetEMinValue(int32_t v) override { FMin = v; }
    void SetEMaxValue(int32_t v) override { FMax = v; }
    void SetEPosition(int32_t v) override { FPositions.push_back(v); }
    void SetEMessageText(const std::string&) override {}
    void UpdateTime() override {}
    bool CancelPressed() const override { return FCancel; }
    void ProcessMessages() override
    {
        // Counted before the hook is called, so the hook sees 1 on the first pump. Tests use it to
        // act in the middle of a run, as a user could while messages are handled.
        ++FPumps;
        if (FOnPump)
            FOnPump(FPumps);
    }
    int FShown = 0, FClosed = 0, FPumps = 0;
    // -99 stands for a limit that was not set.
    int32_t FMin = -99, FMax = -99;
    std::vector<int32_t> FPositions;
    bool FCancel = false;
    std::function<void(int)> FOnPump;
};

// Installs itself as the import host for its lifetime. The import flag and the list updates are
// passed on to the event host, so tests see them where the event does, while prompts are written
// down and answered from prepared values.
class FakeImportHost : public IQVImportHost {
public:
    explicit FakeImportHost(FakeEventHost& main) : FMain(main) { SetImportHost(this); }
    ~FakeImportHost() override { SetImportHost(nullptr); }
    void SetInImport(bool v) override { FMain.FInImport = v; }
    void BeginListUpdate() override { FMain.FListeners.BeginListUpdate(); }
    void EndListUpdate() override { FMain.FListeners.EndListUpdate(); }
    void SetBusyCursor(bool busy) override { FBusy = busy; }
    IQVImportProgress* ImportProgress() override { return FWithWindow ? &FProgress : nullptr; }
    void PromptInfo(const std::string& id, const TImportArgs& args) override { Note("info " + id, args); }
    void PromptWarning(const std::string& id, const TImportArgs& args) override { Note("warning " + id, args); }
    bool PromptYesNo(const std::string& id, const TImportArgs& args) override
    {
        Note("yesno " + id, args);
        return FYes;
    }
    TImportAnswer PromptYesNoAll(const std::string& id, const TImportArgs& args) override
    {
        Note("yesnoall " + id, args);
        // Answers are used up from the front. Once they have run out the reply is No, so a further
        // question does not stop the test.
        if (FAnswers.empty())
            return TImportAnswer::No;
        TImportAnswer a = FAnswers.front();
        FAnswers.erase(FAnswers.begin());
        return a;
    }
    void ShowLogWindow() override { ++FLogShown; }

    // Writes a prompt as one line, the kind and id followed by each argument after a space, such
    // as "info IMPORT_INSUPD_RESULT_OK 2 1".
    void Note(const std::string& what, const TImportArgs& args)
    {
        std::string line = what;
        for (const TFormatArg& a : args)
            line += " " + std::visit([](const auto& v) {
                        // The choice must be made at compile time: std::to_string does not take a
                        // string, and std::visit needs the same return type, here std::string, for
                        // each kind of argument.
                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                            return v;
                        else
                            return std::to_string(v);
                    }, a.Get());
        FPrompts.push_back(line);
    }

    FakeEventHost& FMain;
    FakeProgress FProgress;
    bool FWithWindow = true;
    bool FBusy = false;
    bool FYes = true;
    int FLogShown = 0;
    std::vector<TImportAnswer> FAnswers;
    std::vector<std::string> FPrompts;
};

// The defaulting script: marks what it defaulted and may fail on a given call.
class CountingDefaulter : public IQVDefaulter {
public:
    void DefaultGuestData(TGenericDataSet& ds, const std::string& trigger) override
    {
        // Counts first and compares then, so FFailAt = 5 fails on the fifth call, before the
        // record is marked. The default of -1 is not reached by the count.
        if (++FCalls == FFailAt)
            throw std::runtime_error("defaulting failed");
        ds.SetField("DEFAULTED", trigger);
    }
    void DefaultGroupData(TGenericDataSet&, const std::string&) override {}
    int FCalls = 0;
    int FFailAt = -1;
};

class ImportHostWithDefaulter : public FakeEventHost {
public:
    IQVDefaulter* GetDefaulter() override { return &FDefaulter; }
    CountingDefaulter FDefaulter;
};

// Gives each test an empty event joined to the fakes, plus short helpers to add guests, run an
// import and read the outcome. The members are built in the order they are declared, so host
// exists before imp takes its reference.
class ImportTest : public ::testing::Test {
protected:
    RecordingRESTModule rest;
    ImportHostWithDefaulter host;
    FakeImportHost imp{host};
    ImportMainForm mf;
    std::unique_ptr<TQV_Event> ev;
    RecordingListener guestsL, groupsL;
    int64_t clockMs = 0;
    // Each reading moves the time on by 20 ms, so how often the import pumps depends on the number
    // of readings and not on the speed of the machine.
    TImportClock clock = [this] { return clockMs += 20; };

    void SetUp() override
    {
        RegisterNameAnalysis();
        // Set before the event is made, so records the event asks for, as Add does through
        // NewGuestRecord, come from these factories.
        EventPartFactories().GuestRecord = [] { return std::make_unique<TGuestDataset>(); };
        EventPartFactories().GroupRecord = [] { return std::make_unique<TGuestGroupDataset>(); };
        ev = std::make_unique<TQV_Event>();
        host.FEvent = ev.get();
        host.FListeners.Add(TListenerKind::GuestList, &guestsL);
        host.FListeners.Add(TListenerKind::GroupList, &groupsL);
    }
    void TearDown() override
    {
        // The event goes first, while the host and the factories it was built with are still in
        // place. The hooks cleared after it are shared by the whole process and would otherwise
        // reach into the next test.
        ev.reset();
        host.FEvent = nullptr;
        EventPartFactories().GuestRecord = nullptr;
        EventPartFactories().GroupRecord = nullptr;
        CoreServices().NameAnalysis = nullptr;
    }

    TGuestList& guests() { return ev->GetGuestList(); }
    TQV_Guest* Guest(int i) { return guests().GetGuest(i); }
    std::string F(int i, const char* field) { return Guest(i)->GetDataset()->GetField(field); }

    // Makes a guest without an import. The name is worked out from the record, so the fields are
    // filled before UpdateGuestName is called. The list takes ownership, and the returned pointer
    // is the guest inside it.
    TQV_Guest* Add(const std::string& first, const std::string& last)
    {
        auto rec = ev->NewGuestRecord("");
        rec->SetField("FIRSTNAME", first);
        rec->SetField("SURNAME", last);
        auto g = std::make_unique<TQV_Guest>(ev.get(), std::move(rec));
        g->UpdateGuestName();
        return guests().AddGuest(std::move(g));
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (int i = 0; i < guests().GetCount(); ++i)
            out.push_back(Guest(i)->GetGuestName());
        return out;
    }

    // Runs an import with comma-separated text, the file name guests.csv and the scripted clock.
    // The matches argument names the fields that identify a guest in update mode, and mapping
    // gives the field for each column in turn.
    TImportStatus Run(const std::string& text, const std::string& mapping, bool skipFirst = false,
                      bool update = false, TImportResultData* result = nullptr,
                      const std::string& matches = "SURNAME,FIRSTNAME")
    {
        return ImportData(*ev, text, "guests.csv", matches, mapping, ",", skipFirst, update, result, clock);
    }

    // Everything the event holds, as text, to compare before and after.
    std::string Snapshot()
    {
        std::ostringstream out;
        guests().writexml(out);
        ev->GetGuestGroupList().writexml(out);
        ev->GetGuestRelationList().WriteXML(out);
        return out.str();
    }
};

} // namespace

TEST_F(ImportTest, InsertedRowsBecomeGuestsWithGroupsPicturesAndOneNoticeEach)
{
    host.FSystemData.SetField("SYS_AUTOINVITE", "1");
    host.FSystemData.SetField("SYS_AUTOCONFIRM", "1");
    Add("Old", "Guest");
    // Adding the old guest may have sent notices and online calls of its own. They are dropped so
    // that the checks below count only what the import causes.
    guestsL.FNotices.clear();
    groupsL.FNotices.clear();
    rest.Take();

    TImportResultData result;
    // Covers a comma inside quotes, doubled quotes, an empty line and a line of nothing but
    // separators. The last two make no guest, so three guests come out of the text.
    const std::string csv = "Name,City,Group\n"
                            "Anna Müller,\"Berlin, Mitte\",G1\n"
                            "\n"
                            ",,\n"
                            "\"Bob \"\"B\"\" Stone\",Köln,G1\n"
                            "Cleo Park,Paris,\n";
    ASSERT_EQ(Run(csv, "NAME,CITY,GROUPID", true, false, &result), TImportStatus::Done);

    EXPECT_EQ(Names(), (std::vector<std::string>{"Old Guest", "Anna Müller", "Bob \"B\" Stone", "Cleo Park"}));
    EXPECT_EQ(F(1, "CITY"), "Berlin, Mitte");
    EXPECT_EQ(F(1, "DEFAULTED"), "IMPORT");
    EXPECT_EQ(F(1, "IMAGE"), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(F(1, "FK_image_ID"), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Guest(1)->GetInvited());
    EXPECT_EQ(Guest(1)->GetGuestState(), csConfirmed);
    ASSERT_NE(Guest(1)->GetGroup(), nullptr);
    // Both rows name G1 and must share one group, made once. Cleo's empty cell makes no group, so
    // the event ends up with one.
    EXPECT_EQ(Guest(1)->GetGroup(), Guest(2)->GetGroup());
    EXPECT_EQ(Guest(3)->GetGroup(), nullptr);
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 1);

    // Stops the test if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(result.EInsertCount(), 3);
    // An inserted guest is listed under its name, together with the pointer to the guest in the
    // event.
    EXPECT_EQ(result.FAddedKeyList[0].first, "Anna Müller");
    EXPECT_EQ(result.FAddedKeyList[2].second, Guest(3));

    // Flags and the list update closed; the notices came once, at the end.
    EXPECT_FALSE(host.FInImport);
    EXPECT_FALSE(host.FListeners.InListUpdate());
    EXPECT_FALSE(imp.FBusy);
    EXPECT_FALSE(LongJobActive());
    // Three guests were added inside one list update, so a single notice for the whole run is
    // expected from each list.
    EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});
    EXPECT_EQ(groupsL.FNotices, std::vector<TListNotice>{TListNotice::GroupListChange});
    EXPECT_EQ(imp.FProgress.FShown, 1);
    EXPECT_EQ(imp.FProgress.FClosed, 1);
    EXPECT_EQ(imp.FProgress.FMax, 4);
}

TEST_F(ImportTest, ImportedGuestsAreFilteredOnceAndTheirLaterChangesCount)
{
    host.FSystemData.SetField("SYS_AUTOINVITE", "1");
    // FakeFilter counts its calls. It is set before the run so that any filtering during the rows
    // would push the count above three.
    FakeFilter filter;
    host.FRoomFilter = &filter;
    ASSERT_EQ(Run("Name\nAnna Aa\nBob Bb\nCid Cc\n", "NAME", true), TImportStatus::Done);
    EXPECT_EQ(filter.FCalls, 3); // once per guest when the import ends, not once per change
    EXPECT_EQ(guests().GetInvitedCount(), 3);

    // Starts the counts afresh. A guest must no longer be treated as part of an import afterwards,
    // so changing it has to reach the invited count, the host and the filter again.
    filter.FCalls = 0;
    host.FModifiedCalls.clear();
    Guest(1)->SetInvited(false);
    EXPECT_EQ(guests().GetInvitedCount(), 2);
    EXPECT_FALSE(host.FModifiedCalls.empty());
    EXPECT_GT(filter.FCalls, 0); // the room filter runs again
    // The filter is local to this test, while the event and the host live on until teardown, so
    // the host must let go of it first.
    host.FRoomFilter = nullptr;
}

TEST_F(ImportTest, UpdateModeReportsConflictsAndUnmatchedKeys)
{
    // Two guests share the same key. The row for Doe,John changes the first of them and reports
    // the second as a conflict, leaving its city empty.
    TQV_Guest* first = Add("John", "Doe");
    TQV_Guest* second = Add("John", "Doe");
    Add("Mia", "Wong");
    TImportResultData result;
    const std::string csv = "Doe,John,Rome\nRoe,Jane,Oslo\nWong,Mia,Lima\n";
    ASSERT_EQ(Run(csv, "SURNAME,FIRSTNAME,CITY", false, true, &result), TImportStatus::Done);

    ASSERT_EQ(result.FConflictKeyList.size(), 1u);
    EXPECT_EQ(result.FConflictKeyList[0].first, "Doe,John");
    EXPECT_EQ(result.FConflictKeyList[0].second, second);
    // In update mode a key without a match is reported and not inserted: Jane Roe adds no guest,
    // and the list still has three at the end.
    EXPECT_EQ(result.FUnmatchedKeyList, std::vector<std::string>{"Roe,Jane"});
    // One update for the first John Doe and one for Mia Wong; the conflict is not counted.
    ASSERT_EQ(result.EUpdateCount(), 2);
    EXPECT_EQ(result.FUpdatedKeyList[0].second, first);
    EXPECT_EQ(first->GetDataset()->GetField("CITY"), "Rome");
    EXPECT_EQ(second->GetDataset()->GetField("CITY"), "");
    EXPECT_EQ(F(2, "CITY"), "Lima");
    EXPECT_EQ(F(0, "FK_image_ID"), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(guests().GetCount(), 3);
    EXPECT_EQ(imp.FProgress.FShown, 0);
}

// One row with the name mask to use, and the names of the escorts that must follow the row's own
// guest.
struct EscortCase {
    const char* name;
    std::string row;       // NAME,NUM_OF_AUTOESCORTS,NAMES_OF_AUTOESCORTS,CITY
    std::string mask;
    std::vector<std::string> expected;
};

class ImportEscorts : public ImportTest, public ::testing::WithParamInterface<EscortCase> {};

TEST_P(ImportEscorts, GeneratedFromNumberAndNames)
{
    const EscortCase& c = GetParam();
    mf.FImport.SetField("IMP_GENERATEESCORTS", "1");
    mf.FImport.SetField("IMP_GENERATENAMEMASK", c.mask);
    // Lists the fields an escort takes over from its guest, so each escort must end up with the
    // city Oslo.
    mf.FValueSets["IMPORTAUTOESCORT_COPYFIELDS"] = "CITY";
    TImportResultData result;
    ASSERT_EQ(Run(c.row + "\n", "NAME,NUM_OF_AUTOESCORTS,NAMES_OF_AUTOESCORTS,CITY", false, false, &result),
              TImportStatus::Done);
    std::vector<std::string> names = Names();
    // The first name is the row's own guest; what is left are the escorts.
    names.erase(names.begin());
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(result.EInsertCount(), int(c.expected.size()) + 1);
    // The two columns only steer the generation and must not stay behind as fields of the guest.
    EXPECT_FALSE(Guest(0)->GetDataset()->ContainsField("NUM_OF_AUTOESCORTS"));
    EXPECT_FALSE(Guest(0)->GetDataset()->ContainsField("NAMES_OF_AUTOESCORTS"));
    for (int i = 1; i < guests().GetCount(); ++i) {
        EXPECT_EQ(F(i, "CITY"), "Oslo") << i;
        EXPECT_EQ(F(i, "DEFAULTED"), "IMPORT") << i;
    }
    // Generating makes no relation.
    EXPECT_EQ(ev->GetGuestRelationList().Count(), 0);
}

// A number of 1 with two names still makes two escorts, so names are not cut to the number.
// Without names the number alone decides: 2 gives "Escort 1" and "Escort 2". In a mask {SURNAME}
// is filled from the guest and {#} with the running number, so "Guest of {SURNAME} {#}" becomes
// "Guest of Miller 1", while a brace that is not closed is copied as it stands. Blank parts of the
// name list are skipped: " , Eve Stone," leaves one escort although the number is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportEscorts,
    ::testing::Values(
        EscortCase{"names_not_cut_to_number", "Max Miller,1,\"Anna Miller, Bob\",Oslo", "",
                   {"Anna Miller", "Escort 1"}},
        EscortCase{"number_fills_with_surname", "Max Miller,2,,Oslo", "", {"Escort 1", "Escort 2"}},
        EscortCase{"mask_with_field", "Max Miller,1,,Oslo", "Guest of {SURNAME} {#}", {"Guest of Miller 1"}},
        EscortCase{"unclosed_brace_kept", "Max Miller,1,,Oslo", "Plus {#} {SURNAME", {"Plus 1 {SURNAME"}},
        EscortCase{"empty_names_dropped", "Max Miller,0,\" , Eve Stone,\",Oslo", "", {"Eve Stone"}},
        EscortCase{"nothing_asked", "Max Miller,0,,Oslo", "", {}},
        // A file's numbers are never in a locale's own digits: an Arabic two asks for none.
        EscortCase{"number_in_arabic_digits_asks_none", "Max Miller,\xD9\xA2,,Oslo", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportTest, EscortsJoinTheGuestsGroupOrANewOne)
{
    mf.FImport.SetField("IMP_GENERATEESCORTS", "1");
    mf.FImport.SetField("IMP_ADDESCORTTOGROUP", "1");
    ASSERT_EQ(Run("Max Miller,1,\nIda Berg,1,G7\n", "NAME,NUM_OF_AUTOESCORTS,GROUPID"), TImportStatus::Done);
    // Max, Ida, then Max's escort, Ida's escort.
    ASSERT_EQ(guests().GetCount(), 4);
    // Max has no group, so one is made that bears his name and takes in his escort. Ida's escort
    // joins the group her row names, which makes two groups in all.
    TQV_GuestGroup* maxGroup = Guest(0)->GetGroup();
    ASSERT_NE(maxGroup, nullptr);
    EXPECT_EQ(maxGroup->GetGuestName(), "Max Miller");
    EXPECT_EQ(Guest(2)->GetGroup(), maxGroup);
    EXPECT_EQ(Guest(3)->GetGroup(), Guest(1)->GetGroup());
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 2);
}

TEST_F(ImportTest, EscortsByNameAreMadeAndRelatedBothWays)
{
    Add("Ola", "Berg");
    // The escort is named either by first name and surname in two columns or by the full name in
    // one. Ola Berg is already a guest and is only linked, whereas Sam Fry is asked for by two
    // rows and must be made just once.
    const std::string csv = "Jim Doe,Jane,Doe,\n"
                            "Kai Lund,,,Ola Berg\n"
                            "Lou Ray,,,Sam Fry\n"
                            "Meg Ash,,,Sam Fry\n";
    ASSERT_EQ(Run(csv, "NAME,ESCORT_FIRSTNAME,ESCORT_SURNAME,ESCORT_NAME"), TImportStatus::Done);
    // Jane Doe and Sam Fry were missing and are made once each.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ola Berg", "Jim Doe", "Kai Lund", "Lou Ray", "Meg Ash",
                                                 "Jane Doe", "Sam Fry"}));
    TGuestRelationList& rels = ev->GetGuestRelationList();
    // Looks at one direction only and wants type ESCORT0 with preference 5, so each pair is
    // checked twice with its guests swapped. Find may give null, which counts as not related.
    auto related = [&](int a, int b) {
        TGuestRelation* r = rels.Find(Guest(a)->GetGUID(), Guest(b)->GetGUID());
        return r && r->reltype() == "ESCORT0" && r->GetEPreference() == 5;
    };
    EXPECT_TRUE(related(1, 5));
    EXPECT_TRUE(related(5, 1));
    EXPECT_TRUE(related(2, 0));
    EXPECT_TRUE(related(0, 2));
    EXPECT_TRUE(related(4, 6));
    EXPECT_TRUE(related(6, 4));
}

TEST_F(ImportTest, CancelHalfwayLeavesEventAndOnlineServiceUnchanged)
{
    Add("Old", "Guest");
    const std::string before = Snapshot();
    rest.Take();
    guestsL.FNotices.clear();
    TQV_Guest* old = Guest(0);
    bool deleteRefused = false;
    imp.FProgress.FOnPump = [&](int pumps) {
        // The user tries to delete a guest while the import lets messages run.
        old->Delete();
        // The count of 1 shows two things: the old guest was not deleted, and the rows read so far
        // are not in the event's list yet. The long job has to be active for the delete to be
        // refused. The variable keeps the result of the last pump.
        deleteRefused = guests().GetCount() == 1 && LongJobActive();
        // Cancel comes on the second pump, while rows are still being read.
        if (pumps == 2)
            imp.FProgress.FCancel = true;
    };
    std::string csv;
    // Every row names a group of its own, so leftover groups would show in the snapshot just as
    // guests would.
    for (int i = 0; i < 20; ++i)
        csv += "Guest" + std::to_string(i) + " Row,G" + std::to_string(i) + "\n";
    TImportResultData result;
    EXPECT_EQ(Run(csv, "NAME,GROUPID", false, false, &result), TImportStatus::Cancelled);

    EXPECT_TRUE(deleteRefused);
    EXPECT_EQ(Snapshot(), before);
    // Nothing may have gone to the online service, not even creates followed by deletes.
    EXPECT_TRUE(rest.Take().empty());
    EXPECT_EQ(result.EInsertCount(), 0);
    EXPECT_FALSE(host.FInImport);
    EXPECT_FALSE(host.FListeners.InListUpdate());
    EXPECT_FALSE(LongJobActive());
    EXPECT_EQ(imp.FProgress.FClosed, 1);
    // Closing the list update sends its one notice after a cancelled run as well.
    EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});
}

TEST_F(ImportTest, ProgressPumpsByTimeNotPerRow)
{
    std::string csv;
    for (int i = 0; i < 40; ++i)
        csv += "A" + std::to_string(i) + " B\n";
    // 20 ms per clock reading: two or three rows per 50 ms.
    ASSERT_EQ(Run(csv, "NAME"), TImportStatus::Done);
    // With one reading per row, 50 ms are passed on every third row, about 13 pumps for 40 rows.
    // The limits are wide, so that a few readings more do not matter, but a pump for each row
    // would fail.
    EXPECT_GT(imp.FProgress.FPumps, 5);
    EXPECT_LT(imp.FProgress.FPumps, 40);
    EXPECT_EQ(imp.FProgress.FMax, 40);
    ASSERT_FALSE(imp.FProgress.FPositions.empty());
    EXPECT_LE(imp.FProgress.FPositions.back(), 40);
    // The shown position must not run backwards, nor pass the maximum of 40.
    EXPECT_TRUE(std::is_sorted(imp.FProgress.FPositions.begin(), imp.FProgress.FPositions.end()));
}

TEST_F(ImportTest, HeaderOnlyInputShowsNoDialogAndAddsNothing)
{
    TImportResultData result;
    EXPECT_EQ(Run("Name,City\n", "NAME,CITY", true, false, &result), TImportStatus::Done);
    // Once the header is skipped no rows are left, so the window must not even open. The run still
    // counts as done.
    EXPECT_EQ(imp.FProgress.FShown, 0);
    EXPECT_EQ(guests().GetCount(), 0);
    EXPECT_EQ(result.EInsertCount(), 0);
}

TEST_F(ImportTest, ErrorWhileAddingTakesBackEverything)
{
    // The old guest names Ola as escort in a field it already has, so the linking step acts on
    // guests that did not come from this text.
    Add("Old", "Guest")->GetDataset()->SetField("ESCORT_NAME", "Ola Berg");
    Add("Ola", "Berg");
    TQV_Guest* ola = Guest(1);
    // A relation made before the run, with a type and preference of its own. The snapshot holds
    // it, so putting back only the imported guests would not be enough.
    ev->GetGuestRelationList().SetRelation(Guest(0), ola, "LINK", -3, false);
    const std::string before = Snapshot();
    mf.FImport.SetField("IMP_GENERATEESCORTS", "1");
    mf.FImport.SetField("IMP_ADDESCORTTOGROUP", "1");
    // Rows are defaulted on calls 1-2 and Jim's escorts on 3-4; linking has turned the
    // old guests' LINK into escorts and related Jim to Ola when making Zed Fox fails.
    host.FDefaulter.FFailAt = 5;
    TImportResultData result;
    // The error reaches the caller as it was thrown, after the run has been taken back.
    EXPECT_THROW(Run("Jim Doe,2,G1,Ola Berg\nKim Doe,0,,Zed Fox\n",
                     "NAME,NUM_OF_AUTOESCORTS,GROUPID,ESCORT_NAME", false, false, &result),
                 std::runtime_error);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(result.EInsertCount(), 0);
    EXPECT_FALSE(host.FInImport);
    EXPECT_FALSE(LongJobActive());

    // The same in update mode: the updated guest gets its values back.
    host.FDefaulter.FCalls = 0;
    host.FDefaulter.FFailAt = 1;
    EXPECT_THROW(Run("Berg,Ola,Rome,1\n", "SURNAME,FIRSTNAME,CITY,NUM_OF_AUTOESCORTS", false, true, &result),
                 std::runtime_error);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ola->GetDataset()->GetField("CITY"), "");
    // The name is checked apart from the fields, since it is kept on the guest and has to fit the
    // restored record.
    EXPECT_EQ(ola->GetGuestName(), "Ola Berg");
}

TEST_F(ImportTest, UnreadableTextAddsNothingAndShowsNoWindow)
{
    // The first text has a zero byte inside. The length 16 must be given, because a string built
    // from the bare literal would end at that byte after 11 characters. The second text opens a
    // quote that is not closed.
    for (const std::string& bad : {std::string("Ann Lee\nBob\0Ray\n", 16), std::string("Ann Lee\n\"Bob Ray\n")}) {
        try {
            Run(bad, "NAME");
            // Reached only if the run did not throw. It marks the failure without ending the loop,
            // so the other text is still tried.
            ADD_FAILURE() << "no error";
        } catch (const EImportRowsError& e) {
            // Rows count from 1, so the bad one is the second in both texts. The first row is
            // good, yet it must not be added either.
            EXPECT_EQ(e.Error.Row, 2);
            EXPECT_NE(std::string(e.what()).find("guests.csv"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(guests().GetCount(), 0);
    EXPECT_EQ(imp.FProgress.FShown, 0);
    EXPECT_FALSE(host.FInImport);
}

TEST_F(ImportTest, GroupRowsMakeGroupsWithMembers)
{
    auto existing = std::make_unique<TQV_GuestGroup>(ev.get(), TGenericDataSet());
    existing->SetGroupName("Family");
    // The list takes the group over; the pointer it returns is kept to find the group again after
    // the import.
    TQV_GuestGroup* family = ev->GetGuestGroupList().AddGroup(std::move(existing));
    TImportResultData result;
    // The first row has no id and makes a new group with 2 + 1 + 0 = 3 guests. The second carries
    // the id of Family and adds 0 + 0 + 1 = 1 guest to that group instead of making another.
    const std::string rows = "id,name,info,m,f,x\n"
                             ",Band,Plays late,2,1,0\n" +
                             GUIDToIDString(family->GetGUID()) + ",ignored,,0,0,1\n";
    ImportDataGroup(*ev, rows, "", "guestgroup_ID,GROUPNAME,GROUPINFO,NUM_OF_GROUPMALES,NUM_OF_GROUPFEMALES,"
                                   "NUM_OF_GROUPMIXED", ",", true, &result);
    TGuestGroupList& groups = ev->GetGuestGroupList();
    ASSERT_EQ(groups.GetCount(), 2);
    TQV_GuestGroup* band = groups.GetGroup(1);
    EXPECT_EQ(band->GetGuestName(), "Band");
    EXPECT_EQ(band->GetGuestCount(), 3);
    EXPECT_EQ(family->GetGuestCount(), 1);
    EXPECT_EQ(guests().GetCount(), 4);
    ASSERT_EQ(result.EInsertCount(), 4);
    // The added guests are listed in row order: three for Band, then the one for Family.
    EXPECT_EQ(result.FAddedKeyList[3].second, family->GetGuest(0));
    EXPECT_FALSE(host.FInImport);
}

TEST_F(ImportTest, ALowerCaseNameColumnIsSplitLikeNAME)
{
    // The column is mapped as "name" in small letters and still has to be split into first name
    // and surname. The escapes are the two UTF-8 bytes of the u with two dots.
    ASSERT_EQ(Run("name,city\nAnna M\xC3\xBCller,Oslo\n", "name,CITY", true), TImportStatus::Done);
    ASSERT_EQ(guests().GetCount(), 1);
    EXPECT_EQ(F(0, "FIRSTNAME"), "Anna");
    EXPECT_EQ(F(0, "SURNAME"), "M\xC3\xBCller");
    EXPECT_EQ(Guest(0)->GetGuestName(), "Anna M\xC3\xBCller");
}

// 300 rows asking for 99999 escorts each: refused before any escort is made, and
// the rows' guests are taken back.
TEST_F(ImportTest, GeneratedEscortsAreBoundedPerRun)
{
    mf.FImport.SetField("IMP_GENERATEESCORTS", "1");
    Add("Old", "Guest");
    const std::string before = Snapshot();
    std::string csv;
    // Together the rows ask for 300 * 99999, almost 30 million escorts.
    for (int i = 0; i < 300; ++i)
        csv += "Guest" + std::to_string(i) + " Row,99999\n";
    TImportResultData result;
    try {
        Run(csv, "NAME,NUM_OF_AUTOESCORTS", false, false, &result);
        FAIL() << "no error";
    } catch (const EImportLimitError& e) {
        // The message has to name the limit, so that the user learns how many can be made.
        EXPECT_NE(std::string(e.what()).find(std::to_string(kImportMaxGeneratedGuests)), std::string::npos) << e.what();
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(result.EInsertCount(), 0);
    EXPECT_FALSE(LongJobActive());
    EXPECT_EQ(imp.FProgress.FClosed, 1);

    // Just under the bound is made.
    ASSERT_EQ(Run("Max Miller,1000\n", "NAME,NUM_OF_AUTOESCORTS"), TImportStatus::Done);
    // The old guest, Max and his 1000 escorts. The refused run before it left nothing behind that
    // would change this count.
    EXPECT_EQ(guests().GetCount(), 1 + 1 + 1000);
}

// One way for a row to ask for escorts, given by its column mapping and row text.
struct EscortCancelCase {
    const char* name;
    std::string mapping;
    std::string row;  // for each of 30 guests; %d is the row number
};

class ImportEscortCancel : public ImportTest, public ::testing::WithParamInterface<EscortCancelCase> {};

// Cancel pressed while escorts are made or linked takes back the whole run.
TEST_P(ImportEscortCancel, CancelWhileMakingEscortsTakesBackTheRun)
{
    const EscortCancelCase& c = GetParam();
    mf.FImport.SetField("IMP_GENERATEESCORTS", "1");
    Add("Old", "Guest");
    const std::string before = Snapshot();
    std::string csv;
    for (int i = 0; i < 30; ++i) {
        std::string row = c.row;
        row.replace(row.find("%d"), 2, std::to_string(i));
        csv += row + "\n";
    }
    int escortsSeen = 0;
    imp.FProgress.FOnPump = [&](int) {
        // The rows' 30 guests are in; what comes now is the escorts' phase.
        if (guests().GetCount() > 1 + 30 && ++escortsSeen == 2)
            imp.FProgress.FCancel = true;
    };
    TImportResultData result;
    EXPECT_EQ(Run(csv, c.mapping, false, false, &result), TImportStatus::Cancelled);
    // Exactly 2 shows that messages were handled during this phase and also that no further pump
    // came after cancel.
    EXPECT_EQ(escortsSeen, 2) << "the escorts' phase lets messages run";
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(result.EInsertCount(), 0);
    EXPECT_FALSE(LongJobActive());
}

// The first case asks for 20 escorts for each of 30 guests by number; the second goes through the
// linking by name instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportEscortCancel,
    ::testing::Values(EscortCancelCase{"generated", "NAME,NUM_OF_AUTOESCORTS", "Guest%d Row,20"},
                      EscortCancelCase{"linked_by_name", "NAME,ESCORT_NAME", "Guest%d Row,Escort%d Row"}),
    [](const auto& info) { return std::string(info.param.name); });

// Many group rows, each making a few guests: the room filter runs over the list once
// the import ends, not once per guest made.
TEST_F(ImportTest, GroupRowsAreFilteredOnceWhenTheImportEnds)
{
    // 300 rows of 3 make 900 guests, enough for a filter run over the list after each guest to
    // stand out clearly in the count.
    constexpr int kRows = 300, kEach = 3;
    std::string rows;
    for (int i = 0; i < kRows; ++i)
        rows += "Band" + std::to_string(i) + "," + std::to_string(kEach) + "\n";
    FakeFilter filter;
    host.FRoomFilter = &filter;
    ASSERT_EQ(ImportDataGroup(*ev, rows, "", "GROUPNAME,NUM_OF_GROUPMALES", ",", false, nullptr, clock),
              TImportStatus::Done);
    // Taken off before the checks, because the filter ends with this test while the event is
    // cleared later.
    host.FRoomFilter = nullptr;
    EXPECT_EQ(guests().GetCount(), kRows * kEach);
    EXPECT_EQ(guests().GetInvitedCount(), kRows * kEach);
    // At most one filter call for each guest made. A filter run over the whole list for each new
    // guest would need several hundred times as many.
    EXPECT_LE(filter.FCalls, kRows * kEach);
    EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});
}

TEST_F(ImportTest, GroupRowsPumpCancelAndAreBounded)
{
    const std::string mapping = "GROUPNAME,NUM_OF_GROUPMALES";
    std::string rows;
    for (int i = 0; i < 20; ++i)
        rows += "Band" + std::to_string(i) + ",3\n";
    imp.FProgress.FOnPump = [&](int pumps) {
        // Unlike a count of rows, this depends on the scripted clock, which is why the clock is
        // passed to the import here too.
        if (pumps == 3)
            imp.FProgress.FCancel = true;
    };
    TImportResultData result;
    EXPECT_EQ(ImportDataGroup(*ev, rows, "", mapping, ",", false, &result, clock), TImportStatus::Cancelled);
    // The import must stop at the pump where cancel was pressed and must not let messages run
    // again.
    EXPECT_EQ(imp.FProgress.FPumps, 3);
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 0);
    EXPECT_EQ(guests().GetCount(), 0);
    EXPECT_EQ(result.EInsertCount(), 0);

    // Clears the counters, the cancel flag and the hook. Otherwise the next run would start out
    // cancelled.
    imp.FProgress = {};
    rows.clear();
    // Eleven rows of 99999 ask for 1,099,989 guests, so the limit holds for members of groups as
    // well as for escorts.
    for (int i = 0; i < 11; ++i)
        rows += "Crowd" + std::to_string(i) + ",99999\n";
    EXPECT_THROW(ImportDataGroup(*ev, rows, "", mapping, ",", false, &result, clock), EImportLimitError);
    // The groups must be gone too, not only their guests.
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 0);
    EXPECT_EQ(guests().GetCount(), 0);
    EXPECT_FALSE(LongJobActive());
}

// Twenty rows of a megabyte of commas: only the mapped columns are kept, so the rows
// cost what their text costs.
TEST_F(ImportTest, WideRowsKeepOnlyTheMappedColumns)
{
    std::string csv;
    // Each row holds two values and then a million empty fields. The mapping below names only the
    // first two columns.
    for (int i = 0; i < 20; ++i)
        csv += "Guest" + std::to_string(i) + " Row,Oslo" + std::string(1000000, ',') + "\n";
    // Gives the highest memory use the process has had so far, in kilobytes on Linux. The value
    // does not fall again, so the difference shows only how far the import went above the earlier
    // peak.
    const auto peakKb = [] {
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        return use.ru_maxrss;
    };
    const long before = peakKb();
    ASSERT_EQ(Run(csv, "NAME,CITY"), TImportStatus::Done);
    // Every field kept would be 20 million strings, over 600 MB.
    EXPECT_LT(peakKb() - before, 200 * 1024);
    ASSERT_EQ(guests().GetCount(), 20);
    EXPECT_EQ(F(19, "CITY"), "Oslo");
}

// The answers for one run, and what must be left in the event and in the entries handed over.
struct DBCase {
    const char* name;
    std::vector<TImportAnswer> answers;
    TImportStatus status;
    std::vector<std::string> added;  // names after the two existing guests
    int untouched;                   // slots left as they were
};

class ImportDBEntriesTest : public ImportTest, public ::testing::WithParamInterface<DBCase> {};

TEST_P(ImportDBEntriesTest, DuplicatesAreAsked)
{
    const DBCase& c = GetParam();
    Add("Ann", "Lee");
    Add("Bob", "Ray");
    std::vector<std::unique_ptr<TGenericDataSet>> entries;
    // Ann Lee and Bob Ray are guests already, and Ann comes twice, so up to three questions are
    // asked. Cid Fox and Dan Orr are new.
    for (const char* n : {"Cid Fox", "Ann Lee", "Bob Ray", "Ann Lee", "Dan Orr"}) {
        auto rec = std::make_unique<TGenericDataSet>();
        // Each name is three letters, a space and three letters, so the surname starts at index 4.
        rec->SetField("FIRSTNAME", std::string(n).substr(0, 3));
        rec->SetField("SURNAME", std::string(n).substr(4));
        entries.push_back(std::move(rec));
    }
    imp.FAnswers = c.answers;
    EXPECT_EQ(ImportDBEntries(*ev, entries), c.status);
    std::vector<std::string> names = Names();
    // Skips the two guests that were there before the run.
    names.erase(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, c.added);
    // The import empties the slot of each entry it has dealt with, so the slots still filled are
    // the ones it did not get to.
    int left = 0;
    for (const auto& e : entries)
        left += e != nullptr;
    EXPECT_EQ(left, c.untouched);
    // Entries are handled from front to back, so after a cancel the last one must still be in its
    // place with its data.
    if (c.untouched) {
        EXPECT_EQ(entries.back()->GetField("SURNAME"), "Orr");
    }
    EXPECT_FALSE(host.FInImport);
}

// In the first case Ann is taken, then Bob and the second Ann are refused. With yes to all, one
// answer must do for all three: a second question would get No from the empty answer list and a
// name would be missing. The cancelled run refuses Ann and stops at Bob. Three slots are used by
// then, so two are left, and Cid, who was already added, is taken back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportDBEntriesTest,
    ::testing::Values(
        DBCase{"yes_then_no", {TImportAnswer::Yes, TImportAnswer::No, TImportAnswer::No}, TImportStatus::Done,
               {"Cid Fox", "Ann Lee", "Dan Orr"}, 0},
        DBCase{"yes_to_all", {TImportAnswer::YesToAll}, TImportStatus::Done,
               {"Cid Fox", "Ann Lee", "Bob Ray", "Ann Lee", "Dan Orr"}, 0},
        DBCase{"no_to_all", {TImportAnswer::NoToAll}, TImportStatus::Done, {"Cid Fox", "Dan Orr"}, 0},
        DBCase{"cancel_on_third", {TImportAnswer::No, TImportAnswer::Cancel}, TImportStatus::Cancelled, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportTest, DatasetsMakeTheListEqualToTheFileOnceRemovalsAreConfirmed)
{
    // Adds a guest and sets the code field only if there is a code, so that Free has no such field
    // at all.
    auto coded = [&](const char* first, const char* code) {
        TQV_Guest* g = Add(first, "X");
        if (*code)
            g->GetDataset()->SetField("EVENT_Anmeldecode", code);
        return g;
    };
    coded("Keep", "A1");
    coded("Gone", "B2");
    coded("Free", "");
    coded("Lost", "C3");
    // Builds a new set of entries for each run, since the import works on the list it is given and
    // may empty it.
    auto entries = [] {
        std::vector<std::unique_ptr<TGenericDataSet>> list;
        for (auto [code, city] : {std::pair{"A1", "Rome"}, std::pair{"", "Nowhere"}, std::pair{"D4", "Oslo"}}) {
            auto rec = std::make_unique<TGenericDataSet>();
            rec->SetField("EVENT_Anmeldecode", code);
            rec->SetField("FIRSTNAME", std::string("New") + code);
            rec->SetField("SURNAME", "Y");
            rec->SetField("CITY", city);
            list.push_back(std::move(rec));
        }
        return list;
    };

    const std::string before = Snapshot();
    imp.FYes = false;
    auto declined = entries();
    // The user says no, so the function returns false and nothing changes, not even for A1, which
    // needs no removal.
    EXPECT_FALSE(ImportDatasets(*ev, declined));
    EXPECT_EQ(Snapshot(), before);
    // Two guests would go: Gone and Lost, whose codes are not in the entries. Free has no code and
    // is neither counted nor removed.
    EXPECT_EQ(imp.FPrompts, std::vector<std::string>{"yesno IMPORT_REMOVE_GUESTS 2"});

    imp.FYes = true;
    auto accepted = entries();
    EXPECT_TRUE(ImportDatasets(*ev, accepted));
    // A1 is matched by its code and updated in place, so Keep becomes NewA1. Free stays, D4 is new
    // and comes last, and the entry without a code is not imported.
    EXPECT_EQ(Names(), (std::vector<std::string>{"NewA1 Y", "Free X", "NewD4 Y"}));
    EXPECT_EQ(F(0, "CITY"), "Rome");
    EXPECT_EQ(F(2, "CITY"), "Oslo");
    EXPECT_EQ(F(2, "DEFAULTED"), "IMPORT");
}

// Counts for each of the four result lists, the prompt they must lead to and whether the outcome
// counts as a success.
struct OutcomeCase {
    const char* name;
    int added, updated, conflicts, unmatched;
    std::vector<std::string> prompts;
    bool ok;
};

class ImportOutcome : public ImportTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ImportOutcome, ShowWarningsTellsTheUser)
{
    const OutcomeCase& c = GetParam();
    TImportResultData r;
    // Only the lengths of the lists matter for the message, so the entries have no guest behind
    // them.
    for (int i = 0; i < c.added; ++i)
        r.FAddedKeyList.emplace_back("a", nullptr);
    for (int i = 0; i < c.updated; ++i)
        r.FUpdatedKeyList.emplace_back("u", nullptr);
    for (int i = 0; i < c.conflicts; ++i)
        r.FConflictKeyList.emplace_back("c", nullptr);
    for (int i = 0; i < c.unmatched; ++i)
        r.FUnmatchedKeyList.push_back("x");
    EXPECT_EQ(r.ShowWarnings(), c.ok);
    EXPECT_EQ(imp.FPrompts, c.prompts);
    // The log window opens only when there is something to warn about.
    EXPECT_EQ(imp.FLogShown, c.ok ? 0 : 1);
}

// Inserts alone and updates alone each have their own message with one number. Both together, or
// neither, use the shared message with two. A conflict or an unmatched key turns it into a warning
// that gives added, updated, conflicts and unmatched in this order: "1 2 1 3".
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportOutcome,
    ::testing::Values(OutcomeCase{"inserted", 3, 0, 0, 0, {"info IMPORT_INS_RESULT_OK 3"}, true},
                      OutcomeCase{"both", 2, 1, 0, 0, {"info IMPORT_INSUPD_RESULT_OK 2 1"}, true},
                      OutcomeCase{"nothing", 0, 0, 0, 0, {"info IMPORT_INSUPD_RESULT_OK 0 0"}, true},
                      OutcomeCase{"updated", 0, 4, 0, 0, {"info IMPORT_UPD_RESULT_OK 4"}, true},
                      OutcomeCase{"warnings", 1, 2, 1, 3, {"warning IMPORT_RESULT_WARNINGS 1 2 1 3"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuestDatasetImportLine, ReadsLikeTheImportText)
{
    RegisterNameAnalysis();
    // The separator has two characters here. Quotes keep the comma and the line break as part of
    // the value, so the text is still one line with three fields.
    auto ds = TGuestDataset::CreateImport("\"Lee, Ann\";;\"two\nlines\";;Oslo", ";;", {"SURNAME", "NOTE", "CITY"});
    EXPECT_EQ(ds->GetField("SURNAME"), "Lee, Ann");
    EXPECT_EQ(ds->GetField("NOTE"), "two\nlines");
    EXPECT_EQ(ds->GetField("CITY"), "Oslo");
    EXPECT_THROW(TGuestDataset::CreateImport("\"open", ",", {"SURNAME"}), EImportRowsError);
    // This test runs without the fixture, so it has to clear the name analysis itself.
    CoreServices().NameAnalysis = nullptr;
}

TEST_F(ImportTest, ShippedValueMapsTranslateColumns)
{
    // As the main window loads "qvimport.map": each section becomes IMP_IMPORTMAP_<SECTION>.
    TUTF8IniFile map(GetInstallConfigPath("qvimport.map"));
    std::vector<std::string> sections;
    map.ReadSections(sections);
    // Fails here if the map file is missing or empty. Otherwise the loop would set no field and
    // the cause would be hard to see further down.
    ASSERT_FALSE(sections.empty());
    for (const std::string& s : sections) {
        std::vector<std::string> lines;
        map.ReadSectionValues(s, lines);
        // A section's lines are packed into one comma text, the form in which the import reads a
        // map from its data set.
        mf.FImport.SetField("IMP_IMPORTMAP_" + UpperAscii(s), ListToCommaText(lines));
    }
    RegisterGuestRecords();
    ASSERT_EQ(Run("Ann Lee,w,Mrs.,yes\nBob Ray,m,mr,No\nCid Fox,?,Dr,x\n", "NAME,GENDER,SALUTATION,CONFIRMED"),
              TImportStatus::Done);
    UnregisterGuestRecords();
    // The maps turn "w" into FEMALE, "Mrs." into MS and "No" into 0, and "yes" makes the guest
    // confirmed. The different spellings in the rows show that case does not have to match.
    EXPECT_EQ(F(0, "GENDER"), "FEMALE");
    EXPECT_EQ(F(0, "SALUTATION"), "MS");
    EXPECT_EQ(Guest(0)->GetGuestState(), csConfirmed);
    EXPECT_EQ(F(1, "GENDER"), "MALE");
    EXPECT_EQ(F(1, "CONFIRMED"), "0");
    EXPECT_EQ(Guest(1)->GetGuestState(), csUnconfirmed);
    // Values a map does not list stay as they are.
    EXPECT_EQ(F(2, "GENDER"), "?");
    EXPECT_EQ(F(2, "SALUTATION"), "Dr");
    EXPECT_EQ(Guest(2)->GetGuestState(), csConfirmed);
}

TEST_F(ImportTest, TheGuestExportsOwnHeaderIsNoGuest)
{
    // The header as the guest export writes it: each column's field text.
    auto caption = [](const std::string& id) { return GetUILText("DATA_TEXT", id, id); };
    const std::string header = caption("FIRSTNAME") + "," + caption("SURNAME") + "," + caption("CITY") + "\n";
    // The first row is not declared as a header in this call, so the import has to recognise it by
    // its captions and leave it out by itself.
    ASSERT_EQ(Run(header + "Anna,Adler,Bonn\nBert,Brandt,\n", "FIRSTNAME,SURNAME,CITY"), TImportStatus::Done);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Anna Adler", "Bert Brandt"}));
    // Field ids in any case, a blank cell: still the header; one name alone is a guest.
    struct Case {
        std::string firstLine;
        bool header;
    } cases[] = {{"firstname,Surname,", true}, {"Firstname,Miller,Bonn", false}, {"Anna,Surname,Bonn", false}};
    for (const Case& c : cases) {
        // Each cell with text has to name its own column, as in "firstname,Surname,".
        // "Firstname,Miller,Bonn" matches in one cell only and is therefore kept as a guest, since
        // a real name can look like a caption.
        EXPECT_EQ(IsOwnExportHeader(TImportRow{1, ReadImportLine(c.firstLine, ",")}, {"FIRSTNAME", "SURNAME", "CITY"}),
                  c.header)
            << c.firstLine;
    }
}
