/*
 * Supplies the font tests with scratch folders, temporary environment settings, file contents,
 * font paths and shell commands. The folder and environment classes undo their work in their
 * destructors, so a test that returns early still cleans up. Commands run through popen with
 * stderr merged into the captured text.
 */
#include "fonttestutil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvt::testing {

namespace fs = std::filesystem;

TTempFolder::TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qvfonts-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable buffer. On failure path_
    // stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string TTempFolder::Write(const std::string& relative, const std::string& bytes) const {
    const fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

std::string TTempFolder::Copy(const std::string& relative, const std::string& source) const {
    return Write(relative, ReadFileBytes(source));
}

TEnvScope::TEnvScope(const char* name, std::optional<std::string> value) : name_(name) {
    // old_ stays without a value when the variable was unset, which the destructor tells apart
    // from a variable set to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

TEnvScope::~TEnvScope() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

std::string ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string DejaVuSans() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }
std::string LiberationSans() { return "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"; }
std::string LiberationSerif() { return "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"; }
std::string LiberationMono() { return "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"; }

std::string NotoFont(const std::string& fileName) {
    const std::string path = "/usr/share/fonts/truetype/noto/" + fileName;
    return fs::exists(path) ? path : std::string();
}

std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

bool MakeFontFixtures(const std::string& folder, std::string& message) {
    const std::string script = SourcePath("engine/fonts/tests/make_font_fixtures.py");
    const std::string command = "/usr/bin/python3 '" + script + "' '" + folder + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        message = "python3 cannot be started";
        return false;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) message += buffer;
    return ::pclose(pipe) == 0;
}

int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qvt::testing
