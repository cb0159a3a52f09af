// Helpers of the font tests: scratch folders, environment settings that are put back, the
// installed fonts the tests read, and the fixtures fontTools makes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qvt::testing {

// A scratch folder removed with everything in it.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::string& Path() const { return path_; }
    // Writes bytes to a file below the folder (creating folders); returns its path.
    std::string Write(const std::string& relative, const std::string& bytes) const;
    std::string Copy(const std::string& relative, const std::string& source) const;

private:
    std::string path_;
};

// Sets (or with nullopt unsets) an environment variable until the end of the scope.
class TEnvScope {
public:
    TEnvScope(const char* name, std::optional<std::string> value);
    ~TEnvScope();
    TEnvScope(const TEnvScope&) = delete;
    TEnvScope& operator=(const TEnvScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::string ReadFileBytes(const std::string& path);

// Installed fonts (fonts-dejavu-core, fonts-liberation).
std::string DejaVuSans();
std::string LiberationSans();
std::string LiberationSerif();
std::string LiberationMono();
// A Noto font of fonts-noto-core, or empty when that package is missing.
std::string NotoFont(const std::string& fileName);

// Runs the fixture script (python3 with fontTools) into a folder; false when it cannot
// run. The tests that need these fixtures are skipped then, with the reason.
bool MakeFontFixtures(const std::string& folder, std::string& message);
// Runs a shell command; its exit status, with stdout and stderr in output.
int RunCommand(const std::string& command, std::string& output);
// The source tree's file of that path.
std::string SourcePath(const std::string& relative);

}  // namespace qvt::testing
