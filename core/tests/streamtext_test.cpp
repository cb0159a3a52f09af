// A text channel over a string, in UTF-8 and UTF-16.
#include "core/streamtext.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace qv;

TEST(StreamText, StringStreamTextChannel)
{
    std::string stream = "old";
    TStringStreamText file;
    AssignStringStreamText(file, stream);
    file.SetCodePage(TTextCodePage::UTF16LE);
    file.Rewrite();
    std::string line(200, 'x');
    line += "ä€😀"; // crosses the 128-character buffer with multi-byte characters
    file.Out() << line << "\n";
    file.Close();
    // 200 x, one unit each for ä and €, a surrogate pair for the emoji and one line feed make 205
    // units, or 410 bytes. There is no byte order mark, and "old" is gone.
    EXPECT_EQ(stream.size(), (200 + 1 + 1 + 2 + 1) * 2u);
    // The explicit length keeps the zero byte from ending the expected string.
    EXPECT_EQ(stream.substr(400, 4), std::string("\xE4\x00\xAC\x20", 4));

    // The stored line already ends in a line feed, so "end" becomes the second line.
    file.Append();
    file.Out() << "end";
    file.Close();
    file.Reset();
    std::string first, second;
    std::getline(file.In(), first);
    std::getline(file.In(), second);
    EXPECT_EQ(first, line);
    EXPECT_EQ(second, "end");

    std::string plain;
    AssignStringStreamText(file, plain);
    file.SetCodePage(TTextCodePage::UTF8);
    file.Rewrite();
    file.Out() << "Grüße";
    file.Close();
    EXPECT_EQ(plain, "Grüße");

    TStringStreamText unbound;
    EXPECT_THROW(unbound.Reset(), std::logic_error);
}
