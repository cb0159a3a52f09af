// Writes the GVX fixture that the report viewer's player reads back to prove its
// unescaping lossless: quotes, backslashes, CR LF, tabs, U+0006 and text beyond the BMP
// in every field the writer escapes. The fixture must be what the driver writes today;
// QV_WRITE_FIXTURES=1 rewrites it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "output/gvx/gvxdriver.h"

using namespace qvt;

TEST(GvxPlayerFixture, DriverWritesTheLosslessFixture) {
    const char16_t raw[] = u"q\"uote \\ tab\t crlf\r\n six\u0006 \U0001F389 \u00e9";
    const uwstring tricky(raw, static_cast<int32_t>(std::size(raw) - 1));
    std::string out;
    TGVXOutputDriver driver(nullptr, &out);
    driver.BeginDocument();
    driver.SetProperty(uwstring(u"title"), tricky);
    driver.NewPage();
    driver.SetPageFormat(595276, 841890);
    driver.SetMetaInfo(tricky, uwstring(u"t\\s"), tricky);
    driver.BeginSVGPath(4, 8, tricky);
    driver.EndSVGPath();
    driver.BeginSVGGroup(2, tricky);
    driver.EndSVGGroup();
    driver.EndPage();
    driver.EndDocumentContent();

    const std::string path = std::string(std::getenv("QV_TESTDATA_DIR")) + "/gvx/lossless.gvx";
    if (const char* w = std::getenv("QV_WRITE_FIXTURES"); w && std::string(w) == "1") {
        std::ofstream(path, std::ios::binary) << out;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream fixture;
    fixture << in.rdbuf();
    EXPECT_EQ(fixture.str(), out);
}
