// Reads arbitrary text as a GVX stream: replayed line by line into a GVX and a PDF driver,
// and kept as a watermark drawn on a page. Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/stringlist.h"
#include "graphics/gvxstream.h"
#include "output/gvx/gvxdriver.h"
#include "output/pdfdriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qvt::uwstring text = qvt::uwstring::fromUTF8(std::string(reinterpret_cast<const char*>(data), size));
  std::string gvx, pdf;
  {
    qvt::TGVXOutputDriver gvxDriver(nullptr, &gvx);
    qvt::ReplayGvxStream(text, &gvxDriver, false);
  }
  qvt::TPDFOutputDriver pdfDriver(nullptr, &pdf, size % 2 == 1);
  pdfDriver.BeginDocument();
  qvt::ReplayGvxStream(text, &pdfDriver, true);

  qvt::TUWStringList<void*> lines;
  lines.SetText(text);
  qvt::TGvxStreamRenderer watermark;
  qvt::TGvxStreamParser parser;
  parser.SetRenderer(&watermark);
  parser.ParseLines(lines);
  pdfDriver.NewPage();
  watermark.driver = &pdfDriver;
  watermark.DrawWatermark();
  pdfDriver.EndPage();
  pdfDriver.FinishDocument();
  return 0;
}
