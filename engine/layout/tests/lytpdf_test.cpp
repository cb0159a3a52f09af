// lytpdf, the C host that lays a file out into a PDF through the built library: image
// folders and names in any script, output names of any length, and input it cannot read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "layouttestutil.h"

using namespace qvt::testing;
namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
    return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-graphics/" + name;
}

// lytpdf with its standard error folded into out.
int RunLytpdf(const std::vector<std::string>& args, std::string& out) {
    std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, out);
}

// Image rows of pdfimages -list that show the fixture's 20 x 10 tile.
int TileImages(const std::string& pdf) {
    std::string out;
    if (RunProgram({"pdfimages", "-list", pdf}, out) != 0) return -1;
    std::istringstream rows(out);
    int images = 0;
    for (std::string row; std::getline(rows, row);) images += row.find("image      20    10") != std::string::npos;
    return images;
}

}  // namespace

// The drawing's four tile images come through whatever script the folder and the image's
// name are written in; an image that is not there, or that the engine cannot take (a folder,
// an empty file, under the name), is a warning (exit 9), never silent.
TEST(Lytpdf, ImagesFromFoldersAndNamesInAnyScript) {
    enum Stored { kTile, kFolder, kEmpty };
    const struct {
        const char* folder;
        const char* image;   // the name the drawing uses
        const char* stored;  // the entry in the folder
        int exit;
        int images;
        Stored what = kTile;
    } cases[] = {
        {"img", "tile.bmp", "tile.bmp", 0, 4},
        {"img-\xc3\xa4", "tile.bmp", "tile.bmp", 0, 4},
        {"img", "fl\xc3\xa4" "che.bmp", "fl\xc3\xa4" "che.bmp", 0, 4},
        {"\xe5\x9b\xbe", "\xe5\x9b\xbe.bmp", "\xe5\x9b\xbe.bmp", 0, 4},
        {"img", "fl\xc3\xa4" "che.bmp", "tile.bmp", 9, 0},
        {"img", "tile.bmp", "tile.bmp", 9, 0, kFolder},
        {"img", "tile.bmp", "tile.bmp", 9, 0, kEmpty},
    };
    const std::string drawing = ReadAll(Fixture("drawing.xml"));
    ASSERT_NE(drawing.find("\"tile.bmp\""), std::string::npos);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.image);
        const std::string dir = ScratchFolder("lytpdf-images-" + std::to_string(n++));
        const std::string folder = dir + "/" + c.folder;
        fs::create_directories(folder);
        if (c.what == kTile) fs::copy_file(Fixture("tile.bmp"), folder + "/" + c.stored);
        if (c.what == kFolder) fs::create_directories(folder + "/" + c.stored);
        if (c.what == kEmpty) WriteFile(folder + "/" + c.stored, "");
        std::string xml = drawing;
        for (size_t at = xml.find("\"tile.bmp\""); at != std::string::npos; at = xml.find("\"tile.bmp\"", at + 1))
            xml.replace(at + 1, 8, c.image);
        WriteFile(dir + "/drawing.xml", xml);
        std::string out;
        EXPECT_EQ(RunLytpdf({"--layout", "--images", folder, dir + "/drawing.xml", dir + "/out.pdf"}, out), c.exit) << out;
        EXPECT_EQ(TileImages(dir + "/out.pdf"), c.images);
        const std::string stem = std::string(c.image).substr(0, std::string(c.image).rfind('.'));
        if (c.exit == 9) EXPECT_NE(out.find("warning: image " + stem + " not found"), std::string::npos) << out;
    }
}

// A relative output name longer than any fixed buffer: refused by the file system, reported,
// nothing written past a buffer.
TEST(Lytpdf, LongOutputNameIsReportedNotOverrun) {
    const std::string dir = ScratchFolder("lytpdf-long");
    WriteFile(dir + "/in.xml", "<DOCUMENT><BLOCK>text</BLOCK></DOCUMENT>");
    std::string out;
    EXPECT_EQ(RunProgram({"sh", "-c", "cd \"$1\" && \"$0\" in.xml \"$2\" 2>&1", Lytpdf(), dir, std::string(9000, 'o')},
                         out),
              8)
        << out;
    EXPECT_NE(out.find("writing the output failed"), std::string::npos) << out;
}

// The PDF goes to exactly the name given: beside a file whose name differs only in letter
// case (both stay, each with its own content), and under a name holding "$", "%" or "\\".
TEST(Lytpdf, OutputGoesToExactlyTheNameGiven) {
    const std::string dir = ScratchFolder("lytpdf-names");
    WriteFile(dir + "/in.xml", "<DOCUMENT><BLOCK>text</BLOCK></DOCUMENT>");
    WriteFile(dir + "/guests.pdf", "other");
    for (const char* name : {"Guests.pdf", "Budget $HOME.pdf", "Budget %HOME%.pdf", "Smith\\Jones.pdf"}) {
        SCOPED_TRACE(name);
        std::string out;
        EXPECT_EQ(RunLytpdf({dir + "/in.xml", dir + "/" + name}, out), 0) << out;
        EXPECT_EQ(ReadAll(dir + "/" + name).substr(0, 5), "%PDF-");
    }
    EXPECT_EQ(ReadAll(dir + "/guests.pdf"), "other");
    EXPECT_FALSE(fs::exists(dir + "/Smith"));
    std::string out;  // a relative name is taken in the working folder, as given too
    EXPECT_EQ(RunProgram({"sh", "-c", "cd \"$1\" && \"$0\" in.xml 'Budget $HOME.pdf' 2>&1", Lytpdf(), dir}, out), 0) << out;
    EXPECT_TRUE(fs::exists(dir + "/Budget $HOME.pdf"));
}

// Input that cannot be read, or holds nothing, is a failure with exit 4 and no output.
TEST(Lytpdf, UnreadableOrEmptyInputIsRefused) {
    const std::string dir = ScratchFolder("lytpdf-input");
    fs::create_directories(dir + "/folder.xml");
    WriteFile(dir + "/empty.xml", "");
    for (const char* name : {"folder.xml", "empty.xml", "missing.xml"}) {
        SCOPED_TRACE(name);
        std::string out;
        EXPECT_EQ(RunLytpdf({dir + "/" + name, dir + "/out.pdf"}, out), 4) << out;
        EXPECT_NE(out.find(std::string("cannot read ") + dir + "/" + name), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(dir + "/out.pdf"));
    }
}

// The engine takes names as Unicode: an output name or an image folder that is not UTF-8
// would be written or searched under another name, so it is refused (exit 2).
TEST(Lytpdf, NamesThatAreNotUtf8AreRefused) {
    const std::string dir = ScratchFolder("lytpdf-latin1");
    WriteFile(dir + "/in.xml", "<DOCUMENT><BLOCK>text</BLOCK></DOCUMENT>");
    const std::vector<std::vector<std::string>> calls = {
        {dir + "/in.xml", dir + "/\xe4.pdf"},
        {"--images", dir + "/img-\xe4", dir + "/in.xml", dir + "/out.pdf"},
    };
    for (const auto& args : calls) {
        std::string out;
        EXPECT_EQ(RunLytpdf(args, out), 2) << out;
        EXPECT_NE(out.find("not UTF-8"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(dir + "/\xef\xbf\xbd.pdf"));
        EXPECT_FALSE(fs::exists(dir + "/out.pdf"));
    }
}

// Paragraphs, headings, lists, rows and cells standing straight in the body each show their
// text, in order and once, also after a first one has ended; the same markup printed into a
// report shows it too.
TEST(Lytpdf, BlockLevelElementsInTheBodyKeepTheirText) {
    const struct {
        const char* body;
        std::vector<std::string> words;
    } cases[] = {
        {"<p>alpha</p><p>beta</p>", {"alpha", "beta"}},
        {"<p>alpha</p><block>beta</block>", {"alpha", "beta"}},
        {"<h1>alpha</h1><p>beta</p>", {"alpha", "beta"}},
        {"<h2>alpha</h2><h3>beta</h3><block>gamma</block><h4>delta</h4>", {"alpha", "beta", "gamma", "delta"}},
        {"<ul><li>alpha</li></ul><p>beta</p>", {"alpha", "beta"}},
        {"<ol><li>alpha</li></ol><ul><li>beta</li></ul>", {"alpha", "beta"}},
        {"<li>alpha</li><li>beta</li><p>gamma</p>", {"alpha", "beta", "gamma"}},
        {"<p>alpha</p>gamma<p>beta</p>", {"alpha", "gamma", "beta"}},
        {"<tr><td>alpha</td></tr><tr><td>beta</td></tr><p>gamma</p>", {"alpha", "beta", "gamma"}},
        {"<td>alpha</td><cell>beta</cell><p>gamma</p>", {"alpha", "beta", "gamma"}},
        {"<protect><p>alpha</p><p>beta</p></protect><p>gamma</p>", {"alpha", "beta", "gamma"}},
        {"<p><font size=\"20\">alpha</font></p><span>beta</span><p>gamma</p>", {"alpha", "beta", "gamma"}},
    };
    const std::string dir = ScratchFolder("lytpdf-blocks");
    int n = 0;
    for (const auto& c : cases) {
        for (const bool report : {false, true}) {
            SCOPED_TRACE(std::string(report ? "report: " : "layout: ") + c.body);
            std::string xml = std::string("<document><body>") + c.body + "</body></document>";
            if (report) {
                // The markup printed into the report's body, ahead of a report block.
                std::string escaped;
                for (char ch : "<x>" + std::string(c.body) + "</x>")
                    escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '"' ? "&quot;" : std::string(1, ch);
                xml = "<DOCUMENT><BODY PRINTXML=\"TRUE\">" + escaped + "</BODY><BLOCK>omega</BLOCK></DOCUMENT>";
            }
            const std::string in = dir + "/in" + std::to_string(n) + ".xml", pdf = dir + "/out" + std::to_string(n) + ".pdf";
            ++n;
            std::ofstream(in) << xml;
            std::vector<std::string> args = {in, pdf};
            if (!report) args.insert(args.begin(), "--layout");
            std::string log, text;
            EXPECT_EQ(RunLytpdf(args, log), 0) << log;
            ASSERT_EQ(RunProgram({"pdftotext", pdf, "-"}, text), 0);
            std::vector<std::string> words = c.words;
            if (report) words.push_back("omega");
            size_t at = 0;
            for (const std::string& word : words) {
                const size_t found = text.find(word, at);
                EXPECT_NE(found, std::string::npos) << word << " missing or out of order in:\n" << text;
                if (found == std::string::npos) continue;
                EXPECT_EQ(text.find(word, found + 1), std::string::npos) << word << " twice in:\n" << text;
                at = found + word.size();
            }
        }
    }
}
