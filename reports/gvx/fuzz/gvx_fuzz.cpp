// Reads any bytes as GVX text, files them into pages and replays every page (in design
// mode too, so DM stretches are replayed) onto a recording device.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reports/gvx/gvxparser.h"
#include "reports/gvx/gvxrenderer.h"
#include "recordingdevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qv::TGvxRenderer renderer;
    qv::TGvxParser parser(renderer);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        // Both ways in: the lines a report run hands over, and a whole text.
        if (size % 2)
            parser.parse(qv::SplitGvxLines(text));
        else
            parser.parseText(text);
    } catch (const qv::EGvxError&) {
        // The pages read before the error stay and are replayed below.
    }
    qv::testing::TRecordingDevice device;
    renderer.setOutputDevice(&device);
    for (int pass = 0; pass < 2; ++pass) {
        renderer.SetEDesignMode(pass == 1);
        for (int32_t i = 0; i < renderer.PageCount(); ++i) {
            renderer.renderPage(i);
            device.calls.clear();
        }
    }
    (void)renderer.PageOrientation();
    return 0;
}
