/*
 * Tests that an export record starts from the EXPORTDATA section of qvdefaults.ini and then lives
 * on its own. The fixture writes that file into a folder named after the process id and points
 * QV_DATA_DIR at it before each test body runs, so CreateWithDefaults reads known values.
 */
#include "event/exportdata.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// An install folder of its own whose qvdefaults.ini holds export defaults.
class ExportDatasetTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("qv_exportdata_" + std::to_string(::getpid()));
    std::string oldData = std::getenv("QV_DATA_DIR") ? std::getenv("QV_DATA_DIR") : "";

    void SetUp() override
    {
        fs::create_directories(dir);
        // The title holds a semicolon and quotes, so a reader that cut values at either would fail
        // the title check. The temporary stream closes at the end of this statement, so the file
        // is complete before it is read.
        std::ofstream(dir / "qvdefaults.ini") << "[GUESTDATA]\nCITY=Nowhere\n"
                                                 "[EXPORTDATA]\nEXPORT_SEPARATOR=;\nEXPORT_HEADER=1\n"
                                                 "EXPORT_TITLE=Guests of ;\"the\" day\n";
        setenv("QV_DATA_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("QV_DATA_DIR", oldData.c_str(), 1);
        fs::remove_all(dir);
    }
};

} // namespace

TEST_F(ExportDatasetTest, EachRunStartsFromTheDefaultsAndKeepsItsOwn)
{
    auto window = TExportDataset::CreateWithDefaults();
    auto run = TExportDataset::CreateWithDefaults();
    EXPECT_EQ(window->GetField("EXPORT_SEPARATOR"), ";");
    EXPECT_EQ(window->GetField("EXPORT_HEADER"), "1");
    EXPECT_EQ(window->GetField("EXPORT_TITLE"), "Guests of ;\"the\" day");
    EXPECT_FALSE(window->ContainsField("CITY")); // another section's default

    run->SetField("EXPORT_SEPARATOR", ",");
    run->SetField("EXPORT_FILE", "/tmp/out.csv");
    // If both records shared one store, the comma set on run would show here.
    EXPECT_EQ(window->GetField("EXPORT_SEPARATOR"), ";");
    EXPECT_FALSE(window->ContainsField("EXPORT_FILE"));
}

TEST_F(ExportDatasetTest, NoDefaultsGiveAnEmptyUsableRecord)
{
    fs::remove(dir / "qvdefaults.ini");
    auto ds = TExportDataset::CreateWithDefaults();
    EXPECT_TRUE(ds->IsEmpty());
    ds->SetField("EXPORT_HEADER", "0");
    EXPECT_EQ(ds->GetField("EXPORT_HEADER"), "0");
}
