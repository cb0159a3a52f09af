// The view: loading, page answers and output through registered devices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recordingcanvas.h"
#include "reports/gvx/gvxview.h"
#include "reports/gvx/tests/support/recordingdevice.h"

namespace qv {
namespace {

using testing::TRecordingDevice;

// Registers recording devices; each output's calls and the canvas scale the device saw.
class GvxView : public ::testing::Test {
protected:
    // Both factories capture the fixture, so every device built for a view reports into the
    // running test. The two counters tell which factory the view asked and how often.
    void SetUp() override
    {
        RegisterGvxDevices(
            [this](IQVCanvas& g, TSVGContextMap* map) {
                auto d = std::make_unique<Device>(*this, static_cast<Testing::TRecordingCanvas&>(g));
                d->FContextMap = map;
                ++made;
                return d;
            },
            [this](IQVCanvas& g) {
                ++madeSelection;
                return std::make_unique<Device>(*this, static_cast<Testing::TRecordingCanvas&>(g));
            });
    }
    // The registration lives outside the fixture while its lambdas hold a pointer to it, so it has
    // to be emptied before the fixture is destroyed.
    void TearDown() override { RegisterGvxDevices(nullptr, nullptr); }

    struct Device : TRecordingDevice {
        Device(GvxView& t, Testing::TRecordingCanvas& c) : test(t), canvas(c) {}
        void startpage() override
        {
            TRecordingDevice::startpage();
            // Maps a point 1000 units along x and divides by 1000. With no offset at zoom 50 it
            // lands on 500, which gives 0.5.
            test.scaleAtStart = canvas.WorldToDevice({1000, 0}).X / 1000;
        }
        // The view destroys its device when an output ends, so the calls are rescued here. Each
        // device replaces the list the one before it left.
        ~Device() override { test.calls = calls; }
        GvxView& test;
        Testing::TRecordingCanvas& canvas;
    };

    int made = 0, madeSelection = 0;
    float scaleAtStart = 0;
    std::vector<std::string> calls;
};

TEST_F(GvxView, FreshViewAndEmptyData)
{
    TGvxView view;
    EXPECT_EQ(view.PageCount(), 0);
    // Without a document any page number gets the default format, here asked with 1 and 7.
    EXPECT_FLOAT_EQ(view.GetPointPageWidth(1), 595.276f);
    EXPECT_FLOAT_EQ(view.GetPointPageHeight(7), 841.89f);
    view.SetGvxText("PF 841890 595276\nNP\nEP\n");
    view.SetGvxData({});
    EXPECT_EQ(view.PageCount(), 0);
    // Integer division: 841890 / 50 gives 16837, and the remainder is dropped.
    EXPECT_EQ(view.TwipsPageWidth(), 841890 / 50); // the format of the previous data stays
    EXPECT_EQ(view.PageOrientation(), 1);
}

TEST_F(GvxView, OutputScalesByTheZoom)
{
    TGvxView view;
    view.SetGvxText("NP\nFR 1 2 3 4\nEP\n");
    Testing::TRecordingCanvas canvas;
    view.OutputPage(canvas, 0, {}, 50);
    EXPECT_FLOAT_EQ(scaleAtStart, 0.5f);
    EXPECT_EQ(calls.back(), "endpage");
    // Index 4 is the first call of the page itself; startpage and the three calls painting the
    // white background come before it.
    EXPECT_EQ(calls[4], "fillrect 1 2 3 4");
    Testing::TRecordingCanvas natural;
    view.OutputPageGP(natural, 0, {}, 100);
    EXPECT_FLOAT_EQ(scaleAtStart, 1.0f);
    Testing::TRecordingCanvas image;
    view.RenderGPImage(image, 3.0f, nullptr, 0);
    // The 3.0 given to RenderGPImage does not show in the canvas scale.
    EXPECT_FLOAT_EQ(scaleAtStart, 1.0f);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(view.Renderer().device(), nullptr); // no device outlives its output
}

TEST_F(GvxView, NothingIsDrawnOutsideTheDocumentOrAtZoomZero)
{
    TGvxView view;
    view.SetGvxText("NP\nEP\n");
    Testing::TRecordingCanvas canvas;
    view.OutputPage(canvas, 1, {}, 100);
    view.OutputPage(canvas, -1, {}, 100);
    EXPECT_TRUE(calls.empty());
    view.OutputPage(canvas, 0, {}, 0);
    // Two of the three outputs made a device, yet no call was recorded.
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GvxView, PaperBinsBackgroundFormAndSelection)
{
    TGvxView view;
    view.SetGvxText("NP\nP \"paperbin\" \"\"\nEP\nNP\nEP\n");
    // Pages count from 1 here, so 0 and 3 lie outside this two-page document and get the default
    // bin. The empty bin of page 1 is kept as it is but not handed on to page 2.
    EXPECT_EQ(view.getPagePaperBin(0), "paperbin0");
    EXPECT_EQ(view.getPagePaperBin(3), "paperbin0");
    EXPECT_EQ(view.getPagePaperBin(1), "");
    EXPECT_EQ(view.getPagePaperBin(2), "paperbin0");
    // Set before the text is loaded, so that the new page carries the form as a property.
    view.SetBackgroundForm("form");
    view.SetGvxText("NP\nEP\n");
    EXPECT_EQ(view.Renderer().Page(0)->getproperty("backgroundform"), "form");
    view.SetSelStart(1, {10, 10});
    view.SetSelEnd(1, {500, 500});
    view.UpdateSelection(1);
    // Marking both ends and updating still yields no selection.
    EXPECT_FALSE(view.HasSelection());
    EXPECT_EQ(view.GetSelectedText(), "");
    Testing::TRecordingCanvas canvas;
    view.OutputSelection(canvas, 1, {5, 5, 0, 0}, 100, false);
    EXPECT_EQ(madeSelection, 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GvxView, ParseErrorKeepsEarlierPages)
{
    TGvxView view;
    EXPECT_THROW(view.SetGvxText("NP\nEP\nNP\nFCg 300\n"), EGvxError);
    // The page still open when the record threw counts too.
    EXPECT_EQ(view.PageCount(), 2);
}

} // namespace
} // namespace qv
