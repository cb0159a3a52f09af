// Feeds arbitrary bytes to the settings and language file readers as a file. The first
// byte picks the reader:
//   even  a settings file (TUTF8IniFile over the shipped "qvconfig.ini"): every section
//         and key is read back, as text, number, flag and decimal
//   odd   a language file, as the user's layer over nothing (TQVLangInifile): every
//         section and entry is looked up
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/inifiles.h"
#include "core/qvlangini.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

const fs::path& Scratch()
{
    static const fs::path dir = [] {
        std::string templ = (fs::current_path() / "qvfuzz-ini-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        std::atexit([] { std::error_code ec; fs::remove_all(Scratch(), ec); });
        return fs::path(templ);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string file = (Scratch() / "fuzz.ini").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1),
                                                                   std::streamsize(size - 1));
    if ((data[0] & 1) == 0) {
        TUTF8ConfigFile ini(file, std::make_unique<TUTF8IniFile>(std::string(QV_FUZZ_DATA_DIR) + "/qvconfig.ini"));
        std::vector<std::string> sections, keys, values;
        ini.ReadSections(sections);
        for (const std::string& s : sections) {
            ini.ReadSection(s, keys);
            ini.ReadSectionValues(s, values);
            for (const std::string& k : keys) {
                (void)ini.ReadString(s, k, "");
                (void)ini.ReadInteger(s, k, 0);
                (void)ini.ReadBool(s, k, false);
                (void)ini.ReadFloat(s, k, 0.0);
            }
        }
    } else {
        TQVLangInifile lang;
        lang.AddInifile(file, TQVLangType::qvlUser);
        const TQVLangLayerFile* layer = lang.Inifile(TQVLangType::qvlUser);
        std::vector<std::string> sections, keys;
        if (layer)
            layer->ReadSections(sections);
        for (const std::string& s : sections) {
            layer->ReadSection(s, keys);
            for (const std::string& k : keys)
                (void)lang.GetString(s, k, "");
        }
    }
    return 0;
}
