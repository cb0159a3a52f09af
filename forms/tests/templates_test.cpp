// The shipped form templates: well-formed for xmllint, and each runs through the
// template language without error.
#include "forms/formtemplate.h"

#include "core/uil.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Without QV_DATA_DIR the path is relative, so the tests then depend on the working directory.
fs::path FormsDir() { return fs::path(std::getenv("QV_DATA_DIR") ? std::getenv("QV_DATA_DIR") : "data") / "forms"; }

std::vector<fs::path> Templates()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(FormsDir()))
        if (e.path().extension() == ".xml")
            files.push_back(e.path());
    // The directory iterator gives no fixed order; sorting keeps the output of runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ShippedTemplates, WellFormedForXmllint)
{
    // Without xmllint each template would fail below as if it were malformed, so the test stops
    // here.
    ASSERT_EQ(std::system("xmllint --version > /dev/null 2>&1"), 0) << "xmllint is missing";
    for (const fs::path& f : Templates()) {
        const std::string cmd = "xmllint --noout '" + f.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << f;
    }
}

TEST(ShippedTemplates, RunWithoutError)
{
    // Stays registered as the main form for the whole loop, so it must outlive the forms run in
    // it.
    test::TFakeMainForm mf;
    const std::vector<std::string> queries = {"RENAME_ROOM",     "RENAME_REPORT",   "RENAME_OBJECT", "NAME_PRINTAREA",
                                              "TICKET_COMMENT",  "SAVE_CARDFORMAT", "SAVE_CARDLAYOUT",
                                              "NEW_CARDLAYOUT",  "SAVE_OBJECT",     "AUTHENTICATE",  "FORM_DEMO"};
    for (const std::string& id : queries) {
        // Names the English file directly, so the language setting has no say in which file is
        // read.
        TQV_Form form(id, [](const std::string& i) { return (FormsDir() / (i + "_EN.xml")).string(); });
        ASSERT_TRUE(form.HasRoot()) << id;
        test::TRecordingReceiver r;
        EXPECT_NO_THROW(form.Execute(r)) << id;
        // rfind from position 0 tests for a prefix: it counts start elements of FIELD whose first
        // attribute is the id.
        const auto fields = std::count_if(r.Calls.begin(), r.Calls.end(),
                                          [](const std::string& c) { return c.rfind("<FIELD @id=", 0) == 0; });
        EXPECT_GE(fields, 3) << id;
    }
}

TEST(ShippedTemplates, FallBackToEnglish)
{
    SetUILanguage("de");
    const std::string path = ResolveFormPath("FORM_DEMO");
    // The language outlives this test, so it is set back before the checks.
    SetUILanguage("en");
    EXPECT_EQ(fs::path(path).filename(), "FORM_DEMO_EN.xml");
    EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace qv
