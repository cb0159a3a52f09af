#include "model/modelutils.h"

#include <charconv>
#include <cstdlib>

namespace qv::modelutils {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
} // namespace

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string UpperCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return r;
}

std::optional<int32_t> ParseInt(std::string_view text)
{
    std::string t = Trim(text);
    std::string_view v(t);
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return std::nullopt;
    int32_t r = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), r);
    if (ec != std::errc() || p != v.data() + v.size())
        return std::nullopt;
    return r;
}

std::optional<double> ParseFloat(std::string_view text)
{
    std::string t = Trim(text);
    for (char& c : t)
        if (c == ',')
            c = '.';
    std::string_view v(t);
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return std::nullopt;
    double r = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), r, std::chars_format::general);
    if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(r))
        return std::nullopt;
    return r;
}

std::string XMLEscape(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '\'': r += "&apos;"; break;
        case '"': r += "&quot;"; break;
        case '\t': r += "&#9;"; break;
        case '\n': r += "&#10;"; break;
        case '\r': r += "&#13;"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20)
                r += c;
        }
    }
    return r;
}

std::string FloatToText(double v)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    if (ec != std::errc())
        return "0";
    return std::string(buf, p);
}

} // namespace qv::modelutils
