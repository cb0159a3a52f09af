/*
 * Drives the database explorer against a real SQLite table reached through ODBC and checks the
 * tree, the result grid, the dialogs and the settings file. Each test calls Open before it touches
 * the frame or Source(). Modal dialogs block the call that opens them, so a zero-delay timer is
 * queued first and does its work inside the dialog's event loop; a dialog opened from there needs
 * a nested timer, queued the same way. Results are then read from the frame, the import host or
 * the settings on disk.
 */
#include "event/ui/dbexplorer.h"

#include "controlsfixture.h"
#include "core/inifiles.h"
#include "core/services.h"
#include "core/tests/support/temphome.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/datasource.h"
#include "fakedynamicframe.h"
#include "model/dragobjects.h"
#include "model/modelhost.h"
#include "odbcfixture.h"
#include "sqlitecheck.h"
#include "ui/controls/qvtrees.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

// Takes the place of the model behind the explorer: it keeps the imported entries for the tests
// and answers the other calls with nothing or neutral values.
class FakeImportHost : public IQVModelHost {
public:
    void NotifySeatListChange(bool) override {}
    TGUID GetEventGUID() const override { return {}; }
    void PromptInfo(const std::string&) override {}
    uint64_t GetLastModified() const override { return 0; }
    void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries) override
    {
        // Entries are appended and never replaced, so a second import shows up as a higher count.
        for (auto& e : entries)
            Imported.push_back(std::move(e));
    }
    std::vector<std::unique_ptr<TGenericDataSet>> Imported;
};

// The explorer over the SQLite guest source, with a settings file of the test's own.
class DBExplorerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication<QApplication>();
        SetUILanguage("en");
        InstallFakeDynamicFrames();
        // An empty path means there is no driver. The skip leaves SetUp before the host is set,
        // yet TearDown still runs, so its steps must cope with a frame that was never made.
        db = SetUpODBCTestSource();
        if (db.empty())
            GTEST_SKIP() << "SQLite ODBC driver not installed";
        ASSERT_TRUE(MakeGuestSQLite(db));
        SetModelHost(&host);
    }
    void TearDown() override
    {
        // The frame goes first because it works on databases that the manager holds. The host is a
        // member of the fixture, so its pointer is withdrawn before the member dies.
        frame.reset();
        SetDBManager(nullptr);
        SetModelHost(nullptr);
    }

    void Open(const std::string& ini)
    {
        // The order matters: the settings must be on disk before a manager is made for that path,
        // and the manager must be in place before the frame is made.
        WriteWholeFile(config, ini);
        SetDBManager(std::make_unique<TDBManager>(config));
        frame = std::make_unique<TDBExplorerFrame>();
        frame->resize(900, 420);
        frame->show();
    }
    // Looked up anew on each call, so it follows a replaced manager and answers null when no
    // source has this name.
    TQVDatabase* Source() { return GetDBManager()->FindByName("Guests"); }
    // Double-clicks the data set in the source tree.
    void Show(const std::string& dataset)
    {
        frame->DBTree->ExpandNode(Source());
        frame->DBTree->SelectNode(Source(), dataset);
        frame->DBTree->OnDblClick();
    }
    // Runs the idle update first: a disabled action does nothing.
    void Trigger(const char* name)
    {
        frame->UpdateActions();
        QAction* a = frame->FindFrameAction(name);
        ASSERT_NE(a, nullptr) << name;
        // A failed ASSERT leaves only this method. The calling test continues although the action
        // has not run.
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    std::string Header(int col, int role = Qt::DisplayRole)
    {
        // The foreground role holds a brush, which is turned into text such as "#0000ff" so that
        // colours compare like captions.
        const QVariant v = frame->ResultsModel()->headerData(col, Qt::Horizontal, role);
        return role == Qt::ForegroundRole ? v.value<QBrush>().color().name().toStdString() : v.toString().toStdString();
    }
    std::string Cell(int row, int col)
    {
        // Reads through the model attached to the view, so the row number is the one the view
        // uses.
        QAbstractItemModel* m = frame->GuestListTreeView->model();
        return m->data(m->index(row, col)).toString().toStdString();
    }

    TTestFolder folder;
    // The initializer of config uses folder, which must therefore stay declared before it.
    std::string db, config = folder.File("dbconfig.ini");
    FakeImportHost host;
    std::unique_ptr<TDBExplorerFrame> frame;
};

// One source with a mapped table and a query that has no FieldMap entry, which gives the tests
// both cases. The [Guests] section comes last, so a test can append further keys to it.
const char* const kMappedIni = "[Data Sources]\nGuests=DSN=qvtest\n[Guests]\nFieldMap.guests=NAME=name,CITY=city\n"
                               "Query.Unmapped=SELECT id FROM guests\n";

TEST_F(DBExplorerTest, AddDialogAcceptsOnlyAMappedSource)
{
    Open("");
    // Answers in place of the connection editor: true accepts the string it filled in.
    frame->EditConnectString = [](std::string& connect) {
        connect = "DSN=qvtest";
        return true;
    };
    // Each flag starts as the opposite of what is expected, so the test also fails if the timer's
    // code never runs.
    bool okBeforeSelect = true, okBeforeMapping = true, okAfterMapping = false;
    QTimer::singleShot(0, [&] {
        TDynamicPromptForm* dialog = ActiveDynamicPrompt();
        ASSERT_NE(dialog, nullptr);
        TGenericDataSet* d = dialog->fdynform->localdata();
        EXPECT_EQ(d->GetField("DB_REASON"), "NEW_DB");
        d->SetField("DB_NAME", "Guests");
        d->SetField("DB_TYPE", "ODBC");
        // The OK state is refreshed by hand before each reading, because the test does not wait
        // for an idle update.
        dialog->OK_BUTTONUpdate();
        okBeforeSelect = dialog->OkAction->isEnabled();
        Trigger("SELECT_DATASOURCE");
        EXPECT_EQ(d->GetField("DB_CONNECTSTRING"), "DSN=qvtest");
        // The field holds a handle in text form, which resolves to the database still being set
        // up. That one becomes a listed source on OK, and ConfigDB() is null afterwards.
        EXPECT_EQ(FindDatabaseByHandle(d->GetField("DB_CONFIGDB")), frame->ConfigDB());
        dialog->OK_BUTTONUpdate();
        okBeforeMapping = dialog->OkAction->isEnabled();
        // Has to be queued before CONFIG_DATASET is triggered, since that call returns only once
        // the mapping dialog has closed.
        QTimer::singleShot(0, [&] {
            auto* map = qobject_cast<TFieldMapForm*>(QApplication::activeModalWidget());
            ASSERT_NE(map, nullptr);
            TGenericDataSet* m = map->fdynform->localdata();
            EXPECT_EQ(m->GetField("DB_DATASET_NAME"), "guests");  // the first table
            // Names are quoted and separated by commas, with a quote inside a name doubled: the
            // second table is called gu]e"st.
            EXPECT_EQ(m->GetField("DB_DATASET_NAMES"), "\"guests\",\"gu]e\"\"st\"");
            m->SetField("DB_DATASET_FIELDMAP", "NAME=name");
            EXPECT_TRUE(map->HasChanges());
            map->OkAction->trigger();
        });
        Trigger("CONFIG_DATASET");
        dialog->OK_BUTTONUpdate();
        okAfterMapping = dialog->OkAction->isEnabled();
        dialog->OkAction->trigger();
    });
    // Returns after the dialog has closed, so the three flags are final when they are checked
    // below.
    Trigger("DB_ADD_DATABASE");
    EXPECT_FALSE(okBeforeSelect);
    EXPECT_FALSE(okBeforeMapping);
    EXPECT_TRUE(okAfterMapping);
    ASSERT_NE(Source(), nullptr);
    EXPECT_EQ(frame->ConfigDB(), nullptr);
    // Only the mapped table shows in the tree.
    EXPECT_EQ(frame->DBTree->TreeText(), "Guests\n  Queries\n  Tables\n    guests\n");
    // A fresh reader on the file shows that the new source was written and is not just held in
    // memory.
    TUTF8IniFile f(config);
    EXPECT_EQ(f.ReadString("Data Sources", "Guests", ""), "DSN=qvtest");
    EXPECT_EQ(f.ReadString("Guests", "FieldMap.guests", ""), "NAME=name");
}

TEST_F(DBExplorerTest, AddDialogRefusesAnExistingName)
{
    Open(kMappedIni);
    std::string message;
    QTimer::singleShot(0, [&] {
        TDynamicPromptForm* dialog = ActiveDynamicPrompt();
        ASSERT_NE(dialog, nullptr);
        // Differs from the existing "Guests" only in case, so the refusal shows that source names
        // are compared without regard to case.
        dialog->fdynform->localdata()->SetField("DB_NAME", "GUESTS");
        dialog->fdynform->localdata()->SetField("DB_TYPE", "ODBC");
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            message = box->Message->text().toStdString();
            box->reject();
        });
        Trigger("SELECT_DATASOURCE");
        // The refused name must not leave a half-made database behind.
        EXPECT_EQ(frame->ConfigDB(), nullptr);
        dialog->CancelAction->trigger();
    });
    Trigger("DB_ADD_DATABASE");
    EXPECT_NE(message.find("GUESTS"), std::string::npos) << message;
    EXPECT_EQ(GetDBManager()->Count(), 1);
}

TEST_F(DBExplorerTest, RowsShowMappedColumnsInBlueAndSaveTheColumns)
{
    Open(kMappedIni);
    Show("guests");
    ASSERT_EQ(frame->ShownDataset(), Source()->GetTableByName("guests"));
    // Exactly the mapped columns, in the result's order, headed by their guest field.
    ASSERT_EQ(frame->ResultsModel()->columnCount(), 2);
    EXPECT_EQ(Header(0), GetUILText("DATA_TEXT", "NAME", "NAME"));
    // Blue marks a column that is mapped to a guest field; the unmapped note column further down
    // is black.
    EXPECT_EQ(Header(0, Qt::ForegroundRole), "#0000ff");
    EXPECT_EQ(Cell(0, 0), "Anna Müller");
    EXPECT_EQ(Cell(1, 1), "");

    // The header menu shows an unmapped column, in black, and the choice is saved.
    frame->GuestListTreeView->header()->customContextMenuRequested(QPoint(5, 5));
    frame->PopupMenu2->hide();
    // The action is named by a number and not by its column, so the text is checked first to be
    // sure that this is note.
    QAction* note = frame->FindFrameAction("DBCOLUMN_field3");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(), "note");
    note->trigger();
    ASSERT_EQ(frame->ResultsModel()->columnCount(), 3);
    EXPECT_EQ(Header(2), "note");
    EXPECT_EQ(Header(2, Qt::ForegroundRole), "#000000");
    // Stands for dragging the edge of column 1. The width of 77 is looked for again after the
    // reload below.
    frame->ColumnResized(1, 77);
    Testing::SaveScreenshot(frame.get(), "dbexplorer");

    // Header clicks sort ascending, descending, then back to the result's order.
    const std::vector<std::string> order{Cell(0, 0), Cell(1, 0), Cell(2, 0)};
    frame->HeaderClick(0);
    EXPECT_EQ(Cell(0, 0), "Anna Müller");
    EXPECT_EQ(Cell(2, 0), "Zoë \xF0\x9F\x98\x80");
    frame->HeaderClick(0);
    EXPECT_EQ(Cell(0, 0), "Zoë \xF0\x9F\x98\x80");
    frame->HeaderClick(0);
    EXPECT_EQ((std::vector<std::string>{Cell(0, 0), Cell(1, 0), Cell(2, 0)}), order);

    // The saved selection comes back with the next run.
    frame.reset();
    SetDBManager(std::make_unique<TDBManager>(config));
    frame = std::make_unique<TDBExplorerFrame>();
    Show("guests");
    ASSERT_EQ(frame->ResultsModel()->columnCount(), 3);
    EXPECT_EQ(Header(2), "note");
    EXPECT_EQ(frame->ColumnFields()->GetVisibleField(1)->Width(), 77u);
    EXPECT_NE(TUTF8IniFile(config).ReadString("Guests", "Columns.guests", "").find("note:1"), std::string::npos);
}

TEST_F(DBExplorerTest, ColumnsMoveButTheFirstStaysFirst)
{
    // Each entry is a column and a flag, 1 for shown and 0 for hidden. Three of the four are
    // shown, hence three columns in the grid.
    Open(std::string(kMappedIni) + "Columns.guests=name:1,city:1,note:1,id:0\n");
    Show("guests");
    ASSERT_EQ(frame->ResultsModel()->columnCount(), 3);
    // Moves position 2 to position 1, so name, city, note becomes name, note, city.
    frame->HeaderDragged(2, 1);  // note before city
    EXPECT_EQ(Header(1), "note");
    frame->HeaderDragged(1, 0);  // nothing goes in front of the first column
    EXPECT_EQ(Header(0), GetUILText("DATA_TEXT", "NAME", "NAME"));
    EXPECT_EQ(Header(1), "note");
    // The positions of the entries in the saved text give the column order: name, then note, then
    // city. The refused move has left no trace in it.
    const std::string saved = TUTF8IniFile(config).ReadString("Guests", "Columns.guests", "");
    EXPECT_LT(saved.find("name:1"), saved.find("note:1")) << saved;
    EXPECT_LT(saved.find("note:1"), saved.find("city:1")) << saved;

    // The column chooser replaces the list on OK only.
    frame->SelectColumns([](std::string&) { return false; });
    EXPECT_EQ(frame->ResultsModel()->columnCount(), 3);
    // Unlike a drag, the chooser may replace the first column. Here city comes first, name second,
    // and the two columns flagged 0 disappear, leaving two.
    frame->SelectColumns([](std::string& list) {
        list = "city:1,name:1,note:0,id:0";
        return true;
    });
    ASSERT_EQ(frame->ResultsModel()->columnCount(), 2);
    EXPECT_EQ(Header(0), GetUILText("DATA_TEXT", "CITY", "CITY"));
}

TEST_F(DBExplorerTest, SelectedRowsImportAndDragAsMappedGuests)
{
    Open(kMappedIni);
    Show("guests");
    Trigger("DBRESULTS_SELECTALL");
    Trigger("DBRESULTS_IMPORT");
    ASSERT_EQ(host.Imported.size(), 3u);
    // The name goes through the import setter, which splits it.
    const std::string full = host.Imported[0]->GetField("FIRSTNAME") + " " + host.Imported[0]->GetField("SURNAME");
    EXPECT_EQ(std::string(TrimView(full)), "Anna Müller");
    EXPECT_EQ(host.Imported[0]->GetField("CITY"), "Köln");
    EXPECT_FALSE(host.Imported[0]->ContainsField("note"));  // unmapped columns stay behind
    // Emptied so that the count after the drop covers the dropped entries alone.
    host.Imported.clear();

    // A drag carries the same entries; the drop target hands them to the import once.
    auto payload = frame->MakeDragObject();
    ASSERT_NE(payload, nullptr);
    // Registers the payload under a token. Decoding must happen before EndDrag, because the token
    // names a live payload only while the drag is registered.
    const uint64_t token = StartDrag(payload);
    auto dropped = std::dynamic_pointer_cast<TDBEntryDragObject>(DecodeDragMime(EncodeDragMime(*payload, token)));
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->Count(), 3);
    dropped->DropOnTreeNode();
    // The second drop must add nothing: the count stays at 3, where a repeated import would make
    // it 6.
    dropped->DropOnTreeNode();
    EndDrag(token);
    EXPECT_EQ(host.Imported.size(), 3u);
}

TEST_F(DBExplorerTest, UnmappedQueryAsksForAMappingFirst)
{
    Open(kMappedIni);
    // Set inside the dialog only, so the test fails if Show opened no mapping form.
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* map = qobject_cast<TFieldMapForm*>(QApplication::activeModalWidget());
        ASSERT_NE(map, nullptr);
        asked = true;
        map->CancelAction->trigger();
    });
    Show("Unmapped");
    EXPECT_TRUE(asked);
    // Cancelling the mapping means the query is not shown at all, so there is neither a current
    // data set nor a row.
    EXPECT_EQ(frame->ShownDataset(), nullptr);
    EXPECT_EQ(frame->ResultsModel()->rowCount(), 0);
}

TEST_F(DBExplorerTest, ModifyQueryStoresItsSqlAndMappingOnOk)
{
    Open(kMappedIni);
    frame->DBTree->ExpandNode(Source());
    frame->DBTree->SelectNode(Source(), "Unmapped");
    std::string type;
    QTimer::singleShot(0, [&] {
        auto* map = qobject_cast<TFieldMapForm*>(QApplication::activeModalWidget());
        ASSERT_NE(map, nullptr);
        TGenericDataSet* m = map->fdynform->localdata();
        type = m->GetField("DB_DATASET_TYPE");
        // The line break is deliberate. The query in memory keeps it, while the settings file gets
        // a space in its place, because an ini value has to fit on one line.
        m->SetField("DB_DATASET_SQL", "SELECT id, name\nFROM guests");
        m->SetField("DB_DATASET_FIELDMAP", "NAME=name");
        map->OkAction->trigger();
    });
    Trigger("DB_MODIFY_QUERY");
    EXPECT_EQ(type, "QUERY");
    EXPECT_EQ(Source()->GetQueryByName("Unmapped")->SQLQuery, "SELECT id, name\nFROM guests");
    TUTF8IniFile f(config);
    EXPECT_EQ(f.ReadString("Guests", "Query.Unmapped", ""), "SELECT id, name FROM guests");
    EXPECT_EQ(f.ReadString("Guests", "FieldMap.Unmapped", ""), "NAME=name");
}

TEST_F(DBExplorerTest, CancelledDatasetChangeKeepsTheEdits)
{
    Open(kMappedIni);
    std::string nameAfter, mapAfter;
    QTimer::singleShot(0, [&] {
        auto* map = qobject_cast<TFieldMapForm*>(QApplication::activeModalWidget());
        ASSERT_NE(map, nullptr);
        TGenericDataSet* m = map->fdynform->localdata();
        m->SetField("DB_DATASET_FIELDMAP", "NAME=city");
        // The new name is already in the field when the change action runs, as if picked from the
        // list. Cancelling the question must put "guests" back and leave the edited mapping alone.
        m->SetField("DB_DATASET_NAME", "Unmapped");
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->reject();  // Cancel
        });
        // Blocks until the question is answered, so the two fields read next show the state after
        // the cancel.
        map->DatasetChangeAction->trigger();
        nameAfter = m->GetField("DB_DATASET_NAME");
        mapAfter = m->GetField("DB_DATASET_FIELDMAP");
        map->CancelAction->trigger();
    });
    frame->ConfigureDataset(Source(), "guests");
    EXPECT_EQ(nameAfter, "guests");
    EXPECT_EQ(mapAfter, "NAME=city");
    EXPECT_EQ(Source()->GetTableByName("guests")->ColumnMapping, "NAME=name,CITY=city");  // cancelled: not stored
}

// The main window's named field access, as far as the table dialog writes it.
class LocalDataMainForm : public IQVMainForm {
public:
    void GetFieldValue(const std::string& name, const TGenericDataSet* def, std::string& value,
                       bool& found) const override
    {
        value = def ? def->GetField(name, found) : std::string();
    }
    const TGenericDataSet* ImportData() const override { return nullptr; }
    const TGenericDataSet* LocalData() const override { return &Local; }
    const TCustomIniFile* ProgramConfig() const override { return nullptr; }
    void SetFieldValue(const std::string& name, TGenericDataSet* def, const std::string& value) override
    {
        // The prefix "LOCAL." has six characters, so LOCAL.DB_DATASET_NAMES is stored as
        // DB_DATASET_NAMES. Other names go to the base class.
        if (name.rfind("LOCAL.", 0) == 0)
            Local.SetField(name.substr(6), value);
        else
            IQVMainForm::SetFieldValue(name, def, value);
    }
    TGenericDataSet Local;
};

TEST_F(DBExplorerTest, TableDialogFindsItsChoicesInTheMainWindowsLocalData)
{
    LocalDataMainForm mf;
    // Kept so that it can be put back before the test ends; mf lives on this stack frame and the
    // global pointer must not outlast it.
    IQVMainForm* previous = CoreServices().MainForm;
    CoreServices().MainForm = &mf;
    Open(kMappedIni);
    std::string before, after;
    QTimer::singleShot(0, [&] {
        auto* map = qobject_cast<TFieldMapForm*>(QApplication::activeModalWidget());
        ASSERT_NE(map, nullptr);
        before = mf.Local.GetField("DB_DATASET_NAMES");
        map->AddQueryAction->trigger();
        after = mf.Local.GetField("DB_DATASET_NAMES");
        map->CancelAction->trigger();
    });
    frame->ConfigureDataset(Source(), "guests");
    CoreServices().MainForm = previous;
    // Tables come first, then the queries of the source. Adding a query appends "New Query" to the
    // same list while the dialog is open.
    EXPECT_EQ(before, "\"guests\",\"gu]e\"\"st\",\"Unmapped\"");
    EXPECT_EQ(after, "\"guests\",\"gu]e\"\"st\",\"Unmapped\",\"New Query\"");
}

TEST_F(DBExplorerTest, QueryTestReportsRowsOrTheError)
{
    Open(kMappedIni);
    // Blanks around the statement do no harm. Of the three guests, two have an id above 1.
    EXPECT_EQ(TDBExplorerFrame::TestQuery(Source(), " SELECT * FROM guests WHERE id > 1 "), "Syntax OK\n2 rows selected");
    EXPECT_NE(TDBExplorerFrame::TestQuery(Source(), "SELECT nope FROM nowhere").find("nowhere"), std::string::npos);
    // Whatever the call answers, the table must keep its rows. The count is taken from the
    // database file directly, not through the explorer.
    TDBExplorerFrame::TestQuery(Source(), "DELETE FROM guests");
    EXPECT_EQ(Sqlite3(db, "SELECT count(*) FROM guests;"), "3");
}

TEST_F(DBExplorerTest, RemovingASourceAfterYesForgetsItsRows)
{
    Open(kMappedIni);
    Show("guests");
    frame->DBTree->SelectNode(Source());
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Ends the box with the result of its Yes button, without having to find and click that
        // button.
        box->done(mrYes);
    });
    Trigger("DB_REMOVE_DATABASE");
    EXPECT_EQ(GetDBManager()->Count(), 0);
    // The rows on show belonged to the removed source, so the frame must let go of the data set
    // along with it.
    EXPECT_EQ(frame->ShownDataset(), nullptr);
    EXPECT_EQ(frame->DBTree->TreeText(), "");
    TUTF8IniFile f(config);
    // Both places have to be cleaned: the section with the mappings and queries, and the entry in
    // the list of sources.
    EXPECT_FALSE(f.SectionExists("Guests"));
    EXPECT_FALSE(f.ValueExists("Data Sources", "Guests"));
}

} // namespace
