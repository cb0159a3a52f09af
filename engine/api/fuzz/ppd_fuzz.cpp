// Feeds arbitrary bytes to the printer description reader as a file, the way the library
// opens one: it must either read the statements it can split or refuse the file with a
// reason, and the features read must answer look-ups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fonts/fuzz/fuzzscratch.h"
#include "output/postscript/ppdfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      qvt::fuzz::WriteScratch("printer.ppd", std::string_view(reinterpret_cast<const char*>(data), size));
  qvt::TPPDFile ppd;
  if (!ppd.Load(qvt::uwstring(icu::UnicodeString::fromUTF8(path)))) {
    if (ppd.LoadError().IsEmpty()) std::abort();
    return 0;
  }
  for (const char16_t* keyword : {u"PageSize", u"*InputSlot", u"Duplex", u"*DefaultPageSize"})
    for (const char16_t* option : {u"A4", u"Letter", u"", u"Upper"}) {
      const qvt::TPPDFeature* feature = ppd.Find(keyword, option);
      if (feature && (feature->kind < qvt::TPPDFeature::NoValue || feature->kind > qvt::TPPDFeature::Unquoted))
        std::abort();
      ppd.GetCode(keyword, option);
    }
  return 0;
}
