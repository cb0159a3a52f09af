/*
 * Drives one document through the exported lyt_ calls and reduces its GVX output to the text of
 * each page. DocTest holds the document by handle: SetUp sets XSIPATH and opens it, Layout and
 * Report append XML, and Finish closes the content and hands the output buffer to PageTexts.
 * QV_DATA_DIR must be set before SetUp runs.
 */
#include "rdrtestutil.h"

#include <cstdlib>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"

namespace qvt::testing {

std::string Utf8(const uwstring& s) { return s.ToUTF8(); }

// Widens byte by byte, so it is right for ASCII only.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::vector<std::string> PageTexts(const std::string& gvx) {
    std::vector<std::string> pages;
    // Counts from 1; 0 means no page yet, and texts are then dropped. "NP", "T 1 2 a b", "NP", "SP
    // 1", "T 1 9 c" gives {"abc", ""}.
    size_t current = 0;
    size_t pos = 0;
    while (pos < gvx.size()) {
        size_t end = gvx.find('\n', pos);
        if (end == std::string::npos) end = gvx.size();
        const std::string line = gvx.substr(pos, end - pos);
        pos = end + 1;
        if (line == "NP") {
            pages.emplace_back();
            current = pages.size();
        } else if (line.rfind("SP ", 0) == 0) {
            current = static_cast<size_t>(std::atoi(line.c_str() + 3));
        } else if (line.rfind("T ", 0) == 0 && current >= 1 && current <= pages.size()) {
            // "T x y text"
            size_t at = line.find(' ', 2);
            // Finds the blank after y: in "T 10 20 ab c" the blanks are at 4 and 7, so the text
            // starts at 8.
            at = at == std::string::npos ? at : line.find(' ', at + 1);
            if (at == std::string::npos) continue;
            for (char c : line.substr(at + 1))
                if (c != ' ') pages[current - 1] += c;
        }
    }
    return pages;
}

std::u16string Blocks(int count, const char16_t* prefix) {
    std::u16string out;
    for (int i = 0; i < count; ++i) out += u"<block>" + std::u16string(prefix) + U16(std::to_string(i)) + u"</block>";
    return out;
}

void DocTest::SetUp() {
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    Recreate();
}

void DocTest::TearDown() {
    // Handle 0 means no document is open, as after a failed create.
    if (handle_) lyt_doc_destroy(handle_);
    handle_ = 0;
    lyt_setproperty(0, u"XSIPATH", u"");
}

void DocTest::Recreate(const char16_t* format) {
    if (handle_) lyt_doc_destroy(handle_);
    handle_ = lyt_doc_create(u"rdrtest", format);
    ASSERT_NE(handle_, 0u) << Utf8(GetErrorMessage());
}

// The handle must belong to an open TPRTRDRDocument, since the cast result is dereferenced
// unchecked.
TPRTRDRDocument& DocTest::Doc() { return *dynamic_cast<TPRTRDRDocument*>(PrintManager().FindDocument(handle_)); }

void DocTest::Layout(const std::u16string& xml) {
    EXPECT_EQ(lyt_doc_appendxml(handle_, xml.c_str()), 0) << Utf8(GetErrorMessage());
}

void DocTest::Report(const std::u16string& xml) {
    EXPECT_EQ(lyt_doc_xmlappend(handle_, xml.c_str()), 0) << Utf8(GetErrorMessage());
}

std::vector<std::string> DocTest::Finish() {
    lyt_doc_finish(handle_);
    return PageTexts(Doc().GetOutputBuffer());
}

}  // namespace qvt::testing
