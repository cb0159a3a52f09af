// The table and segment library windows over the shipped library: tabs, the ALL
// tab and objects of several categories, the configured columns, thumbnails per
// view, the user's own objects renamed and deleted (and the file written), the
// table designer opened on a user table, and which drags the designer canvas takes.

#include "roomview/tblibrary.h"

#include "core/paths.h"
#include "core/uil.h"
#include "model/dragobjects.h"
#include "model/groupelements.h"
#include "model/segobjects.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "model/tegroups.h"
#include "roomview/tbdesigner.h"
#include "roomview/tbeditor.h"
#include "roomview/tbview.h"
#include "tbfakes.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/dockform.h"
#include "ui/tests/qtapp.h"

#include <QAction>
#include <QApplication>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qv;
using qv::Testing::RunCommand;

namespace {

// Builds library windows over one shared TTableLibrary and checks them through their Qt models,
// their actions and the pixels they draw. SetUp reads the installed objects into the library,
// lends that library to the fake main form and only then opens the Tables window on it; tests that
// need a segment window open a second one on the same library. A change made through one window or
// straight in the library can therefore be looked for in the other. Two tests leave the windows
// aside and draw the library's tables onto bitmaps, where they count pixels. TearDown ends the
// drags, then frees the windows and then the library they refer to.
class LibraryWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUILanguage("EN");
        RegisterGroupElements();
        // The drawing objects outlive a single test, so they are initialised just once, by
        // whichever test first finds GridPen unset.
        if (!GridPen)
            InitDrawingObjects();
        // A user file left by an earlier test would mix with what this one writes. Removing a file
        // that does not exist is no error for std::filesystem::remove.
        std::filesystem::remove(GetUserConfigPath("user_objects.xml"));
        Library = std::make_unique<TTableLibrary>(QtThumbnailListFactory());
        Library->ReadTablesXML(GetInstallConfigPath("objects.xml"), false);
        // The main form borrows the library through a raw pointer; the fixture's unique_ptr stays
        // the owner.
        MainForm.Library = Library.get();
        Tables = std::make_unique<TFormLibrary>(TLibraryKind::Tables, *Library, &Manager);
        Tables->resize(520, 420);
        Tables->show();
    }
    // The order matters: drag payloads can point at library objects, so the drags end first, and
    // the Tables window was built on a reference to the library, so it goes before the library
    // does.
    void TearDown() override
    {
        for (uint64_t t : Tokens)
            EndDrag(t);
        FreeTableEditorForm();
        Tables.reset();
        Library.reset();
        FreeColorPickerForm();
    }
    // Reads column 0 of the window's model from the top, so the result keeps the model's order and
    // its duplicates. An empty list gives an empty vector.
    std::vector<std::string> Listed(TFormLibrary& f) const
    {
        std::vector<std::string> out;
        for (int r = 0; r < f.Model()->rowCount(); ++r)
            out.push_back(f.Model()->item(r, 0)->text().toStdString());
        return out;
    }
    // Compares the whole caption with column 0 and returns the first matching row, or -1 when
    // there is none. Callers check for -1 before they pass the row on to item().
    int RowOf(TFormLibrary& f, const std::string& caption) const
    {
        for (int r = 0; r < f.Model()->rowCount(); ++r)
            if (f.Model()->item(r, 0)->text().toStdString() == caption)
                return r;
        return -1;
    }
    // Ownership of the new table moves into the library, and the returned pointer is a borrowed
    // one that lasts as long as the library keeps the object. Windows that are already open are
    // not refreshed here: callers select the category afterwards or call RefreshLibraryWindows
    // first. The table has six seats, which the designer test counts.
    TQV_Object* AddUserTable(const std::string& name)
    {
        auto t = TableFactory().CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 0, false);
        TQV_Object* o = Library->AddObject(std::move(t), name, "my own", "OWN_TABLES", true);
        Library->SetUserObjectsModified();
        return o;
    }

    // MainForm and Manager stand before the library and the window, so that they are destroyed
    // after them; the window holds the manager's address.
    tbtest::TFakeDesignerMainForm MainForm;
    TMyDockManager Manager;
    std::unique_ptr<TTableLibrary> Library;
    std::unique_ptr<TFormLibrary> Tables;
    // Tokens of the drags a test has started, kept so that TearDown can end them even when a check
    // fails halfway.
    std::vector<uint64_t> Tokens;
};

TEST_F(LibraryWindows, TabsShowTheCategoryTextsAndAllListsEverything)
{
    TCategoryTabs* tabs = Tables->Tabs();
    // Five categories and the ALL tab, which comes last at index 5.
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabText(0).toStdString(), "Tables");
    EXPECT_EQ(tabs->tabText(5).toStdString(), "All");
    EXPECT_EQ(Tables->CurrentCategory(), "TABLES");
    const auto tables = Listed(*Tables);
    EXPECT_NE(std::find(tables.begin(), tables.end(), "U-shaped table"), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), "L-shaped table"), tables.end());
    // "Rectangle" is in the library, as the column test shows, so its absence here proves that the
    // tab filters by category.
    EXPECT_EQ(std::find(tables.begin(), tables.end(), "Rectangle"), tables.end());
    Tables->SelectCategory("ALL");
    // Equal counts mean that ALL leaves nothing out and would not list an object twice because it
    // has two categories.
    EXPECT_EQ(Tables->Model()->rowCount(), Library->Count());
}

TEST_F(LibraryWindows, CategoryTabsWrapIntoRowsAndShowTheSelectedInTheWindowColour)
{
    TCategoryTabs* tabs = Tables->Tabs();
    // 170 pixels are too narrow for six tabs in one row. The layout follows the resize through
    // events, so these are processed before anything is measured.
    Tables->resize(170, 420);
    QApplication::processEvents();
    ASSERT_GT(tabs->RowCount(), 1);
    // A row takes 20 pixels and the whole strip 4 more: two rows give 44, and the single row at
    // the end of this test gives 24.
    EXPECT_EQ(tabs->height(), tabs->RowCount() * 20 + 4);
    const int last = tabs->count() - 1;
    EXPECT_GT(tabs->tabRect(last).top(), tabs->tabRect(0).top());
    const QImage shot = tabs->grab().toImage();
    // Samples three pixels in from the tab's corner, past its edge, to get the fill colour. The
    // tab rectangle is used directly as image coordinates, which holds at a device pixel ratio of
    // 1.
    auto inside = [&](int i) { return shot.pixelColor(tabs->tabRect(i).topLeft() + QPoint(3, 3)); };
    // Tab 0 is the selected one at the start, so it takes the main form's window colour while its
    // neighbour stays white.
    EXPECT_EQ(inside(0), MainForm.WindowColour);
    EXPECT_EQ(inside(1), QColor(Qt::white));

    // A tab of the last row is clicked like any other.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(last).center());
    EXPECT_EQ(Tables->CurrentCategory(), "ALL");
    EXPECT_EQ(Tables->Model()->rowCount(), Library->Count());

    // Going wide again proves that the strip gives back the height of the rows it no longer needs.
    Tables->resize(900, 420);
    QApplication::processEvents();
    EXPECT_EQ(tabs->RowCount(), 1);
    EXPECT_EQ(tabs->height(), 24);
}

TEST_F(LibraryWindows, SegmentPreviewTakesTheHeightItsHintNeeds)
{
    // A local window, destroyed at the end of the test and so before TearDown frees the library it
    // refers to.
    auto segs = std::make_unique<TFormLibrary>(TLibraryKind::Segments, *Library, &Manager);
    segs->resize(320, 600);
    segs->show();
    segs->SelectCategory("SEATS");
    segs->SelectRow(0);
    TQV_Object* obj = segs->SelectedObject();
    ASSERT_NE(obj, nullptr);
    // Written straight into the library's own object, with a text long enough to wrap differently
    // at the two window widths used below. The window is not told about the change.
    obj->FHint = "A seat for a guest. It takes a role, a number and a label, and it turns with the table it "
                 "belongs to; drag it onto the design and place it beside a table top.";
    QWidget* box = segs->Preview();
    // Deselecting and selecting again makes the preview take up the new hint; selecting the row
    // that is already current might change nothing.
    segs->SelectRow(-1);
    segs->SelectRow(0);
    QApplication::processEvents();
    // The height at a window width of 320 is the reference for both later comparisons.
    const int wide = box->height();
    EXPECT_EQ(box->width(), segs->PreviewScrollBox()->viewport()->width());

    // Narrower, the hint wraps into more lines and the box grows; wider again, it shrinks back.
    segs->resize(170, 600);
    QApplication::processEvents();
    EXPECT_GT(box->height(), wide);
    EXPECT_EQ(box->width(), segs->PreviewScrollBox()->viewport()->width());
    segs->resize(320, 600);
    QApplication::processEvents();
    // Exact equality shows that the height follows from the current width alone and not from the
    // sizes the box had before.
    EXPECT_EQ(box->height(), wide);
    obj->FHint.clear();
}

TEST_F(LibraryWindows, ClosingHidesTheWindowAtHomeAndSendsItHomeFromElsewhere)
{
    QWidget main;
    auto* lay = new QHBoxLayout(&main);
    auto* outer = new QSplitter(Qt::Horizontal);
    lay->addWidget(outer);
    auto* site = new TDockSitePanel;
    outer->addWidget(site);
    outer->addWidget(new QWidget);
    // Makes this panel the home that the floating window has to return to further down.
    Manager.SetLeftSite(site);
    main.resize(900, 600);
    main.show();
    Manager.DockInto(Tables.get(), site, TAlign::alBottom);
    ASSERT_EQ(Tables->HostDockSite(), static_cast<QWidget*>(site));

    // At home, closing hides the window but leaves it in its dock site, so it can be shown again
    // in the same place.
    Tables->close();
    EXPECT_FALSE(Tables->isVisible());
    EXPECT_EQ(Tables->HostDockSite(), static_cast<QWidget*>(site));

    // Floating, closing docks it back at home instead.
    Manager.Float(Tables.get(), QRect(main.mapToGlobal(QPoint(400, 100)), QSize(300, 300)));
    ASSERT_TRUE(Tables->IsFloating());
    // The same call now has the opposite effect on visibility: the window ends up docked and still
    // showing, and its site shows too.
    Tables->close();
    EXPECT_FALSE(Tables->IsFloating());
    EXPECT_EQ(Tables->HostDockSite(), static_cast<QWidget*>(site));
    EXPECT_TRUE(Tables->isVisible());
    EXPECT_TRUE(site->isVisible());
}

TEST_F(LibraryWindows, AnObjectOfSeveralCategoriesShowsInEachTab)
{
    auto t = TableFactory().CreateRoundTable(6, 0, "rctable2", false);
    // The categories are one comma-separated string, and the object belongs to each name in it.
    Library->AddObject(std::move(t), "Twice", "", "TABLES,ROOM", false);
    // TABLES is already the current tab here, so the object added behind the window's back must
    // turn up there without a change of tab.
    for (const char* cat : {"TABLES", "ROOM", "ALL"}) {
        Tables->SelectCategory(cat);
        EXPECT_GE(RowOf(*Tables, "Twice"), 0) << cat;
    }
    // A category the object does not name, to show that the hits above are not simply a list of
    // everything.
    Tables->SelectCategory("ROWS");
    EXPECT_EQ(RowOf(*Tables, "Twice"), -1);
}

TEST_F(LibraryWindows, ColumnsFollowTheConfiguration)
{
    // The order of this vector is the order of the model's columns: key 2 here is model column 2,
    // headed "Seats", below.
    const std::vector<TLibraryColumn> cols = LibraryColumns();
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].Key, "NAME");
    EXPECT_EQ(cols[0].Width, 200);
    EXPECT_EQ(cols[1].Key, "DESCRIPTION");
    EXPECT_EQ(cols[1].Width, 100);
    EXPECT_EQ(cols[2].Key, "SEATCOUNT");
    EXPECT_EQ(Tables->Model()->columnCount(), 3);
    EXPECT_EQ(Tables->Model()->horizontalHeaderItem(2)->text().toStdString(), "Seats");
    EXPECT_EQ(Tables->DetailsView()->columnWidth(0), 200);
    // The row is looked up by caption, so the test does not depend on how the list is sorted.
    const int r = RowOf(*Tables, "Round table for 8");
    ASSERT_GE(r, 0);
    EXPECT_EQ(Tables->Model()->item(r, 2)->text().toStdString(), "8");

    struct Case {
        const char* Key;
        const char* Text;
    };
    TQV_Object* shape = nullptr;
    // Searches the whole library because the Tables tab does not list this object.
    for (int32_t i = 0; i < Library->Count(); ++i)
        if (Library->GetName(i) == "Rectangle")
            shape = Library->GetObject(i);
    ASSERT_NE(shape, nullptr);
    // An object without seats gives an empty seat text and not "0", and an unknown key gives an
    // empty text instead of failing.
    for (const Case& c : {Case{"NAME", "Rectangle"}, Case{"SEATCOUNT", ""}, Case{"OTHER", ""}})
        EXPECT_EQ(LibraryColumnText(TLibraryKind::Tables, c.Key, shape), c.Text) << c.Key;
}

TEST_F(LibraryWindows, ThumbnailsPerViewAndAPreview)
{
    Tables->SelectCategory("TABLES");
    IQVThumbnailList* large = Library->GetThumbnails_Large("TABLES");
    IQVThumbnailList* small = Library->GetThumbnails_Small("TABLES");
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    // The large list holds thumbnails 80 pixels wide and the small one 30, both looked up by the
    // object's name.
    EXPECT_EQ(ThumbnailImage(large, "U-shaped table").width(), 80);
    EXPECT_EQ(ThumbnailImage(small, "U-shaped table").width(), 30);
    const int r = RowOf(*Tables, "U-shaped table");
    ASSERT_GE(r, 0);
    EXPECT_FALSE(Tables->Model()->item(r, 0)->icon().isNull());
    Tables->SelectRow(r);
    QApplication::processEvents();
    // repaint() paints at once, whereas update() would wait for the event loop, so the preview
    // image can be read on the next line.
    Tables->Preview()->repaint();
    EXPECT_FALSE(Tables->PreviewImage().isNull());
    Tables->SetViewStyle(TFormLibrary::TViewStyle::Icons);
    // Reaches the same object in two ways, from the selection and through its index in the
    // library, and expects one image index for both.
    EXPECT_EQ(Tables->ItemImageIndex(Tables->SelectedObject()), Tables->ItemImageIndex(Library->GetObject(
                                                                    Library->IndexOf(Tables->SelectedObject()))));
    // The picture goes into the working directory for a look by eye; the check is merely that it
    // could be written.
    EXPECT_TRUE(Tables->grab().save(QStringLiteral("tblibrary_tables.png")));

    auto segs = std::make_unique<TFormLibrary>(TLibraryKind::Segments, *Library, &Manager);
    segs->resize(300, 500);
    segs->show();
    ASSERT_GE(segs->Tabs()->count(), 1);
    EXPECT_EQ(segs->Tabs()->tabText(0).toStdString(), "Table Parts");
    EXPECT_GT(segs->Model()->rowCount(), 0);
    segs->SelectCategory("SEATS");
    segs->SelectRow(0);
    segs->SetViewStyle(TFormLibrary::TViewStyle::SmallIcons);
    QApplication::processEvents();
    EXPECT_TRUE(segs->grab().save(QStringLiteral("tblibrary_segments.png")));
}

TEST_F(LibraryWindows, UserCommandsActOnUserObjectsOnlyAndWriteTheFile)
{
    Tables->SelectCategory("TABLES");
    // The first row of this tab is a shipped object, which the user commands must leave alone.
    Tables->SelectRow(0);
    // The action states are worked out from the selection by this call, so it comes between
    // selecting a row and reading them.
    Tables->UpdateActions();
    EXPECT_FALSE(Tables->FindAction("RENAME_FAVORITE")->isEnabled());
    EXPECT_FALSE(Tables->FindAction("EDIT_CUSTOMTABLE")->isVisible());
    const int32_t before = Library->Count();
    // Called directly, past the disabled action, to show that the method itself refuses an object
    // that is not the user's.
    Tables->DeleteFavorite();
    EXPECT_EQ(Library->Count(), before);

    // Opened before the user table exists, so that later checks can tell whether a change made in
    // the other window reaches it.
    auto segs = std::make_unique<TFormLibrary>(TLibraryKind::Segments, *Library, &Manager);
    TQV_Object* mine = AddUserTable("Mine");
    RefreshLibraryWindows();
    Tables->SelectCategory("OWN_TABLES");
    ASSERT_EQ(Listed(*Tables), std::vector<std::string>{"Mine"});
    Tables->SelectRow(0);
    Tables->UpdateActions();
    EXPECT_TRUE(Tables->FindAction("EDIT_CUSTOMTABLE")->isVisible());

    // The answer has to be queued before the trigger, because trigger() runs the rename at once
    // and the prompt takes its answer from this queue.
    MainForm.Prompts.Answers.push_back({true, "Ours", "", ""});
    Tables->FindAction("RENAME_FAVORITE")->trigger();
    EXPECT_EQ(mine->GetObjectName(), "Ours");
    const std::string file = GetUserConfigPath("user_objects.xml");
    // xmllint with --noout prints nothing for well-formed XML, so the output is exactly "ok".
    // Parser messages go into the same output through 2>&1 and would make the comparison fail. The
    // test needs xmllint on the path.
    EXPECT_EQ(RunCommand("xmllint --noout '" + file + "' 2>&1 && echo ok"), "ok\n");
    EXPECT_NE(RunCommand("cat '" + file + "'").find("Ours"), std::string::npos);
    segs->SelectCategory("OWN_TABLES");
    EXPECT_EQ(Listed(*segs), std::vector<std::string>{"Ours"}); // the other window was refreshed

    // Selected again so that the delete does not rely on the selection surviving the refresh after
    // the rename.
    Tables->SelectRow(0);
    Tables->FindAction("DELETE_FAVORITE")->trigger();
    // "before" was counted ahead of AddUserTable, so equality means that the user table is gone
    // and nothing else is.
    EXPECT_EQ(Library->Count(), before);
    EXPECT_TRUE(Listed(*Tables).empty());
    EXPECT_TRUE(Listed(*segs).empty());
    EXPECT_EQ(RunCommand("cat '" + file + "'").find("Ours"), std::string::npos);
}

TEST_F(LibraryWindows, EditCustomTableOpensTheDesignerOnAUserTable)
{
    AddUserTable("Mine");
    Tables->SelectCategory("OWN_TABLES");
    Tables->SelectRow(0);
    Tables->UpdateActions();
    Tables->FindAction("EDIT_CUSTOMTABLE")->trigger();
    // The action opens the shared editor form, which this function returns; TearDown frees it
    // through FreeTableEditorForm.
    TFormTableEditor* editor = TableEditorForm();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->ELoadedTableName(), "Mine");
    // Six is the seat count of the table AddUserTable builds, so the design was really loaded and
    // not just its name.
    EXPECT_EQ(editor->Pane()->SeatCount(), 6);
}

// Drags from the windows onto the designer canvas.
TEST_F(LibraryWindows, DesignerTakesSegmentLibraryDragsButNotTableLibraryOnes)
{
    TFormTableEditor* editor = ShowTableDesigner(true);
    // This segment window belongs to the editor, so the test borrows it and does not free it.
    TFormLibrary* segs = editor->SegmentLibrary();
    ASSERT_NE(segs, nullptr);
    std::shared_ptr<TQVDragPayload> started;
    uint64_t token = 0;
    // Keeps the payload and token of the latest drag for dragOver, which builds the drag events by
    // hand, and notes the token for TearDown.
    auto grab = [&](const std::shared_ptr<TQVDragPayload>& p, uint64_t t) {
        started = p;
        token = t;
        Tokens.push_back(t);
    };
    Tables->OnStartDrag = grab;
    segs->OnStartDrag = grab;
    TQV_TableViewControl* canvas = editor->Pane()->Canvas();
    // Sends an enter and then a move at the same point, as Qt does, and reports whether the move
    // was accepted. Both events point at the local mime object, which must live until the last one
    // is handled.
    auto dragOver = [&](QPoint p) {
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*started, token)));
        QDragEnterEvent enter(p, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &enter);
        QDragMoveEvent move(p, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &move);
        return move.isAccepted();
    };

    Tables->SelectCategory("TABLES");
    Tables->SelectRow(0);
    Tables->StartDragOfSelection();
    ASSERT_TRUE(started);
    EXPECT_FALSE(dragOver(QPoint(50, 50)));
    // A refused drag must not leave a copy of the table in the design either.
    EXPECT_EQ(editor->Pane()->Tree()->GetChildCount(), 0);

    segs->SelectCategory("SEATS");
    segs->SelectRow(0);
    segs->StartDragOfSelection();
    EXPECT_TRUE(dragOver(QPoint(50, 50)));
    // The copy is already in the design during the drag-over; no drop has been sent.
    EXPECT_EQ(editor->Pane()->Tree()->GetChildCount(), 1);
    // The library's own object stays in the library.
    EXPECT_EQ(Library->IndexOf(segs->SelectedObject()) >= 0, true);
}

// Every shipped table shows a table top besides its chairs: drawn on a white floor
// as a room shows it, pixels outside all chair places differ from the floor (a rim
// around the label box, not a stray pixel; a white top without one is invisible).
// Writes the tables side by side as a PNG.
TEST_F(LibraryWindows, EveryShippedTableDrawsItsTop)
{
    // Opaque white: the pixel checks compare the full colour value, alpha included.
    constexpr TQVColor kBackground = 0xFFFFFFFF;
    std::vector<TQV_Table*> tables;
    for (int32_t i = 0; i < Library->Count(); ++i)
        if (auto* t = dynamic_cast<TQV_Table*>(Library->GetObject(i)))
            for (const std::string& c : SplitCategories(t->FCategory))
                if (c == "TABLES")
                    tables.push_back(t);
    // Without this a library that failed to load would pass, as the loops below would have nothing
    // to check.
    ASSERT_GE(tables.size(), 10u);
    // The longest side found among the tables becomes the side of a square cell, so each table
    // fits. Tables of 200x120 and 150x260 give a cell of 260, and ten tables then make a sheet of
    // 2600x260.
    int32_t cell = 0;
    for (TQV_Table* t : tables)
        cell = std::max({cell, t->FRect.Width, t->FRect.Height});
    // The paint mode is global, so the old one is kept and put back once the sheet is drawn.
    const TViewmode mode = GetPaintViewMode();
    SetPaintViewMode(vmGuestMode);
    auto sheet = GetGraphicsFactory()->CreateBitmap(cell * int32_t(tables.size()), cell, 0);
    auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(sheet);
    cvs->Clear(kBackground);
    for (size_t i = 0; i < tables.size(); ++i) {
        TQV_Table* t = tables[i];
        // Subtracting the table's own position puts its top left corner at the corner of cell i,
        // so the checks below can use table-local coordinates plus i * cell.
        t->DrawGPObject(cvs, int32_t(i) * cell - t->FRect.X, -t->FRect.Y, TViewOptions{}, dsScreenRender, nullptr);
    }
    // The canvas is let go before the sheet is saved and read, so that the drawing is complete in
    // the bitmap.
    cvs.reset();
    EXPECT_TRUE(sheet->SaveToFile("tblibrary_table_tops.png", TQVImageFormat::qvifPng, 100));
    SetPaintViewMode(mode);

    for (size_t i = 0; i < tables.size(); ++i) {
        TQV_Table* t = tables[i];
        // Takes the whole rectangle of a seat, corners included, so that nothing drawn within a
        // chair's place can count as table top.
        auto onChair = [t](int x, int y) {
            for (int32_t s = 0; s < t->GetSegmentCount(); ++s)
                if (t->GetSegment(s)->IsSeat() && t->GetSegment(s)->FRect.Contains(x, y))
                    return true;
            return false;
        };
        int top = 0;
        for (int y = 0; y < t->FRect.Height; ++y)
            for (int x = 0; x < t->FRect.Width; ++x)
                if (!onChair(x, y) && sheet->GetPixel(int32_t(i) * cell + x, y) != kBackground)
                    ++top;
        const TQVRect& label = t->FLabelRect;
        // Half of width plus height is a quarter of the label box's outline: a box of 120x60 asks
        // for 90 pixels out of an outline of 360.
        EXPECT_GE(top, (label.Width + label.Height) / 2) << t->GetObjectName();
    }
}

// Every shipped table, and the seminar, L and U shapes built with the shipped styles in
// other sizes, turns and mirrors, drawn on a blue floor (white top, wood rim and floor
// tell apart): a desk has no gap under its chairs; a ring table's rim frames each white
// fill all round (an arm whose fill misses its rim shows floor beside it) and lies only
// along the fills, never out in a notch or opening. One PNG per table.
TEST_F(LibraryWindows, ShippedTableShapesDrawWholeTopsAndNoStrayRim)
{
    constexpr TQVColor kFloor = 0xFF2050A0, kWhite = 0xFFFFFFFF;
    // Leaves floor around the table, so that something drawn outside its rectangle still lands in
    // the bitmap and is seen.
    constexpr int32_t kMargin = 20;
    // For a shipped table "owned" stays null and "table" points into the library; for one built
    // here "owned" keeps alive what "table" points at.
    struct Case {
        std::string name;
        std::unique_ptr<TQV_Table> owned;
        TQV_Table* table;
    };
    std::vector<Case> cases;
    for (int32_t i = 0; i < Library->Count(); ++i)
        if (auto* t = dynamic_cast<TQV_Table*>(Library->GetObject(i)))
            for (const std::string& c : SplitCategories(t->FCategory))
                if (c == "TABLES")
                    cases.push_back({t->GetObjectName(), nullptr, t});
    ASSERT_GE(cases.size(), 10u);
    auto& f = TableFactory();
    // The raw pointer is taken first because t is empty once it has been moved into the case.
    auto add = [&](std::string name, std::unique_ptr<TQV_Table> t) {
        TQV_Table* raw = t.get();
        cases.push_back({std::move(name), std::move(t), raw});
    };
    add("seminar 2 desks both sides", f.CreateSeminarTable(2, 0, 2, 0, 2, 0, "smtable", 0, 0, false));
    add("seminar down", f.CreateSeminarTable(0, 2, 0, 1, 0, 2, "smtable", 0, 0, false));
    add("seminar mirrored", f.CreateSeminarTable(2, 0, 1, 0, 2, 0, "smtable", 0, 3, false));
    add("L long arms", f.CreateLTable(5, 4, 1, 1, "rctable2", 0, 0, false));
    add("L turned once", f.CreateLTable(3, 3, 2, 2, "rctable2", 1, 0, false));
    add("L mirrored", f.CreateLTable(4, 5, 2, 1, "rctable2", 0, 3, true));
    add("U wide arms", f.CreateUTable(5, 7, 4, 2, "rctable2", false, false, 0, 0, false));
    add("U turned twice", f.CreateUTable(4, 5, 3, 1, "rctable2", true, true, 2, 0, false));
    add("U mirrored", f.CreateUTable(3, 4, 5, 1, "rctable2", false, false, 3, 1, false));

    const TViewmode mode = GetPaintViewMode();
    SetPaintViewMode(vmGuestMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQV_Table* t = c.table;
        // A table of 200x100 gets a bitmap of 240x140, and its local point (0, 0) is drawn at
        // pixel (20, 20).
        const int32_t W = t->FRect.Width + 2 * kMargin, H = t->FRect.Height + 2 * kMargin;
        auto bmp = GetGraphicsFactory()->CreateBitmap(W, H, 0);
        auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
        cvs->Clear(kFloor);
        t->DrawGPObject(cvs, kMargin - t->FRect.X, kMargin - t->FRect.Y, TViewOptions{}, dsScreenRender, nullptr);
        cvs.reset();
        // Letters and digits are lowercased and the rest becomes an underscore: "L turned once" is
        // saved as tblibrary_table_l_turned_once.png. The casts to unsigned char are needed
        // because the ctype functions are undefined for negative values.
        std::string file = "tblibrary_table_";
        for (char ch : c.name)
            file += std::isalnum(static_cast<unsigned char>(ch)) ? char(std::tolower(static_cast<unsigned char>(ch))) : '_';
        EXPECT_TRUE(bmp->SaveToFile(file + ".png", TQVImageFormat::qvifPng, 100));
        // Pixel of table-local (x, y).
        auto at = [&](int32_t x, int32_t y) { return bmp->GetPixel(x + kMargin, y + kMargin); };
        // The two lists are independent: a seat drawn as a filled rectangle goes into both.
        std::vector<TQVRect> fills, chairs;
        for (int32_t s = 0; s < t->GetSegmentCount(); ++s) {
            const TTableSegment* seg = t->GetSegment(s);
            if (seg->FDrawType == sdtFillRect)
                fills.push_back(seg->FRect);
            if (seg->IsSeat())
                chairs.push_back(seg->FRect);
        }
        if (t->FTableShape == tsSEMINAR) {
            // The desk runs under the label box from end to end.
            const TQVRect& l = t->FLabelRect;
            // The longer side of the label box gives the direction of the desk; a square one
            // counts as lying across.
            const bool across = l.Width >= l.Height;
            int gaps = 0;
            // Walks the middle line of the label box pixel by pixel. A box at (10, 40) of 120x30
            // is read at y = 55 from x = 10 to 129.
            for (int32_t i = 0; i < (across ? l.Width : l.Height); ++i)
                if (across ? at(l.X + i, l.Y + l.Height / 2) == kFloor : at(l.X + l.Width / 2, l.Y + i) == kFloor)
                    ++gaps;
            EXPECT_EQ(gaps, 0);
            for (const TQVRect& r : chairs)
                EXPECT_TRUE(r.X >= 0 && r.Y >= 0 && r.Right() <= t->FRect.Width && r.Bottom() <= t->FRect.Height)
                    << r.X << "," << r.Y;
            // Seminar tables are done here, as the rim checks below are for the shapes built from
            // white fills.
            continue;
        }
        // Tables of other shapes are just drawn and saved as pictures.
        if (t->FTableShape != tsRECT && t->FTableShape != tsLSHAPE && t->FTableShape != tsUSHAPE)
            continue;
        ASSERT_FALSE(fills.empty());
        auto inFill = [&](int32_t x, int32_t y) {
            return std::any_of(fills.begin(), fills.end(), [&](const TQVRect& r) { return r.Contains(x, y); });
        };
        int unframed = 0;
        for (const TQVRect& r : fills) {
            EXPECT_EQ(at(r.X + r.Width / 2, r.Y + r.Height / 2), kWhite);
            // Looks at the third pixel outside the upper and lower edge: a fill from y = 20 with
            // height 40 is probed at y = 17 and y = 62. Three pixels at both ends are left out to
            // stay clear of the corners. A point inside another fill is skipped, since where two
            // arms meet there is no rim between them.
            for (int32_t x = r.X + 3; x < r.Right() - 3; ++x)
                for (int32_t y : {r.Y - 3, r.Bottom() + 2})
                    unframed += !inFill(x, y) && at(x, y) == kFloor;
            // The same probe for the left and right edges.
            for (int32_t y = r.Y + 3; y < r.Bottom() - 3; ++y)
                for (int32_t x : {r.X - 3, r.Right() + 2})
                    unframed += !inFill(x, y) && at(x, y) == kFloor;
        }
        EXPECT_EQ(unframed, 0);
        // Drawn pixels off the chairs lie on a fill or its rim.
        auto nearFill = [&](int32_t x, int32_t y) {
            // The band reaches eight pixels out on each side. Together with the probes above, a
            // rim has to cover the third pixel and may not go beyond the eighth.
            return std::any_of(fills.begin(), fills.end(), [&](const TQVRect& r) {
                return x >= r.X - 8 && x < r.Right() + 8 && y >= r.Y - 8 && y < r.Bottom() + 8;
            });
        };
        auto onChair = [&](int32_t x, int32_t y) {
            return std::any_of(chairs.begin(), chairs.end(), [&](const TQVRect& r) { return r.Contains(x, y); });
        };
        int stray = 0;
        // Covers the whole bitmap in table-local coordinates: at a width of 240 x runs from -20 to
        // 219, which are pixels 0 to 239.
        for (int32_t y = -kMargin; y < H - kMargin; ++y)
            for (int32_t x = -kMargin; x < W - kMargin; ++x)
                stray += at(x, y) != kFloor && !onChair(x, y) && !nearFill(x, y);
        EXPECT_EQ(stray, 0);
    }
    SetPaintViewMode(mode);
}

// Docked left in a narrow site (the main window shows it alone at the width it had
// before it was first laid out), the list still shows the names whole: the site
// grows to what the list needs, the preview takes what is left beside it.
TEST_F(LibraryWindows, DockedLeftTheListShowsTheLongestNameWhole)
{
    QSplitter host(Qt::Horizontal);
    auto* site = new TDockSitePanel(&host);
    host.addWidget(site);
    host.addWidget(new QWidget);
    // Extra width goes to the right-hand pane by default, so the dock site does not grow merely
    // because the splitter has room.
    host.setStretchFactor(1, 1);
    host.resize(1024, 640);
    host.show();
    Manager.DockInto(Tables.get(), site, TAlign::alBottom);
    Tables->SelectCategory("TABLES");
    // Asks for a site of 138 pixels, too little for the list; the widths checked below come from
    // the window claiming more.
    host.setSizes({138, 1024 - 138});
    QApplication::processEvents();

    QTreeView* list = Tables->DetailsView();
    const QFontMetrics fm(list->font());
    // Measured with the list's own font, so the expectation follows the font of the machine the
    // test runs on.
    int longest = 0;
    for (const std::string& name : Listed(*Tables))
        longest = std::max(longest, fm.horizontalAdvance(QString::fromStdString(name)));
    // Icon, the gaps around it and the text's margins.
    const int needed = list->iconSize().width() + longest + 12;
    // With an icon of 30 and a longest name of 140 pixels the column has to be at least 182 wide.
    EXPECT_GE(list->columnWidth(0), needed);
    // A wide column is not enough: the visible part must hold all of it, or the names would be cut
    // at the edge.
    EXPECT_GE(list->viewport()->width(), list->columnWidth(0));
    EXPECT_GE(Tables->Preview()->width(), 60);
    // The list's right edge is mapped into window coordinates, as the preview's x is; the preview
    // must start at or after it, so beside the list and not over it.
    EXPECT_GE(Tables->Preview()->x(), list->mapTo(Tables.get(), QPoint(list->width(), 0)).x());
    EXPECT_TRUE(host.grab().save(QStringLiteral("tblibrary_docked_left.png")));

    // A wider site goes to the list, not to the preview.
    host.setSizes({500, 1024 - 500});
    QApplication::processEvents();
    // Nearly all of the gain has to go to the list, which ends up more than three times as wide as
    // the preview.
    EXPECT_GT(list->width(), 3 * Tables->Preview()->width());
}

TEST(LibraryDockEdge, TopWhenNearerTheTop)
{
    // Y is the position within a height H. Exactly half, 50 of 100, still counts as top and 51 is
    // the first value for the bottom; a negative Y, above the area, is top as well.
    struct Case {
        int32_t Y, H;
        TAlign Edge;
    };
    for (const Case& c : {Case{0, 100, TAlign::alTop}, Case{-5, 100, TAlign::alTop}, Case{50, 100, TAlign::alTop},
                          Case{51, 100, TAlign::alBottom}, Case{99, 100, TAlign::alBottom}})
        EXPECT_EQ(TFormLibrary::GetDockEdge(c.Y, c.H), c.Edge) << c.Y;
}

} // namespace
