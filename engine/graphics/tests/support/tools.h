// Outside programs as the oracle of the image and PDF tests: PIL-made image fixtures, and
// qpdf and the poppler tools run over written files.
#pragma once

#include <string>
#include <vector>

namespace qvt::testing {

// Runs the program (searched in PATH) with its arguments; stdout in out, the exit code as
// the result (-1 when it could not be started).
int RunTool(const std::vector<std::string>& argv, std::string& out);

// The folder the fixture script of testdata/engine-graphics wrote its images into (made
// once per test program, inside the build folder).
const std::string& ImageFixtureDir();

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// A fresh folder below the build's temporary folder.
std::string ScratchDir(const std::string& name);

// The Python with PIL: Debian's, whatever interpreter PATH puts first.
const char* PythonWithPIL();

}  // namespace qvt::testing
