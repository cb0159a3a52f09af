/*
 * Drives small Qt controls with synthetic clicks, key presses and direct setter calls, and checks
 * what they report back. Callbacks such as OnChanging, OnStartDrag and OnScrollNotify write into
 * local variables, which the expectations then compare. The controls of the long test share one
 * window, because scrolling and the final screenshot need a laid-out, visible parent. The image
 * list display test sets up the graphics factory and drawing objects itself and undoes both at its
 * end.
 */
#include "ui/controls/panels.h"

#include "controlsfixture.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>

using namespace qv;

namespace {

TEST(FlatPageControl, ReportsTheTargetPageWhileChanging)
{
    TFlatPageControl pages;
    for (const char* t : {"Name", "Address", "Notes", "Hidden", "Tickets"})
        pages.addTab(new QLabel(t), t);
    pages.setTabVisible(3, false);
    pages.resize(420, 200);
    pages.show();
    std::vector<int> targets;
    bool allow = true;
    // The handler is attached after the tabs are added and shown, so targets holds only the
    // changes made below. It reads the target before it answers through a. Once the change is
    // over, GetTargetIndex is back at -1.
    pages.OnChanging = [&](bool& a) {
        targets.push_back(pages.GetTargetIndex());
        a = allow;
    };
    QTabBar* bar = pages.findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(targets, std::vector<int>{2});
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_EQ(pages.GetTargetIndex(), -1);

    // Right skips the hidden page.
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(targets.back(), 4);
    EXPECT_EQ(pages.currentIndex(), 4);

    // A refused change still reports its target, but the current page stays 4. Left from 4 aims at
    // 2, since page 3 is hidden.
    allow = false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(targets.back(), 0);
    EXPECT_EQ(pages.currentIndex(), 4);
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_EQ(targets.back(), 2);
    EXPECT_EQ(pages.currentIndex(), 4);
}

TEST(ActionTabControl, TabsFollowTheirActions)
{
    TActionTabControl tabs;
    for (int i = 0; i < 4; ++i)
        tabs.addTab(QString("tab %1").arg(i));
    QAction guests("Guests"), seating("Seating"), tickets("Tickets");
    tabs.SetTabAction(0, &guests);
    tabs.SetTabAction(1, &seating);
    tabs.SetTabAction(3, &tickets); // tab 2 stays without an action
    EXPECT_EQ(tabs.tabText(0), "Guests");
    EXPECT_EQ(guests.property("qvTab").toInt(), 0);
    // A tab without an action gives nullptr, while an index outside 0 to 3 throws. Callers can
    // tell the two apart.
    EXPECT_EQ(tabs.GetTabAction(2), nullptr);
    EXPECT_THROW(tabs.GetTabAction(4), std::out_of_range);
    EXPECT_THROW(tabs.GetTabAction(-1), std::out_of_range);

    seating.setEnabled(false);
    tickets.setVisible(false);
    guests.setText("All guests");
    // The changes made to the actions above are checked on the tabs after this call. Tab 2 has no
    // action and must keep the text it was given.
    tabs.UpdateTabs();
    EXPECT_EQ(tabs.tabText(0), "All guests");
    EXPECT_FALSE(tabs.isTabEnabled(1));
    EXPECT_FALSE(tabs.isTabVisible(3));
    EXPECT_EQ(tabs.tabText(2), "tab 2");

    int ran = 0;
    QObject::connect(&guests, &QAction::triggered, [&] { ++ran; });
    tabs.resize(400, 30);
    tabs.show();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(0).center());
    EXPECT_EQ(ran, 1);
}

class TDragList : public TDragListViewEx {
public:
    using TDragListViewEx::startDrag;
};

TEST(SmallControls, ScrollNotifyDragListAndAScreenshot)
{
    QWidget window;
    window.setWindowTitle("Controls");
    auto* lay = new QVBoxLayout(&window);

    auto* panel = new TchdXPPanel(&window);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
    auto* pl = new QVBoxLayout(panel);
    auto* combo = new TFlatComboBox(panel);
    combo->addItems({"Liberation Sans", "Liberation Serif"});
    EXPECT_EQ(combo->palette().color(QPalette::Text), QColor(Qt::black));
    pl->addWidget(combo);

    TImageList images(16, 16);
    QImage pic(16, 16, QImage::Format_ARGB32);
    pic.fill(QColor(40, 120, 200));
    images.Add(pic);
    auto* button = new TDrawButton(panel);
    button->setText("Add relation");
    button->SetImages(&images);
    button->SetImageIndex(0);
    EXPECT_EQ(button->DrawnImageIndex(), 0);
    QAction linked("Link");
    // The list holds one picture, so index 3 has none. The check is only about which index the
    // button picks.
    linked.setProperty("ImageIndex", 3);
    button->SetAction(&linked);
    EXPECT_EQ(button->DrawnImageIndex(), 3); // the action's index wins
    // Linked is destroyed before window and its button, so it is detached here.
    button->SetAction(nullptr);
    pl->addWidget(button);
    lay->addWidget(panel);

    auto* list = new TDragList;
    list->setHeaderLabels({"Table", "Seats"});
    QPixmap dot(12, 12);
    dot.fill(Qt::red);
    for (auto [n, s] : {std::pair{"Round 8", "8"}, {"Banquet 12", "12"}}) {
        auto* item = new QTreeWidgetItem(list, QStringList{n, s});
        item->setIcon(0, QIcon(dot));
        // Both columns get an icon so that the checks at the end can tell them apart: column 0
        // keeps its icon and column 1 loses it.
        item->setIcon(1, QIcon(dot));
    }
    list->SetColoredHeader(true);
    list->SetHeaderColor(QColor(96, 111, 151));
    list->SetHeaderTextColor(Qt::white);
    // 96, 111 and 151 are 60, 6f and 97 in hex, which is how the color appears in the style sheet.
    EXPECT_NE(list->header()->styleSheet().indexOf("#606f97"), -1);
    int drags = 0;
    list->OnStartDrag = [&](TDragListViewEx*) { ++drags; };
    // No item is selected here, and the handler must still run exactly once.
    list->startDrag(Qt::CopyAction);
    EXPECT_EQ(drags, 1);
    lay->addWidget(list);

    auto* box = new TQVScrollBox(&window);
    auto* big = new QLabel("Floor plan");
    big->setMinimumSize(900, 900);
    box->setWidget(big);
    std::vector<Qt::Orientation> scrolled;
    box->OnScrollNotify = [&](Qt::Orientation o) { scrolled.push_back(o); };
    lay->addWidget(box);

    auto* status = new TQVColoredStatusBar(&window);
    QPalette sp = status->palette();
    sp.setColor(QPalette::Window, QColor(236, 240, 246));
    status->setPalette(sp);
    status->showMessage("12 guests, 3 tables");
    lay->addWidget(status);

    window.resize(360, 420);
    window.show();
    // The layout has to run first: a scroll bar clamps setValue to its range, and the ranges come
    // from the 900 by 900 label in the much smaller box.
    QCoreApplication::processEvents();
    box->verticalScrollBar()->setValue(40);
    box->horizontalScrollBar()->setValue(30);
    EXPECT_EQ(scrolled, (std::vector<Qt::Orientation>{Qt::Vertical, Qt::Horizontal}));
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    EXPECT_TRUE(list->topLevelItem(0)->icon(1).isNull());
    qv::Testing::SaveScreenshot(&window, "controls_panels");
}

TEST(SmallControls, ImageListDisplayTakesTheImageSize)
{
    InitGraphicsFactory();
    InitDrawingObjects();
    const auto file = std::filesystem::temp_directory_path() / "qv_controls_display.png";
    QImage pic(24, 32, QImage::Format_ARGB32);
    pic.fill(QColor(200, 40, 40));
    ASSERT_TRUE(pic.save(QString::fromStdString(file.string())));
    TQVImageList list;
    ASSERT_EQ(list.AddImage(file.string()), 0);
    TImageListDisplay display;
    display.SetImages(&list);
    EXPECT_EQ(display.size(), QSize(24, 32));
    display.show();
    const QImage shot = display.grab().toImage();
    // The point (12, 16) is the centre of the 24 by 32 picture.
    EXPECT_EQ(shot.pixelColor(12, 16), QColor(200, 40, 40));
    std::filesystem::remove(file);
    FreeDrawingObjects();
    SetGraphicsFactory(nullptr);
}

} // namespace
