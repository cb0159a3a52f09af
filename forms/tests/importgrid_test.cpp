#include "forms/importgrid.h"

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

std::string Caption(const std::string& n)
{
    static const std::map<std::string, std::string> texts = {{"FIRSTNAME", "First name"}, {"SURNAME", "Last name"},
                                                             {"CITY", "City"}, {"NUM_OF_AUTOESCORTS", "# of Escorts"}};
    const auto it = texts.find(n);
    return it == texts.end() ? n : it->second;
}

TImportGridData Grid() { return TImportGridData(TGridMode::gmPerson, {"SURNAME", "FIRSTNAME", "CITY"}, Caption); }

TEST(ImportGrid, RaggedLinesAndIgnoredFirstLine)
{
    TImportGridData g = Grid();
    int changes = 0;
    g.OnChange = [&] { ++changes; };
    g.SetData({"first name;LAST NAME;x", "Ann;\"Lee; Jr.\"", "Bo;Ma;Paris;extra", "  ;Ng"}, ';', true);
    EXPECT_EQ(g.ColumnCount(), 4);
    EXPECT_EQ(g.RowCount(), 4);
    EXPECT_EQ(g.Cell(1, 1), "Lee; Jr.");
    EXPECT_EQ(g.Cell(1, 3), "");  // a short line leaves its cells empty
    EXPECT_EQ(g.Cell(3, 0), "");  // blanks are an empty cell
    // Titles of the first line map their columns, ignoring case, even when the line is no data.
    EXPECT_EQ(g.GetDataColMapping(), "FIRSTNAME,SURNAME,,");
    EXPECT_FALSE(g.ColumnImported(2));
    EXPECT_EQ(changes, 1);

    g.SetData({"Only"}, ';', true);
    EXPECT_EQ(g.RowCount(), 2);  // header and one empty data row
    EXPECT_EQ(g.Cell(1, 0), "");
}

// Rows keep their own width: cells past a row's end and past the mapped columns are empty.
TEST(ImportGrid, ShortRowsAnswerEmptyCellsPastTheirEnd)
{
    TImportGridData g = Grid();
    g.SetData({std::string(5000, ';') + "wide", "a;b", "  ;  ;", ""}, ';', false);
    EXPECT_EQ(g.ColumnCount(), 5001);
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.Cell(1, 5000), "wide");
    EXPECT_EQ(g.Cell(2, 1), "b");
    EXPECT_EQ(g.Cell(2, 4999), "");
    EXPECT_EQ(g.Cell(3, 0), "");
    EXPECT_EQ(g.Cell(4, 0), "");
    g.SetDataColMapping("SURNAME");
    EXPECT_EQ(g.ColumnCount(), 1);
    EXPECT_EQ(g.Cell(2, 0), "a");
    EXPECT_EQ(g.Cell(2, 1), "") << "past the mapped columns";
}

TEST(ImportGrid, MappingByMenuAndText)
{
    TImportGridData g = Grid();
    g.SetData({"a,b,c", "1,2,3"}, ',', false);
    g.SelectColumn(0, "CITY");
    g.SelectColumn(2, "CITY");  // a field maps one column only
    EXPECT_EQ(g.Header(0), "");
    EXPECT_EQ(g.Header(2), "CITY");
    g.SelectColumn(0, "NUM_OF_AUTOESCORTS");
    g.SelectColumn(1, "NUM_OF_AUTOESCORTS");  // special targets may repeat
    EXPECT_EQ(g.GetDataColMapping(), "NUM_OF_AUTOESCORTS,NUM_OF_AUTOESCORTS,CITY");
    EXPECT_TRUE(g.IsMapped("city"));

    g.SetDataColMapping("SURNAME,\"my field, quoted\",");
    EXPECT_EQ(g.ColumnCount(), 3);
    EXPECT_EQ(g.Header(1), "my field, quoted");
    EXPECT_EQ(g.GetDataColMapping(), "SURNAME,\"my field, quoted\",");
    g.SetData({"x,First Name,y"}, ',', false);
    EXPECT_EQ(g.Header(0), "SURNAME");  // a column with a target keeps it
    EXPECT_EQ(g.Header(2), "");
}

TEST(ImportGrid, MenuPerMode)
{
    const TImportGridData person = Grid();
    std::vector<std::string> targets;
    for (const auto& e : person.Menu())
        targets.push_back(e.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"", "NUM_OF_AUTOESCORTS", "NAMES_OF_AUTOESCORTS", "-", "CITY", "FIRSTNAME", "SURNAME"}));
    const TImportGridData group(TGridMode::gmGroup, {"GROUPNAME"}, nullptr);
    EXPECT_EQ(group.Menu()[1].target, "NUM_OF_GROUPMALES");
    EXPECT_EQ(group.Menu().size(), 1u + 3 + 1 + 1);
}

}  // namespace
}  // namespace qv
