// Random layout markup from the vocabulary (paragraphs long enough to wrap, headings, blocks,
// lists short and of hundreds of items, tables nested in cells, rows and cells, blocks inside
// paragraphs and items and straight in tables and rows, text and tables between items,
// ideographs in cells, fields and fields inside fields (with tables and page breaks),
// positioned areas (also inside page breaks), headers and footers (with tables, also between
// items), page breaks and form feeds, content in page breaks and vertical space, protect,
// fonts, line breaks, attributes, white space, a first page of other margins than the pages
// after it, pages without margins), laid out by lytpdf on the layout road and printed into a
// report block and a report cell; on the report roads after report blocks, with the following
// pages' style (narrower, wider, landscape) directly before a block or a table with a repeated
// header row, and right-to-left runs in the carried text. Oracles: no sanitizer report; an
// end within a time linear in the input's size; every word printed exactly once, each flow
// (the body, a cell, an area) in order down its pages; no two words over each other outside
// the positioned areas; each word of an area inside the area's box; header and footer words
// on the pages; every word inside its page's media box; each header cell over its column on
// every page. A short fixed-seed pass at nesting 1 and 2, and one input of each road at
// nesting 3, runs with the tests; QV_MARKUP_FUZZ_RUNS, QV_MARKUP_FUZZ_SEED and
// QV_MARKUP_FUZZ_NESTING (tables in cells of tables: 2, 3) run a longer one by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "layouttestutil.h"

using namespace qvt::testing;

namespace {

struct Placed {
    int page = 0;
    double x = 0, top = 0, bottom = 0, right = 0;
};

// A positioned area's box, in points from the page's top left corner.
struct AreaBox {
    double left = 0, width = 0;
};

constexpr double kPointsPerCm = 72.0 / 2.54;
// Flows of words that repeat on every page (headers and footers) are negative.
constexpr int kRepeatingFlow = -1;

class Generator {
public:
    // Tables nest inside cells down to `nesting` levels.
    Generator(uint32_t seed, int nesting) : random_(seed), nesting_(nesting) {}

    // Now and then a first page of other margins than the pages after it (a letterhead's
    // first and following masters), as the road gives it; empty for the same pages throughout.
    // On the report roads the following pages' style stands at a place of its own: after a
    // first block, or directly before a block or a table (with a repeated header row) when
    // blocks have filled a page or more, and the pages after it may turn to landscape.
    std::string PageStyle(int road) {
        if (!Chance(35)) return "";
        static const double lefts[] = {0, 1, 2.5, 8}, rights[] = {0, 1, 2, 5};
        const double firstLeft = lefts[Pick(0, 3)], firstRight = rights[Pick(0, 3)];
        const double nextLeft = lefts[Pick(0, 3)], nextRight = rights[Pick(0, 3)];
        char style[320];
        if (road == 0) {
            std::snprintf(style, sizeof style,
                          "<documentstyle><pagestyle page=\"FIRST\" body-margin-left=\"%gcm\" body-margin-right=\"%gcm\"/>"
                          "<pagestyle page=\"SECOND\" body-margin-left=\"%gcm\" body-margin-right=\"%gcm\"/></documentstyle>",
                          firstLeft, firstRight, nextLeft, nextRight);
            return style;
        }
        // A report's first style holds for every page, one after the first block for the
        // pages after the first.
        std::snprintf(style, sizeof style, "<PAGE_STYLE BODY_MARGIN_LEFT=\"%gcm\" BODY_MARGIN_RIGHT=\"%gcm\"/>", firstLeft,
                      firstRight);
        std::string s = style;
        const int place = Pick(0, 2);
        if (place == 0) s += "<BLOCK> </BLOCK>";
        else
            // Mostly enough to fill the first page, so that the style comes on a later one.
            for (int i = Pick(2, 5); i > 0; --i) s += "<BLOCK>" + ReportWords(Pick(300, 600)) + "</BLOCK>";
        std::snprintf(style, sizeof style, "<PAGE_STYLE%s BODY_MARGIN_LEFT=\"%gcm\" BODY_MARGIN_RIGHT=\"%gcm\"/>",
                      Chance(25) ? " PAGE_WIDTH=\"297mm\" PAGE_HEIGHT=\"210mm\"" : "", nextLeft, nextRight);
        s += style;
        if (place == 2) s += ReportTable();
        else if (place == 1) s += "<BLOCK>" + ReportWords(Pick(100, 500)) + "</BLOCK>";
        return s;
    }
    // Words of the body's flow written straight into report markup.
    std::string ReportWords(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            const std::string w = "w" + std::to_string(words.size());
            words.emplace_back(w, 0);
            s += (i ? " " : "") + w;
            // Now and then a right-to-left run in the Latin text (the oracle does not follow
            // it: a text extractor orders such runs as it likes).
            if (Chance(3)) s += " \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
        }
        return s;
    }
    // A report table with a header row that repeats on each page it runs over: the header's
    // words stand over the words of their columns.
    std::string ReportTable() {
        const int columns = Pick(2, 4), rowCount = Pick(40, 160);
        std::string s = "<TABLE><TABLE_HEADER>";
        for (int c = 0; c < columns; ++c) s += "<CELL>hc" + std::to_string(c) + "</CELL>";
        s += "</TABLE_HEADER>";
        for (int r = 0; r < rowCount; ++r) {
            s += "<TABLE_ROW>";
            for (int c = 0; c < columns; ++c) {
                const std::string w = "w" + std::to_string(words.size());
                words.emplace_back(w, 0);
                columnOf[w] = c;
                s += "<CELL>" + w + "</CELL>";
            }
            s += "</TABLE_ROW>";
        }
        return s + "</TABLE>";
    }
    std::string Body() {
        std::string s;
        if (Chance(15)) s += Region(0);
        const int n = Pick(1, 8);
        for (int i = 0; i < n; ++i) s += Space() + Block(0, 0);
        if (Chance(10)) s += Region(0);
        return s + Space();
    }
    // Each word, with the flow it belongs to; in the order written.
    std::vector<std::pair<std::string, int>> words;
    // Of each header or footer word: header (0) or footer (1), and the how-manieth of its kind.
    std::map<std::string, std::pair<int, int>> regionOf;
    int regionCount[2] = {0, 0};
    // Of each header or footer word given in the body: the body's word before it.
    std::map<std::string, std::string> wordBefore;
    // The box of each area's flow.
    std::map<int, AreaBox> areas;
    // Flows of cells inside an area (a table in a field there): they lie over the flow too.
    std::set<int> inArea;
    // The cell each cell's flow stands in (0: none), and the cells of each row, left to right.
    std::map<int, int> enclosingCell;
    std::vector<std::vector<int>> rows;
    // Of each row: whether its table stands straight in the body, outside any paragraph, list
    // or cell. Laid out as layout markup, such a table's cells have no padding: the words of
    // one cell may end right at the edge where the next cell's begin.
    std::vector<bool> bodyRows;
    // Of each word in a report table under a repeated header: its column.
    std::map<std::string, int> columnOf;

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }

    std::string Space() {
        static const char* spaces[] = {" ", " ", " ", "\n", "\n    ", "\n\t\t", "  \n  "};
        return spaces[Pick(0, 6)];
    }
    std::string Words(int flow) {
        std::string s;
        // Now and then a paragraph's worth: long enough to wrap in a cell, an item or an area.
        const int n = Chance(8) ? Pick(25, 60) : Pick(1, 4);
        for (int i = 0; i < n; ++i) {
            const std::string w = "w" + std::to_string(words.size());
            words.emplace_back(w, flow);
            s += (i ? (Chance(15) ? "\n  " : " ") : "") + w;
        }
        return s;
    }
    std::string Attributes() {
        std::string a;
        if (Chance(10)) a += Chance(30) ? " min-height=\"30cm\"" : " min-height=\"2cm\"";
        if (Chance(10)) a += " keep-with-next=\"always\"";
        if (Chance(8)) a += " font-size=\"" + std::to_string(Pick(6, 30)) + "pt\"";
        return a;
    }
    std::string Inline(int flow, int fieldDepth = 0) {
        switch (Pick(0, 8)) {
        case 0: return "<font size=\"" + std::to_string(Pick(6, 24)) + "\">" + Words(flow) + "</font>";
        case 1: return "<span>" + Words(flow) + "</span>";
        case 2: return Words(flow) + "<br/>";
        case 3: {
            // A field, now and then with fields, a table or a page break inside it.
            if (fieldDepth >= 3) return Words(flow);
            const std::string head = Words(flow);
            std::string inner;
            switch (Pick(0, 5)) {
            case 0:
            case 1: inner = " " + Inline(flow, fieldDepth + 1) + " " + Words(flow); break;
            case 2:
                // Outside cells only, so that tables nest no deeper than the run asks.
                if (cell_ == 0) inner = " <table>" + Row(nesting_, false) + "</table> " + Words(flow);
                break;
            case 3: inner = " <pagebreak/> " + Words(flow); break;
            default: break;
            }
            return "<field>" + head + inner + "</field>";
        }
        case 4:
            // A page break or form feed: it breaks the page, or is refused with a warning
            // where none can begin (a cell, an area, a header); the words go on either way.
            // What a page break or vertical space holds follows it in its flow.
            switch (Pick(0, 3)) {
            case 0: return Words(flow) + " <pagebreak/> " + Words(flow);
            case 1: return Words(flow) + " <ff/> " + Words(flow);
            case 2: return Words(flow) + " <pagebreak>" + Words(flow) + "</pagebreak> " + Words(flow);
            default: return Words(flow) + " <vert height=\"0.5cm\">" + Words(flow) + "</vert> " + Words(flow);
            }
        default: return Words(flow);
        }
    }
    // A positioned area of its own flow, at a place of its own on the page.
    std::string Area() {
        const int flow = ++flows_;
        const int slot = static_cast<int>(areas.size());
        const double left = 1 + (slot % 3) * 6, width = 5;
        areas[flow] = {left * kPointsPerCm, width * kPointsPerCm};
        char place[96];
        std::snprintf(place, sizeof place, " left=\"%gcm\" top=\"%dcm\" width=\"%gcm\"", left, 2 + (slot / 3 % 12) * 2, width);
        std::string s = std::string("<area") + place + ">";
        const int n = Pick(1, 2);
        const int outer = area_;
        area_ = flow;
        for (int i = 0; i < n; ++i) s += Space() + (Chance(50) ? Text(flow) : "<p>" + Text(flow) + "</p>");
        area_ = outer;
        return s + "</area>";
    }
    // A header or footer given in the body: its words repeat on the pages after.
    std::string Region(int flow) {
        const int kind = Chance(50) ? 0 : 1;
        const char* tag = kind == 0 ? "header-content" : "footer-content";
        std::string s = std::string("<") + tag + ">";
        const int n = Pick(1, 2);
        const int number = regionCount[kind]++;
        // In the body, the word before it in the body's flow: the region holds from its page on.
        std::string before;
        for (size_t i = words.size(); flow == 0 && i-- > 0;)
            if (words[i].second == 0) {
                before = words[i].first;
                break;
            }
        auto word = [&] {
            const std::string w = "r" + std::to_string(words.size());
            words.emplace_back(w, kRepeatingFlow);
            regionOf[w] = {kind, number};
            if (!before.empty()) wordBefore[w] = before;
            return w;
        };
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + word();
        // Now and then a table in it.
        if (Chance(30)) s += "<table><tr><td>" + word() + "</td><td>" + word() + "</td></tr></table>";
        return s + "</" + tag + ">";
    }
    // Filler the oracle does not follow: a text extractor cuts such a run where it likes.
    std::string Ideographs(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            const int c = 0x4e00 + Pick(0, 0x4ff);
            s += static_cast<char>(0xe0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            s += static_cast<char>(0x80 | (c & 0x3f));
        }
        return s;
    }
    std::string Text(int flow) {
        std::string s;
        const int n = Pick(1, 3);
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + Inline(flow);
        return s;
    }
    // What a paragraph or item holds: text, now and then with a block inside it.
    std::string Content(int depth, int flow) {
        if (depth >= 3 || !Chance(25)) return Text(flow);
        ++inText_;
        std::string s = Text(flow) + Space() + Block(std::max(depth + 1, nesting_), flow);
        --inText_;
        return Chance(50) ? s + Space() + Text(flow) : s;
    }
    std::string Cell(int depth) {
        const int flow = ++flows_;
        if (area_) inArea.insert(flow);
        enclosingCell[flow] = cell_;
        const int outer = cell_;
        cell_ = flow;
        std::string s = "<td" + Attributes() + ">";
        // Now and then a sentence of ideographs, which breaks between any two of them.
        if (Chance(10)) s += Words(flow) + " " + Ideographs(Pick(20, 90)) + " ";
        const int n = Pick(1, 3);
        for (int i = 0; i < n; ++i) s += Space() + (Chance(50) ? Text(flow) : Block(depth + 1, flow));
        cell_ = outer;
        lastCell_ = flow;
        return s + "</td>";
    }
    // A block standing straight in a table or row: a cell of its own, a flow of its own.
    std::string LooseBlock() {
        const int flow = ++flows_;
        if (area_) inArea.insert(flow);
        enclosingCell[flow] = cell_;
        return "<block>" + Words(flow) + "</block>";
    }
    std::string Row(int depth, bool inBody) {
        std::string s = "<tr>";
        std::vector<int> cells;
        const int n = Pick(1, 3);
        for (int i = 0; i < n; ++i) {
            if (Chance(8)) s += Space() + LooseBlock();
            s += Space() + Cell(depth);
            cells.push_back(lastCell_);
        }
        rows.push_back(cells);
        bodyRows.push_back(inBody);
        return s + Space() + "</tr>";
    }
    std::string Block(int depth, int flow) {
        const int kind = depth >= nesting_ ? (Chance(8) ? 8 : Pick(0, 3)) : Pick(0, 11);
        static const char* heads[] = {"p", "h1", "h2", "h3", "h4", "h5", "block"};
        switch (kind) {
        case 0:
        case 1: {
            const char* h = heads[Pick(0, 6)];
            return std::string("<") + h + Attributes() + ">" + Content(depth, flow) + "</" + h + ">";
        }
        case 2: return Text(flow);
        case 3: {
            const bool ordered = Chance(50);
            std::string s = ordered ? (Chance(30) ? "<ol type=\"A\">" : "<ol>") : "<ul>";
            ++inText_;
            // Now and then a guest list of hundreds of items.
            const bool longList = depth == 0 && Chance(6);
            const int n = longList ? Pick(100, 400) : Pick(1, 5);
            for (int i = 0; i < n; ++i) {
                if (longList) {
                    s += "<li>" + Words(flow) + "</li>";
                    continue;
                }
                // A header or footer between items leaves the list whole.
                if (Chance(4)) s += Region(flow);
                // Text, a block or a table between items print there.
                if (Chance(10))
                    s += Space() + (Chance(40) ? Block(std::max(depth + 1, nesting_), flow) : Content(depth, flow));
                else
                    s += Space() + "<li>" + Content(depth, flow) + "</li>";
            }
            --inText_;
            return s + Space() + (ordered ? "</ol>" : "</ul>");
        }
        case 4:
        case 5: {
            // Cells hold their own flows; the body's order goes on after the table.
            std::string s = "<table>";
            const int n = Pick(1, 3);
            const bool inBody = flow == 0 && inText_ == 0;
            for (int i = 0; i < n; ++i)
                s += Space() + (Chance(10) ? LooseBlock() : Chance(30) ? Cell(depth) : Row(depth, inBody));
            return s + Space() + "</table>";
        }
        case 6: return Row(depth, flow == 0 && inText_ == 0);
        case 7: return Cell(depth);
        case 8:
            // A positioned area, now and then inside a page break.
            if (Chance(40)) return Chance(25) && flow == 0 ? "<pagebreak>" + Area() + "</pagebreak>" : Area();
            [[fallthrough]];
        case 9: {
            std::string s = "<protect>";
            const int n = Pick(1, 2);
            for (int i = 0; i < n; ++i) s += Space() + Block(depth + 1, flow);
            return s + "</protect>";
        }
        default: return "<p" + Attributes() + ">" + Content(depth, flow) + "</p>";
        }
    }

    std::mt19937 random_;
    int nesting_ = 1;
    int flows_ = 0;
    int cell_ = 0;  // the cell being written
    int lastCell_ = 0;
    int inText_ = 0;  // paragraphs and lists the markup being written stands in
    int area_ = 0;    // the area being written
};

// Where the words inside one cell (its own and those of the cells nested in it) lie on a page.
struct Span {
    double left = 1e9, right = -1e9;
};

std::string Escaped(const std::string& markup) {
    std::string out;
    for (char ch : markup) out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '"' ? "&quot;" : std::string(1, ch);
    return out;
}

}  // namespace

TEST(MarkupFuzz, EveryWordOnceInOrderWithinTimeAndNoSanitizerReport) {
    const char* runsText = std::getenv("QV_MARKUP_FUZZ_RUNS");
    const char* seedText = std::getenv("QV_MARKUP_FUZZ_SEED");
    const char* nestingText = std::getenv("QV_MARKUP_FUZZ_NESTING");
    const int runs = runsText ? std::atoi(runsText) : 31;
    const int nesting = nestingText ? std::atoi(nestingText) : 1;
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 110;
    const std::string dir = ScratchFolder("markupfuzz");
    static const std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    // Each input: its seed, its road (the layout road, a report block, a report cell) and
    // how deep its tables nest.
    struct Input {
        uint32_t seed;
        int road, nesting;
    };
    std::vector<Input> inputs;
    for (int run = 0; run < runs; ++run)
        // The roads in turn; by default every other three runs nest tables two deep, and the
        // last three three deep.
        inputs.push_back({seed + static_cast<uint32_t>(run), run % 3, nestingText ? nesting : run >= 28 ? 3 : 1 + run / 3 % 2});
    // Inputs of longer runs that found faults stay in the fixed pass.
    if (!seedText) inputs.insert(inputs.end(), {{1039, 0, 1}, {1201, 0, 1}, {20136, 1, 1}});
    for (const Input& input : inputs) {
        Generator generator(input.seed, input.nesting);
        const int road = input.road;
        const std::string style = generator.PageStyle(road);
        const std::string body = generator.Body();
        const bool report = road != 0;
        const std::string printed = Escaped("<x>" + body + "</x>");
        const std::string xml =
            road == 0   ? "<document>" + style + "<body>" + body + "</body></document>"
            : road == 1 ? "<DOCUMENT>" + style + "<BLOCK PRINTXML=\"TRUE\">" + printed + "</BLOCK></DOCUMENT>"
                        : "<DOCUMENT>" + style + "<TABLE><TABLE_ROW><CELL PRINTXML=\"TRUE\">" + printed +
                              "</CELL></TABLE_ROW></TABLE></DOCUMENT>";
        // Kept per seed, so that a finding can be laid out again by hand.
        const std::string stem = dir + "/seed" + std::to_string(input.seed);
        const std::string in = stem + ".xml", pdf = stem + ".pdf";
        WriteFile(in, xml);
        std::remove(pdf.c_str());
        SCOPED_TRACE("seed " + std::to_string(input.seed) + (road == 0 ? " (layout): " : road == 1 ? " (block): " : " (cell): ") +
                     style + body);
        std::vector<std::string> argv = {"sh", "-c", "timeout 30 \"$0\" \"$@\" 2>&1", Lytpdf()};
        if (!report) argv.push_back("--layout");
        argv.insert(argv.end(), {in, pdf});
        std::string log;
        const auto started = std::chrono::steady_clock::now();
        const int exit = RunProgram(argv, log);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_NE(exit, 124) << "no end within 30 s";
        // Linear in the input: a start-up and a sanitized layout's cost per kilobyte, with room
        // for a loaded machine; a walk over the rest of a list on every page exceeds it.
        const double bound = 10.0 + 0.5 * static_cast<double>(xml.size()) / 1024.0;
        EXPECT_LT(seconds, bound) << xml.size() << " bytes";
        // Nested tables narrower than their words are refused with a message, never cut
        // short in silence: that is an answer too. Without tables in cells, every word has
        // room on any page the generator makes.
        const bool refused = input.nesting > 1 && exit == 7 &&
                             (log.find("fall outside the page") != std::string::npos ||
                              log.find("cannot be as wide as the longest words") != std::string::npos);
        EXPECT_TRUE(exit == 0 || exit == 9 || refused) << exit << ": " << log.substr(0, 1500);
        if (exit != 0 && exit != 9) continue;
        std::string html;
        ASSERT_EQ(RunProgram({"pdftotext", "-bbox", pdf, "-"}, html), 0);
        std::map<std::string, std::vector<Placed>> seen;
        int page = 0;
        int offPage = 0;
        static const std::regex pageSize("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
        for (size_t at = html.find("<page"), next; at != std::string::npos; at = next) {
            ++page;
            next = html.find("<page", at + 5);
            const std::string one = html.substr(at, next == std::string::npos ? std::string::npos : next - at);
            std::smatch size;
            const bool sized = std::regex_search(one, size, pageSize);
            const double width = sized ? std::stod(size[1]) : 1e9, height = sized ? std::stod(size[2]) : 1e9;
            for (std::sregex_iterator it(one.begin(), one.end(), word), end; it != end; ++it) {
                const Placed at{page, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[4]), std::stod((*it)[3])};
                seen[(*it)[5]].push_back(at);
                // Every word inside its page's media box, whatever the page's size.
                if ((at.x < -0.5 || at.top < -0.5 || at.right > width + 0.5 || at.bottom > height + 0.5) && offPage++ < 3)
                    ADD_FAILURE() << (*it)[5] << " outside page " << page << " (" << width << " x " << height << ") at " << at.x
                                  << ".." << at.right;
            }
        }
        // Each header cell over its column, on every page the table runs over.
        int misplaced = 0;
        for (const auto& [w, column] : generator.columnOf) {
            const auto found = seen.find(w);
            const auto head = seen.find("hc" + std::to_string(column));
            if (found == seen.end() || found->second.size() != 1 || head == seen.end()) continue;
            const Placed& cell = found->second.front();
            const auto over = std::find_if(head->second.begin(), head->second.end(), [&](const Placed& h) { return h.page == cell.page; });
            if (over == head->second.end()) {
                if (misplaced++ < 3) ADD_FAILURE() << "no header over " << w << " on page " << cell.page;
                continue;
            }
            if (std::abs(over->x - cell.x) > 0.5 && misplaced++ < 3)
                ADD_FAILURE() << "header cell " << column << " at " << over->x << " on page " << cell.page << ", its column's " << w
                              << " at " << cell.x;
        }
        std::map<std::pair<int, int>, Span> cellSpans;  // by cell flow and page
        std::map<int, Placed> last;  // the last word's place in each flow
        std::vector<std::pair<std::string, Placed>> flowWords;  // words of the flows, not of areas
        for (const auto& [w, flow] : generator.words) {
            const auto found = seen.find(w);
            const size_t count = found == seen.end() ? 0 : found->second.size();
            if (flow == kRepeatingFlow) {
                // A header or footer holds from its page on; one of its kind after it on the
                // same page takes its place there, but the last of each kind prints.
                const auto [kind, number] = generator.regionOf[w];
                // A header taller than its room (a large font where it is given) is cut with a warning.
                const bool cut = log.find("taller than its room") != std::string::npos;
                if (number + 1 == generator.regionCount[kind] && !cut) EXPECT_GE(count, 1u) << w << " (last header or footer) never printed";
                const auto before = generator.wordBefore.find(w);
                const auto ahead = before == generator.wordBefore.end() ? seen.end() : seen.find(before->second);
                if (count > 0 && ahead != seen.end() && ahead->second.size() == 1)
                    for (const Placed& at : found->second)
                        EXPECT_GE(at.page, ahead->second.front().page) << w << " printed before its place, on page " << at.page;
                continue;
            }
            EXPECT_EQ(count, 1u) << w << " printed " << count << " times";
            if (count != 1) continue;
            const Placed& p = found->second.front();
            const auto area = generator.areas.find(flow);
            if (area != generator.areas.end()) {
                EXPECT_GE(p.x, area->second.left - 1) << w << " left of its area";
                EXPECT_LE(p.right, area->second.left + area->second.width + 1) << w << " right of its area";
            } else {
                if (!generator.inArea.count(flow)) flowWords.emplace_back(w, p);
                // The word lies in its cell's box, and in the box of each cell around it.
                for (auto c = generator.enclosingCell.find(flow); c != generator.enclosingCell.end();
                     c = generator.enclosingCell.find(c->second)) {
                    Span& span = cellSpans[{c->first, p.page}];
                    span.left = std::min(span.left, p.x);
                    span.right = std::max(span.right, p.right);
                }
            }
            if (last.count(flow)) {
                const Placed& q = last[flow];
                // Down the pages, and along a line (boxes side by side) left to right.
                const bool sameLine = p.top < q.bottom - 1 && q.top < p.bottom - 1;
                const bool after = p.page > q.page || (p.page == q.page && (sameLine ? p.x > q.x : p.top >= q.bottom - 1));
                EXPECT_TRUE(after) << w << " placed before the word ahead of it in its flow";
            }
            last[flow] = p;
        }
        // The cells of a row side by side: on each page, whatever stands in a cell ends left of
        // where anything in the cells after it begins, with a gap a reader sees between them
        // (words of two cells run together read as one line). Cells without padding, as a
        // table straight in the body of layout markup has them, may meet at their edge.
        int outOfCell = 0;
        for (size_t r = 0; r < generator.rows.size(); ++r) {
            const std::vector<int>& row = generator.rows[r];
            const double gap = road == 0 && generator.bodyRows[r] ? -0.01 : 1;
            for (size_t i = 0; i < row.size() && outOfCell < 3; ++i)
                for (size_t j = i + 1; j < row.size(); ++j)
                    for (int pg = 1; pg <= page; ++pg) {
                        const auto a = cellSpans.find({row[i], pg});
                        const auto b = cellSpans.find({row[j], pg});
                        if (a == cellSpans.end() || b == cellSpans.end() || a->second.right < b->second.left - gap) continue;
                        ADD_FAILURE() << "on page " << pg << " the words of a cell reach " << a->second.right
                                      << ", into a cell after it in its row from " << b->second.left;
                        ++outOfCell;
                    }
        }
        // No two words of the flows over each other (the areas lie over the flow by design).
        std::sort(flowWords.begin(), flowWords.end(), [](const auto& a, const auto& b) {
            return a.second.page != b.second.page ? a.second.page < b.second.page : a.second.top < b.second.top;
        });
        int overprinted = 0;
        for (size_t i = 0; i < flowWords.size() && overprinted < 3; ++i)
            for (size_t j = i + 1; j < flowWords.size(); ++j) {
                const Placed& a = flowWords[i].second;
                const Placed& b = flowWords[j].second;
                if (b.page != a.page || b.top >= a.bottom - 0.5) break;
                if (a.x < b.right - 0.5 && b.x < a.right - 0.5) {
                    ADD_FAILURE() << flowWords[i].first << " and " << flowWords[j].first << " printed over each other";
                    ++overprinted;
                }
            }
    }
}
