// The engine's own GVX of the guest list, played back: as many pages as its PDF, the
// same page format, and on every page the texts poppler reads from the PDF page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "reports/gvx/gvxview.h"
#include "reports/gvx/tests/support/recordingdevice.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Returns what the command writes to standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers notice a failure only by the text they miss.
std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

// Removes blanks, tabs, line feeds and form feeds, so that spacing and line breaks chosen by
// pdftotext don't affect the comparison: "Guest List\n" becomes "GuestList".
std::string Collapsed(const std::string& s)
{
    std::string out;
    for (const char c : s)
        if (c != ' ' && c != '\n' && c != '\f' && c != '\t')
            out += c;
    return out;
}

// Needs QV_BINARY_DIR and QV_TESTDATA_DIR set, and poppler's pdfinfo and pdftotext on the path.
TEST(GvxEngine, GuestListPlaysBackAsItsPdf)
{
    const fs::path dir = fs::path(std::getenv("QV_BINARY_DIR")) / "testhome" / "gvxengine";
    fs::create_directories(dir);
    const std::string lytpdf = std::string(std::getenv("QV_BINARY_DIR")) + "/bin/lytpdf";
    const std::string xml = std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-layout/guestlist.xml";
    const std::string gvx = (dir / "guestlist.gvx").string(), pdf = (dir / "guestlist.pdf").string();
    // Single quotes keep a path with blanks in one piece for the shell.
    ASSERT_EQ(std::system(("'" + lytpdf + "' --format GVX '" + xml + "' '" + gvx + "'").c_str()), 0);
    ASSERT_EQ(std::system(("'" + lytpdf + "' '" + xml + "' '" + pdf + "'").c_str()), 0);
    std::ifstream in(gvx, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    TGvxView view;
    view.SetGvxText(text);
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    // Skips the six characters of "Pages:"; atoi itself passes over the padding before the number.
    const int pdfPages = std::atoi(info.c_str() + at + 6);
    ASSERT_GT(pdfPages, 1);
    EXPECT_EQ(view.PageCount(), pdfPages);
    EXPECT_NE(info.find("595.276 x 841.89"), std::string::npos) << info;
    EXPECT_FLOAT_EQ(view.GetPointPageWidth(1), 595.276f);
    EXPECT_FLOAT_EQ(view.GetPointPageHeight(1), 841.89f);

    for (int page = 0; page < view.PageCount(); ++page) {
        SCOPED_TRACE(page + 1);
        // pdftotext counts pages from 1, the renderer from 0. Equal -f and -l limit the output to
        // this page, and "-" sends it to standard output.
        const std::string pageText =
            Collapsed(Shell("pdftotext -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) + " '" + pdf + "' -"));
        testing::TRecordingDevice kept;
        view.Renderer().setOutputDevice(&kept);
        view.Renderer().renderPage(page);
        // The device is local to this iteration, so the renderer must let go of it here.
        view.Renderer().setOutputDevice(nullptr);
        int texts = 0;
        for (const std::string& call : kept.calls) {
            if (call.rfind("drawtext ", 0) != 0)
                continue;
            // Takes the text from the first '[' to the last ']', so brackets within it survive:
            // "drawtext [a[1]]" gives "a[1]".
            const std::string t = Collapsed(call.substr(call.find('[') + 1, call.rfind(']') - call.find('[') - 1));
            if (t.empty())
                continue;
            ++texts;
            EXPECT_NE(pageText.find(t), std::string::npos) << t;
        }
        // Keeps the page from passing merely because no text was drawn and compared.
        EXPECT_GT(texts, 5);
        EXPECT_EQ(kept.calls.front(), "startpage");
        EXPECT_EQ(kept.calls.back(), "endpage");
    }
}

} // namespace
} // namespace qv
