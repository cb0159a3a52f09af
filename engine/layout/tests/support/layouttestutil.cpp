/*
 * Gives the layout tests an in-memory context and access to real tools, files and locales. The
 * context answers lookups from maps a test fills and keeps what layout code reports to it.
 * TCommaDecimalLocale builds on the other helpers: it compiles a locale through RunProgram into a
 * ScratchFolder directory, then switches the process to it until it is destroyed. Environment
 * variables and the locale are process-wide, so its lifetime affects everything else the process
 * runs meanwhile.
 */
#include "layouttestutil.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvt::testing {

TFakeContext::~TFakeContext() { ReleaseAreaList(pageFuncTexts); }

// An unknown name gives an empty text, which a caller cannot tell from an entry whose text is
// empty.
uwstring TFakeContext::GetPageFunctionText(const uwstring& name) const {
    auto it = pageTexts.find(std::u16string(name.getBuffer(), static_cast<size_t>(name.length())));
    return it == pageTexts.end() ? uwstring() : uwstring(it->second.c_str());
}

void TFakeContext::AddImageReference(const uwstring& name, const uwstring& language, const uwstring& partition) {
    const uwstring joined = name + u"|" + language + u"|" + partition;
    imageReferences.emplace_back(joined.getBuffer(), static_cast<size_t>(joined.length()));
}

void TFakeContext::RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info) {
    // Recording the same name again replaces the earlier info.
    layoutInfos[std::u16string(name.getBuffer(), static_cast<size_t>(name.length()))] = info;
}

int RunProgram(const std::vector<std::string>& argv, std::string& out) {
    out.clear();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    // posix_spawn, not fork: a sanitized test process maps a great deal, and copying its page
    // tables for every child made the start of a child cost more than its run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the write end first; only then can both original descriptors be
    // closed. Its stderr stays that of the test.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop below would never see end of file.
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        return 127;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Waiting comes after draining: a child with more output than the pipe holds would block on
    // writing and never exit.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ScratchFolder(const std::string& name) {
    const char* binary = std::getenv("QV_BINARY_DIR");
    // The process id keeps test processes running in parallel apart. A second call with the same
    // name in one process empties the folder again.
    std::filesystem::path dir = std::filesystem::path(binary ? binary : "/tmp") / "scratch" /
                                (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Lytpdf() { return std::string(std::getenv("QV_BINARY_DIR")) + "/bin/lytpdf"; }

TCommaDecimalLocale::TCommaDecimalLocale() {
    static const std::string folder = [] {
        const std::string dir = ScratchFolder("locales");
        std::string out;
        RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"}, out);
        return dir;
    }();
    const char* current = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale may overwrite the string it returned.
    saved = current ? current : "C";
    // Must precede setlocale, which searches LOCPATH for the compiled locale.
    setenv("LOCPATH", folder.c_str(), 1);
    active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && *std::localeconv()->decimal_point == ',';
}

TCommaDecimalLocale::~TCommaDecimalLocale() {
    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
}

}  // namespace qvt::testing
