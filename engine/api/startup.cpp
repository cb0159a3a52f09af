#include "api/startup.h"

#include <ctime>

#include <xercesc/util/PlatformUtils.hpp>

#include "api/datestamp.h"
#include "api/docmanager.h"
#include "api/escapes.h"
#include "api/files.h"
#include "api/hostsetup.h"
#include "fonts/cjkfont.h"
#include "fonts/fontbase.h"
#include "fonts/fontinfo.h"
#include "fonts/glyphnames.h"
#include "fonts/t1font.h"
#include "graphics/colormanager.h"
#include "output/pdfencodings.h"
#include "output/postscript/ppdfile.h"

namespace qvt {

namespace {

// Plain constant-initialised storage: the teardowns may run after the C++ static objects
// of the library are gone.
using TTeardown = void (*)();
constexpr int kMaxSteps = 32;
TTeardown g_teardowns[kMaxSteps] = {};
int g_stepCount = 0;
bool g_up = false;
TPrintManager* g_printManager = nullptr;
bool g_xercesUp = false;

void Step(void (*build)(), TTeardown teardown) {
  build();
  if (g_stepCount < kMaxSteps) g_teardowns[g_stepCount++] = teardown;
}

}  // namespace

static void NoTeardown() {}

void LibraryStartup() {
  if (g_up) return;
  g_up = true;
  // Tables that their owners keep as function-local statics are built here, in load
  // order; the C++ run time destroys them in the reverse order of their construction.
  Step(
      [] {
        bool ok = false;
        (void)PowerOfTen(18, ok);  // the powers-of-ten cache
      },
      NoTeardown);
  Step([] { (void)GetFileErrors(); }, NoTeardown);  // the file error state
  Step(
      [] {  // the path settings
        (void)GetIniPath();
        (void)GetFramePath();
      },
      NoTeardown);
  Step([] { (void)EncodingAliases(); }, NoTeardown);  // the encoding alias map
  // PDF text encodings; their owner is a static object, freed by the C++ run time.
  Step([] { (void)InitPDFEncodings(); }, NoTeardown);
  Step([] { (void)GetGlyphList(); }, NoTeardown);  // the glyph-name list
  Step([] { (void)InitColorManager(); }, [] { DestroyColorManager(); });  // the colour-name table
  // Subset tags draw on a generator seeded with the time once.
  Step([] { SeedSubsetTags(static_cast<uint32_t>(std::time(nullptr))); }, NoTeardown);
  // The font registry; its fonts outlive every document, which the document manager frees
  // first at unload.
  Step([] { (void)FontRegistry(); }, [] { DestroyFontRegistry(); });
  Step([] { SetType1FontMaker(&TPRT_T1Font::Make); }, [] { SetType1FontMaker(nullptr); });
  // The CJK fonts' common tables, code maps and property tables: kept over lyt_reset.
  Step(
      [] {
        (void)CJKCommonData();
        SetCJKFontMaker(&TPRT_CJKFont::Make);
      },
      [] {
        SetCJKFontMaker(nullptr);
        DestroyCJKCommonData();
      });
  Step([] { RegisterPPDReader(); }, [] { ClearPPDCache(); });  // printer descriptions, read on demand
  // The XML platform first: the front ends of the document manager need it. Balanced at
  // unload, so a host that keeps using Xerces itself keeps its own reference.
  Step(
      [] {
        try {
          xercesc::XMLPlatformUtils::Initialize();
          g_xercesUp = true;
        } catch (...) {
          g_xercesUp = false;
        }
      },
      [] {
        if (g_xercesUp) xercesc::XMLPlatformUtils::Terminate();
        g_xercesUp = false;
      });
  // The document manager with its registry, front ends, properties, named styles and
  // error state.
  Step([] { g_printManager = new TPrintManager(); },
       [] {
         delete g_printManager;
         g_printManager = nullptr;
       });
}

void LibraryShutdown() {
  if (!g_up) return;
  while (g_stepCount > 0) {
    TTeardown teardown = g_teardowns[--g_stepCount];
    g_teardowns[g_stepCount] = nullptr;
    teardown();
  }
  g_up = false;
}

bool LibraryIsUp() { return g_up; }

TPrintManager& PrintManager() {
  if (!g_printManager) LibraryStartup();
  return *g_printManager;
}

}  // namespace qvt

// Load and unload of the shared library (and start and end of a program that links the
// engine statically).
__attribute__((constructor)) static void QvtLibraryLoad() { qvt::LibraryStartup(); }
__attribute__((destructor)) static void QvtLibraryUnload() { qvt::LibraryShutdown(); }
