/*
 * Lets tests query a database file through the sqlite3 command line and work in a scratch folder
 * of their own. Sqlite3 quotes both arguments for the shell and turns failures into text, so a
 * test compares one string.
 */
#include "sqlitecheck.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace qv::testing {

namespace {

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // Single quotes cannot hold a single quote: it closes them, adds an escaped one and
        // reopens, so it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

} // namespace

std::string Sqlite3(const std::string& file, const std::string& sql)
{
    const std::string cmd = "sqlite3 -batch " + Quote(file) + " " + Quote(sql) + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        return "ERROR: popen";
    }
    std::string out;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) {
        out.append(buf.data(), n);
    }
    const int status = ::pclose(p);
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "ERROR: " + out;
    }
    return out;
}

TTestFolder::TTestFolder()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvfilesXXXXXX").string();
    // mkdtemp replaces the six X in place, so tmpl holds the folder's final name afterwards.
    if (!::mkdtemp(tmpl.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    FPath = tmpl;
}

TTestFolder::~TTestFolder()
{
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string ReadWholeFile(const std::string& name)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace qv::testing
