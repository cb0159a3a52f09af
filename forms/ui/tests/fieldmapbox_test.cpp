// The field map and placeholder map boxes, their form fields, and the shipped
// table mapping form over a real SQLite source.

#include "forms/ui/fieldmapbox.h"
#include "forms/ui/dynframe.h"

#include "core/dataset.h"
#include "core/uil.h"
#include "event/datasource.h"
#include "odbcfixture.h"
#include "sqlitecheck.h"
#include "ui/controls/menus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

std::string Png(const char* name)
{
    const char* dir = std::getenv("QV_BINARY_DIR");
    return (std::filesystem::path(dir ? dir : ".") / name).string();
}

void EnsureApp()
{
    // QApplication holds on to argc and argv, so they live as long as the process.
    static int argc = 1;
    static char name[] = "forms_fieldmapbox_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    // Runs on every call, also when the application already exists, so captions are compared in
    // English.
    SetUILanguage("en");
}

// Stands in for the caption lookup: NAME and CITY get a readable caption, and another key is shown
// as it is.
std::string Caption(const std::string& key) { return key == "NAME" ? "Name" : key == "CITY" ? "City" : key; }

std::string Text(QTreeWidget* tree, int row, int col) { return tree->topLevelItem(row)->text(col).toStdString(); }
// The boxes paint a source field blue once it is mapped; the tests read that state from the text
// colour.
bool Blue(QTreeWidget* tree, int row) { return tree->topLevelItem(row)->foreground(0).color() == QColor(Qt::blue); }

void Select(QTreeWidget* tree, int row) { tree->setCurrentItem(tree->topLevelItem(row)); }

// Drops a dragged field on the point of the mapping list; answers whether it was taken.
bool DropField(TMapBoxBase& box, const std::string& field, QPoint at)
{
    // The payload is registered under a token and also encoded with it into the mime data, so the
    // box meets the same two halves as in a real drag.
    auto payload = std::make_shared<TMapFieldDragObject>(field);
    const uint64_t token = StartDrag(payload);
    QMimeData mime;
    mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
    // Scroll areas receive drag events on their viewport, and the point is in viewport
    // coordinates, as visualItemRect gives them.
    QWidget* target = box.MapTree()->viewport();
    QDragEnterEvent enter(at, Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    bool taken = false;
    // A drop follows only an accepted move, as in a real drag. On a refusal the result stays
    // false.
    if (move.isAccepted()) {
        QDropEvent drop(at, Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        taken = drop.isAccepted();
    }
    // Reached on both paths, so no drag stays open for the next call.
    EndDrag(token);
    return taken;
}

class FieldMapBox : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApp(); }
    void SetUp() override
    {
        box.CaptionText = Caption;
        // The counter is attached before the setters run, so a test that expects 0 also shows that
        // loading a mapping does not count as a change.
        box.OnChange = [this] { ++changes; };
        box.SetQVFieldNames("NAME,CITY,ZIP");
        box.SetDBFields({"First Name", "town", "zip"});
        // Out of order and in mixed case on purpose: reading it back gives NAME first and "zip" as
        // ZIP, in the spelling and order of the program fields, with UNKNOWN last.
        box.SetFieldMapping("zip=zip,UNKNOWN=town,\"name=First Name\"");
        box.resize(558, 303);
        box.show();
    }
    TFrameFieldMap box;
    int changes = 0;
};

TEST_F(FieldMapBox, LoadsInProgramFieldOrderAndKeepsUnknownFieldsAfterThem)
{
    // A column name with a blank stays one field, quoted so it reads back whole; an
    // entry for a field the box does not offer is no row but is never lost.
    EXPECT_EQ(box.FieldMapping(), "\"NAME=First Name\",ZIP=zip,UNKNOWN=town");
    EXPECT_EQ(box.DBFieldNames(), "\"First Name\",town,zip");
    // Writing back what was read must give the same text, which proves the quoting.
    box.SetFieldMapping(box.FieldMapping());
    EXPECT_EQ(box.FieldMapping(), "\"NAME=First Name\",ZIP=zip,UNKNOWN=town");

    ASSERT_EQ(box.MapTree()->topLevelItemCount(), 3);
    EXPECT_EQ(Text(box.MapTree(), 0, 0), "Name");
    EXPECT_EQ(Text(box.MapTree(), 0, 1), "First Name");
    EXPECT_EQ(Text(box.MapTree(), 1, 1), "");
    EXPECT_TRUE(Blue(box.SourceTree(), 0));
    // "town" is used only by the entry for UNKNOWN, which has no row, so it stays unmarked here.
    EXPECT_FALSE(Blue(box.SourceTree(), 1));
    EXPECT_EQ(changes, 0);

    // New program fields appear as rows at the next mapping write.
    box.SetQVFieldNames("NAME,CITY,ZIP,PHONE");
    EXPECT_EQ(box.MapTree()->topLevelItemCount(), 3);
    // The new value replaces the whole mapping, so the kept UNKNOWN entry goes too. "phone"
    // matches PHONE and takes its spelling.
    box.SetFieldMapping("phone=town");
    EXPECT_EQ(box.MapTree()->topLevelItemCount(), 4);
    EXPECT_EQ(box.FieldMapping(), "PHONE=town");
}

TEST_F(FieldMapBox, AssignAndReleaseThroughTheActions)
{
    // Assigning needs a row on both sides, and nothing is selected yet.
    EXPECT_FALSE(box.AssignAction()->isEnabled());
    Select(box.MapTree(), 1);
    box.UpdateActions();
    EXPECT_FALSE(box.AssignAction()->isEnabled());  // no source field chosen
    EXPECT_FALSE(box.ReleaseAction()->isEnabled()); // CITY has no target
    Select(box.SourceTree(), 1);
    // No call to UpdateActions this time: choosing the source field was enough to enable the
    // action.
    ASSERT_TRUE(box.AssignAction()->isEnabled());
    box.AssignAction()->trigger();
    // CITY goes between NAME and ZIP, its place among the program fields. "town" now serves two
    // entries, CITY and UNKNOWN, which is allowed.
    EXPECT_EQ(box.FieldMapping(), "\"NAME=First Name\",CITY=town,ZIP=zip,UNKNOWN=town");
    EXPECT_TRUE(Blue(box.SourceTree(), 1));
    EXPECT_EQ(changes, 1);

    Select(box.MapTree(), 0);
    ASSERT_TRUE(box.ReleaseAction()->isEnabled());
    box.ReleaseAction()->trigger();
    EXPECT_EQ(box.FieldMapping(), "CITY=town,ZIP=zip,UNKNOWN=town");
    EXPECT_EQ(box.MapTree()->topLevelItemCount(), 3); // the row stays
    // No entry uses "First Name" any more, so its mark goes.
    EXPECT_FALSE(Blue(box.SourceTree(), 0));
    EXPECT_FALSE(box.ReleaseAction()->isEnabled());
    EXPECT_EQ(changes, 2);
}

TEST_F(FieldMapBox, ADroppedFieldIsAssignedToTheRowUnderIt)
{
    const QRect row2 = box.MapTree()->visualItemRect(box.MapTree()->topLevelItem(2));
    // Row 2 is ZIP, which was mapped to "zip"; the drop replaces that target instead of adding a
    // second one.
    EXPECT_TRUE(DropField(box, "town", row2.center()));
    EXPECT_EQ(box.FieldMapping(), "\"NAME=First Name\",ZIP=town,UNKNOWN=town");
    // Below the last row nothing is taken.
    EXPECT_FALSE(DropField(box, "zip", QPoint(row2.center().x(), row2.bottom() + 40)));
    EXPECT_EQ(box.FieldMapping(), "\"NAME=First Name\",ZIP=town,UNKNOWN=town");
    // Only the drop that was taken counts as a change.
    EXPECT_EQ(changes, 1);

    // Another kind of payload is refused.
    QMimeData other;
    // The mime type is the right one but the content names another kind of object, so the box has
    // to look inside before it accepts.
    other.setData(kQuorvelDragMimeType, "room-object;1;1");
    QDragMoveEvent move(row2.center(), Qt::LinkAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box.MapTree()->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
}

TEST_F(FieldMapBox, AHandleNamingNoOpenDatabaseGivesNone)
{
    // Text that is no handle and numbers that match no open database are treated alike: there is
    // no database and no error.
    for (const char* handle : {"not hex", "", "00000000", "ffffffffffffffff"}) {
        box.SetDatabaseName(handle);
        EXPECT_EQ(box.Database(), nullptr) << handle;
        EXPECT_EQ(box.DatabaseName(), "");
        box.SetTableName("guests");
        // A table name is not kept without a database to look it up in.
        EXPECT_EQ(box.TableName(), "");
        // The column list given earlier survives the failed attempts.
        EXPECT_EQ(box.DBFieldNames(), "\"First Name\",town,zip");
    }
}

TEST_F(FieldMapBox, TheContextMenuComesFromItsDefinition)
{
    const QList<QAction*> items = box.PopupMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    auto* first = dynamic_cast<QVMenuItem*>(items[0]);
    auto* second = dynamic_cast<QVMenuItem*>(items[1]);
    // Checked before use, because dynamic_cast gives null for an entry of another class.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Action(), box.AssignAction());
    EXPECT_EQ(second->Action(), box.ReleaseAction());
    EXPECT_EQ(box.AssignAction()->text().toStdString(), GetUILText("ACTION_CAPTIONS", "ASSIGN_FIELD", "?"));
    EXPECT_EQ(box.MapTree()->headerItem()->text(1).toStdString(), "Import");
}

TEST(PlaceholderMapBox, EntriesFollowPlaceholdersAssignAndRelease)
{
    EnsureApp();
    TFramePlaceholderMap box;
    box.CaptionText = Caption;
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    box.SetQVFieldNames("NAME,CITY");
    box.SetPlaceholders("Name,\"Home town\"");
    // "name" matches the placeholder "Name" regardless of case. Unlike the field map, this box
    // keeps the entries in the order and spelling they came in.
    box.SetMapping("Old=CITY,name=NAME");

    // An entry of a placeholder no longer listed stays in the value.
    EXPECT_EQ(box.Mapping(), "Old=CITY,name=NAME");
    ASSERT_EQ(box.MapTree()->topLevelItemCount(), 2);
    EXPECT_EQ(Text(box.MapTree(), 0, 0), "{{Name}}");
    EXPECT_EQ(Text(box.MapTree(), 0, 1), "Name");
    EXPECT_EQ(Text(box.MapTree(), 1, 0), "{{Home town}}");
    EXPECT_EQ(Text(box.MapTree(), 1, 1), "");
    EXPECT_EQ(Text(box.SourceTree(), 1, 0), "City");
    EXPECT_TRUE(Blue(box.SourceTree(), 0));
    EXPECT_TRUE(Blue(box.SourceTree(), 1)); // mapped by the unlisted "Old"

    // Releasing drops the entry from the value; the placeholder stays listed.
    Select(box.MapTree(), 0);
    ASSERT_TRUE(box.ReleaseAction()->isEnabled());
    box.ReleaseAction()->trigger();
    EXPECT_EQ(box.Mapping(), "Old=CITY");
    EXPECT_EQ(box.MapTree()->topLevelItemCount(), 2);
    EXPECT_FALSE(Blue(box.SourceTree(), 0));

    // An entry holding a blank is quoted.
    Select(box.MapTree(), 1);
    // Row 1 is "Home town" and source row 0 is NAME, so the new entry reads Home town=NAME and is
    // quoted as a whole because of the blank.
    Select(box.SourceTree(), 0);
    ASSERT_TRUE(box.AssignAction()->isEnabled());
    box.AssignAction()->trigger();
    EXPECT_EQ(box.Mapping(), "Old=CITY,\"Home town=NAME\"");
    // One release and one assignment; setting the mapping does not count.
    EXPECT_EQ(changes, 2);
    box.SetMapping(box.Mapping());
    EXPECT_EQ(box.Mapping(), "Old=CITY,\"Home town=NAME\"");
    EXPECT_EQ(box.Placeholders(), "Name,\"Home town\"");

    // Rows need a laid out, visible list before their positions can serve as a drop point.
    box.resize(558, 303);
    box.show();
    EXPECT_TRUE(DropField(box, "CITY", box.MapTree()->visualItemRect(box.MapTree()->topLevelItem(0)).center()));
    // The new entry goes to the end, although Name is the first placeholder.
    EXPECT_EQ(box.Mapping(), "Old=CITY,\"Home town=NAME\",Name=CITY");
    EXPECT_TRUE(box.grab().save(QString::fromStdString(Png("forms_placeholdermap.png"))));
}

// The hidden fields carry the lists. The map fields refer to them by id through targets, qvfields
// and placeholders, so the offered names come from the data set like other values.
const char* const kMapForm = R"(<form left-margin="8" top-margin="8" right-margin="8" bottom-margin="8">
<FIELD id="TARGETS" type="HIDDEN"/>
<FIELD id="PLACES" type="HIDDEN"/>
<FIELD id="OFFERED" type="HIDDEN"/>
<FIELD id="MAP" type="FIELDMAP" description="-" targets="TARGETS" label-width="0" width="560" height="200"/><br/>
<FIELD id="PMAP" type="PLACEHOLDERMAP" description="-" qvfields="OFFERED" placeholders="PLACES" label-width="0" width="560" height="200"/>
</form>)";

TEST(MapBoxFields, ValuesTravelBothWaysThroughTheForm)
{
    EnsureApp();
    RegisterDynamicForms();
    TGenericDataSet data;
    data.SetField("TARGETS", "NAME,CITY");
    // "zip" is not among TARGETS, so it gets no row but has to survive the edits below.
    data.SetField("MAP", "city=Town,zip=Zip");
    data.SetField("OFFERED", "NAME,CITY");
    data.SetField("PLACES", "Who,Where");
    data.SetField("PMAP", "Who=NAME");
    TdynamicFrame frame;
    frame.LoadFormText(kMapForm, "MAPS_TEST");
    frame.BuildForm();
    frame.FitSize();
    frame.SetDataSet(&data);
    auto* map = frame.findChild<TFrameFieldMap*>("MAP");
    auto* pmap = frame.findChild<TFramePlaceholderMap*>("PMAP");
    // Fatal with the build error as message, since both pointers are used from here on.
    ASSERT_TRUE(map && pmap) << frame.BuildError();
    // "city" takes the spelling of the offered CITY, while the entry that is not offered stays as
    // written.
    EXPECT_EQ(map->FieldMapping(), "CITY=Town,zip=Zip");
    EXPECT_EQ(pmap->MapTree()->topLevelItemCount(), 2);

    // Row 1 is the placeholder Where and source row 1 is CITY; the assignment reaches the frame's
    // copy without a further call.
    Select(pmap->MapTree(), 1);
    Select(pmap->SourceTree(), 1);
    pmap->AssignAction()->trigger();
    EXPECT_EQ(frame.localdata()->GetField("PMAP"), "Who=NAME,Where=CITY");
    Select(map->MapTree(), 1);
    map->ReleaseAction()->trigger();
    EXPECT_EQ(frame.localdata()->GetField("MAP"), "zip=Zip"); // the field not offered stays mapped
    EXPECT_TRUE(frame.IsModified());
}

// The table mapping dialog's form over a real source: the box lists the table's
// columns and an edit lands in the dialog's data.
TEST(MapBoxFields, TheShippedTableMappingFormOverASQLiteSource)
{
    EnsureApp();
    RegisterDynamicForms();
    const std::string db = testing::SetUpODBCTestSource();
    // No source could be set up without the driver, so the test is skipped and not failed.
    if (db.empty())
        GTEST_SKIP() << "SQLite ODBC driver not installed";
    ASSERT_TRUE(testing::MakeGuestSQLite(db));
    testing::TTestFolder folder;
    const std::string config = folder.File("dbconfig.ini");
    // The config names one source, Guests, reached through the test DSN, with a stored field map
    // for its guests table.
    testing::WriteWholeFile(config, "[Data Sources]\nGuests=DSN=qvtest\n[Guests]\nFieldMap.guests=NAME=name\n");
    // The manager is shared by the whole program and must be in place before the form looks for
    // its database.
    SetDBManager(std::make_unique<TDBManager>(config));
    TQVDatabase* source = GetDBManager()->FindByName("Guests");
    ASSERT_NE(source, nullptr);

    TGenericDataSet data;
    // The form gets the open database as a handle in text form, and the box turns it back into the
    // source named "Guests".
    data.SetField("DB_CONFIGDB", source->Handle());
    data.SetField("DB_NAME", "Guests");
    data.SetField("DB_DATASET_TYPE", "TABLE");
    data.SetField("DB_DATASET_NAMES", "guests");
    data.SetField("DB_DATASET_NAME", "guests");
    data.SetField("QVFIELDNAMES", "NAME,CITY,NOTE");
    data.SetField("DB_DATASET_FIELDMAP", "NAME=name");
    {
        // The block ends the frame, and the box that refers to the database, before the manager
        // owning that database is dropped.
        TdynamicFrame frame;
        frame.LoadForm2("DBTABLE");
        frame.BuildForm();
        frame.FitSize();
        frame.SetDataSet(&data);
        auto* box = frame.findChild<TFrameFieldMap*>("DB_DATASET_FIELDMAP");
        ASSERT_NE(box, nullptr) << frame.BuildError();
        EXPECT_EQ(box->DatabaseName(), "Guests");
        EXPECT_EQ(box->TableName(), "guests");
        // These names come from the table itself, in column order, as nothing above lists them.
        EXPECT_EQ(box->DBFieldNames(), "id,name,city,note");
        ASSERT_EQ(box->MapTree()->topLevelItemCount(), 3);
        EXPECT_TRUE(Blue(box->SourceTree(), 1));

        // Map row 1 is CITY and source row 2 is the column "city", counting from 0 after "id" and
        // "name".
        Select(box->MapTree(), 1);
        Select(box->SourceTree(), 2);
        box->AssignAction()->trigger();
        EXPECT_EQ(frame.localdata()->GetField("DB_DATASET_FIELDMAP"), "NAME=name,CITY=city");
        frame.resize(640, 520);
        frame.show();
        EXPECT_TRUE(frame.grab().save(QString::fromStdString(Png("forms_fieldmap_dbtable.png"))));
    }
    // Takes the shared manager away again, so that later tests do not find this source.
    SetDBManager(nullptr);
}

}  // namespace
}  // namespace qv
