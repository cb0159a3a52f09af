// The role tree filled with 2,000 roles (500 of them members of two parents), beside a
// QStandardItemModel holding the same texts; the picture window refilled after the
// picture-list notice with 500 pictures, beside a plain QListWidget fill; an event whose
// 45 roles each belong to both roles of the level above (2^22 paths from the root) opened
// again and again, with the peak memory of the process.
#include "app/mainform.h"
#include "app/roleimageswindow.h"
#include "app/rolemanager.h"
#include "bench/support/appbench.h"
#include "event/eventservices.h"
#include "event/roledata.h"

#include <QApplication>
#include <QListWidget>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Holds one main form with a large role configuration, which the role and picture benchmarks
// share. Members are destroyed in reverse order of declaration, so the form goes before the
// scratch application it runs in; keep scratch declared first.
struct World {
    std::unique_ptr<bench::TScratchApp> scratch;
    std::unique_ptr<TQVMainForm> form;
    // The data directory is found from this source file's own path, two levels up. The last
    // argument 0 of setenv keeps a QV_DATA_DIR that the caller has already set.
    World()
    {
        ::setenv("QV_DATA_DIR", (fs::path(__FILE__).parent_path().parent_path() / "data").c_str(), 0);
        scratch = std::make_unique<bench::TScratchApp>("app_rolewindows_bench");
        form = std::make_unique<TQVMainForm>(std::make_unique<bench::TAnswerAllDialogs>());
        form->ResetRoleConfig();
        TRoleConfig& config = *dynamic_cast<TRoleConfig*>(form->GetRoleConfig());
        // 2,000 roles: 20 parents under the root with 99 members each; 500 of those
        // members belong to a second parent too.
        TQV_Role* root = config.RoleList().FindRoleByID(0);
        std::vector<TQV_Role*> parents;
        // Ids run on through both loops: 7 to 26 for the parents, 27 to 2006 for the members.
        int32_t id = 7;
        for (int p = 0; p < 20; ++p, ++id) {
            parents.push_back(config.AddRole(id, "parent " + std::to_string(p), false, TGUID{}));
            root->AddMemberRole(id);
        }
        // Member n goes to parent n % 20, and below 500 also to the next one, wrapping round: n =
        // 19 joins parents 19 and 0. The two indexes always differ, so no link is made twice.
        for (int n = 0; n < 1980; ++n, ++id) {
            config.AddRole(id, "role " + std::to_string(n), false, TGUID{});
            parents[size_t(n % 20)]->AddMemberRole(id);
            if (n < 500)
                parents[size_t((n + 1) % 20)]->AddMemberRole(id);
        }
        config.RoleList().UpdateParentRoles();
        config.RoleList().UpdateCompatRoles();
        // Adding i to 100000 keeps the colour at six digits after FF, from #FF100000 to #FF100499,
        // so every picture differs in name and colour.
        for (int i = 0; i < 500; ++i)
            config.AddUserImage("shape " + std::to_string(i), "circle", "#FF" + std::to_string(100000 + i), ritColor);
    }
};

World& TheWorld()
{
    // Built on the first call only, so later benchmarks and repeated runs of one benchmark don't
    // pay for the set-up again.
    static World w;
    return w;
}

void BM_RoleTreeFill(benchmark::State& state)
{
    World& w = TheWorld();
    // Made outside the loop: the time covers filling the tree, not creating the window.
    TFormRoleManager manager;
    for (auto _ : state)
        manager.Tree()->FillCategoryRoleTree();
    state.counters["roles"] = double(dynamic_cast<TRoleConfig*>(w.form->GetRoleConfig())->RoleList().count());
}
BENCHMARK(BM_RoleTreeFill)->Unit(benchmark::kMillisecond);

void BM_RoleTreeStandardItemModel(benchmark::State& state)
{
    World& w = TheWorld();
    TRoleConfig& config = *dynamic_cast<TRoleConfig*>(w.form->GetRoleConfig());
    for (auto _ : state) {
        QStandardItemModel model;
        // A std::function, because the lambda has to call itself by name. A role is added once
        // under each of its parents, so the 2,000 roles made above take 2,500 items. The recursion
        // ends at roles without members and relies on the links having no cycle.
        std::function<void(QStandardItem*, TQV_Role*)> add = [&](QStandardItem* parent, TQV_Role* role) {
            for (TQV_Role* m : role->GetSubRoleList()) {
                auto* item = new QStandardItem(QString::fromStdString(m->GetDisplayName()));
                parent->appendRow(item);
                add(item, m);
            }
        };
        add(model.invisibleRootItem(), config.RoleList().FindRoleByID(0));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_RoleTreeStandardItemModel)->Unit(benchmark::kMillisecond);

void BM_PictureWindowRefill(benchmark::State& state)
{
    World& w = TheWorld();
    TFormImageSelection window;
    for (auto _ : state)
        w.form->Listeners().SendNow(TListenerKind::RoleImageList, TListNotice::RoleImageListChange);
    state.counters["pictures"] = double(window.Frame()->Model()->rowCount());
}
BENCHMARK(BM_PictureWindowRefill)->Unit(benchmark::kMillisecond);

void BM_PlainListWidgetFill(benchmark::State& state)
{
    World& w = TheWorld();
    TRoleConfig& config = *dynamic_cast<TRoleConfig*>(w.form->GetRoleConfig());
    TNamedImageList& images = w.form->RoleImageLists().RoleImages();
    QListWidget list;
    list.setViewMode(QListView::IconMode);
    for (auto _ : state) {
        list.clear();
        for (int32_t i = 0; i < config.RoleImageList().count(); ++i) {
            const TQV_RoleImage* img = config.RoleImageList().GetImage(i);
            // Passing the list as parent appends the item and hands over ownership; the clear() of
            // the next round deletes it, inside the measured time.
            auto* item = new QListWidgetItem(QString::fromStdString(img->GetDisplayName()), &list);
            // A negative index means there is no picture to fetch, and the item keeps its text
            // alone.
            if (img->ImageIndex() >= 0)
                item->setIcon(QIcon(QPixmap::fromImage(images.GetImage(img->ImageIndex()))));
        }
    }
}
BENCHMARK(BM_PlainListWidgetFill)->Unit(benchmark::kMillisecond);

// Saves to the one file it was given.
class TSaveToDialogs : public bench::TAnswerAllDialogs {
public:
    explicit TSaveToDialogs(std::string file) : FFile(std::move(file)) {}
    // Ignores what the dialog would show and reports a confirmed choice, so SaveEventAs runs
    // through without a user.
    bool SaveFileName(const std::string&, const std::string&, const std::string&, const std::string&,
                      std::string& file) override
    {
        file = FFile;
        return true;
    }

private:
    std::string FFile;
};

void BM_SharedParentRolesOpen(benchmark::State& state)
{
    // Called for its side effect: the application object must exist before a main window can be
    // made.
    TheWorld();
    const std::string file = (fs::temp_directory_path() / "qv_shared_parent_roles.qve").string();
    TQVMainForm form(std::make_unique<TSaveToDialogs>(file));
    form.ResetRoleConfig();
    TRoleConfig& config = *dynamic_cast<TRoleConfig*>(form.GetRoleConfig());
    std::vector<TQV_Role*> above{config.RoleList().FindRoleByID(0)};
    // Ids 300 to 343 in 22 levels of two roles, which with the root gives 45. The first level has
    // one parent, every later one two, so the paths double per level while the links stay at 2 +
    // 21 * 4 = 86.
    for (int32_t id = 300; id < 344; id += 2) {
        std::vector<TQV_Role*> here{config.AddRole(id, "a" + std::to_string(id), false, TGUID{}),
                                    config.AddRole(id + 1, "b" + std::to_string(id), false, TGUID{})};
        for (TQV_Role* parent : above)
            for (TQV_Role* r : here)
                parent->AddMemberRole(r->GetRoleID());
        above = here;
    }
    config.ResolveRoleConfig();
    form.SaveEventAs();
    for (auto _ : state)
        form.OpenEventFile(file);
    // The peak covers the whole process since its start, including the shared World and any
    // benchmark run earlier. Linux gives ru_maxrss in KiB, hence the division by 1024.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["roles"] = double(config.RoleList().count());
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    fs::remove(file);
}
BENCHMARK(BM_SharedParentRolesOpen)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
