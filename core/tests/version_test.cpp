/*
 * Reads version information from the running test program and compares it with the build's own
 * macros, then checks that a translation out of range or a file without such information gives
 * empty values instead of errors.
 */
#include "core/version.h"

#include "qv_version.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

TEST(VerInfo, TheRunningProgramCarriesTheBuildVersion)
{
    TVerInfo info;
    // Stops the test here on failure, since without the information every check below would fail
    // for the same reason.
    ASSERT_TRUE(info.HaveInfo());
    const TVerNumber want{QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_RELEASE, QV_VERSION_BUILD};
    EXPECT_EQ(info.FileVersionNumber(), want);
    EXPECT_EQ(info.ProductVersionNumber(), want);
    EXPECT_EQ(info.StringValue(3), QV_VERSION_TEXT);  // FileVersion
    EXPECT_EQ(info.GetStringFileInfo("ProductName"), "Quorvel");
    EXPECT_EQ(info.GetStringFileInfo("LegalTrademarks"), "");
    EXPECT_EQ(info.GetStringFileInfo("NoSuchValue"), "");
    EXPECT_EQ(info.FileType(), 1u);
    EXPECT_EQ(info.NumTranslations(), 1);
    EXPECT_EQ(info.CurrentTranslation(), 0);
    EXPECT_EQ(info.LanguageCode(), 0x0409);
    EXPECT_EQ(info.Language(), "English (United States)");
    EXPECT_EQ(info.CharSetCode(), 1200);
    EXPECT_EQ(info.CharSet(), "Unicode");
    EXPECT_EQ(std::string(QVBuildVersion()), QV_VERSION_TEXT);
}

TEST(VerInfo, TranslationOutOfRangeEmptiesEveryString)
{
    TVerInfo info;
    // The count is one past the last valid index. Such an index is stored as -1, and the texts and
    // codes that depend on a translation become empty or zero.
    info.SetCurrentTranslation(info.NumTranslations());
    EXPECT_EQ(info.CurrentTranslation(), -1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(info.StringValue(i), "") << TVerInfo::StringNames[i];
    EXPECT_EQ(info.LanguageCode(), 0);
    EXPECT_EQ(info.CharSet(), "");
    // The invalid choice is not final: a valid index brings the texts back.
    info.SetCurrentTranslation(0);
    EXPECT_EQ(info.StringValue(9), "Quorvel");
}

TEST(VerInfo, AFileWithoutVersionInformation)
{
    TVerInfo info;
    info.SetFileName("/bin/sh");
    EXPECT_FALSE(info.HaveInfo());
    EXPECT_EQ(info.FileVersionNumber(), TVerNumber{});
    EXPECT_EQ(info.FileFlagsMask(), 0u);
    EXPECT_EQ(info.NumTranslations(), 0);
    EXPECT_EQ(info.StringValue(3), "");
    EXPECT_EQ(info.Language(), "");

    // The link has a different path but leads to the same executable, so comparing names alone
    // would not recognise it.
    info.SetFileName("/proc/self/exe");  // the running program by another name
    EXPECT_TRUE(info.HaveInfo());
    info.SetFileName("");
    EXPECT_TRUE(info.HaveInfo());
}

}  // namespace
