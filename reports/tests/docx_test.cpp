// Word documents through LibreOffice: PDF text by pdftotext, merged order, errors, and
// no run at all for an empty merge. Fixtures are made with python-docx.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "reports/docx.h"
#include "online/docxutils.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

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

bool HaveOffice() { return std::system("command -v soffice >/dev/null 2>&1 && /usr/bin/python3 -c 'import docx, uno' 2>/dev/null") == 0; }

class Docx : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(std::getenv("QV_BINARY_DIR")) / "testhome" / "docx";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // A one-paragraph document.
    std::string Make(const std::string& name, const std::string& text)
    {
        const std::string path = (dir / name).string();
        const std::string py = "import docx,sys\nd=docx.Document()\nd.add_paragraph(sys.argv[2])\nd.save(sys.argv[1])\n";
        std::ofstream(dir / "make.py") << py;
        EXPECT_EQ(std::system(("/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + path + "' '" + text + "'").c_str()), 0);
        return path;
    }
    fs::path dir;
};

TEST_F(Docx, SavesPdfAndRefusesMissingInput)
{
    if (!HaveOffice())
        GTEST_SKIP() << "LibreOffice or python-docx missing";
    TDocxUtils u;
    // Blanks, quotes and a leading "-" in names are file names, not options.
    const std::string doc = Make("-a \"quoted\" letter.docx", "Dear Ann");
    const std::string pdf = (dir / "out put.pdf").string();
    u.SaveDocxAsPDF(doc, pdf);
    EXPECT_NE(Shell("pdftotext '" + pdf + "' -").find("Dear Ann"), std::string::npos);
    const std::string none = (dir / "none.pdf").string();
    EXPECT_THROW(u.SaveDocxAsPDF((dir / "missing.docx").string(), none), EDocxError);
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(Docx, MergesInOrderWithPageBreaks)
{
    if (!HaveOffice())
        GTEST_SKIP() << "LibreOffice or python-docx missing";
    TDocxUtils u;
    const std::vector<std::string> files{Make("1.docx", "First letter"), Make("2.docx", "Second letter"),
                                         Make("3.docx", "Third letter")};
    const std::string merged = (dir / "merged.docx").string(), pdf = (dir / "merged.pdf").string();
    u.MergeDocuments(files, merged);
    u.SaveDocxAsPDF(merged, pdf);
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + at + 6), 3) << info;
    for (int page = 1; page <= 3; ++page) {
        const std::string t =
            Shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -");
        const char* want[] = {"First", "Second", "Third"};
        EXPECT_NE(t.find(want[page - 1]), std::string::npos) << page << ": " << t;
    }
}

TEST_F(Docx, EmptyMergeStartsNothingAndMissingOfficeIsAClearError)
{
    // A counting stand-in: every start leaves a mark.
    const fs::path counter = dir / "counting-soffice";
    std::ofstream(counter) << "#!/bin/sh\necho run >> '" << (dir / "runs").string() << "'\nexit 1\n";
    fs::permissions(counter, fs::perms::owner_all);
    TDocxUtils u;
    u.Soffice = counter.string();
    u.Python = counter.string();
    u.MergeDocuments({}, (dir / "never.docx").string());
    EXPECT_FALSE(fs::exists(dir / "runs"));
    EXPECT_FALSE(fs::exists(dir / "never.docx"));

    const std::string doc = (dir / "a.docx").string();
    std::ofstream(doc) << "x";
    // A failing run: its output is quoted, no PDF is left.
    try {
        u.SaveDocxAsPDF(doc, (dir / "a.pdf").string());
        ADD_FAILURE() << "no error";
    } catch (const EDocxError& e) {
        EXPECT_NE(std::string(e.what()).find("failed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "a.pdf"));
    u.Soffice = (dir / "no-such-soffice").string();
    try {
        u.SaveDocxAsPDF(doc, (dir / "a.pdf").string());
        ADD_FAILURE() << "no error";
    } catch (const EDocxError& e) {
        EXPECT_NE(std::string(e.what()).find("LibreOffice"), std::string::npos) << e.what();
    }
    EXPECT_THROW(u.PrintDocx((dir / "missing.docx").string()), EDocxError);
}

// The mail module reaches the service through its own interface; errors come back as text.
TEST_F(Docx, ServesTheMailModule)
{
    RegisterDocxService();
    ASSERT_NE(DocxUtils(), nullptr);
    const std::string keep = TDocxUtils::Default().Soffice;
    TDocxUtils::Default().Soffice = (dir / "no-such-soffice").string();
    const std::string doc = (dir / "letter.docx").string();
    std::ofstream(doc) << "x";
    std::string error;
    EXPECT_FALSE(DocxUtils()->SaveDocxAsPDF(doc, (dir / "letter.pdf").string(), error));
    EXPECT_NE(error.find("LibreOffice"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "letter.pdf"));
    error.clear();
    EXPECT_FALSE(DocxUtils()->PrintDocx((dir / "missing.docx").string(), error));
    EXPECT_FALSE(error.empty());
    TDocxUtils::Default().Soffice = keep;
    SetDocxUtils(nullptr);
}

} // namespace
} // namespace qv
