#pragma once
// A QApplication (offscreen in tests) and the installed Qt graphics factory, for
// every test program of this folder that draws for real.

#include "ui/gdiplus.h"
#include "drawing/graphics.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <string>

namespace qv::Testing {

inline std::unique_ptr<QApplication>& TestApplicationHolder()
{
    static std::unique_ptr<QApplication> app;
    return app;
}

inline QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    auto& app = TestApplicationHolder();
    if (!app)
        app = std::make_unique<QApplication>(argc, argv);
    return *app;
}

// The application goes before the program's exit handlers run: Qt's own statics
// made while testing are gone by then.
class TQtDrawingEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        TestApplication();
        InitGraphicsFactory();
    }
    void TearDown() override
    {
        FreeDrawingObjects();
        SetGraphicsFactory(nullptr);
        TestApplicationHolder().reset();
    }
};

inline ::testing::Environment* const QtDrawingEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtDrawingEnvironment);

// A transparent ARGB bitmap of the factory and its pixels as a QImage.
inline IQVBitmapPtr NewBitmap(int w, int h)
{
    return GetGraphicsFactory()->CreateBitmap(w, h, 0);
}

inline QImage Pixels(const IQVImagePtr& img)
{
    return ToQImage(img).convertToFormat(QImage::Format_ARGB32);
}

inline std::string TempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv_ui_" + std::to_string(::getpid()) + "_" + name;
}

// The standard output of a shell command (an outside checker).
inline std::string RunCommand(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    ::pclose(p);
    return out;
}

} // namespace qv::Testing
