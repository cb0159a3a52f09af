// Word documents through LibreOffice: PDF text by pdftotext, merged order, errors, and
// no run at all for an empty merge. Fixtures are made with python-docx.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <tuple>
#include <unistd.h>

#include "reports/docx.h"

#include <QColor>
#include <QImage>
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
        // A folder of each test's own: cases run as processes side by side, and one clearing a
        // shared folder took the others' letters and server from under them.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(std::getenv("QV_BINARY_DIR")) / "testhome" /
              ("docx-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (!HasFailure())
            fs::remove_all(dir);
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

// A letter whose pictures are linked, not embedded: one to a local file, one to an
// address of a local web server, and a field including a picture from that server.
// Converting, printing and merging read neither and fetch nothing; the user is told.
TEST_F(Docx, LinkedPicturesAreNeitherReadNorFetched)
{
    if (!HaveOffice() || std::system("command -v pdfimages >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice, python-docx or pdfimages missing";
    // A web server on the loopback interface that logs every request line.
    const fs::path log = dir / "requests.log", portFile = dir / "port";
    std::ofstream(dir / "server.py")
        << "import http.server,sys\n"
           "class H(http.server.SimpleHTTPRequestHandler):\n"
           "    def log_message(self, *a):\n"
           "        open(sys.argv[1], 'a').write(self.requestline + '\\n')\n"
           "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
           "open(sys.argv[2] + '.tmp', 'w').write(str(s.server_address[1]))\n"
           "import os; os.rename(sys.argv[2] + '.tmp', sys.argv[2])\n"
           "os.chdir(sys.argv[3]); s.serve_forever()\n";
    const std::string pid = Shell("cd '" + dir.string() + "' && /usr/bin/python3 server.py '" + log.string() + "' '" +
                                  portFile.string() + "' '" + dir.string() + "' >/dev/null 2>&1 & echo $!");
    struct TKill {
        std::string Pid;
        ~TKill() { std::system(("kill " + Pid + " 2>/dev/null").c_str()); }
    } kill{std::to_string(std::atoi(pid.c_str()))};
    // Python starts slowly on a loaded machine: wait for the port as long as the server lives.
    const auto alive = [&] { return ::kill(std::atoi(pid.c_str()), 0) == 0; };
    for (int i = 0; i < 6000 && !fs::exists(portFile) && alive(); ++i)
        ::usleep(20000);
    ASSERT_TRUE(fs::exists(portFile)) << "the test's web server did not start";
    std::string port;
    std::ifstream(portFile) >> port;
    // A picture that would show, served by the server and lying beside the letters.
    const std::string png = (dir / "secret.png").string();
    QImage picture(60, 60, QImage::Format_RGB32);
    picture.fill(QColor(200, 0, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    fs::copy_file(png, dir / "tracker.png");
    fs::copy_file(png, dir / "field.png");
    // python-docx embeds the picture; the relationship is then turned into a link, or
    // the picture into a gzip-compressed SVG that shows the file the target names.
    std::ofstream(dir / "linked.py")
        << "import docx,sys,zipfile,re,gzip\n"
           "out, target, field = sys.argv[1], sys.argv[2], sys.argv[3]\n"
           "d = docx.Document(); d.add_paragraph('Dear Ann'); d.add_picture(sys.argv[4]); d.save(out + '.tmp')\n"
           "zin = zipfile.ZipFile(out + '.tmp'); zout = zipfile.ZipFile(out, 'w')\n"
           "for n in zin.namelist():\n"
           "    b = zin.read(n)\n"
           "    if n == 'word/media/image1.png' and len(sys.argv) > 5:\n"
           "        zout.writestr(n, gzip.compress(('<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"60\">'\n"
           "            '<image width=\"60\" height=\"60\" href=\"%s\"/></svg>' % target).encode())); continue\n"
           "    if len(sys.argv) > 5: zout.writestr(n, b); continue\n"
           "    if n == 'word/media/image1.png': continue\n"
           "    if n == 'word/_rels/document.xml.rels':\n"
           "        b = re.sub(rb'Target=\"media/image1.png\"', b'Target=\"' + target.encode() + b'\" TargetMode=\"External\"', b)\n"
           "    if n == 'word/document.xml':\n"
           "        b = b.replace(b'r:embed=', b'r:link=')\n"
           "        if field: b = b.replace(b'</w:body>', b'<w:p><w:fldSimple w:instr=\"INCLUDEPICTURE &quot;' + field.encode() + b'&quot; \\\\d\"><w:r><w:t>x</w:t></w:r></w:fldSimple></w:p></w:body>')\n"
           "    zout.writestr(n, b)\n"
           "zout.close()\n";
    const std::string local = (dir / "local.docx").string(), remote = (dir / "remote.docx").string();
    const std::string svg = (dir / "svg.docx").string();
    const std::string base = "http://127.0.0.1:" + port + "/";
    for (const auto& [file, target, field, mode] :
         {std::tuple{local, "file://" + png, std::string(), std::string()},
          {svg, "file://" + png, std::string(), std::string(" svg")},
          {remote, base + "tracker.png", base + "field.png", std::string()}})
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + (dir / "linked.py").string() + "' '" + file + "' '" + target +
                               "' '" + field + "' '" + png + "'" + mode)
                                  .c_str()),
                  0);
    // The main part in UTF-32BE embeds, through a relationship of another type, the letter
    // that links the local picture.
    const std::string chunk = (dir / "chunk.docx").string();
    std::ofstream(dir / "chunk.py")
        << "import docx,sys,zipfile\n"
           "d = docx.Document(); d.add_paragraph('Dear Ann'); d.save(sys.argv[1] + '.tmp')\n"
           "zin = zipfile.ZipFile(sys.argv[1] + '.tmp'); zout = zipfile.ZipFile(sys.argv[1], 'w')\n"
           "for n in zin.namelist():\n"
           "    b = zin.read(n)\n"
           "    if n == 'word/document.xml':\n"
           "        b = b.replace(b'</w:body>', b'<w:altChunk r:id=\"rIdC\"/></w:body>')\n"
           "        b = b.decode().replace('encoding=\"UTF-8\"', 'encoding=\"UTF-32\"').encode('utf-32-be')\n"
           "    if n == 'word/_rels/document.xml.rels':\n"
           "        b = b.replace(b'</Relationships>', b'<Relationship Id=\"rIdC\" Type=\"http://schemas.'\n"
           "            b'openxmlformats.org/officeDocument/2006/relationships/customXmlData\" Target=\"c.bin\"/>'\n"
           "            b'</Relationships>')\n"
           "    zout.writestr(n, b)\n"
           "zout.writestr('word/c.bin', open(sys.argv[2], 'rb').read())\n"
           "zout.close()\n";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (dir / "chunk.py").string() + "' '" + chunk + "' '" + local + "'").c_str()),
              0);
    // The fixture does what it claims: the link is there.
    EXPECT_NE(Shell("unzip -p '" + remote + "' word/_rels/document.xml.rels").find(base + "tracker.png"),
              std::string::npos);

    const auto images = [](const std::string& pdf) {
        const std::string list = Shell("pdfimages -list '" + pdf + "'");
        size_t lines = 0;
        for (char ch : list)
            lines += ch == '\n';
        EXPECT_GE(lines, 2u) << list;
        return lines - 2; // a two-line header
    };
    TDocxUtils u;
    const fs::path printer = dir / "printer";
    std::ofstream(printer) << "#!/bin/sh\ncp \"$1\" '" << (dir / "printed.pdf").string() << "'\n";
    fs::permissions(printer, fs::perms::owner_all);
    u.Lp = printer.string();
    for (const std::string& doc : {local, svg, remote}) {
        SCOPED_TRACE(doc);
        const std::string pdf = doc + ".pdf";
        u.SaveDocxAsPDF(doc, pdf);
        EXPECT_NE(Shell("pdftotext '" + pdf + "' -").find("Dear Ann"), std::string::npos);
        EXPECT_EQ(images(pdf), 0u);
        ASSERT_FALSE(u.LeftOut.empty());
        EXPECT_NE(u.LeftOut.front().find(doc == remote ? base + "tracker.png" : png), std::string::npos)
            << u.LeftOut.front();
    }
    EXPECT_EQ(u.LeftOut.size(), 2u) << "the linked picture and the including field";
    u.SaveDocxAsPDF(chunk, chunk + ".pdf");
    EXPECT_NE(Shell("pdftotext '" + chunk + ".pdf' -").find("Dear Ann"), std::string::npos);
    EXPECT_EQ(images(chunk + ".pdf"), 0u);
    ASSERT_FALSE(u.LeftOut.empty());
    EXPECT_NE(u.LeftOut.front().find("embedded document"), std::string::npos) << u.LeftOut.front();
    for (const std::string& doc : {svg, remote}) {
        u.PrintDocx(doc);
        EXPECT_EQ(images((dir / "printed.pdf").string()), 0u) << doc;
        EXPECT_FALSE(u.LeftOut.empty()) << doc;
    }
    const std::string merged = (dir / "merged.docx").string();
    u.MergeDocuments({local, svg, remote, chunk}, merged);
    EXPECT_EQ(u.LeftOut.size(), 6u) << ::testing::PrintToString(u.LeftOut);
    const std::string parts = Shell("unzip -p '" + merged + "'");
    EXPECT_EQ(parts.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(parts.find("file://"), std::string::npos); // the picture's name may stay, its link not
    u.SaveDocxAsPDF(merged, (dir / "merged.pdf").string());
    EXPECT_EQ(images((dir / "merged.pdf").string()), 0u);

    std::ifstream in(log);
    std::string requests((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(requests, "") << "the server was asked";
    // The server does answer: the test would see a fetch.
    EXPECT_NE(Shell("/usr/bin/python3 -c \"import urllib.request;print(len(urllib.request.urlopen('" + base +
                    "tracker.png').read()))\""),
              "0\n");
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
