#pragma once
// Writes an XML text to a file of the build folder and has xmllint check it.

#include <string>

namespace qv::testing {

// True when xmllint reads the text as well-formed XML; the file is named after tag.
bool XmlLintOK(const std::string& xml, const std::string& tag);
// xmllint --xpath of expr over the text (its output), for reading values back.
std::string XmlLintXPath(const std::string& xml, const std::string& tag, const std::string& expr);

} // namespace qv::testing
