// The event data, plan and budget windows over the shipped templates: binding, apply,
// shared plan data, rebuilds that keep edits, the undocked size and re-docking.

#include "forms/ui/datawindow.h"

#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "eventfakes.h"
#include "fakemainform.h"
#include "ui/controls/tests/support/localekeys.h"
#include "forms/ui/dynframe.h"
#include "ui/controls/dockform.h"
#include "ui/controls/numericedit.h"
#include "ui/controls/panels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QLocale>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

namespace qv {
namespace {

class FakeDataHost : public IQVDataWindowHost {
public:
    QColor DataFormColor() override { return QColor(240, 240, 250); }
    TQV_Event* DataWindowEvent() override { return Event; }
    TGenericDataSet* DataWindowPlanData() override { return Event ? &Event->GetEventPlanData() : nullptr; }
    void MarkEventModified() override { ++Modified; }
    void RebuildGuestForm() override { ++GuestRebuilds; }
    TQV_Event* Event = nullptr;
    int Modified = 0, GuestRebuilds = 0;
};

class DataWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_datawindow_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        eventHost.FEvent = ev.get();
        host.Event = ev.get();
        fields.Attach("EVENTDATA", ev.get());
        ev->SetField("EVENTNAME", "Summer gala");
        site = new TDockSitePanel(&main);
        pages = new TQVPageControl(&manager, &main);
        manager.SetLeftSite(site);
        manager.SetPageControl(pages);
        main.resize(900, 600);
        pages->setGeometry(200, 0, 700, 600);
        main.show();
        windows = CreateDataWindows(&manager, host, metrics);
        windows.Event->SetEvent(ev.get());
        windows.Planner->UpdatePlan();
        windows.Planner->SetEventPlan(host.DataWindowPlanData());
        windows.Budget->UpdatePlan();
        windows.Budget->SetEventPlan(host.DataWindowPlanData());
    }
    void TearDown() override
    {
        delete windows.Event;
        delete windows.Planner;
        delete windows.Budget;
        delete pages;
        delete site;
        eventHost.FEvent = nullptr;
    }
    static QLineEdit* Edit(TDataWindow* w, const char* id) { return w->Frame()->findChild<QLineEdit*>(id); }
    static void Type(QLineEdit* e, const QString& text)
    {
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    static std::string Png(const std::string& name)
    {
        const char* dir = std::getenv("QV_BINARY_DIR");
        return (std::filesystem::path(dir ? dir : ".") / name).string();
    }

    testing::RecordingRESTModule rest;
    test::TFakeMainForm fields;  // the templates' named field access
    testing::FakeEventHost eventHost;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    FakeDataHost host;
    TWindowMetrics metrics;  // border 1, small caption 17
    QWidget main;
    TMyDockManager manager;
    TDockSitePanel* site = nullptr;
    TQVPageControl* pages = nullptr;
    TDataWindows windows;
};

TEST_F(DataWindowTest, WindowsDockIntoThePagesWithTheirIdsAndCaptions)
{
    for (TDataWindow* w : std::initializer_list<TDataWindow*>{windows.Event, windows.Planner, windows.Budget}) {
        EXPECT_EQ(w->HostDockSite(), pages) << w->Id();
        EXPECT_GT(w->Frame()->PageControl()->count(), 0) << w->Id();
    }
    EXPECT_EQ(windows.Event->Id(), "EVENTFORM");
    EXPECT_EQ(windows.Planner->Id(), "PLANNERFORM");
    EXPECT_EQ(windows.Budget->Id(), "BUDGETFORM");
    EXPECT_EQ(windows.Event->CaptionID(), "EVENTDATA");
    EXPECT_EQ(Edit(windows.Event, "EVENTNAME")->text(), "Summer gala");
    pages->setCurrentWidget(windows.Event);
    QApplication::processEvents();
    EXPECT_TRUE(Edit(windows.Event, "EVENTNAME")->isVisible());
    EXPECT_TRUE(windows.Event->grab().save(QString::fromStdString(Png("forms_datawindow_event.png"))));
    pages->setCurrentWidget(windows.Planner);
    QApplication::processEvents();
    EXPECT_TRUE(windows.Planner->grab().save(QString::fromStdString(Png("forms_datawindow_plan.png"))));
    pages->setCurrentWidget(windows.Budget);
    QApplication::processEvents();
    EXPECT_TRUE(windows.Budget->grab().save(QString::fromStdString(Png("forms_datawindow_budget.png"))));
}

// The plan and budget named in the event data become pages of their windows; picking
// another plan in the event data window rebuilds the plan window's pages.
TEST_F(DataWindowTest, PlanWindowsShowTheEventsPlans)
{
    ev->SetField("EVENTPLAN_NAME", "wedding.plan");
    ev->SetField("EVENTBUDGET_NAME", "wedding.budget");
    windows.Event->SetEvent(ev.get());
    windows.Planner->UpdatePlan();
    windows.Budget->UpdatePlan();
    TdynamicFrame* plan = windows.Planner->Frame();
    EXPECT_EQ(plan->PageControl()->count(), 4);  // its own page and the plan's three groups
    ASSERT_TRUE(plan->ShowPage("venue"));
    EXPECT_NE(plan->findChild<QWidget*>("venue_booked"), nullptr);
    EXPECT_NE(plan->findChild<QWidget*>("invitations_reply_by"), nullptr);
    EXPECT_NE(windows.Budget->Frame()->findChild<QWidget*>("budget_music_paid"), nullptr);

    // Plan items are fields of the plan record.
    Type(Edit(windows.Planner, "venue_name"), "Old Mill");
    plan->ApplyDataAction()->trigger();
    EXPECT_EQ(ev->GetEventPlanData().GetField("venue_name"), "Old Mill");
    pages->setCurrentWidget(windows.Planner);
    QApplication::processEvents();
    EXPECT_TRUE(windows.Planner->grab().save(QString::fromStdString(Png("forms_datawindow_plan_wedding.png"))));

    auto* choice = windows.Event->Frame()->findChild<QComboBox*>("EVENTPLAN_NAME");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->currentText(), "Wedding checklist");
    choice->setCurrentIndex(choice->findText("(none)"));  // applied at once, rebuilds the plan window
    EXPECT_EQ(ev->GetField("EVENTPLAN_NAME"), "none");
    EXPECT_EQ(windows.Planner->Frame()->PageControl()->count(), 1);
    EXPECT_EQ(windows.Planner->Frame()->findChild<QWidget*>("venue_booked"), nullptr);
    EXPECT_EQ(windows.Budget->Frame()->PageControl()->count(), 2);  // the budget stays
}

// Each window's apply writes its record and queues the event for the service, the plan
// and budget windows as much as the event data window.
TEST_F(DataWindowTest, ApplyInEveryWindowWritesItsRecordAndQueuesTheEvent)
{
    const std::string queued = "mark TQV_Event " + ev->GetRESTURI();
    struct {
        TDataWindow* window;
        const char* field;
        const char* text;
        TGenericDataSet* record;
    } cases[] = {
        {windows.Event, "EVENTNAME", "Winter ball", ev.get()},
        {windows.Planner, "PLAN_RESPONSIBLE", "Claire", &ev->GetEventPlanData()},
        {windows.Budget, "BUDGET_VENUE", "2500", &ev->GetEventPlanData()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        rest.Take();
        const int modified = host.Modified;
        Type(Edit(c.window, c.field), c.text);
        emit Edit(c.window, c.field)->editingFinished();  // the user leaves the field
        EXPECT_NE(c.record->GetField(c.field), c.text);  // a private copy until applied
        EXPECT_TRUE(rest.Take().empty());
        c.window->Frame()->ApplyDataAction()->trigger();
        EXPECT_FALSE(c.record->GetField(c.field).empty());
        const std::vector<std::string> calls = rest.Take();  // a computed sum is written too
        EXPECT_EQ(std::set<std::string>(calls.begin(), calls.end()), std::set<std::string>{queued});
        EXPECT_EQ(host.Modified, modified + 1);
    }
    // Applied again unchanged, nothing goes.
    windows.Event->Frame()->ApplyDataAction()->trigger();
    EXPECT_TRUE(rest.Take().empty());
}

TEST_F(DataWindowTest, PlanAndBudgetShareTheirData)
{
    Type(Edit(windows.Planner, "PLAN_RESPONSIBLE"), "Anna");
    windows.Planner->Frame()->ApplyDataAction()->trigger();
    EXPECT_EQ(ev->GetEventPlanData().GetField("PLAN_RESPONSIBLE"), "Anna");
    EXPECT_EQ(host.Modified, 1);
    // The budget window sees it once bound again.
    windows.Budget->SetEventPlan(host.DataWindowPlanData());
    EXPECT_EQ(windows.Budget->Frame()->FormLocalData().GetField("PLAN_RESPONSIBLE"), "Anna");
}

TEST_F(DataWindowTest, RebuildPlanFormKeepsPendingEdits)
{
    Type(Edit(windows.Planner, "PLAN_RESPONSIBLE"), "Ben");
    ASSERT_TRUE(windows.Planner->Frame()->IsModified());
    windows.Event->FormActions()[1]->trigger();  // REBUILD_PLANFORM
    EXPECT_EQ(ev->GetEventPlanData().GetField("PLAN_RESPONSIBLE"), "Ben");
    EXPECT_EQ(Edit(windows.Planner, "PLAN_RESPONSIBLE")->text(), "Ben");
    EXPECT_FALSE(windows.Planner->Frame()->IsModified());
    EXPECT_GE(host.Modified, 1);

    windows.Event->FormActions()[0]->trigger();  // REBUILD_GUESTFORM goes to the main window
    EXPECT_EQ(host.GuestRebuilds, 1);
}

TEST_F(DataWindowTest, LanguageRebuildKeepsUnappliedEdits)
{
    pages->setCurrentWidget(windows.Event);
    Type(Edit(windows.Event, "EVENTNAME"), "Spring fair");
    windows.Event->UpdateFormUIL();
    QLineEdit* name = Edit(windows.Event, "EVENTNAME");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Spring fair");
    EXPECT_TRUE(name->isVisible());
    EXPECT_TRUE(windows.Event->Frame()->IsModified());
    EXPECT_EQ(ev->GetField("EVENTNAME"), "Summer gala");

    // Nothing pending: the form shows the record and is not modified.
    windows.Planner->UpdateFormUIL();
    EXPECT_FALSE(windows.Planner->Frame()->IsModified());
}

TEST_F(DataWindowTest, LeaveQuestionAppliesRevertsOrStays)
{
    struct Case {
        int answer;
        bool leaves;
        const char* stored;
    };
    for (const Case c : {Case{mrYes, true, "Ann"}, Case{mrNo, true, "Summer gala"},
                         Case{mrCancel, false, "Summer gala"}}) {
        ev->SetField("EVENTNAME", "Summer gala");
        windows.Event->SetEvent(ev.get());
        std::string asked;
        windows.Event->Frame()->AskLeave = [&](const std::string& id) {
            asked = id;
            return c.answer;
        };
        Type(Edit(windows.Event, "EVENTNAME"), "Ann");
        EXPECT_EQ(windows.Event->LeaveFormCheck(), c.leaves) << c.answer;
        EXPECT_EQ(asked, "EVENTDATA_MODIFIED_APPLY");
        EXPECT_EQ(ev->GetField("EVENTNAME"), c.stored) << c.answer;
    }
}

TEST_F(DataWindowTest, UndockedSizeFromTheFrameAndTheMetrics)
{
    EXPECT_EQ(UndockedDataWindowSize(QSize(400, 229), TWindowMetrics{1, 1, 17}), QSize(412, 258));
    const QSize max = windows.Budget->Frame()->MaxSize();
    EXPECT_EQ(windows.Budget->UndockedSize(), QSize(max.width() + 12, max.height() + 29));
}

TEST_F(DataWindowTest, ClosingAFloatingWindowDocksItBack)
{
    manager.Float(windows.Planner, QRect(50, 50, 300, 200));
    ASSERT_TRUE(windows.Planner->IsFloating());
    QApplication::processEvents();
    EXPECT_EQ(windows.Planner->size(), windows.Planner->UndockedSize());
    windows.Planner->close();
    EXPECT_EQ(windows.Planner->HostDockSite(), pages);
    EXPECT_FALSE(windows.Planner->isHidden());

    manager.Float(windows.Event, QRect(50, 50, 300, 200));
    QTest::mouseClick(windows.Event->CaptionBar()->CloseButton(), Qt::LeftButton);
    EXPECT_EQ(windows.Event->HostDockSite(), pages);
}

// Rebuilding the plan windows while another page is current leaves that page alone: the
// plan and budget stay hidden behind it until their own pages are chosen.
TEST_F(DataWindowTest, PlanWindowsRebuiltBehindAnotherPageStayBehindIt)
{
    // Like the report view's tool bar, the page paints no background of its own:
    // whatever else is shown on it shows through.
    auto* other = new QLabel("Report view", pages);
    pages->addTab(other, "Report");
    pages->setCurrentWidget(other);
    QApplication::processEvents();
    for (TPlanDataWindow* w : {static_cast<TPlanDataWindow*>(windows.Planner), static_cast<TPlanDataWindow*>(windows.Budget)}) {
        w->UpdatePlan();
        QApplication::processEvents();
        EXPECT_FALSE(w->isVisible()) << w->Id();
        EXPECT_TRUE(pages->isTabVisible(pages->indexOf(w))) << w->Id();
    }
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(pages->currentWidget(), other);
    EXPECT_TRUE(main.grab().save(QString::fromStdString(Png("forms_datawindow_behind_report.png"))));
    // Chosen, the budget's page shows it again.
    pages->setCurrentWidget(windows.Budget);
    QApplication::processEvents();
    EXPECT_TRUE(windows.Budget->isVisible());
    EXPECT_FALSE(other->isVisible());
    pages->removeTab(pages->indexOf(other));
    delete other;
}

TEST_F(DataWindowTest, APlanTemplateWithoutPagesHidesItsWindow)
{
    windows.Budget->Frame()->LoadFormText("<form><FIELD id=\"X\"/></form>", "nopages");
    windows.Budget->BuildForm();
    EXPECT_TRUE(windows.Budget->isHidden());
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(windows.Budget)));
}

// Showing an event whose checklist is none of the choices keeps it: nothing is written
// into the event, the plan window is not rebuilt and the event is not marked modified;
// an unrelated edit applied later stores only that edit.
TEST_F(DataWindowTest, ShowingAnEventKeepsAChecklistThatIsNoChoice)
{
    ev->SetField("EVENTPLAN_NAME", "wedding.plan");
    windows.Event->SetEvent(ev.get());
    auto other = std::make_unique<TQV_Event>();
    other->SetField("EVENTNAME", "Company day");
    other->SetField("EVENTPLAN_NAME", "company.plan");
    host.Modified = 0;
    host.Event = other.get();  // the main window opened it
    windows.Event->SetEvent(other.get());
    TdynamicFrame* form = windows.Event->Frame();
    EXPECT_EQ(other->GetField("EVENTPLAN_NAME"), "company.plan");
    EXPECT_EQ(form->FormLocalData().GetField("EVENTPLAN_NAME"), "company.plan");
    EXPECT_EQ(ev->GetField("EVENTPLAN_NAME"), "wedding.plan");
    EXPECT_EQ(host.Modified, 0);
    EXPECT_FALSE(form->IsModified());

    Type(Edit(windows.Event, "EVENTNAME"), "Company gala");
    form->ApplyDataAction()->trigger();
    EXPECT_EQ(other->GetField("EVENTNAME"), "Company gala");
    EXPECT_EQ(other->GetField("EVENTPLAN_NAME"), "company.plan");
    host.Event = ev.get();
    windows.Event->SetEvent(ev.get());
}

// The budget's totals sum its cost lines: never the limit or the guest count, and
// planned and paid amounts apart; without a budget plan there is no paid total.
TEST_F(DataWindowTest, BudgetTotalsSumTheCostLinesOnly)
{
    ev->SetField("EVENTBUDGET_NAME", "wedding.budget");
    windows.Event->SetEvent(ev.get());
    windows.Budget->UpdatePlan();
    TdynamicFrame* budget = windows.Budget->Frame();
    const std::pair<const char*, const char*> typed[] = {
        {"BUDGET_LIMIT", "10000"},     {"budget_venue_plan", "3000"}, {"budget_venue_paid", "3000"},
        {"budget_guests", "120"},      {"BUDGET_CATERING", "500"},    {"budget_music_plan", "800"},
        {"budget_music_paid", "250.50"}};
    for (const auto& [id, amount] : typed) {
        QLineEdit* e = Edit(windows.Budget, id);
        ASSERT_NE(e, nullptr) << id;
        Type(e, amount);
        emit e->editingFinished();  // the user leaves the field
    }
    EXPECT_EQ(budget->FormLocalData().GetField("BUDGETSUM"), "4300.00");
    EXPECT_EQ(budget->FormLocalData().GetField("BUDGETSUM_PAID"), "3250.50");
    QWidget* paid = budget->findChild<QWidget*>("BUDGETSUM_PAID");
    ASSERT_NE(paid, nullptr);
    EXPECT_TRUE(paid->isVisibleTo(budget));
    budget->ApplyDataAction()->trigger();
    EXPECT_EQ(ev->GetEventPlanData().GetField("BUDGETSUM"), "4300.00");
    EXPECT_EQ(ev->GetEventPlanData().GetField("BUDGETSUM_PAID"), "3250.50");
    pages->setCurrentWidget(windows.Budget);
    QApplication::processEvents();
    EXPECT_TRUE(windows.Budget->grab().save(QString::fromStdString(Png("forms_datawindow_budget_totals.png"))));

    ev->SetField("EVENTBUDGET_NAME", "none");
    windows.Budget->UpdatePlan();
    paid = windows.Budget->Frame()->findChild<QWidget*>("BUDGETSUM_PAID");
    ASSERT_NE(paid, nullptr);
    EXPECT_FALSE(paid->isVisibleTo(windows.Budget->Frame()));
}

// A number typed in the user's own digits and marks, in every number field of the three
// windows (the event's prices, the budget's lines and the plan's), is stored in the
// fixed form once applied, and shows as typed when the windows read the record again.
class DataWindowTypedNumbers : public DataWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(GetParam()));
        ev->SetField("EVENTPLAN_NAME", "wedding.plan");
        ev->SetField("EVENTBUDGET_NAME", "wedding.budget");
        DataWindowTest::SetUp();
    }
    void TearDown() override
    {
        DataWindowTest::TearDown();
        QLocale::setDefault(QLocale::c());
    }
    // As the locale writes it, typed on the locale's keyboard.
    static void TypeLocal(QLineEdit* e, double number, int decimals)
    {
        QLocale l;
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        e->setFocus();
        e->selectAll();
        Testing::TypeOnTheLocalesKeyboard(e, l.toString(number, 'f', decimals));
        emit e->editingFinished();  // the user leaves the field
    }
};

TEST_P(DataWindowTypedNumbers, AreStoredInTheFixedForm)
{
    const struct {
        TDataWindow* window;
        const char* page;
        const char* field;
        double number;
        int decimals;  // as typed
        const char* stored;
        TGenericDataSet* record;
    } cases[] = {
        {windows.Event, "EVENT_PLANNING", "EVT_DJ_PRICE", 12.5, 1, "12.50", ev.get()},
        {windows.Event, "EVENT_PLANNING", "EVT_PHO_PRICE", 42, 0, "42.00", ev.get()},
        {windows.Budget, "BUDGET", "BUDGET_VENUE", 42, 0, "42.00", &ev->GetEventPlanData()},
        {windows.Budget, "budget", "budget_music_plan", 12.5, 1, "12.50", &ev->GetEventPlanData()},
        {windows.Budget, "budget", "budget_guests", 42, 0, "42.00", &ev->GetEventPlanData()},
        {windows.Planner, "venue", "venue_capacity", 42, 0, "42", &ev->GetEventPlanData()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_TRUE(c.window->Frame()->ShowPage(c.page));
        QLineEdit* e = Edit(c.window, c.field);
        ASSERT_NE(e, nullptr);
        TypeLocal(e, c.number, c.decimals);
        c.window->Frame()->ApplyDataAction()->trigger();
        EXPECT_EQ(c.record->GetField(c.field), c.stored);
    }
    // Every sum reads the lines as numbers.
    EXPECT_EQ(ev->GetEventPlanData().GetField("BUDGETSUM"), "54.50");
    // Read again: each shows its number in the user's format.
    windows.Event->SetEvent(ev.get());
    windows.Planner->SetEventPlan(host.DataWindowPlanData());
    windows.Budget->SetEventPlan(host.DataWindowPlanData());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QLocale l;
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        double shown = 0;
        ASSERT_TRUE(ReadTypedNumber(Edit(c.window, c.field)->text(), shown)) << Edit(c.window, c.field)->text().toStdString();
        EXPECT_EQ(shown, c.number);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, DataWindowTypedNumbers, ::testing::Values("en_US", "de_DE", "ar_EG", "fa_IR", "bn_BD"));

} // namespace
} // namespace qv
