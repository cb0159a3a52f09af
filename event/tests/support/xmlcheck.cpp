/*
 * Puts an XML text into a file named after its tag and hands that file to xmllint, either for a
 * yes or no or for the output of an XPath query. A second text with the same tag overwrites the
 * first.
 */
#include "xmlcheck.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv::testing {

namespace {

std::string WriteXml(const std::string& xml, const std::string& tag)
{
    const char* bin = std::getenv("QV_BINARY_DIR");
    std::filesystem::path dir = (bin ? std::filesystem::path(bin) : std::filesystem::temp_directory_path()) / "event-xml";
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / (tag + ".xml");
    std::ofstream(file, std::ios::binary) << xml;
    return file.string();
}

} // namespace

bool XmlLintOK(const std::string& xml, const std::string& tag)
{
    return std::system(("xmllint --noout '" + WriteXml(xml, tag) + "'").c_str()) == 0;
}

std::string XmlLintXPath(const std::string& xml, const std::string& tag, const std::string& expr)
{
    // The expression stands in single quotes for the shell, so string literals inside it need
    // double quotes. Messages are dropped: a failed query gives an empty result like one that
    // printed nothing.
    std::string cmd = "xmllint --xpath '" + expr + "' '" + WriteXml(xml, tag) + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace qv::testing
