/*
 * Checks how stored data source definitions become ODBC connections, and how their tables and
 * queries are read and saved. The first tests work on strings alone: mapping, masking, quoting and
 * names. The fixture then puts a guest table behind DSN=qvtest; its tests mostly write an ini
 * file, build a TDBManager on it, find a source by name and run a table or query, whose rows land
 * in a result set. Tests whose driver is absent are skipped, so a run without failures may have
 * read no source at all. Where saving is tested, the checks go back to the file instead of the
 * objects that wrote it.
 */
#include "event/datasource.h"
#include "event/odbc.h"

#include "core/inifiles.h"
#include "odbcfixture.h"
#include "sqlitecheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace qv;
using namespace qv::testing;

namespace {

// ---- connection strings, masking, quoting ------------------------------------------

struct MapCase {
    const char* stored;
    bool available;
    // Compared only when available is true, so the rows for unavailable sources leave it empty.
    const char* odbc;
};

TEST(ConnectStringTest, StoredStringsMapToODBCOnesOrAreNotAvailable)
{
    // An unquoted semicolon ends a value: Password=p;w gives PWD=p and the stray w is dropped,
    // while Data Source=/x/a;b.ADR is cut to /x/a and becomes unavailable. Braces keep such a path
    // whole and are carried into the ODBC string. A DSN inside quoted Extended Properties wins
    // over Data Source, so the result names guests and not other.
    const MapCase cases[] = {
        {"DSN=guests;UID=me", true, "DSN=guests;UID=me"},
        {"Provider=MSDASQL.1;Persist Security Info=False;Data Source=guests", true, "DSN=guests"},
        {"Provider=MSDASQL.1;Password=p;w;User ID=me;Data Source=guests", true, "DSN=guests;UID=me;PWD=p"},
        {"Provider=MSDASQL;Extended Properties=\"DSN=guests;DATABASE=x\";Data Source=other", true,
         "DSN=guests;DATABASE=x"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/home/a/Gäste.mdb", true,
         "Driver=MDBTools;DBQ=/home/a/Gäste.mdb"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/a;b.ADR", false, ""},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source={/x/a;b.ADR}", true, "Driver=MDBTools;DBQ={/x/a;b.ADR}"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Extended Properties=Excel 8.0;Data Source=/x/book.xls", false, ""},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Exchange 4.0;MAPILEVEL=Outlook-Adressbuch\\;OLFLDTYPE=1;", false, ""},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/book.xls", false, ""},
        {"Provider=SQLOLEDB;Data Source=server", false, ""},
        {"udl:/home/a/link.udl", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const TODBCConnectTarget t = MapConnectString(c.stored);
        EXPECT_EQ(t.Available, c.available) << c.stored;
        if (c.available) {
            EXPECT_EQ(t.ODBCString, c.odbc) << c.stored;
        }
    }
}

TEST(ConnectStringTest, PasswordsAreMasked)
{
    // The braced value runs to the single closing brace: the semicolon inside it does not end it,
    // and }} stands for one brace. A mask that stopped at the first semicolon would leave cr}}et}
    // readable.
    EXPECT_EQ(MaskConnectString("DSN=x;PWD={se;cr}}et};UID=a"), "DSN=x;PWD=***;UID=a");
    EXPECT_EQ(MaskConnectString("Provider=MSDASQL;Password=abc;Data Source=x"), "Provider=MSDASQL;Password=***;Data Source=x");
    EXPECT_EQ(MaskConnectString("DSN=x"), "DSN=x");
}

TEST(QuoteIdentifierTest, QuotesDoublesOrRefuses)
{
    // Only the quote character itself is doubled; the ] passes through unchanged.
    EXPECT_EQ(QuoteSQLIdentifier("gu]e\"st", "\""), "\"gu]e\"\"st\"");
    EXPECT_EQ(QuoteSQLIdentifier("a`b", "`"), "`a``b`");
    EXPECT_EQ(QuoteSQLIdentifier("Guest_1", ""), "Guest_1");
    // Control characters are refused even though a quote character is available.
    for (const char* bad : {"a\nb", "x\ty", "\x7f"})
        EXPECT_THROW(QuoteSQLIdentifier(bad, "\""), EODBCError) << bad;
    // With no quote character nothing can be escaped, so a name that would need quoting is
    // refused, and so is an empty one.
    for (const char* bad : {"a b", "a;DROP", "x\"", ""})
        EXPECT_THROW(QuoteSQLIdentifier(bad, ""), EODBCError) << bad;
}

TEST(StorableNameTest, NamesTheFileCannotHoldAreRefused)
{
    // An empty reason means the name can be stored. Passing true applies stricter rules: a]b is
    // refused with it, while gu]e"st is accepted without it. Brackets and a leading semicolon have
    // a meaning of their own in an ini file, and Data Sources is already the section that lists
    // the sources.
    EXPECT_EQ(NameNotStorableReason("Guests 2024", true), "");
    EXPECT_EQ(NameNotStorableReason("gu]e\"st", false), "");
    for (const char* bad : {"", " lead", "trail ", "a=b", "line\nbreak"})
        EXPECT_NE(NameNotStorableReason(bad, false), "") << bad;
    for (const char* bad : {"a]b", "[x", ";x", "Data Sources"})
        EXPECT_NE(NameNotStorableReason(bad, true), "") << bad;
}

// ---- a real source ------------------------------------------------------------------

class ODBCSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path means the driver is missing. A skip or a failed assertion here keeps the
        // test body from running, so the tests can rely on db and config being set.
        db = SetUpODBCTestSource();
        if (db.empty())
            GTEST_SKIP() << "SQLite ODBC driver not installed";
        ASSERT_TRUE(MakeGuestSQLite(db));
        config = folder.File("dbconfig.ini");
    }

    std::unique_ptr<TDBManager> Manager(const std::string& ini)
    {
        // The file is written before the manager is built on it, and replaces whatever an earlier
        // call left there.
        WriteWholeFile(config, ini);
        return std::make_unique<TDBManager>(config);
    }

    TTestFolder folder;
    std::string db, config;
};

TEST_F(ODBCSourceTest, TablesAreListedAndOddNamesRead)
{
    auto m = Manager("[Data Sources]\nGuests=DSN=qvtest\n");
    TQVDatabase* src = m->FindByName("guests");
    ASSERT_NE(src, nullptr);
    // Asking for the string does not list the tables; the GetTables call below does, and the same
    // string is then filled.
    EXPECT_EQ(src->GetDatasetsString(), "");  // not listed yet
    ASSERT_EQ(src->GetTables().size(), 2u);
    EXPECT_EQ(src->GetDatasetsString(), "\"guests\",\"gu]e\"\"st\"");
    // The name is stored as gu]e"st, so this lookup also shows that case is ignored.
    TQVDatabaseDataset* odd = src->GetDataset("GU]E\"ST");
    ASSERT_NE(odd, nullptr);
    odd->ExecQuery();
    ASSERT_EQ(odd->ResultSet()->Count(), 2);
    EXPECT_EQ(odd->ResultSet()->GetDBRecord(1)->GetField("nm"), "y");
}

TEST_F(ODBCSourceTest, RowsComeAsTextWithoutBlobsOrNulls)
{
    auto m = Manager("[Data Sources]\nGuests=DSN=qvtest\n");
    // GetTables was not called first, so the lookup has to list the tables by itself.
    TQVDatabaseDataset* t = m->FindByName("Guests")->GetDataset("guests");
    ASSERT_NE(t, nullptr);
    t->ExecQuery();
    const TDBResultSet* rs = t->ResultSet();
    EXPECT_EQ(rs->GetFieldNames(), "id,name,city,note");  // the blob column is left out
    ASSERT_EQ(rs->Count(), 3);
    EXPECT_EQ(rs->GetDBRecord(0)->GetField("name"), "Anna Müller");
    EXPECT_EQ(rs->GetDBRecord(0)->GetField("note"), "says \"hi\", then leaves");
    EXPECT_FALSE(rs->GetDBRecord(0)->FDBData.ContainsField("photo"));
    EXPECT_EQ(rs->GetDBRecord(1)->GetField("name"), "Zoë \xF0\x9F\x98\x80");
    // An empty text and a NULL both leave the field out of the record, so a caller cannot tell
    // them apart.
    EXPECT_FALSE(rs->GetDBRecord(1)->FDBData.ContainsField("city"));  // empty
    EXPECT_FALSE(rs->GetDBRecord(1)->FDBData.ContainsField("note"));  // NULL
    // 10,000 letters of two bytes each: 20,000 bytes in UTF-8 but 10,000 UTF-16 units, so the text
    // spans three read parts.
    std::string long_;
    for (int i = 0; i < 10000; ++i)
        long_ += "ä";
    EXPECT_EQ(rs->GetDBRecord(2)->GetField("note"), long_);
}

// Texts come in parts of 4,095 UTF-16 units: a character beyond U+FFFF on a part's edge
// comes back whole, and so does everything after it.
TEST_F(ODBCSourceTest, CharactersBeyondTheBMPOnAReadBoundaryComeBackExactly)
{
    // The emoji takes two UTF-16 units. After 4,094 letters its first half is unit 4,095, the last
    // of the first part, and its second half opens the next; after 8,189 letters the same happens
    // at the second edge, 8,190. The lengths around these put the character wholly before or after
    // the edge.
    std::vector<int> lengths;
    for (int n = 4090; n <= 4100; ++n)
        lengths.push_back(n);
    for (int n = 8185; n <= 8195; ++n)
        lengths.push_back(n);
    // hex(zeroblob(n)) gives n pairs of zeros, and replacing each pair with one letter leaves
    // exactly n letters. char(128512) is U+1F600, the four bytes expected below.
    std::string sql = "CREATE TABLE longtext(k INTEGER, v TEXT);";
    for (int n : lengths)
        sql += "INSERT INTO longtext VALUES(" + std::to_string(n) + ", replace(hex(zeroblob(" + std::to_string(n) +
               ")), '00', 'a') || char(128512) || 'XYZ');";
    // The table has to exist before the manager lists the source's tables.
    Sqlite3(db, sql);
    auto m = Manager("[Data Sources]\nGuests=DSN=qvtest\n");
    TQVDatabaseDataset* t = m->FindByName("Guests")->GetDataset("longtext");
    ASSERT_NE(t, nullptr);
    t->ExecQuery();
    const TDBResultSet* rs = t->ResultSet();
    ASSERT_EQ(rs->Count(), int(lengths.size()));
    for (size_t i = 0; i < lengths.size(); ++i) {
        const int n = lengths[i];
        EXPECT_EQ(rs->GetDBRecord(int(i))->GetField("k"), std::to_string(n));
        const std::string v = rs->GetDBRecord(int(i))->GetField("v");
        // Compared as a plain truth so that a failure prints the length and the last eight bytes,
        // not thousands of letters. Those eight hold one a, the four-byte emoji and XYZ.
        EXPECT_TRUE(v == std::string(size_t(n), 'a') + "\xF0\x9F\x98\x80XYZ")
            << n << " characters before it: " << v.size() << " bytes back, ending " << v.substr(v.size() - std::min<size_t>(v.size(), 8));
    }
}

TEST_F(ODBCSourceTest, QueriesNeverChangeTheSource)
{
    // The two keys spell the prefix as Query. and query.; both must be found, or a statement would
    // go untested.
    auto m = Manager("[Data Sources]\nGuests=DSN=qvtest\n[Guests]\nQuery.Del=DELETE FROM guests\n"
                     "query.drop=DROP TABLE guests\n");
    TQVDatabase* src = m->FindByName("Guests");
    ASSERT_EQ(src->GetQueries().size(), 2u);
    // Either outcome is accepted here, an error or a quiet run; what counts is the row count at
    // the end.
    for (const auto& q : src->GetQueries()) {
        try {
            q->ExecQuery();
        } catch (const EODBCError&) {
            // a refused statement changes nothing either
        }
    }
    // The manager goes before the count, so a change that took effect only when its connection
    // closed would still be noticed.
    m.reset();
    EXPECT_EQ(Sqlite3(db, "SELECT count(*) FROM guests;"), "3");
}

TEST_F(ODBCSourceTest, ErrorsAndFieldNames)
{
    auto m = Manager("[Data Sources]\nGuests=DSN=qvtest\n[Guests]\nQuery.Bad=SELECT nope FROM nowhere\n"
                     "Query.Names=SELECT name AS \"Full Name\", city FROM guests\n");
    TQVDatabase* src = m->FindByName("Guests");
    // The same broken query throws when it is run but gives an empty list when only its field
    // names are asked for.
    EXPECT_THROW(src->GetQueryByName("bad")->ExecQuery(), EODBCError);
    EXPECT_TRUE(src->GetQueryByName("bad")->GetFieldNames().empty());
    EXPECT_EQ(src->GetQueryByName("names")->GetFieldNames(), (std::vector<std::string>{"Full Name", "city"}));
    EXPECT_EQ(src->GetQueryByName("names")->ResultSet(), nullptr);  // names only: nothing kept
}

TEST_F(ODBCSourceTest, ConnectErrorsNameNoPassword)
{
    if (MDBODBCDriverPath().empty())
        GTEST_SKIP() << "mdbtools ODBC driver not installed";
    TODBCConnection c;
    try {
        // The string holds a password but no database file, so opening fails and the error text
        // can be searched for the password.
        c.Open("Driver=QVMDB;PWD=topsecret42");
        FAIL() << "connected without a file";
    } catch (const EODBCError& e) {
        EXPECT_EQ(std::string(e.what()).find("topsecret42"), std::string::npos) << e.what();
    }
}

TEST_F(ODBCSourceTest, UnavailableSourcesStayAsWritten)
{
    const std::string ini = "[Data Sources]\nBook=Provider=Microsoft.Jet.OLEDB.4.0;Extended Properties=Excel 8.0;"
                            "Data Source=/x/b.xls\nLink=udl:/x/l.udl\nEmpty=\n[Book]\nFieldMap.Sheet1$=NAME=Name\n"
                            "Query.Q=SELECT 1\n";
    auto m = Manager(ini);
    ASSERT_EQ(m->Count(), 2);  // the empty one is skipped
    TQVDatabase* link = m->FindByName("link");
    // The udl: prefix marks a link file: the path goes to datalinkfile and the connection string
    // stays empty. Saving has to put the prefix back, as checked below.
    EXPECT_EQ(link->datalinkfile(), "/x/l.udl");
    EXPECT_EQ(link->connectstring(), "");
    TQVDatabase* book = m->FindByName("Book");
    EXPECT_FALSE(book->Available());
    // Listing the tables of an unavailable source gives none without an error, whereas running one
    // of its queries throws.
    EXPECT_TRUE(book->GetTables().empty());
    try {
        book->GetQueryByName("Q")->ExecQuery();
        FAIL();
    } catch (const EODBCError& e) {
        EXPECT_NE(std::string(e.what()).find("not available on this system"), std::string::npos);
    }
    // Saving a source that cannot be opened must not lose its definition or its field mappings,
    // which may still be of use on another system.
    book->SaveDatasource();
    link->SaveDatasource();
    m.reset();
    TUTF8IniFile f(config);
    EXPECT_EQ(f.ReadString("Data Sources", "Link", ""), "udl:/x/l.udl");
    EXPECT_EQ(f.ReadString("Data Sources", "Book", ""),
              "Provider=Microsoft.Jet.OLEDB.4.0;Extended Properties=Excel 8.0;Data Source=/x/b.xls");
    EXPECT_EQ(f.ReadString("Book", "FieldMap.Sheet1$", ""), "NAME=Name");
}

// Its comments end at the line's end: run as one line, it would select nothing.
const char* const kTypedQuery = "-- Köln only\nSELECT name\tFROM guests -- all of them\r\nWHERE city='Köln' -- \\n\n";

TEST_F(ODBCSourceTest, ConfigurationRoundTrip)
{
    {
        auto m = Manager("");
        struct stat st {};
        ASSERT_EQ(::stat(config.c_str(), &st), 0);
        // The file can hold passwords, such as the PWD=pw saved below, so only its owner may read
        // or write it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Built without a manager and filled first; AddDataSource then takes it over, and the
        // pointer it returns is the one to save through.
        auto fresh = std::make_unique<TQVDatabase>(nullptr, "DSN=qvtest;PWD=pw", "Guests");
        fresh->GetTableByName("guests")->ColumnMapping = "NAME=name,CITY=city";
        TQVDatabaseQuery* q = fresh->AddQuery("Köln", kTypedQuery);
        ASSERT_NE(q, nullptr);
        // A name that differs only in case is already taken: the call returns null and the first
        // query keeps its text.
        EXPECT_EQ(fresh->AddQuery("köln", "x"), nullptr);
        q->ColumnMapping = "NAME=name";
        EXPECT_TRUE(fresh->HasMappedDatasets());
        EXPECT_EQ(fresh->GetDatasetsString(), "\"guests\",\"gu]e\"\"st\",\"Köln\"");
        m->AddDataSource(std::move(fresh))->SaveDatasource();
    }
    // A second manager reads the file afresh, so the checks below see what was saved.
    auto m = std::make_unique<TDBManager>(config);
    TQVDatabase* src = m->FindByName("GUESTS");
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->connectstring(), "DSN=qvtest;PWD=pw");
    ASSERT_EQ(src->GetQueries().size(), 1u);
    // The text mixes real line breaks, a tab and a CRLF with a typed backslash followed by n.
    // Storing it on one ini line must keep that typed pair distinct from a line break.
    EXPECT_EQ(src->GetQueries()[0]->SQLQuery, kTypedQuery);
    EXPECT_EQ(src->GetQueries()[0]->ColumnMapping, "NAME=name");
    EXPECT_EQ(src->GetTableByName("guests")->ColumnMapping, "NAME=name,CITY=city");
    EXPECT_FALSE(src->GetTableByName("gu]e\"st")->HasFieldMapping());
    src->GetQueries()[0]->ExecQuery();
    EXPECT_EQ(src->GetQueries()[0]->ResultSet()->Count(), 1);

    // Renaming moves the section; deleting removes it.
    m->ModifyDatasource(src, "Gäste", "DSN=qvtest");
    // The refused rename must leave the earlier one in place; the checks below still find the
    // section Gäste.
    EXPECT_THROW(m->ModifyDatasource(src, "bad]name", "DSN=qvtest"), std::runtime_error);
    {
        TUTF8IniFile f(config);
        EXPECT_FALSE(f.SectionExists("Guests"));
        EXPECT_EQ(f.ReadString("Gäste", "FieldMap.guests", ""), "NAME=name,CITY=city");
        EXPECT_EQ(f.ReadString("Data Sources", "Gäste", ""), "DSN=qvtest");
    }
    // Both traces have to go: the section with its mappings and queries, and the entry under Data
    // Sources.
    src->Delete();
    TUTF8IniFile f(config);
    EXPECT_FALSE(f.SectionExists("Gäste"));
    EXPECT_FALSE(f.ValueExists("Data Sources", "Gäste"));
}

TEST_F(ODBCSourceTest, QueriesOfOlderFilesReadAsWritten)
{
    // A backslash was never an escape there; a query an older version changed after
    // this one saved it is read as that version left it.
    auto m = Manager("[Data Sources]\nGuests=DSN=qvtest\n[Guests]\n"
                     "Query.Path=SELECT name FROM guests WHERE note <> 'C:\\new\\t'\n"
                     "Query.Changed=SELECT 2\nQueryLines.Changed=SELECT\\n1\n");
    TQVDatabase* src = m->FindByName("Guests");
    // QueryLines.Changed belongs to the query Changed and does not count as a third one.
    ASSERT_EQ(src->GetQueries().size(), 2u);
    EXPECT_EQ(src->GetQueryByName("Path")->SQLQuery, "SELECT name FROM guests WHERE note <> 'C:\\new\\t'");
    // The two entries disagree: the QueryLines text reads SELECT 1 once its break is taken as a
    // space. The plain Query entry wins.
    EXPECT_EQ(src->GetQueryByName("Changed")->SQLQuery, "SELECT 2");
}

TEST(DatabaseHandleTest, HandlesFindLiveSourcesOnly)
{
    std::string handle;
    {
        TQVDatabase db(nullptr, "DSN=none", "X");
        handle = db.Handle();
        EXPECT_EQ(handle.size(), 8u);
        EXPECT_EQ(FindDatabaseByHandle(handle), &db);
        // A handle of the right length with other leading characters finds nothing, and neither
        // does a valid one with a character added: the whole text has to match.
        EXPECT_EQ(FindDatabaseByHandle("zz" + handle.substr(2)), nullptr);
        EXPECT_EQ(FindDatabaseByHandle(handle + "0"), nullptr);
    }
    // Destroying the source ends its handle, so a handle kept too long gives null and not a
    // dangling pointer.
    EXPECT_EQ(FindDatabaseByHandle(handle), nullptr);
}

TEST(MDBSourceTest, AccessFileReadThroughMdbtools)
{
    const char* mdb = std::getenv("QV_TEST_MDB");
    // The null test comes first, since the variable may be unset; a variable set to nothing also
    // skips.
    if (!mdb || !*mdb || MDBODBCDriverPath().empty())
        GTEST_SKIP() << "set QV_TEST_MDB to an .mdb file (and install odbc-mdbtools) to run";
    // The Jet string goes through the same mapping as in the first test, which turns it into one
    // for the MDBTools driver.
    TQVDatabase db(nullptr, std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + mdb, "Access");
    ASSERT_TRUE(db.Available());
    ASSERT_FALSE(db.GetTables().empty());
    db.GetTables()[0]->ExecQuery();
    EXPECT_FALSE(db.GetTables()[0]->ResultSet()->Fields().empty());
}

} // namespace
