/*
 * Turns setting texts into seat sizes and name parts, and keeps the passwords in a file of their
 * own. The seat functions share one strict integer reader and differ in fallback and clamping. The
 * secret store holds nothing but the file name: each Get reads the file afresh, and each Set
 * rewrites it whole and swaps it in by renaming, so the old file stays until the new one is
 * complete.
 */
#include "app/shellsettings.h"

#include "core/inifiles.h"
#include "core/texts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

bool SeatTextInt(std::string_view text, int32_t& value)
{
    text = TrimView(text);
    if (text.empty())
        return false;
    // from_chars takes a minus sign but no plus.
    if (text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "45x" stops at the x and is refused, as is a value
    // too large for 32 bits.
    return ec == std::errc() && end == text.data() + text.size();
}

// Cuts two bytes whatever they are: "45cm" gives 45, while a bare "45" leaves nothing and gives
// the fallback.
int32_t NumberBeforeUnit(const std::string& text, int32_t fallback)
{
    std::string_view t = text;
    t = t.size() >= 2 ? t.substr(0, t.size() - 2) : std::string_view();
    int32_t v = 0;
    return SeatTextInt(t, v) ? v : fallback;
}

constexpr const char* kSecretFields[] = {"SYS_SMTP_PASSWORD", "SYS_MAILAPI_PASSWORD", "SYS_DOCXAPI_PASSWORD"};
constexpr const char* kSecretSection = "Secrets";

} // namespace

int32_t SeatWidthFromText(const std::string& text, int32_t fallback)
{
    // The fallback is clamped as well: 200 comes out as 150.
    return std::clamp(NumberBeforeUnit(text, fallback), 50, 150);
}

int32_t SeatDistanceFromText(const std::string& text) { return NumberBeforeUnit(text, 150); }

TQualifiedName SplitQualifiedName(const std::string& name)
{
    TQualifiedName q;
    size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0) {
        q.Field = name;
        return q;
    }
    // Later dots stay in the field: "A.B.C" gives A and B.C.
    q.HasDataSet = true;
    q.DataSet = name.substr(0, dot);
    q.Field = name.substr(dot + 1);
    return q;
}

bool IsSecretField(const std::string& fieldname)
{
    std::string up = UpperAscii(TrimView(fieldname));
    return std::any_of(std::begin(kSecretFields), std::end(kSecretFields),
                       [&](const char* f) { return up == f; });
}

std::string TSecretStore::Get(const std::string& field) const
{
    TUTF8IniFile ini(FFileName);
    return ini.ReadString(kSecretSection, UpperAscii(field), "");
}

void TSecretStore::Set(const std::string& field, const std::string& value)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("a password cannot hold a line break");
    std::vector<std::pair<std::string, std::string>> entries;
    {
        TUTF8IniFile ini(FFileName);
        std::vector<std::string> keys;
        ini.ReadSection(kSecretSection, keys);
        for (const std::string& k : keys)
            if (UpperAscii(k) != UpperAscii(field))
                entries.emplace_back(k, ini.ReadString(kSecretSection, k, ""));
    }
    // An empty value deletes the entry: the old one was left out above and none is added.
    if (!value.empty())
        entries.emplace_back(UpperAscii(field), value);
    std::string text = std::string("[") + kSecretSection + "]\n";
    for (auto& [k, v] : entries)
        text += k + "=\"" + v + "\"\n";

    // A fresh file of a name nobody can guess, made only for the owner.
    std::string tmp = FFileName + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), FFileName.c_str()) != 0) {
        // unlink may change errno, so the cause is kept first.
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + FFileName + ": " + std::strerror(err));
    }
}

} // namespace qv
