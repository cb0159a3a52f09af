// Runs a small python3 program over bytes, as an outside check of what the writers produce.
#pragma once

#include <string>

namespace qvt::testing {

// Writes input to a temporary file, runs python3 with the program and the file's path as
// argv[1], and returns what the program wrote to stdout. ok is false when python3 failed.
std::string RunPython(const std::string& program, const std::string& input, bool& ok);

}  // namespace qvt::testing
