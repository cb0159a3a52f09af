// Report tables through the C interface, checked as a reader sees them: word boxes from
// pdftotext -bbox and pixels from pdftoppm. The pages are also kept as PNGs in
// <build>/screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "layouttestutil.h"
#include "rdrtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

constexpr double kPt = 72.0 / 25.4;  // points a millimetre
constexpr double kLeft = 20 * kPt;   // body margin
const double kColumnsMm[] = {12, 45, 30, 15, 13, 55};
const bool kRight[] = {true, false, false, true, true, false};
constexpr double kMarginX = 3.0, kMarginY = 2.0;

double ColumnLeft(int c) {
    double x = kLeft;
    for (int i = 0; i < c; ++i) x += kColumnsMm[i] * kPt;
    return x;
}
double ColumnRight(int c) { return ColumnLeft(c + 1); }

struct Word {
    int page;
    double x0, y0, x1, y1;
    std::string text;
};

std::vector<Word> Words(const std::string& pdf) {
    std::string out;
    EXPECT_EQ(RunProgram({"pdftotext", "-bbox", pdf, "-"}, out), 0);
    std::vector<Word> words;
    int page = 0;
    const std::regex word(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<)re");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos) ++page;
        std::smatch m;
        if (std::regex_search(line, m, word))
            words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

// A page as grey levels at 4 pixels a point.
struct Picture {
    int w = 0, h = 0;
    std::string pixels;
    int At(double xPt, double yPt) const {
        const int x = static_cast<int>(xPt * 4), y = static_cast<int>(yPt * 4);
        if (x < 0 || y < 0 || x >= w || y >= h) return -1;
        return static_cast<uint8_t>(pixels[static_cast<size_t>(y) * w + x]);
    }
};

Picture Render(const std::string& pdf, int page, const std::string& dir) {
    std::string out;
    const std::string base = dir + "/p" + std::to_string(page);
    EXPECT_EQ(RunProgram({"pdftoppm", "-gray", "-r", "288", "-f", std::to_string(page), "-l", std::to_string(page),
                          "-singlefile", pdf, base},
                         out),
              0);
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string pgm = s.str();
    Picture p;
    int maxval = 0, consumed = 0;
    EXPECT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &p.w, &p.h, &maxval, &consumed), 3);
    p.pixels = pgm.substr(static_cast<size_t>(consumed) + 1);
    return p;
}

// Every page as a PNG where a person can look at it.
void KeepPictures(const std::string& pdf, const std::string& name) {
    const char* binary = std::getenv("QV_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(binary ? binary : "/tmp") / "screenshots";
    std::filesystem::create_directories(dir);
    std::string out;
    EXPECT_EQ(RunProgram({"pdftoppm", "-png", "-r", "100", pdf, (dir / name).string()}, out), 0);
}

struct Variant {
    const char* name;
    // The Name column's cells set their own left margin and bottom rule colour; the Group
    // column its own left margin.
    bool overrides;
};

const char* const kRemark =
    "arrives late and needs parking near the stage, brings a plus one, speech after dinner, seat away "
    "from the speakers, vegetarian without nuts, leaves early because of the last train home";

// The page, the row format, the columns and the header of the guest list.
std::string ReportHead(const Variant& v) {
    std::string xml =
        "<DOCUMENT><PAGE_STYLE PAGE_WIDTH=\"210mm\" PAGE_HEIGHT=\"150mm\" BODY_MARGIN_LEFT=\"20mm\" "
        "BODY_MARGIN_RIGHT=\"20mm\" BODY_MARGIN_TOP=\"20mm\" BODY_MARGIN_BOTTOM=\"20mm\"/><TABLE>"
        "<ROWFORMAT FONT=\"Helvetica\" FONT_SIZE=\"9pt\" MARGIN=\"2pt\" MARGIN_LEFT=\"3pt\" MARGIN_RIGHT=\"3pt\" "
        "BORDER_WIDTH=\"0pt\" BORDER_WIDTH_BOTTOM=\"0.5pt\" BORDER_COLOR_BOTTOM=\"#999999\">";
    for (int c = 0; c < 6; ++c)
        xml += "<COLUMN WIDTH=\"" + std::to_string(static_cast<int>(kColumnsMm[c])) + "mm\"" +
               (kRight[c] ? " ALIGN=\"RIGHT\"" : "") + (v.overrides && c == 2 ? " MARGIN_LEFT=\"6pt\"" : "") + "/>";
    xml += "</ROWFORMAT><TABLE_HEADER BACKGROUND_FILL=\"#DDDDDD\">";
    for (const char* h : {"No.", "Name", "Group", "Table", "Seat", "Remarks"})
        xml += std::string("<CELL BORDER_WIDTH_BOTTOM=\"1pt\" BORDER_COLOR_BOTTOM=\"black\">") + h + "</CELL>";
    return xml + "</TABLE_HEADER>";
}

std::string Report(const Variant& v, int rows, int longRow) {
    std::string xml = ReportHead(v);
    const char* name = v.overrides ? "<CELL MARGIN_LEFT=\"8pt\" BORDER_COLOR_BOTTOM=\"#CC0000\">" : "<CELL>";
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        xml += std::string(i == longRow ? "<TABLE_ROW BACKGROUND_FILL=\"#F0F0F0\">" : "<TABLE_ROW>") + "<CELL>" + n + "</CELL>" + name + "Guest" + n + " Albers</CELL><CELL>Family</CELL><CELL>" +
               std::to_string(i % 40 + 1) + "</CELL><CELL>" + std::to_string(i % 12 + 1) + "</CELL><CELL>" +
               (i == longRow ? std::string(kRemark) + " " + kRemark + " " + kRemark : std::string(i % 3 ? "" : "vegetarian")) +
               "</CELL></TABLE_ROW>";
    }
    return xml + "</TABLE></DOCUMENT>";
}

std::string MakePdf(const std::string& xml, const std::string& pdf) {
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    const uintn_t doc = lyt_doc_create(u"reporttable", u"pdf");
    EXPECT_NE(doc, 0u);
    std::string error;
    if (lyt_doc_xmlappend(doc, uwstring::fromUTF8(xml).getTerminatedBuffer()) != 0 || lyt_doc_finish(doc) != 0 ||
        lyt_doc_output2file(doc, uwstring::fromUTF8(pdf).getTerminatedBuffer()) != 0)
        error = Utf8(GetErrorMessage());
    lyt_doc_destroy(doc);
    lyt_setproperty(0, u"XSIPATH", u"");
    return error;
}

// The column a word stands in, -1 outside the table.
int ColumnOf(const Word& w) {
    for (int c = 0; c < 6; ++c)
        if (w.x0 >= ColumnLeft(c) - 0.5 && w.x0 < ColumnRight(c)) return c;
    return -1;
}

bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

TEST(ReportTable, CellsArePaddedRuledAndNeverOverlap) {
    const int kRows = 40, kLongRow = 16;
    for (const Variant& v : {Variant{"plain", false}, Variant{"overrides", true}}) {
        SCOPED_TRACE(v.name);
        const std::string dir = ScratchFolder(std::string("reporttable-") + v.name);
        const std::string pdf = dir + "/table.pdf";
        ASSERT_EQ(MakePdf(Report(v, kRows, kLongRow), pdf), "");
        KeepPictures(pdf, std::string("engine-reporttable-") + v.name);
        std::string out;
        ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
        const std::vector<Word> words = Words(pdf);
        const int pages = words.empty() ? 0 : words.back().page;
        ASSERT_GE(pages, 2);

        // Lines: the words of one page at one height, by column.
        std::map<std::pair<int, long>, std::map<int, std::vector<Word>>> lines;
        for (const Word& w : words) lines[{w.page, std::lround(w.y0 * 100)}][ColumnOf(w)].push_back(w);
        for (const auto& [at, columns] : lines) {
            for (const auto& [c, ws] : columns) {
                ASSERT_GE(c, 0) << ws.front().text << " outside the table";
                if (kRight[c]) {
                    EXPECT_NEAR(ws.back().x1, ColumnRight(c) - kMarginX, 0.5) << ws.back().text;
                } else {
                    double margin = kMarginX;
                    if (v.overrides && c == 1 && ws.front().text != "Name") margin = 8.0;  // the cell's own
                    if (v.overrides && c == 2) margin = 6.0;                                // the column's own

                    EXPECT_NEAR(ws.front().x0, ColumnLeft(c) + margin, 0.5) << ws.front().text;
                }
            }
        }

        // Rows, page by page: the header first, then pieces of body rows one under the other.
        int splitPages = 0;
        for (int page = 1; page <= pages; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            std::vector<Word> on;
            for (const Word& w : words)
                if (w.page == page) on.push_back(w);
            std::sort(on.begin(), on.end(), [](const Word& a, const Word& b) { return a.y0 < b.y0 || (a.y0 == b.y0 && a.x0 < b.x0); });
            ASSERT_GE(on.size(), 6u);
            for (int c = 0; c < 6; ++c)
                EXPECT_EQ(on[static_cast<size_t>(c)].text,
                          (std::vector<std::string>{"No.", "Name", "Group", "Table", "Seat", "Remarks"})[static_cast<size_t>(c)]);
            const double headerTop = on[0].y0 - kMarginY, headerBottom = on[0].y1 + kMarginY;
            // Row boxes: each begins where a row number stands (or, for the rest of a split
            // row, right under the header) and ends below its lowest word and margin.
            std::vector<std::pair<double, double>> boxes;  // top, bottom
            std::vector<bool> shaded;                       // the long row's pieces
            for (size_t i = 6; i < on.size(); ++i) {
                const Word& w = on[i];
                const bool starts = ColumnOf(w) == 0 && IsNumber(w.text);
                if (boxes.empty() || starts) {
                    boxes.push_back({w.y0 - kMarginY, w.y1 + kMarginY});
                    shaded.push_back(!starts || w.text == std::to_string(kLongRow));
                }
                boxes.back().second = std::max(boxes.back().second, w.y1 + kMarginY);
            }
            ASSERT_FALSE(boxes.empty());
            EXPECT_NEAR(boxes.front().first, headerBottom, 0.05);
            for (size_t r = 1; r < boxes.size(); ++r) EXPECT_NEAR(boxes[r].first, boxes[r - 1].second, 0.05) << r;
            if (page > 1 && ColumnOf(on[6]) != 0) ++splitPages;

            const Picture pic = Render(pdf, page, dir);
            ASSERT_GT(pic.w, 0);
            const double nameX = ColumnLeft(1) + 40 * kPt, groupX = ColumnLeft(2) + 25 * kPt;
            const double outsideX = ColumnRight(5) + 5;
            // Grey over the whole header box, a black rule at its foot, white around it.
            for (double y = headerTop + 0.5; y < headerBottom - 1.25; y += 0.5) {
                EXPECT_NEAR(pic.At(nameX, y), 0xDD, 3) << y;
                EXPECT_GE(pic.At(outsideX, y), 250) << y;
            }
            EXPECT_GE(pic.At(nameX, headerTop - 1), 250);
            EXPECT_LE(pic.At(nameX, headerBottom - 0.5), 40);
            // A grey rule under every body row (red under the Name cells that ask for it),
            // white just above it and in the next row's top margin.
            for (size_t r = 0; r < boxes.size(); ++r) {
                const auto& [top, bottom] = boxes[r];
                // Shading and rules: on both pages of the long row, which is shaded.
                EXPECT_NEAR(pic.At(groupX, bottom - 0.25), 0x99, 12) << bottom;
                EXPECT_NEAR(pic.At(groupX, top + 1), shaded[r] ? 0xF0 : 0xFF, 3) << top;
                EXPECT_NEAR(pic.At(groupX, bottom - 1.25), shaded[r] ? 0xF0 : 0xFF, 3) << bottom;
                const bool nextShaded = r + 1 < boxes.size() && shaded[r + 1];
                EXPECT_NEAR(pic.At(groupX, bottom + 1), nextShaded ? 0xF0 : 0xFF, 3) << bottom;
                if (v.overrides) EXPECT_LT(pic.At(nameX, bottom - 0.25), 0x99 - 20) << bottom;
            }
        }
        // The long row was cut at a page end and went on under the repeated header.
        EXPECT_GE(splitPages, 1);
    }
}

// The column a word of the split-row guest list belongs in, by its form: row numbers,
// "GuestN Albers", "Family", "T<n>", "S<n>" and remark words "r<row>w<k>".
int ExpectedColumn(const std::string& t) {
    if (IsNumber(t)) return 0;
    if (t.rfind("Guest", 0) == 0 || t == "Albers") return 1;
    if (t == "Family") return 2;
    if (t.size() > 1 && t[0] == 'T' && IsNumber(t.substr(1))) return 3;
    if (t.size() > 1 && t[0] == 'S' && IsNumber(t.substr(1))) return 4;
    if (t.size() > 1 && t[0] == 'r') return 5;
    return -1;
}

// Rows cut at page ends keep every cell in its column and framed on each page they span:
// unseated guests (empty Table and Seat), rows that end in one cell while another goes on,
// and a row longer than two pages.
TEST(ReportTable, SplitRowsKeepEveryCellInItsColumn) {
    const int kRows = 150, kLongRow = 70;
    std::string xml = ReportHead(Variant{"plain", false});
    std::multiset<std::string> expected;
    for (int i = 1; i <= kRows; ++i) {
        const std::string n = std::to_string(i);
        const bool seated = i % 3 != 0;
        // Remarks of 0 to 23 words, and 400 in the long row.
        const int remarkWords = i == kLongRow ? 400 : (i * 7) % 24;
        std::string remark;
        for (int k = 0; k < remarkWords; ++k) remark += (k ? " r" : "r") + n + "w" + std::to_string(k);
        const std::string table = seated || i == kLongRow ? "T" + std::to_string(i % 40 + 1) : "";
        const std::string seat = seated || i == kLongRow ? "S" + std::to_string(i % 12 + 1) : "";
        xml += "<TABLE_ROW><CELL>" + n + "</CELL><CELL>Guest" + n + " Albers</CELL><CELL>Family</CELL><CELL>" + table +
               "</CELL><CELL>" + seat + "</CELL><CELL>" + remark + "</CELL></TABLE_ROW>";
        std::istringstream words(n + " Guest" + n + " Albers Family " + table + " " + seat + " " + remark);
        for (std::string w; words >> w;) expected.insert(w);
    }
    xml += "</TABLE></DOCUMENT>";
    const std::string dir = ScratchFolder("reporttable-splitrows");
    const std::string pdf = dir + "/table.pdf";
    ASSERT_EQ(MakePdf(xml, pdf), "");
    KeepPictures(pdf, "engine-reporttable-splitrows");
    const std::vector<Word> words = Words(pdf);
    const int pages = words.empty() ? 0 : words.back().page;
    ASSERT_GE(pages, 4);

    std::multiset<std::string> seen;
    int continued = 0;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        std::vector<Word> on;
        for (const Word& w : words)
            if (w.page == page && w.text != "No." && w.text != "Name" && w.text != "Group" && w.text != "Table" &&
                w.text != "Seat" && w.text != "Remarks")
                on.push_back(w);
        std::sort(on.begin(), on.end(), [](const Word& a, const Word& b) { return a.y0 < b.y0 || (a.y0 == b.y0 && a.x0 < b.x0); });
        ASSERT_FALSE(on.empty());
        for (const Word& w : on) {
            seen.insert(w.text);
            EXPECT_EQ(ColumnOf(w), ExpectedColumn(w.text)) << w.text << " at x " << w.x0;
        }
        if (page > 1 && ColumnOf(on.front()) != 0) ++continued;
        // Row pieces as in the test above; each has the grey rule under every one of its cells.
        std::vector<std::pair<double, double>> boxes;
        for (const Word& w : on) {
            if (boxes.empty() || (ColumnOf(w) == 0 && IsNumber(w.text))) boxes.push_back({w.y0 - kMarginY, 0});
            boxes.back().second = std::max(boxes.back().second, w.y1 + kMarginY);
        }
        const Picture pic = Render(pdf, page, dir);
        ASSERT_GT(pic.w, 0);
        for (const auto& [top, bottom] : boxes)
            for (int c = 0; c < 6; ++c)
                EXPECT_NEAR(pic.At((ColumnLeft(c) + ColumnRight(c)) / 2, bottom - 0.25), 0x99, 12)
                    << "column " << c << " row piece at " << top;
    }
    EXPECT_EQ(seen, expected);
    // Rows went on under the repeated header, the long one over more than two pages.
    EXPECT_GE(continued, 3);
}

// A table with a header and no rows prints its header, whole on one page: alone, and after
// text that fills pages.
TEST(ReportTable, HeaderWithoutRowsPrints) {
    const std::string dir = ScratchFolder("reporttable-headeronly");
    std::string fill;
    for (int i = 0; i < 40; ++i) fill += "<BLOCK FONT=\"Helvetica\">line" + std::to_string(i) + "</BLOCK>";
    for (const std::string& before : {std::string(), fill}) {
        SCOPED_TRACE(before.empty() ? "alone" : "after a full page");
        const std::string pdf = dir + "/table.pdf";
        std::string xml = ReportHead(Variant{"plain", false});
        xml.insert(xml.find("<TABLE>"), before);
        ASSERT_EQ(MakePdf(xml + "</TABLE></DOCUMENT>", pdf), "");
        const std::vector<Word> words = Words(pdf);
        std::vector<std::string> header;
        std::set<int> pages;
        for (const Word& w : words)
            if (w.text.rfind("line", 0) != 0) {
                header.push_back(w.text);
                pages.insert(w.page);
            }
        EXPECT_EQ(header, (std::vector<std::string>{"No.", "Name", "Group", "Table", "Seat", "Remarks"}));
        EXPECT_EQ(pages.size(), 1u);
    }
}

// Inline tables nested 65 deep are refused with an error that says why; 64 levels are laid out.
TEST(ReportTable, TablesNestedTooDeepAreRefused) {
    for (const int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        std::u16string xml = u"<document version=\"3.0\"><body><block>";
        for (int i = 0; i < depth; ++i) xml += u"<table><tr><td>";
        xml += u"deepest";
        for (int i = 0; i < depth; ++i) xml += u"</td></tr></table>";
        xml += u"</block></body></document>";
        lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
        const uintn_t doc = lyt_doc_create(u"nested", u"pdf");
        ASSERT_NE(doc, 0u);
        lyt_doc_appendxml(doc, xml.c_str());
        lyt_doc_finish(doc);
        const std::string pdf = ScratchFolder("nested") + "/nested.pdf";
        ASSERT_EQ(lyt_doc_output2file(doc, uwstring::fromUTF8(pdf).getTerminatedBuffer()), 0);
        const std::string errors = Utf8(uwstring(lyt_getproperty(doc, u"ERRORLIST")));
        lyt_doc_destroy(doc);
        lyt_setproperty(0, u"XSIPATH", u"");
        std::string text;
        RunProgram({"pdftotext", pdf, "-"}, text);
        if (depth == 64) {
            EXPECT_EQ(errors.find("nested"), std::string::npos) << errors;
            EXPECT_NE(text.find("deepest"), std::string::npos);
        } else {
            EXPECT_NE(errors.find("Tables nested more than 64 deep are not laid out"), std::string::npos) << errors;
            EXPECT_EQ(text.find("deepest"), std::string::npos);
        }
    }
}

}  // namespace
