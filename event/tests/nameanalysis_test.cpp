/*
 * Checks how TNameAnalysis cuts a full name into first and last name, finds the particle that
 * opens a last name and looks up a gender by first name. Test data goes into small map and ini
 * files in the temp directory, whose paths are handed to the constructor. Particles come either
 * from SetLastNameStarts or from the ini file. The last test instead uses the default constructor
 * and the instance registered in CoreServices.
 */
#include "event/nameanalysis.h"

#include "core/services.h"

#include <gtest/gtest.h>

#include "core/texts.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qv;

namespace {

// The process id keeps test runs going on at the same time apart; within one process the same name
// overwrites the earlier file. The unnamed stream closes at the end of its statement, so the text
// is written before the path is returned.
std::string WriteFile(const std::string& name, const std::string& text)
{
    auto path = std::filesystem::temp_directory_path() / ("qv_names_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(path) << text;
    return path.string();
}

struct SplitCase {
    const char* particles;
    const char* name;
    const char* first;
    const char* last;
};

} // namespace

TEST(NameAnalysis, SplitName)
{
    // A bar outranks the blanks and is dropped. Without bar or particle the last blank splits, and
    // a name without an inner blank is all last name, untrimmed.
    const SplitCase cases[] = {
        {"", "John|Smith Jr", "John", "Smith Jr"},
        {"van,de", "Ludwig van Beethoven", "Ludwig", "van Beethoven"},
        {"", "Anna Maria Schmidt", "Anna Maria", "Schmidt"},
        {"", "Madonna", "", "Madonna"},
        {"", " Madonna ", "", " Madonna "},
        {"", "  John Smith ", "John", "Smith"},
        {"van,de", "van Dyke", "van", "Dyke"},
        {"", "", "", ""},
        // The first listed particle wins, not the leftmost one.
        {"de,van", "Jan van de Velde", "Jan van", "de Velde"},
        {"van", "Anna VAN Dijk", "Anna", "VAN Dijk"},
        // A particle must be a whole word.
        {"van", "Ivan Vanek", "Ivan", "Vanek"},
        // Runs of blanks stay with the first name.
        {"", "Anna  Schmidt", "Anna ", "Schmidt"},
        // Lower case of these letters has another byte length: the split still falls
        // on the blank in front of the particle.
        {"von", "İİİ Straße VON Öz", "İİİ Straße", "VON Öz"},
        {"von", "ẞẞ İ von Bär", "ẞẞ İ", "von Bär"},
    };
    for (const auto& c : cases) {
        TNameAnalysis na(WriteFile("none.map", ""), WriteFile("none.ini", ""));
        na.SetLastNameStarts(CommaTextToList(c.particles));
        // Starting from "x" shows that SplitName writes both results, even the empty ones.
        std::string first = "x", last = "x";
        na.SplitName(c.name, first, last);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
    }
}

TEST(NameAnalysis, ParticlesComeFromTheConfigurationOnFirstUse)
{
    std::string ini = WriteFile("cfg.ini", "[NameAnalysis]\nLastNameStarts=ten, van\n");
    TNameAnalysis na(WriteFile("none.map", ""), ini);
    // "Kees " is five characters long, so the particle starts at offset 5; 0 stands for no
    // particle found.
    EXPECT_EQ(na.LastNameStartSymbolPos("Kees ten Brink"), 5);
    EXPECT_EQ(na.LastNameStartSymbolPos("Kees Brink"), 0);

    TNameAnalysis without(WriteFile("none.map", ""), WriteFile("empty.ini", ""));
    EXPECT_EQ(without.LastNameStartSymbolPos("Kees ten Brink"), 0);
}

TEST(NameAnalysis, DetermineGender)
{
    std::string map = WriteFile("g.map", "[FIRSTNAMES]\nHans=MALE\nHans-Peter=MALE2\nÉmile=M\nanna=FEMALE\n");
    TNameAnalysis na(map, WriteFile("empty.ini", ""));
    const std::pair<const char*, const char*> cases[] = {
        {"Hans-Peter", "MALE"},        // before the first "-"
        {"Hans-Peter Meier", "MALE2"}, // before the first blank
        {"ANNA", "FEMALE"},
        {"émile", "M"},
        {"Unknown", ""},
        {"", ""},
    };
    for (auto [name, gender] : cases)
        EXPECT_EQ(na.DetermineGender(name), gender) << name;

    // A map file that cannot be opened leaves every lookup empty instead of raising an error.
    TNameAnalysis missing("/nonexistent/firstnames.map", WriteFile("empty.ini", ""));
    EXPECT_EQ(missing.DetermineGender("Hans"), "");
}

TEST(NameAnalysis, ShippedFilesAndRegistration)
{
    TNameAnalysis shipped;
    EXPECT_EQ(shipped.DetermineGender("Maria Schmidt"), "FEMALE");
    std::string first, last;
    shipped.SplitName("Ludwig van Beethoven", first, last);
    EXPECT_EQ(first, "Ludwig");
    EXPECT_EQ(last, "van Beethoven");

    RegisterNameAnalysis();
    // This must hold before the next line goes through the pointer.
    ASSERT_EQ(CoreServices().NameAnalysis, &NameAnalysis());
    CoreServices().NameAnalysis->SplitName("Anna von Arnim", first, last);
    EXPECT_EQ(last, "von Arnim");
    // The service table is global, so the pointer is cleared for tests that run later in this
    // process.
    CoreServices().NameAnalysis = nullptr;
}
