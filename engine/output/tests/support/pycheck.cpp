/*
 * Runs python3 in a child process and collects its output through a pipe. Program and input travel
 * as temporary files, which are removed once the child has ended. Success needs a normal exit with
 * status 0.
 */
#include "pycheck.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qvt::testing {

namespace {

std::string TempPath(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/qvt-pycheck-XXXXXX" + suffix;
    // The suffix length tells mkstemps where the X's end. The file now exists, which reserves the
    // name for the later write.
    const int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
    if (fd < 0) return {};
    close(fd);
    return pattern;
}

}  // namespace

std::string RunPython(const std::string& program, const std::string& input, bool& ok) {
    ok = false;
    const std::string dataPath = TempPath(".bin");
    const std::string scriptPath = TempPath(".py");
    if (dataPath.empty() || scriptPath.empty()) return {};
    std::ofstream(dataPath, std::ios::binary) << input;
    std::ofstream(scriptPath, std::ios::binary) << program;

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execlp("python3", "python3", scriptPath.c_str(), dataPath.c_str(), static_cast<char*>(nullptr));
        // Reached only when python3 could not be started; the status makes ok false.
        _exit(127);
    }
    // The parent must drop its own write end, or read would never see the end of the output.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::remove(dataPath.c_str());
    std::remove(scriptPath.c_str());
    ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

}  // namespace qvt::testing
