#pragma once
// The setting the tests of groups, dance floors, designer segments, guest labels
// and the table factory share: the recording graphics factory with the shipped
// table pictures at 60 x 60, the shared drawing objects, the element readers and
// a fake open event.

#include "fakeevent.h"
#include "recordingcanvas.h"

#include "core/paths.h"
#include "drawing/graphics.h"
#include "model/groupelements.h"
#include "model/segments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace qv::Testing {

class GroupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory = std::make_shared<TRecordingFactory>();
        SetGraphicsFactory(factory);
        for (const auto& e : std::filesystem::directory_iterator(GetImagePath("", "tables")))
            factory->RegisterImage(GetImagePath(e.path().filename().string(), "tables"), 60, 60);
        FreeTableStyleManager();
        InitDrawingObjects();
        RegisterGroupElements();
        scope = std::make_unique<EventFixtureScope>();
        cvs = factory->CreateRecordingCanvas();
    }
    void TearDown() override
    {
        scope.reset();
        FreeDrawingObjects();
        FreeTableStyleManager();
        SetGraphicsFactory(nullptr);
    }
    FakeEvent& ev() { return scope->Event; }
    FakeEventHost& host() { return scope->Host; }

    std::shared_ptr<TRecordingFactory> factory;
    std::shared_ptr<TRecordingCanvas> cvs;
    std::unique_ptr<EventFixtureScope> scope;
};

// Runs a shell command; answers its exit status and fills out with what it printed.
inline int RunCommand(const std::string& cmd, std::string& out)
{
    out.clear();
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return ::pclose(p);
}

} // namespace qv::Testing
