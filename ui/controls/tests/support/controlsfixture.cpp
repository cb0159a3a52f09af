/*
 * Supplies what the control tests share: one application for the whole program, a fake host with
 * actions and roles, and screenshots that are checked after saving. A global test environment
 * prepares a private settings folder, creates the application before the first test and destroys
 * it after the last. The fake host registers itself with the controls on construction and
 * withdraws on destruction, so it has to outlive the widgets that use it.
 */
#include "controlsfixture.h"

#include "ui/controls/colorpicker.h"

#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace qv::Testing {

// Declared ahead of its definition because the environment's TearDown below resets the application
// through it.
std::unique_ptr<QApplication>& AppHolder();
namespace {
class TControlsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Test programs run side by side: each keeps its settings in a folder of its own.
        FConfig = std::filesystem::temp_directory_path() / ("qv_controls_config_" + std::to_string(::getpid()));
        std::filesystem::create_directories(FConfig);
        ::setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
        // Comes after the variable is set, so that Qt finds the private folder from the moment the
        // application exists.
        ControlsApplication();
    }
    // The application goes before the exit handlers: Qt's statics are gone by then.
    void TearDown() override
    {
        FreeColorPickerForm(); // as the main window does at its teardown
        // Widgets must not outlive the application, which is why the form is freed before this.
        AppHolder().reset();
        // With an error code remove_all does not throw; if the removal fails, the folder is left
        // behind and the test result stands.
        std::error_code ec;
        std::filesystem::remove_all(FConfig, ec);
    }

private:
    std::filesystem::path FConfig;
};
::testing::Environment* const Env = ::testing::AddGlobalTestEnvironment(new TControlsEnvironment);


QImage RoleImage(QColor c)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it is cleared first. The circle of 14 by 14 then
    // leaves a transparent margin of one pixel.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 14, 14);
    return img;
}
} // namespace

std::unique_ptr<QApplication>& AppHolder()
{
    static std::unique_ptr<QApplication> app;
    return app;
}

QApplication& ControlsApplication()
{
    // QApplication keeps references to argc and argv for its whole life, so these are static and
    // not locals.
    static int argc = 1;
    static char name[] = "ui_controls_tests";
    static char* argv[] = {name, nullptr};
    if (!AppHolder())
        AppHolder() = std::make_unique<QApplication>(argc, argv);
    return *AppHolder();
}

std::string SaveScreenshot(QWidget* widget, const std::string& name, bool composeScreen)
{
    const char* bin = std::getenv("QV_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "screenshots";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    QImage img;
    if (composeScreen) {
        QRect area = widget->frameGeometry();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                area = area.united(w->geometry());
        img = QImage(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(58, 58, 64));
        QPainter p(&img);
        // The main window first, tool windows above it, the preview on top.
        std::vector<QWidget*> order{widget};
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != widget && w->objectName() != QLatin1String("DockPreview"))
                order.push_back(w);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String("DockPreview"))
                order.push_back(w);
        for (QWidget* w : order) {
            p.setOpacity(w->windowOpacity());
            // Screen positions are shifted by the corner of the common area: with area starting at
            // (100, 50), a window at (130, 70) is drawn at (30, 20).
            p.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
        }
    } else {
        img = widget->grab().toImage();
    }
    EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG")) << path;
    // Reads the saved file back with a second image library, so the check covers the PNG on disk
    // and not just the picture in memory. It prints width, height and the number of colours.
    const std::string cmd = "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\n"
                            "print(im.size[0], im.size[1], len(im.convert('RGB').getcolors(1<<20) or []))\" '" +
                            path + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    int w = 0, h = 0, colours = 0;
    if (pipe) {
        // Unless all three numbers were read they are reset to 0, so missing Python output fails
        // the checks below.
        if (std::fscanf(pipe, "%d %d %d", &w, &h, &colours) != 3)
            w = h = colours = 0;
        ::pclose(pipe);
    }
    EXPECT_EQ(w, img.width()) << path;
    EXPECT_EQ(h, img.height()) << path;
    EXPECT_GT(colours, 1) << "blank screenshot " << path;
    return path;
}

TFakeRole& TFakeRoleConfig::Add(int32_t id, const std::string& name, int32_t image)
{
    auto r = std::make_unique<TFakeRole>();
    r->Id = id;
    r->Name = name;
    r->Image = image;
    // Taken before the pointer is moved into the map. It stays valid because the move hands over
    // the pointer, not the role; adding the same id again destroys the old role.
    TFakeRole& ref = *r;
    Roles[id] = std::move(r);
    return ref;
}

const IQVMenuRole* TFakeRoleConfig::FindRoleByID(int32_t id) const
{
    auto it = Roles.find(id);
    return it == Roles.end() ? nullptr : it->second.get();
}

int32_t TFakeRoleConfig::GetRoleImageIndexByID(int32_t id) const
{
    auto it = Roles.find(id);
    return it == Roles.end() ? -1 : it->second->Image;
}

std::string TFakeRoleConfig::GetRoleNameByID(int32_t id) const
{
    auto it = Roles.find(id);
    // An unknown id still gives a readable name: 7 becomes "ROLE7".
    return it == Roles.end() ? "ROLE" + std::to_string(id) : it->second->Name;
}

TFakeControlsHost::TFakeControlsHost()
{
    for (QColor c : {QColor(200, 60, 60), QColor(60, 160, 60), QColor(60, 90, 200), QColor(220, 180, 40)})
        RoleImages.Add(RoleImage(c));
    SetControlsHost(this);
}

TFakeControlsHost::~TFakeControlsHost()
{
    SetControlsHost(nullptr);
}

QAction* TFakeControlsHost::AddAction(const std::string& name, const QString& caption, int32_t groupIndex)
{
    // Owner is the parent and deletes the actions; the list holds plain pointers.
    auto* a = new QAction(caption, &Owner);
    a->setObjectName(QString::fromStdString(name));
    SetActionGroupIndex(a, groupIndex);
    Actions.push_back(a);
    return a;
}

QAction* TFakeControlsHost::FindAction(const std::string& name)
{
    // Names match without regard to case, and the action added first wins.
    for (QAction* a : Actions)
        if (a->objectName().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

} // namespace qv::Testing
