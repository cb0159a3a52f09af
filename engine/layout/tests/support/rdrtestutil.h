// Helpers of the rendered-document tests: a GVX document driven through the exported
// interface, and the texts each page of its output shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/qvtypeset.h"
#include "api/uwstring.h"
#include "layout/rdrdocument.h"

namespace qvt::testing {

std::string Utf8(const uwstring& s);
// The texts drawn on each page of a GVX stream, blanks removed: body texts follow the page's
// "NP", headers and footers filled in at the end follow "SP n".
std::vector<std::string> PageTexts(const std::string& gvx);
// count blocks "<prefix>0" ... as layout XML.
std::u16string Blocks(int count, const char16_t* prefix);
std::u16string U16(const std::string& ascii);

class DocTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh document of the format, replacing the one open.
    void Recreate(const char16_t* format = u"GVX");
    TPRTRDRDocument& Doc();
    void Layout(const std::u16string& xml);
    void Report(const std::u16string& xml);
    std::vector<std::string> Finish();

    uintn_t handle_ = 0;
};

}  // namespace qvt::testing
