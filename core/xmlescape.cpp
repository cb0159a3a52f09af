#include "core/xmlescape.h"

#include "core/texts.h"

#include <ostream>
#include <vector>

namespace qv {

std::string XMLEscape(std::string_view text)
{
    std::string r;
    r.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '\'': r += "&apos;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

std::string XMLEscapeMultiline(std::string_view text)
{
    std::string e = XMLEscape(text), r;
    r.reserve(e.size());
    for (char c : e) {
        if (c == '\n')
            r += "<BR/>";
        else
            r += c;
    }
    return r;
}

void WriteXMLTextLines(std::ostream& file, std::string_view text)
{
    // Lines end at CR LF, LF or CR.
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            file << "<br/>";
        file << XMLEscape(TrimView(lines[i]));
    }
}

} // namespace qv
