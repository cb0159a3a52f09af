// The table editor window: its caption and modified mark, the save question before
// new, load and close (each answer, empty designs, a Yes whose save fails), and
// forgetting a deleted library object; a screenshot of the editor at work.

#include "roomview/tbeditor.h"

#include "core/paths.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "model/groupelements.h"
#include "model/helplines.h"
#include "model/segobjects.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "model/tegroups.h"
#include "roomview/tbdesigner.h"
#include "roomview/tblibrary.h"
#include "roomview/tbview.h"
#include "tbfakes.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/dockform.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/tests/qtapp.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <filesystem>

using namespace qv;

namespace {

// Gives each test its own library and editor window, with MainForm standing in for the
// application's main window. MainForm answers the save question from YesNoCancel and the name
// dialogs from Prompts.Answers, and records what was asked in Questions and Prompts.Asked. A test
// therefore queues its answers before it triggers the command that asks.
class TableEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare captions and copied names with English text, so the language is set
        // before the window is built.
        SetUILanguage("EN");
        RegisterGroupElements();
        // SetUp runs again for each test in the same process, while GridPen is global; the check
        // keeps the drawing objects from being created twice.
        if (!GridPen)
            InitDrawingObjects();
        // Entries saved by an earlier test or run must not turn up here: names such as "Mine" have
        // to be free, and one test counts the rows of OWN_TABLES.
        std::filesystem::remove(GetUserConfigPath("user_objects.xml"));
        Library = std::make_unique<TTableLibrary>(QtThumbnailListFactory());
        Library->ReadTablesXML(GetInstallConfigPath("objects.xml"), false);
        // ShowTableDesigner takes no library, so the main form has to hold it before the editor
        // opens.
        MainForm.Library = Library.get();
        Editor = ShowTableDesigner(true);
        // A fatal failure here makes gtest skip the test body, so the tests can use Editor without
        // checking it; TearDown still runs.
        ASSERT_NE(Editor, nullptr);
    }
    void TearDown() override
    {
        // The editor goes before the library, because it can still point to a loaded library
        // object.
        FreeTableEditorForm();
        Library.reset();
        FreeColorPickerForm();
    }
    TTableEditorView& Pane() { return *Editor->Pane(); }
    std::string Caption() const { return Editor->windowTitle().toStdString(); }
    // Puts one shape straight into the design's tree, without the canvas. That alone marks the
    // design modified, and each call raises the child count by one, which the tests rely on.
    void Draw() { Pane().Tree()->AddChild(TQV_SegmentObject::CreateShape(0, 0, 60, 60, sdtFillRect, 0xFFFFFFFF, 0xFF000000, 1)); }
    // Returns the first entry with this name, or null. Tests look entries up again after a save,
    // since saving over an entry invalidates pointers to it.
    TQV_Object* Find(const std::string& name) const
    {
        for (int32_t i = 0; i < Library->Count(); ++i)
            if (Library->GetName(i) == name)
                return Library->GetObject(i);
        return nullptr;
    }
    // The library takes ownership of the table; the returned pointer is valid only until the entry
    // is deleted or saved over.
    TQV_Object* UserTable(const std::string& name)
    {
        std::unique_ptr<TQV_Table> t = TableFactory().CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 0, false);
        return Library->AddObject(std::move(t), name, "", "OWN_TABLES", true);
    }

    tbtest::TFakeDesignerMainForm MainForm;
    std::unique_ptr<TTableLibrary> Library;
    TFormTableEditor* Editor = nullptr;
};

TEST_F(TableEditor, CaptionEndsWithAStarExactlyWhileModified)
{
    EXPECT_EQ(Caption(), "Table Designer - Unnamed table");
    Draw();
    EXPECT_TRUE(Editor->EModified());
    EXPECT_EQ(Caption(), "Table Designer - Unnamed table*");
    Editor->SetEModified(false);
    EXPECT_EQ(Caption(), "Table Designer - Unnamed table");
    Pane().Canvas()->SetEModified(true); // the canvas writes through the same flag
    EXPECT_EQ(Caption(), "Table Designer - Unnamed table*");
}

TEST_F(TableEditor, SaveQuestionBeforeNewLoadAndClose)
{
    TQV_Object* other = UserTable("Other");
    // Asked tells whether the save question must appear, WentOn whether the command must then be
    // carried out. Yes is left to the next test, as its outcome depends on the save.
    struct Case {
        const char* Command;
        int Answer;
        bool Empty;
        bool Asked;
        bool WentOn;
    };
    // The two rows with an empty design differ: "new" has nothing to lose and skips the question,
    // while "load" still asks.
    const Case cases[] = {
        {"new", mrCancel, false, true, false}, {"new", mrNo, false, true, true},  {"new", mrNo, true, false, true},
        {"load", mrCancel, false, true, false}, {"load", mrNo, false, true, true}, {"load", mrNo, true, true, true},
        {"close", mrCancel, false, true, false}, {"close", mrNo, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Command) + " answer " + std::to_string(c.Answer) + (c.Empty ? " empty" : ""));
        // Brings the window back if an earlier row closed it. Editor is not reassigned, so this
        // relies on getting the same form again.
        ShowTableDesigner(true);
        Pane().NewTable();
        if (!c.Empty)
            Draw();
        // Set by hand because an empty design has no drawing to mark it. It also shows that "new"
        // skips the question because the design is empty, not because the flag is clear.
        Editor->SetEModified(true);
        // Without this, front() would still return the question of an earlier row. The answer
        // queue is replaced as a whole, so the No left over from the unasked row does not reach
        // the next one.
        MainForm.Questions.clear();
        MainForm.YesNoCancel = {c.Answer};
        const std::string cmd = c.Command;
        if (cmd == "new")
            Editor->FindAction("NEW_TABLE")->trigger();
        else if (cmd == "load")
            Editor->LoadTable(other);
        else
            Editor->close();
        EXPECT_EQ(!MainForm.Questions.empty(), c.Asked);
        if (c.Asked) {
            EXPECT_EQ(MainForm.Questions.front(), "TE_SAVE_CHANGES:Unnamed table");
        }
        // Going on clears the modified flag in all three commands; a Cancel leaves it set.
        EXPECT_EQ(!Editor->EModified(), c.WentOn);
        if (cmd == "close") {
            EXPECT_EQ(Editor->isVisible(), !c.WentOn);
        }
        if (cmd == "load" && c.WentOn) {
            EXPECT_EQ(Editor->ELoadedTableObject(), other);
        }
        // The drawn shape must survive a Cancel, so a command that clears the design before asking
        // would fail here.
        if (!c.WentOn) {
            EXPECT_EQ(Pane().Tree()->GetChildCount(), c.Empty ? 0 : 1);
        }
    }
}

TEST_F(TableEditor, YesSavesFirstAndGoesOnOnlyWhenTheSaveSucceeded)
{
    // Yes with a design that holds a table: the save is refused and the design stays.
    Pane().Tree()->AddChild(TableFactory().CreateRoundTable(4, 0, "rctable2", false));
    Editor->SetEModified(true);
    MainForm.YesNoCancel = {mrYes};
    Editor->FindAction("NEW_TABLE")->trigger();
    EXPECT_EQ(Pane().Tree()->GetChildCount(), 1);
    EXPECT_TRUE(Editor->EModified());
    // The refused save left the design modified, so closing asks again, this time with no answer
    // queued.
    Editor->close();
    EXPECT_TRUE(Editor->isVisible()); // the Cancel of the queue's end keeps it

    // Yes with a savable design: saved under the dialog's name, then the new design.
    Pane().NewTable();
    Draw();
    MainForm.YesNoCancel = {mrYes};
    MainForm.Prompts.Answers.push_back({true, "Saved first", "", ""});
    Editor->FindAction("NEW_TABLE")->trigger();
    EXPECT_EQ(Pane().Tree()->GetChildCount(), 0);
    EXPECT_FALSE(Editor->EModified());
    // The "Copy 1 of" prefix appears only when the name is already taken, so this proves that the
    // design was stored.
    EXPECT_EQ(Library->getUniqueName("Saved first"), "Copy 1 of Saved first");
}

TEST_F(TableEditor, DeletingTheLoadedObjectUnnamesTheDesign)
{
    TQV_Object* t = UserTable("Mine");
    Editor->LoadTable(t);
    EXPECT_EQ(Caption(), "Table Designer - Mine");
    TFormLibrary* segs = Editor->SegmentLibrary();
    ASSERT_NE(segs, nullptr);
    segs->SelectCategory("OWN_TABLES");
    // With a single row in the category, row 0 below can only be "Mine".
    ASSERT_EQ(segs->Model()->rowCount(), 1);
    segs->SelectRow(0);
    // The deletion goes through the library window, and the editor has to drop its pointer in
    // response, or it would refer to a freed object.
    segs->FindAction("DELETE_FAVORITE")->trigger();
    EXPECT_EQ(Editor->ELoadedTableObject(), nullptr);
    EXPECT_EQ(Caption(), "Table Designer - Unnamed table");
    // A later save asks for a name again.
    Draw();
    MainForm.Prompts.Answers.push_back({true, "Renamed", "", ""});
    EXPECT_TRUE(Editor->SaveTableCommand());
    // Comparing the whole list checks the count as well as the kind: exactly one prompt was made.
    EXPECT_EQ(MainForm.Prompts.Asked, std::vector<std::string>{"SAVE_OBJECT"});
}

// Edit on the table being designed, after a change: Yes saves it over its own library
// entry, which frees the entry the library window handed over; the load then takes what
// the save stored. Also after the entry was renamed, and after it was removed (Edit on
// another entry, Yes saves the design as a new one under the asked name).
TEST_F(TableEditor, EditAgainOnTheDesignedTableLoadsWhatEachAnswerLeaves)
{
    struct Case {
        const char* Before;
        int Answer;
    };
    const Case cases[] = {
        {"", mrYes}, {"", mrNo}, {"", mrCancel},
        {"renamed", mrYes}, {"renamed", mrNo}, {"renamed", mrCancel},
        {"removed", mrYes}, {"removed", mrNo}, {"removed", mrCancel},
    };
    TFormLibrary* segs = Editor->SegmentLibrary();
    ASSERT_NE(segs, nullptr);
    for (const Case& c : cases) {
        const std::string before = c.Before;
        SCOPED_TRACE(before + " answer " + std::to_string(c.Answer));
        // Lets go of the last row's design before its entries are deleted, under whichever names
        // that row left them.
        Pane().NewTable();
        // The list is filled before the first deletion, so no lookup runs while entries are
        // disappearing.
        for (TQV_Object* o : std::vector<TQV_Object*>{Find("Mine"), Find("Yours"),
                                                       Find("Other"), Find("Saved")})
            if (o)
                Library->DeleteUserObject(o);
        UserTable("Mine");
        UserTable("Other");
        // Acts as the user does: selects the named entry in the library window and triggers Edit.
        // An ASSERT in here leaves only the lambda, so the test body checks the outcome itself.
        auto edit = [&](const std::string& name) {
            segs->SelectCategory("OWN_TABLES");
            // Stops as soon as the selected object is the wanted one; if none matches, the last
            // row stays selected.
            for (int r = 0; r < segs->Model()->rowCount() && segs->SelectedObject() != Find(name); ++r)
                segs->SelectRow(r);
            // The action's enabled state follows the selection only after this call, and
            // triggering a disabled action does nothing.
            segs->UpdateActions();
            ASSERT_TRUE(segs->FindAction("EDIT_CUSTOMTABLE")->isEnabled()) << name;
            segs->FindAction("EDIT_CUSTOMTABLE")->trigger();
        };
        edit("Mine");
        TQV_Object* mine = Find("Mine");
        ASSERT_EQ(Editor->ELoadedTableObject(), mine);
        // The baseline for the later counts: if the table loads as n children, the drawn change
        // makes n + 1.
        const int32_t loadedChildren = Pane().Tree()->GetChildCount();
        ASSERT_GT(loadedChildren, 0);
        ASSERT_FALSE(Editor->EModified());
        Draw(); // the change: one more shape, in front of the others
        std::string entry = "Mine";
        if (before == "renamed") {
            MainForm.Prompts.Answers.push_back({true, "Yours", "", ""});
            ASSERT_TRUE(Library->RenameUserObject(mine, MainForm.Prompts, GetUserConfigPath("user_objects.xml")));
            entry = "Yours";
        } else if (before == "removed") {
            // Only the library entry goes; the design stays open without one, so the next Edit has
            // to name "Other".
            Library->DeleteUserObject(mine);
            ASSERT_EQ(Editor->ELoadedTableObject(), nullptr);
            entry = "Other";
            // Only the Yes row uses this reply. The No and Cancel rows leave it queued, which does
            // no harm while the "removed" rows come last; a "renamed" row after them could pick it
            // up.
            MainForm.Prompts.Answers.push_back({true, "Saved", "", ""});
        }
        MainForm.YesNoCancel = {c.Answer};
        edit(entry);
        if (c.Answer == mrCancel) {
            EXPECT_TRUE(Editor->EModified());
            EXPECT_EQ(Pane().Tree()->GetChildCount(), loadedChildren + 1);
            // A Cancel leaves the link as it was: null after the removal, otherwise still the
            // design's own entry.
            EXPECT_EQ(Editor->ELoadedTableObject(), before == "removed" ? nullptr : Find(entry));
            continue;
        }
        TQV_Object* now = Find(entry);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(Editor->ELoadedTableObject(), now);
        EXPECT_FALSE(Editor->EModified());
        EXPECT_EQ(Caption(), "Table Designer - " + entry);
        // Yes on the designed entry stored the change there, and the design shows it again.
        const bool savedOver = c.Answer == mrYes && before != "removed";
        // "Mine" and "Other" are built alike, so loadedChildren holds for both. After "removed"
        // and Yes, the extra shape went into "Saved", and "Other" loads with its plain count.
        EXPECT_EQ(Pane().Tree()->GetChildCount(), savedOver ? loadedChildren + 1 : loadedChildren);
        if (before == "removed") {
            EXPECT_EQ(Find("Saved") != nullptr, c.Answer == mrYes);
        }
    }
}

TEST_F(TableEditor, DockSiteTakesAThirdForItsFirstWindowAndHidesWhenTheLastLeaves)
{
    TDockSitePanel* site = Editor->DockSite();
    TFormLibrary* lib = Editor->SegmentLibrary();
    ASSERT_NE(lib, nullptr);
    auto* split = qobject_cast<QSplitter*>(site->parentWidget());
    ASSERT_NE(split, nullptr);
    // Lets the pending layout run, so that the widths read below are the real ones.
    QApplication::processEvents();
    // A splitter 900 pixels wide gives 300, and the checks accept 296 to 304.
    const int third = split->width() / 3;
    EXPECT_TRUE(site->isVisible());
    EXPECT_NEAR(site->width(), third, 4);

    // Floating the one window empties the site: it goes, and so does its splitter handle.
    Editor->DockManager()->Float(lib, QRect(Editor->mapToGlobal(QPoint(400, 200)), QSize(260, 300)));
    QApplication::processEvents();
    EXPECT_TRUE(lib->IsFloating());
    EXPECT_FALSE(site->isVisible());
    // Handle 1 lies between the first two widgets; Qt keeps handle 0 hidden, so testing that one
    // would prove nothing.
    EXPECT_FALSE(split->handle(1)->isVisible());

    // Dragged to the window's left edge, it docks into a site a third of the window wide.
    TMyDockManager* m = Editor->DockManager();
    const QPoint edge = split->mapToGlobal(QPoint(3, split->height() / 2));
    m->BeginDrag(lib, lib->mapToGlobal(QPoint(20, 5)));
    m->DragMove(edge);
    ASSERT_NE(m->DragObject(), nullptr);
    // Checks the preview before the drop: it already shows the width the site will take.
    EXPECT_NEAR(m->DragObject()->DockRect.width(), third, 4);
    EXPECT_EQ(m->DragObject()->DockRect.height(), split->height());
    m->EndDrag(edge);
    QApplication::processEvents();
    EXPECT_EQ(lib->HostDockSite(), static_cast<QWidget*>(site));
    EXPECT_TRUE(site->isVisible());
    EXPECT_TRUE(split->handle(1)->isVisible());
    EXPECT_NEAR(site->width(), third, 4);
}

TEST_F(TableEditor, WindowsLetGoOverTheDesignStayWhereTheyWere)
{
    TFormLibrary* lib = Editor->SegmentLibrary();
    TMyDockManager* m = Editor->DockManager();
    ASSERT_NE(lib, nullptr);
    QApplication::processEvents();
    QWidget* pane = Editor->Pane();
    const QPoint over = pane->mapToGlobal(QPoint(pane->width() / 2, pane->height() / 2));
    const QRect paneRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());

    // Docked: the preview covers the design, and the drop keeps the window in its site.
    m->BeginDrag(lib, lib->mapToGlobal(QPoint(20, 5)));
    m->DragMove(over);
    ASSERT_NE(m->DragObject(), nullptr);
    EXPECT_EQ(m->DragObject()->DockRect, paneRect);
    m->EndDrag(over);
    EXPECT_EQ(lib->HostDockSite(), static_cast<QWidget*>(Editor->DockSite()));

    // Floating: neither docked nor moved.
    const QRect floating(Editor->mapToGlobal(QPoint(500, 100)), QSize(260, 300));
    m->Float(lib, floating);
    QApplication::processEvents();
    // Read back after the events have run, so the comparison does not depend on the window getting
    // exactly the requested rectangle.
    const QRect before = lib->geometry();
    m->BeginDrag(lib, lib->mapToGlobal(QPoint(20, 5)));
    m->DragMove(over);
    m->EndDrag(over);
    EXPECT_TRUE(lib->IsFloating());
    EXPECT_EQ(lib->geometry(), before);

    // Closing the pane only hides it; the design stays.
    Draw();
    // A QPointer turns null when its object is destroyed, which tells a hidden pane from a deleted
    // one.
    QPointer<TTableEditorView> held(&Pane());
    EXPECT_TRUE(held->close());
    QApplication::processEvents();
    ASSERT_FALSE(held.isNull());
    EXPECT_FALSE(held->isVisible());
    EXPECT_EQ(held->Tree()->GetChildCount(), 1);
}

TEST_F(TableEditor, DisabledToolbarPicturesAreGreyCopies)
{
    Pane().UpdateActions();
    Editor->UpdateActions();
    QAction* copy = Editor->FindAction("EDIT_COPY");
    ASSERT_FALSE(copy->isEnabled()); // nothing selected
    QAction* fresh = Editor->FindAction("NEW_TABLE");
    // Checks the button of a disabled action and of one not held to be disabled, since both must
    // show a picture.
    for (QAction* a : {copy, fresh}) {
        ASSERT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        QToolButton* button = nullptr;
        for (QToolButton* b : Editor->Toolbar()->findChildren<QToolButton*>())
            if (b->defaultAction() == a)
                button = b;
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->icon().isNull());
    }
    const QImage normal = copy->icon().pixmap(16, 16, QIcon::Normal).toImage();
    const QImage greyed = copy->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    int coloured = 0, opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb n = normal.pixel(x, y), g = greyed.pixel(x, y);
            // Counts visible pixels whose channels differ: (200, 40, 40) counts, (90, 90, 90) does
            // not.
            coloured += qAlpha(n) > 0 && !(qRed(n) == qGreen(n) && qGreen(n) == qBlue(n));
            if (qAlpha(g) == 255) {
                ++opaque;
                EXPECT_TRUE(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g)) << x << "," << y;
            }
        }
    // Keeps the grey check from passing for nothing: the normal picture must have colour to lose,
    // and the disabled one must have opaque pixels to examine.
    EXPECT_GT(coloured, 0);
    EXPECT_GT(opaque, 0);
}

TEST_F(TableEditor, EditorWithAUShapedTableScreenshot)
{
    std::unique_ptr<TQV_Table> u = TableFactory().CreateUTable(4, 4, 4, 1, "rctable2", false, false, 0, 0, false);
    // This table belongs to the test and is in no library, unlike those the other tests load.
    Editor->LoadTable(u.get());
    ASSERT_GT(Pane().Tree()->GetChildCount(), 0);
    Pane().Canvas()->SelectObject(Pane().Tree()->GetChild(0), true);
    Pane().Canvas()->SetHorzHelpLine(150);
    Pane().Canvas()->SetVertHelpLine(90);
    Pane().SetEZoomFactor(75);
    Pane().UpdateActions();
    EXPECT_TRUE(Pane().RulersVisible());
    EXPECT_TRUE(Pane().Canvas()->ShowGrid());
    Editor->resize(1100, 700);
    QApplication::processEvents();
    const QImage shot = Editor->grab().toImage();
    // The relative name puts the picture in the working directory, which must be writable for the
    // test to pass.
    EXPECT_TRUE(shot.save(QStringLiteral("tbeditor_window.png")));
    // The client panel is bevelled while the rulers show: light top-left, dark bottom-right.
    QFrame* client = Pane().ClientPanel();
    // Both samples are taken at half height, clear of the corners where the light and dark edges
    // meet.
    const QPoint tl = client->mapTo(Editor, QPoint(0, client->height() / 2));
    const QPoint br = client->mapTo(Editor, QPoint(client->width() - 1, client->height() / 2));
    const QColor light = client->palette().color(QPalette::Light);
    const QColor dark = client->palette().color(QPalette::Dark);
    // The grabbed image is measured in device pixels: at a ratio of 2, the point (10, 50) is read
    // at (20, 100).
    const qreal dpr = shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(tl * dpr).rgb(), light.rgb());
    EXPECT_EQ(shot.pixelColor(br * dpr).rgb(), dark.rgb());
    EXPECT_NE(shot.pixelColor((tl + QPoint(1, 0)) * dpr).rgb(), light.rgb()); // the ruler within
    // Switching the rulers off must take the bevel away too, so the same left-edge pixel is no
    // longer light.
    Pane().FindAction("SHOW_RULER")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(Pane().RulersVisible());
    EXPECT_EQ(client->frameWidth(), 0);
    EXPECT_NE(Editor->grab().toImage().pixelColor(tl * dpr).rgb(), light.rgb());
    // The segment library sits in the window's dock site.
    ASSERT_NE(Editor->SegmentLibrary(), nullptr);
    EXPECT_EQ(Editor->SegmentLibrary()->HostDockSite(), static_cast<QWidget*>(Editor->DockSite()));
}

} // namespace
