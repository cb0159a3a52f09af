// The user's mail program through a fake xdg-email first on PATH that records its
// argument vector: recipients, options, attachments, mailto addresses, and no shell.

#include "online/mailclient.h"

#include "core/tests/support/temphome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qv;

namespace {

// Runs the mail client code against a shell script named xdg-email that each test places in a
// temporary directory at the front of PATH. The script writes its arguments to a file, one a line,
// and exits 0; Args() reads that file back so a test can compare the exact vector. PATH belongs to
// the whole process, so TearDown puts the old value back before it removes the directory.
class MailClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qv::testing::MakeTempHome("mailclient");
        const auto bin = dir / "bin";
        std::filesystem::create_directories(bin);
        // One argument a line, NUL-free; exit code from a file when present.
        std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                          << (dir / "args").string() << "'\nexit 0\n";
        std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
        // Building a std::string from a null pointer is undefined, so an unset PATH is kept as an
        // empty string.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath.c_str(), 1);
        // With an error_code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> Args()
    {
        std::vector<std::string> out;
        std::ifstream in(dir / "args");
        // An argument that holds a newline comes back as several entries, and a missing file gives
        // an empty vector.
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::filesystem::path dir;
    std::string oldPath;
};

TEST_F(MailClientTest, RecipientsAreSplitAndNormalised)
{
    using R = std::vector<std::pair<std::string, std::string>>;
    // The name keeps its trailing blank, a bare address doubles as its own name, and empty pieces
    // between separators are dropped.
    EXPECT_EQ(SplitMailRecipients("Ann Lee <ann@example.org>; bob@example.org , ,, "),
              (R{{"Ann Lee ", "ann@example.org"}, {"bob@example.org", "bob@example.org"}}));
    EXPECT_EQ(SplitMailRecipients("Cy <cy@example.org"), (R{{"Cy ", "cy@example.org"}}));
    EXPECT_TRUE(SplitMailRecipients(" ;, ").empty());
}

TEST_F(MailClientTest, MessageGoesAsAnArgumentVector)
{
    TMailAttachments files = CreateMailAttachments();
    files.push_back({"/tmp/report $(x).pdf", "report.pdf"});
    const std::string marker = (dir / "ran").string();
    // The marker file would appear only if a shell expanded the subject. "-evil" must not reach
    // the vector, where it would read as an option.
    EXPECT_EQ(SendMailWithMapi("Ann <ann@example.org>; -evil", "c@example.org", "Hi $(touch " + marker + ")", "Body\nline",
                               &files, true),
              1);
    EXPECT_EQ(Args(), (std::vector<std::string>{"--utf8", "--cc", "c@example.org", "--subject", "Hi $(touch " + marker + ")",
                                                "--body", "Body", "line", "--attach", "/tmp/report $(x).pdf",
                                                "ann@example.org"}));
    EXPECT_FALSE(std::filesystem::exists(marker)) << "no shell saw the subject";
}

TEST_F(MailClientTest, MailtoIsEncodedInUTF8)
{
    // Non-ASCII letters are escaped byte by byte, so ü becomes %C3%BC, and a lone \n becomes
    // %0D%0A.
    EXPECT_EQ(MailtoUrl("a?b&c%d#e@example.org", "A & B?", "Grüße\nx"),
              "mailto:a%3Fb%26c%25d%23e@example.org?subject=A%20%26%20B%3F&body=Gr%C3%BC%C3%9Fe%0D%0Ax");
    EXPECT_TRUE(OpenMailtoUrl("x@example.org", "s", ""));
    EXPECT_EQ(Args(), (std::vector<std::string>{"--utf8", "mailto:x@example.org?subject=s&body="}));
}

TEST_F(MailClientTest, WithoutXdgEmailNothingIsSent)
{
    ::setenv("PATH", (dir / "nothing").string().c_str(), 1);
    EXPECT_EQ(SendMailWithMapi("a@example.org", "", "s", "b", nullptr, false), 0);
    EXPECT_FALSE(OpenMailtoUrl("a@example.org", "s", "b"));
}

} // namespace
