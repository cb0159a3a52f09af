// The image combo box, the import preview grid, the grid frame and the data list view.

#include "forms/ui/gridcontrols.h"

#include "core/dataset.h"
#include "event/importrows.h"
#include "core/uil.h"
#include "ui/imagelist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

// Drives the grid widgets and the image combo box through a running QApplication and checks cell
// text, mapping strings, notes and callback counts. Each test builds its widgets on the stack, so
// the only state they share is the application and the UI language, which the suite sets up once.
// Tests that click or check the layout show the widget and process events first, because geometry
// is not settled before that. Some also save a picture of the widget under the directory named by
// QV_BINARY_DIR.
class GridControls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so these are static and outlive this
        // function.
        static int argc = 1;
        static char name[] = "forms_gridcontrols_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an existing one is reused.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
    }
    static std::string Png(const char* name)
    {
        // Without the variable the pictures go to the current directory.
        const char* dir = std::getenv("QV_BINARY_DIR");
        return (std::filesystem::path(dir ? dir : ".") / name).string();
    }
};

TEST_F(GridControls, ImportGridMapsByTitleAndHeaderMenu)
{
    TImportGrid1 grid(nullptr, TGridMode::gmPerson, {"SURNAME", "FIRSTNAME", "CITY"});
    int changes = 0;
    grid.OnChange = [&] { ++changes; };
    grid.resize(420, 160);
    // The first line is the header, which leaves three rows. The widest line, "Ng,Cy,Rome,extra",
    // sets the column count of 4. "surname" finds SURNAME despite its case, while "Vorname" and
    // the untitled fourth column match no field and leave empty places in the mapping.
    grid.SetData({"surname,Vorname,CITY", "Lee,Ann,Oslo", "Ma,Bo", "Ng,Cy,Rome,extra"}, ',', true);
    EXPECT_EQ(grid.model()->columnCount(), 4);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    EXPECT_EQ(grid.GetDataColMapping(), "SURNAME,,CITY,");
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), "<none>");
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(230, 230, 230));
    // Loading reports one change for the whole table, not one for each mapped column.
    EXPECT_EQ(changes, 1);

    // Column 3 takes column 1's field through the header menu; the check marks follow.
    int resets = 0;
    // The hook captures a local by reference, so it is taken out again right after the menu has
    // been opened.
    SetContextTableViewReset([&] { ++resets; });
    grid.OpenColumnMenu(2, false);
    SetContextTableViewReset(nullptr);
    EXPECT_EQ(resets, 1);  // the main window's context table view is cleared
    QAction* surname = nullptr;
    for (QAction* a : grid.ColumnMenu()->actions())
        if (a->data().toString() == "SURNAME")
            surname = a;
    ASSERT_NE(surname, nullptr);
    // The menu belongs to column index 2, which holds CITY at this point. SURNAME is checked all
    // the same because column 0 uses it.
    EXPECT_TRUE(surname->isChecked());
    surname->trigger();
    // A field belongs to one column at a time: column 0 loses SURNAME, and the CITY that column 2
    // held is dropped, so "SURNAME,,CITY," becomes ",,SURNAME,".
    EXPECT_EQ(grid.GetDataColMapping(), ",,SURNAME,");
    EXPECT_EQ(changes, 2);

    grid.show();
    QApplication::processEvents();
    bool shot = false;
    // The timer is armed before the click, so it still fires if the open menu holds the click in
    // an event loop of its own. Closing the menu at the end then lets the click return.
    QTimer::singleShot(100, [&] {
        QImage img(grid.width() + 200, grid.height() + 200, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.drawPixmap(0, 0, grid.grab());
        p.drawPixmap(grid.horizontalHeader()->sectionViewportPosition(1), grid.horizontalHeader()->height(),
                     grid.ColumnMenu()->grab());
        p.end();
        shot = img.save(QString::fromStdString(Png("forms_import_grid_menu.png")));
        grid.ColumnMenu()->close();
    });
    // Ten pixels inside the section keeps the click off its border, where a press would start a
    // resize.
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid.horizontalHeader()->sectionViewportPosition(1) + 10, 5));
    // The wait must outlast the 100 ms timer, whose lambda refers to locals of this test.
    QTest::qWait(200);
    EXPECT_TRUE(shot);
}

// One line of many separators and many short lines: the view holds a bounded table and
// says so, while the mapping and the cells still follow the whole source.
TEST_F(GridControls, ImportGridPreviewIsBoundedAndSaysSo)
{
    // 20000 separators make 20001 empty fields. With the 1999 short lines the source has 2000
    // lines, the last being "Ann,Lee1998".
    std::vector<std::string> lines{std::string(20000, ',')};
    for (int i = 0; i < 1999; ++i)
        lines.push_back("Ann,Lee" + std::to_string(i));
    TImportGrid1 grid(nullptr, TGridMode::gmPerson, {"SURNAME", "CITY"});
    grid.resize(620, 160);
    grid.SetData(lines, ',', false);
    grid.show();
    QApplication::processEvents();
    EXPECT_EQ(grid.model()->rowCount(), TImportGrid1::kPreviewRows);
    EXPECT_EQ(grid.model()->columnCount(), TImportGrid1::kPreviewColumns);
    EXPECT_EQ(grid.Data().ColumnCount(), 20001);
    // Rows count from 1 here and columns from 0: row 2000 is the last line, index 1999 in the
    // vector, and column 1 is its second field.
    EXPECT_EQ(grid.Data().Cell(2000, 1), "Lee1998");
    EXPECT_EQ(grid.Data().Cell(2000, 15000), "") << "past a row's end";
    const std::string mapping = grid.GetDataColMapping();
    EXPECT_EQ(std::count(mapping.begin(), mapping.end(), ','), 20000) << "every column can still be mapped";
    EXPECT_EQ(grid.NoteText(), "The preview shows 1000 of 2000 lines and 1000 of 20001 columns.");
    // The label named "encoding" also carries the cut note, even when no encoding has been set.
    auto* label = grid.findChild<QLabel*>("encoding");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(grid.grab().save(QString::fromStdString(Png("import_preview_cut.png"))));

    // With the encoding note both are shown; an ordinary source drops the cut note.
    grid.SetEncodingNote("Encoding: UTF-8");
    EXPECT_TRUE(grid.NoteText().startsWith("Encoding: UTF-8  The preview shows")) << grid.NoteText().toStdString();
    // The cut note is worked out anew for each source, while the encoding note is kept across
    // SetData until it is set again.
    grid.SetData({"a,b", "1,2"}, ',', false);
    EXPECT_EQ(grid.NoteText(), "Encoding: UTF-8");
    EXPECT_EQ(grid.model()->rowCount(), 2);
    EXPECT_EQ(grid.model()->columnCount(), 2);
}

// A UTF-8 file with one stray byte is read as Windows-1252: the preview says so and
// names the line, so the user sees why "Müller" looks wrong before importing.
TEST_F(GridControls, ImportGridTellsTheEncodingTheTextWasReadIn)
{
    const std::string bytes = "Name,City\nM\xC3\xBCller,K\xC3\xB6ln\nBad\xFF,Oslo\n";
    TImportRows rows;
    TImportRowsError error;
    ASSERT_TRUE(ReadImportRows(bytes, {}, rows, error)) << error.Message();
    std::vector<std::string> lines;
    for (const TImportRow& row : rows.Rows) {
        std::string line;
        // Plain joining is enough because these fields are neither empty nor contain a comma, so
        // the grid splits each line back into the same fields.
        for (const std::string& f : row.Fields)
            line += (line.empty() ? "" : ",") + f;
        lines.push_back(line);
    }
    TImportGrid1 grid(nullptr, TGridMode::gmPerson, {"SURNAME", "CITY"});
    grid.resize(620, 130);
    grid.SetData(lines, ',', true);
    grid.SetEncodingNote(DescribeImportEncoding(rows));
    grid.show();
    QApplication::processEvents();
    const QString note = grid.EncodingNote();
    EXPECT_TRUE(note.startsWith("Encoding: Windows-1252")) << note.toStdString();
    EXPECT_TRUE(note.contains("line 3")) << note.toStdString();
    auto* label = grid.findChild<QLabel*>("encoding");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(grid.rect().contains(label->geometry())) << "below the rows, inside the preview";
    EXPECT_LE(grid.viewport()->geometry().bottom(), label->geometry().top()) << "the rows keep their room";
    EXPECT_TRUE(grid.grab().save(QString::fromStdString(Png("import_preview_encoding.png"))));

    // Three short lines need no cut note either, so clearing the encoding note leaves nothing to
    // show and the label hides.
    grid.SetEncodingNote("");
    EXPECT_TRUE(grid.EncodingNote().isEmpty());
    EXPECT_FALSE(label->isVisible());
}

TEST_F(GridControls, GridFrameAddsColumnsAndOwnDoubleClickWins)
{
    TGridFrame grid;
    grid.SetData(0, "a,b");
    EXPECT_EQ(grid.rowCount(), 2);
    // Column 3 does not exist yet, so the grid grows to four columns. The two rows set by column 0
    // take "x" and "y", and "z" is left out.
    grid.SetData(3, "x,y,z");
    EXPECT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.item(1, 3)->text(), "y");
    EXPECT_EQ(grid.item(2, 3), nullptr);  // rows stay as the first column set them
    // Empty text still leaves one row, not zero.
    grid.SetData(0, "");
    EXPECT_EQ(grid.rowCount(), 1);

    TDataListView list;
    TGenericDataSet record;
    record.SetField("NAME", "Ann");
    auto* item = new TDataListItem(&list, QStringList{"Ann"});
    list.SetRecord(item, &record);
    list.setCurrentItem(item);
    list.DetailsPromptID = "GUEST_DETAILS";
    int details = 0, changes = 0, own = 0;
    // The callback receives the prompt ID and the record itself, which it edits in place. Its true
    // result is followed by one OnChange.
    list.ShowDetails = [&](const std::string& id, TGenericDataSet& r) {
        ++details;
        r.SetField("NAME", id + " edited");
        return true;
    };
    list.OnChange = [&] { ++changes; };
    list.resize(200, 100);
    list.show();
    QApplication::processEvents();
    // The item rectangle is only meaningful once the list has been shown and laid out.
    const QPoint at = list.visualItemRect(item).center();
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(details, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.GetSelectedLine()->GetField("NAME"), "GUEST_DETAILS edited");
    // Once OnDblClick is set it takes the double click over, so the details count stays at 1.
    list.OnDblClick = [&] { ++own; };
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(details, 1);
}

TEST_F(GridControls, ImageComboBoxShowsTheList)
{
    TImageComboBox combo;
    TImageList images(12, 12);
    QImage img(12, 12, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    images.Add(img);
    images.Add(img);
    // Each image becomes one item whose data is its index in the list.
    combo.SetImageList(&images);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemData(1).toInt(), 1);
    // The image list is declared after the combo and so is destroyed first; a null list empties
    // the combo before that happens.
    combo.SetImageList(nullptr);
    EXPECT_EQ(combo.count(), 0);
}

}  // namespace
}  // namespace qv
