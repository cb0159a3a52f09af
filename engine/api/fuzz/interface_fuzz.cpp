// Feeds arbitrary bytes to the engine through its exported C interface, as a host would.
// The first byte picks the reader; the rest is its input, read as UTF-8:
//   0  layout XML   (lyt_doc_appendxml, lyt_doc_finish, lyt_doc_output2buf)
//   1  report XML   (lyt_doc_xmlappend, then the same)
//   2  a page set-up file (SETUP.XSI in a scratch folder, lyt_xsi_convert)
//   3  image data: the bytes as an embedded report image; the second byte picks the
//      extension (BMP, PNG, JPEG), which picks the image reader.
//   4  a font configuration (lyt_setfontconfig), then a document whose text asks for
//      the families such files name; the library is reset afterwards.
// Any answer is fine; a crash, a sanitizer report, a hang or a runaway allocation is not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/qvtypeset.h"
#include <unicode/unistr.h>

namespace {

std::string gScratch;

void SetXsiPath(const std::string& folder) {
  icu::UnicodeString value = icu::UnicodeString::fromUTF8(folder);
  lyt_setproperty(0, u"XSIPATH", value.getTerminatedBuffer());
}

std::string Base64(const uint8_t* data, size_t size) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < size ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? digits[n & 63] : '=';
  }
  return out;
}

void RunDocument(const std::string& text, bool layout) {
  const uintn_t doc = lyt_doc_create(u"fuzz", u"PDF");
  if (!doc) return;
  icu::UnicodeString body = icu::UnicodeString::fromUTF8(text);
  const intn_t read = layout ? lyt_doc_appendxml(doc, body.getTerminatedBuffer())
                             : lyt_doc_xmlappend(doc, body.getTerminatedBuffer());
  if (read == 0 && lyt_doc_finish(doc) == 0) {
    intn_t size = 0;
    if (lyt_doc_output2buf(doc, nullptr, &size) == LYT_BUFFER_TOO_SMALL && size > 0) {
      std::vector<char> out(static_cast<size_t>(size));
      lyt_doc_output2buf(doc, out.data(), &size);
    }
  }
  lyt_doc_destroy(doc);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/qv_fuzz_engine_XXXXXX";
  if (!mkdtemp(folder)) abort();
  gScratch = folder;
  // The scratch folder leaves with the process.
  std::atexit([] {
    std::remove((gScratch + "/SETUP.XSI").c_str());
    rmdir(gScratch.c_str());
  });
  SetXsiPath(QV_FUZZ_DATA_DIR);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0] % 5;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector) {
    case 0:
    case 1:
      RunDocument(text, selector == 0);
      break;
    case 2: {
      FILE* f = std::fopen((gScratch + "/SETUP.XSI").c_str(), "wb");
      if (!f) abort();
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      SetXsiPath(gScratch);
      lyt_xsi_convert(u"setup");
      SetXsiPath(QV_FUZZ_DATA_DIR);
      break;
    }
    case 4: {
      icu::UnicodeString config = icu::UnicodeString::fromUTF8(text);
      if (lyt_setfontconfig(config.getTerminatedBuffer()) == 0)
        RunDocument("<document version=\"3.0\" format=\"A4\"><body><block font-family=\"Probe\">Probe \u00e4\u0416</block>"
                    "<block font-family=\"Sans\" font-weight=\"bold\" font-style=\"italic\">Sans</block></body></document>",
                    true);
      lyt_reset();
      SetXsiPath(QV_FUZZ_DATA_DIR);
      break;
    }
    default: {
      if (size < 2) return 0;
      static const char* const names[] = {"i.bmp", "i.png", "i.jpg"};
      const std::string name = names[data[1] % 3];
      RunDocument("<DOCUMENT><DATA><IMAGE NAME=\"" + name + "\">" + Base64(data + 2, size - 2) +
                      "</IMAGE></DATA><BLOCK><IMAGE IMAGE_NAME=\"" + name + "\" WIDTH=\"20pt\"/></BLOCK></DOCUMENT>",
                  false);
      break;
    }
  }
  return 0;
}
