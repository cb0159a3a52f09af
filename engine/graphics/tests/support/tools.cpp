/*
 * Lets tests run outside programs and exchange files with them. RunTool starts a child process and
 * gathers its stdout through a pipe. ImageFixtureDir builds on it: it hands a fresh ScratchDir
 * folder to a Python script and keeps the resulting path for the rest of the process.
 */
#include "tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qvt::testing {

int RunTool(const std::vector<std::string>& argv, std::string& out) {
    out.clear();
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. A program that
        // cannot be executed thus gives 127, not -1.
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file. Draining the pipe before
    // waitpid also keeps a child with much output from blocking on a full pipe.
    close(fds[1]);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* PythonWithPIL() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string ScratchDir(const std::string& name) {
    const char* binary = std::getenv("QV_BINARY_DIR");
    // The process id keeps parallel test programs apart: "images" in process 42 without
    // QV_BINARY_DIR gives /tmp/scratch/images-42.
    std::filesystem::path dir = std::filesystem::path(binary ? binary : "/tmp") / "scratch" /
                                (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

const std::string& ImageFixtureDir() {
    static const std::string dir = [] {
        const std::string folder = ScratchDir("images");
        const char* testdata = std::getenv("QV_TESTDATA_DIR");
        const std::string script = std::string(testdata ? testdata : "testdata") + "/engine-graphics/make_images.py";
        std::string out;
        // A failure is kept too: later calls return the empty string without running the script
        // again.
        if (RunTool({PythonWithPIL(), script, folder}, out) != 0) return std::string();
        return folder;
    }();
    return dir;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace qvt::testing
