// The event's reports in the viewer: adapters by report, binding through the report,
// adapters of removed reports dropped.
#include <gtest/gtest.h>

#include <QApplication>

#include "eventxmlfixture.h"
#include <QComboBox>
#include <QPrinter>
#include "reports/reportdata.h"
#include "reports/ui/gvxreportadapter.h"

namespace qv {
namespace {

using namespace qv::testing;

struct Host : IGvxViewerHost {
    std::string Setting(const std::string&, const std::string& def) override { return def; }
    void SetSetting(const std::string&, const std::string&) override {}
    bool EventReports(std::vector<IGvxViewerReport*>& out) override
    {
        out = GvxEventReports(*event, {});
        return true;
    }
    bool SaveDialog(const std::string&, const std::string&, const std::string&, std::string&) override { return false; }
    bool PrintDialog(QPrinter&, int, int&, int&) override { return false; }
    void ShowError(const std::string& m) override { errors.push_back(m); }
    // One viewer and no main window: no view list, report list, texts or menus.
    void AddReportGvxView(TGvxViewer&) override {}
    void RemoveReportGvxView(TGvxViewer&) override {}
    void UpdateReportLists() override {}
    void TranslateActionList(const std::vector<QAction*>&) override {}
    void ConfigurePopupMenu(QMenu&, const std::string&, const std::vector<QAction*>&) override {}
    TQV_Event* event = nullptr;
    std::vector<std::string> errors;
};

TEST(GvxReportAdapter, BindsEventReportsToTheViewer)
{
    static int argc = 1;
    static char name[] = "reports_ui_gvxreportadapter_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    EventXmlEnvironment env;
    RegisterReportList();
    auto event = std::make_unique<TQV_Event>();
    env.host.SetOpenEvent(event.get());
    env.rest.FOnline = false;
    TReportList& list = *ReportListOf(*event);
    TQV_Report* zeta = list.NewReport(TGUID::NewGUID(), "", "Zeta");
    TQV_Report* alpha = list.NewReport(TGUID::NewGUID(), "", "Alpha");
    Host host;
    host.event = event.get();
    {
        TMyDockManager manager;
        TGvxViewer viewer(&manager, host);
        viewer.SetEMultiReportView(true);
        // The selector lists both by name.
        ASSERT_EQ(viewer.ReportSelCombo()->count(), 2);
        EXPECT_EQ(viewer.ReportSelCombo()->itemText(0).toStdString(), "Alpha");
        // A report binds itself; the viewer answers with it and the caption names it.
        zeta->SetView(&viewer);
        EXPECT_EQ(viewer.GetEReport(), zeta);
        EXPECT_EQ(viewer.EReport(), GvxReportAdapter(*zeta));
        EXPECT_NE(viewer.Caption().indexOf("Zeta"), -1);
        // Binding another report leaves the first without the view.
        alpha->SetView(&viewer);
        EXPECT_EQ(zeta->ViewCount(), 0);
        EXPECT_EQ(alpha->ViewCount(), 1);
        // Without a template document the run is an error for the user, not a crash.
        viewer.ExecuteReport();
        EXPECT_FALSE(host.errors.empty());
        viewer.SetEReport(static_cast<TQV_Report*>(nullptr));
        EXPECT_EQ(viewer.GetEReport(), nullptr);
    }
    std::unique_ptr<TQV_Report> removed = list.RemoveReport(zeta);
    std::vector<IGvxViewerReport*> left = GvxEventReports(*event, {});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->Report(), alpha);
    env.host.SetOpenEvent(nullptr);
}

} // namespace
} // namespace qv
