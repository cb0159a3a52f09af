/*
 * Turns the auto-save fields of the system data set into settings and works out from them the
 * timer interval and the folder of the copies. ReadAutoSaveSettings brings the numbers into range
 * first, and the interval and the folder are computed from its result. The copy number has no
 * stored counter: it is found afresh from the files in the folder.
 */
#include "app/autosave.h"

#include "core/dataset.h"
#include "core/paths.h"
#include "core/texts.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace qv {

TAutoSaveSettings ReadAutoSaveSettings(const TGenericDataSet& sys)
{
    TAutoSaveSettings s;
    s.On = sys.GetField("SYS_AUTOSAVE", "0") == "1";
    s.IntervalMinutes = std::max(0, sys.GetFieldAsInteger("SYS_AUTOSAVEINTERVAL", 0));
    s.Copies = std::max(1, sys.GetFieldAsInteger("SYS_AUTOSAVECOPIES", 1));
    s.Static = UpperAscii(TrimView(sys.GetField("SYS_AUTOSAVELOCATION", "DEFAULT"))) == "STATIC";
    s.StaticPath = sys.GetField("SYS_AUTOSAVEPATH", "");
    return s;
}

int32_t AutoSaveIntervalMs(const TAutoSaveSettings& s)
{
    if (!s.On || s.IntervalMinutes <= 0)
        return 0;
    // Keeps the product within int32_t: 2147483647 / 60000 gives 35791 minutes, so 40000 minutes
    // end up as 35791 * 60000 = 2147460000 ms.
    constexpr int32_t kMaxMinutes = std::numeric_limits<int32_t>::max() / 60000;
    return std::min(s.IntervalMinutes, kMaxMinutes) * 60000;
}

std::string AutoSaveFolder(const TAutoSaveSettings& s, const std::string& eventFolder, const std::string& dataDir,
                           const std::string& subFolder)
{
    std::error_code ec;
    // With the error code a failed check does not throw; the path then counts as missing and the
    // event's folder is used.
    if (s.Static && !s.StaticPath.empty() && fs::is_directory(s.StaticPath, ec))
        return s.StaticPath;
    return JoinPath(eventFolder.empty() ? dataDir : eventFolder, subFolder);
}

int32_t NextAutoSaveNumber(const std::string& folder, const std::string& base, int32_t copies)
{
    std::error_code ec;
    const std::string prefix = base + "-";
    fs::file_time_type newest{};
    std::string newestName;
    // A flag of its own, because real file times may lie before the clock's default value in
    // newest.
    bool found = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            !EndsWithStr(name, ".qve") || !it->is_regular_file(ec))
            continue;
        auto t = it->last_write_time(ec);
        if (ec)
            continue;
        if (!found || t > newest) {
            newest = t;
            newestName = name;
            found = true;
        }
    }
    if (!found)
        return 1;
    // The integer between the last "-" and the last ".".
    size_t dash = newestName.rfind('-');
    size_t dot = newestName.rfind('.');
    int32_t n = 0;
    if (dash != std::string::npos && dot != std::string::npos && dot > dash) {
        std::string_view digits(newestName.data() + dash + 1, dot - dash - 1);
        // The end is checked too, as from_chars stops at the first non-digit: "3a" counts as 0, so
        // the next copy is 1.
        auto [p, e] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (e != std::errc() || p != digits.data() + digits.size())
            n = 0;
    }
    // With 3 copies, 2 is followed by 3, and 3 by 4, which wraps to 1.
    int32_t next = n + 1;
    return (next > copies || next < 1) ? 1 : next;
}

} // namespace qv
