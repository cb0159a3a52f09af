// Feeds arbitrary bytes to the form template language as files of a scratch folder: the
// input is cut at NUL bytes into the main template and up to three templates it may
// include ("A", "B", "C"; the field WHICH names "B"). The form is built twice, as a
// window builds it again, into a receiver that takes everything. A refusal must be the
// template's own error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "fakemainform.h"
#include "forms/formtemplate.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

class NullReceiver : public IQVFormReceiver {
public:
    void QVFormsStartElement(const std::string&, const std::vector<std::string>&) override {}
    void QVFormsEndElement(const std::string&) override {}
    void QVFormsCharData(const std::string&) override {}
};

const fs::path& Scratch()
{
    static const fs::path dir = [] {
        std::string templ = (fs::current_path() / "qvfuzz-forms-XXXXXX").string();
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
    static auto* mf = [] {
        setenv("QV_DATA_DIR", QV_FUZZ_DATA_DIR, 0);
        auto* m = new test::TFakeMainForm;
        m->Set("LOCAL").SetField("WHICH", "B");
        m->Set("LOCAL").SetField("COUNT", "3");
        return m;
    }();
    (void)mf;
    static const char* const names[] = {"MAIN", "A", "B", "C"};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = i == 3 ? input.size() : input.find('\0', start);
        if (end == std::string_view::npos)
            end = input.size();
        std::ofstream(Scratch() / (std::string(names[i]) + ".xml"), std::ios::binary | std::ios::trunc)
            << input.substr(std::min(start, input.size()), end - std::min(start, end));
        start = end + 1;
    }
    try {
        TQV_Form form("MAIN", [](const std::string& id) { return (Scratch() / (id + ".xml")).string(); });
        NullReceiver r;
        form.Execute(r);
        form.Execute(r);
    } catch (const EFormError&) {
    }
    return 0;
}
