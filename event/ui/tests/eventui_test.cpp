/*
 * Checks how named images are loaded into a list and how menu actions are made from a filter set.
 * The image tests write small pictures into a folder of their own and point QV_DATA_DIR at it
 * while they run. The action tests bind handlers by filter or sorter type, trigger what was made
 * and compare the record of calls. Both kinds call App() first, which makes the application once
 * for the whole process.
 */
#include "event/ui/eventactions.h"
#include "event/ui/namedimages.h"

#include "event/filters.h"
#include "ui/controls/controlservices.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace qv;
namespace fs = std::filesystem;

namespace {

QApplication& App()
{
    // QApplication keeps references to argc and argv, so they must live as long as the application
    // does; hence the statics.
    static int argc = 1;
    static char name[] = "eventui_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// An install folder of its own with images/roles/a.png (black) and fb.png (red).
class NamedImageTest : public ::testing::Test {
protected:
    // The process id keeps test runs that overlap in time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("qv_eventui_" + std::to_string(::getpid()));
    // A std::string cannot be built from a null pointer, so an unset variable is taken as empty.
    std::string oldData = std::getenv("QV_DATA_DIR") ? std::getenv("QV_DATA_DIR") : "";

    void SetUp() override
    {
        App();
        fs::create_directories(dir / "images" / "roles");
        Solid(Qt::black).save(QString::fromStdString((dir / "images" / "roles" / "a.png").string()));
        Solid(Qt::red).save(QString::fromStdString((dir / "images" / "roles" / "fb.png").string()));
        setenv("QV_DATA_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("QV_DATA_DIR", oldData.c_str(), 1);
        fs::remove_all(dir);
    }
    static QImage Solid(QColor c)
    {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }
};

} // namespace

TEST_F(NamedImageTest, LoadsOnceByNameAndFallsBack)
{
    TNamedImageList list;
    int32_t a = GetNamedImageIndex(list, "a.png", "roles");
    ASSERT_GE(a, 0);
    // Black pixels stay black: nothing is masked away.
    EXPECT_EQ(list.GetImage(a).pixelColor(4, 4), QColor(Qt::black));
    fs::remove(dir / "images" / "roles" / "a.png");
    EXPECT_EQ(GetNamedImageIndex(list, "a.png", "roles"), a); // found without the file system
    EXPECT_EQ(GetNamedImageIndex(list, "missing.png", "roles"), -1);

    // There is no b.png in the folder, so the red pixel proves that fb.png was loaded instead.
    int32_t b = GetNamedImageIndexWithFallback(list, "b.png", "fb.png", "roles");
    ASSERT_GE(b, 0);
    EXPECT_EQ(list.GetImage(b).pixelColor(4, 4), QColor(Qt::red));
    EXPECT_EQ(list.GetIndexByName("b.png"), b); // stored under the first name
    EXPECT_EQ(list.GetIndexByName("fb.png"), -1);
    EXPECT_EQ(GetNamedImageIndexWithFallback(list, "c.png", "none.png", "roles"), -1);
}

TEST_F(NamedImageTest, NamesOutsideTheImagesFolderAreRefused)
{
    // Seen from images/roles, ../../outside.png is exactly this file. It exists and is a valid
    // picture, so the refusal cannot be due to a missing file.
    fs::path outside = dir / "outside.png";
    Solid(Qt::green).save(QString::fromStdString(outside.string()));
    TNamedImageList list;
    EXPECT_EQ(GetNamedImageIndex(list, outside.string(), "roles"), -1);
    EXPECT_EQ(GetNamedImageIndex(list, "../../outside.png", "roles"), -1);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(NamedImageTest, AddImageFillsByAlpha)
{
    TNamedImageList list; // 16 x 16
    QImage withAlpha(4, 8, QImage::Format_ARGB32);
    // Blue with alpha 0: the pixel must stay transparent in the list, whatever its colour.
    withAlpha.fill(QColor(0, 0, 255, 0));
    int32_t t = AddImageToNamedList(list, "t", withAlpha);
    EXPECT_EQ(list.GetImage(t).pixelColor(0, 0).alpha(), 0);
    int32_t o = AddImageToNamedList(list, "o", Solid(Qt::black));
    EXPECT_EQ(list.GetImage(o).pixelColor(15, 15), QColor(Qt::black)); // scaled to the whole bitmap
    // Adding under a known name answers the old index and keeps the old picture, so the pixel is
    // still black and not red.
    EXPECT_EQ(AddImageToNamedList(list, "O", Solid(Qt::red)), o);      // names ignore case
    EXPECT_EQ(list.GetImage(o).pixelColor(1, 1), QColor(Qt::black));
}

TEST(EventActions, FilterAndSorterActions)
{
    App();
    TQV_FilterSet set;
    set.ReadText("<QV_FILTERS><FILTER id=\"F1\" type=\"PERSONLIST_FILTER\"/><FILTER id=\"F2\" type=\"SEATLIST_FILTER\"/>"
                 "<FILTER id=\"F3\" type=\"OTHER\"/><SORTER id=\"S1\" type=\"RELMATRIX_H_SORTER\"/>"
                 "<SORTER id=\"S2\" type=\"X\"/></QV_FILTERS>");
    QObject owner;
    std::vector<std::string> ran;
    TFilterActionHandlers handlers;
    // The key is in lower case while the set says PERSONLIST_FILTER: types match without regard to
    // case.
    handlers["personlist_filter"].Execute = [&](const std::string& id) { ran.push_back("P:" + id); };
    handlers["RELMATRIX_H_SORTER"].Execute = [&](const std::string& id) { ran.push_back("H:" + id); };
    handlers["RELMATRIX_H_SORTER"].Update = [&](QAction* a, const std::string&) { a->setCheckable(true);
        a->setChecked(true);
    };
    // Filters come first and sorters after them, so made[0] to made[2] are F1 to F3, made[3] is S1
    // and made[4] is S2.
    std::vector<QAction*> made = CreateActions(set, &owner, handlers);
    ASSERT_EQ(made.size(), 5u);
    EXPECT_TRUE(made[3]->isChecked()); // its update handler ran when bound
    for (QAction* a : made)
        a->trigger();
    // F2 and S2 have types without a handler and do nothing. F3 has the unknown type OTHER, yet it
    // runs the person list handler.
    EXPECT_EQ(ran, (std::vector<std::string>{"P:F1", "P:F3", "H:S1"}));
    EXPECT_EQ(ActionGroupIndex(made[0]), 85);
    EXPECT_EQ(ActionGroupIndex(made[3]), 86);
    EXPECT_EQ(made[1]->objectName(), "F2");
    EXPECT_EQ(dynamic_cast<TGuestSortAction*>(made[4])->FSorterID, "S2");

    // Ids repeat in one owner, or are no component names.
    EXPECT_THROW(CreateActions(set, &owner, {}), EComponentError);
    TQV_FilterSet bad;
    // This id starts with a digit and contains a blank, so it cannot serve as a component name.
    bad.ReadText("<QV_FILTERS><FILTER id=\"1st filter\"/></QV_FILTERS>");
    QObject other;
    EXPECT_THROW(CreateActions(bad, &other, {}), EComponentError);
}

TEST(EventActions, ContextAndFileNameActions)
{
    App();
    QObject owner;
    int target = 7;
    QVContextAction* c = QVContextAction::CreateContext(&owner, &target);
    EXPECT_EQ(c->parent(), &owner);
    EXPECT_EQ(c->FContext, &target);
    // Declared after owner and so destroyed before it, which takes it off the owner's child list
    // before the owner deletes its children.
    QVFilenameAction f(&owner);
    f.Update();
    EXPECT_FALSE(f.isVisible());
    f.FFileName = "/tmp/list.qvf";
    f.Update();
    EXPECT_TRUE(f.isVisible());
}
