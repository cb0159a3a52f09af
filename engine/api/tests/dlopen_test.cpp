// A host that loads the built libqvtypeset.so at run time, binds its exports by name and
// drives it the way the desktop program does; twice, to show that unloading leaves nothing
// behind. (The sanitizer build runs this same test for leaks.)
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "api/qvtypeset.h"

namespace {

std::string U8(const uwchar_t* text) {
  if (!text) return "<null>";
  std::string s;
  icu::UnicodeString(text).toUTF8String(s);
  return s;
}

// The exports the host binds, as function pointers.
struct TEngine {
  void* lib = nullptr;
  decltype(&getfileversioninfo) fileversioninfo = nullptr;
  decltype(&lyt_geterror) geterror = nullptr;
  decltype(&lyt_reset) reset = nullptr;
  decltype(&lyt_getproperty) getproperty = nullptr;
  decltype(&lyt_doc_create) create = nullptr;
  decltype(&lyt_doc_find) find = nullptr;
  decltype(&lyt_doc_destroy) destroy = nullptr;
  decltype(&lyt_doc_setencoding) setencoding = nullptr;
  decltype(&lyt_doc_xmlappend) xmlappend = nullptr;
  decltype(&lyt_doc_finish) finish = nullptr;
  decltype(&lyt_doc_output2buf) output2buf = nullptr;
  decltype(&lyt_rpt_startelement) startelement = nullptr;
  decltype(&lyt_rpt_endelement) endelement = nullptr;
  decltype(&lyt_rpt_setattribute) setattribute = nullptr;
  decltype(&lyt_rpt_printtext) printtext = nullptr;
  decltype(&lyt_rpt_getfieldnames) getfieldnames = nullptr;
  decltype(&xml_createparser) createparser = nullptr;
  decltype(&xml_setsaxcallback) setsaxcallback = nullptr;
  decltype(&xml_parsesax) parsesax = nullptr;
  decltype(&xml_geterrors) geterrors = nullptr;
  decltype(&xml_destroyparser) destroyparser = nullptr;

  template <class F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    EXPECT_NE(f, nullptr) << name;
  }
};

std::string LibraryPath() {
  const char* dir = std::getenv("QV_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/bin/libqvtypeset.so";
}

bool Load(TEngine& e) {
  e.lib = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!e.lib) {
    ADD_FAILURE() << "cannot load " << LibraryPath() << ": " << dlerror();
    return false;
  }
  e.Bind(e.fileversioninfo, "getfileversioninfo");
  e.Bind(e.geterror, "lyt_geterror");
  e.Bind(e.reset, "lyt_reset");
  e.Bind(e.getproperty, "lyt_getproperty");
  e.Bind(e.create, "lyt_doc_create");
  e.Bind(e.find, "lyt_doc_find");
  e.Bind(e.destroy, "lyt_doc_destroy");
  e.Bind(e.setencoding, "lyt_doc_setencoding");
  e.Bind(e.xmlappend, "lyt_doc_xmlappend");
  e.Bind(e.finish, "lyt_doc_finish");
  e.Bind(e.output2buf, "lyt_doc_output2buf");
  e.Bind(e.startelement, "lyt_rpt_startelement");
  e.Bind(e.endelement, "lyt_rpt_endelement");
  e.Bind(e.setattribute, "lyt_rpt_setattribute");
  e.Bind(e.printtext, "lyt_rpt_printtext");
  e.Bind(e.getfieldnames, "lyt_rpt_getfieldnames");
  e.Bind(e.createparser, "xml_createparser");
  e.Bind(e.setsaxcallback, "xml_setsaxcallback");
  e.Bind(e.parsesax, "xml_parsesax");
  e.Bind(e.geterrors, "xml_geterrors");
  e.Bind(e.destroyparser, "xml_destroyparser");
  // Internal names stay hidden.
  EXPECT_EQ(dlsym(e.lib, "_ZN3qvt12PrintManagerEv"), nullptr);
  return !::testing::Test::HasFailure();
}

std::vector<std::string> g_events;
void OnStart(intn_t u, const uwchar_t* n) { g_events.push_back(std::to_string(u) + " start " + U8(n)); }
void OnEnd(intn_t u, const uwchar_t* n) { g_events.push_back(std::to_string(u) + " end " + U8(n)); }
void OnAttr(intn_t u, const uwchar_t* n, const uwchar_t* v) {
  g_events.push_back(std::to_string(u) + " attr " + U8(n) + "=" + U8(v));
}
void OnText(intn_t u, const uwchar_t* t) { g_events.push_back(std::to_string(u) + " text " + U8(t)); }

void DriveOnce(TEngine& e) {
  // A fresh library: no document from an earlier load, an empty error state and list.
  EXPECT_EQ(e.find(u"qvdoc"), 0u);
  EXPECT_EQ(U8(e.geterror()), "");
  EXPECT_EQ(U8(e.getproperty(0, u"ERRORLIST")), "");
  EXPECT_NE(std::string(e.fileversioninfo()).find("<ModuleName>libqvtypeset.so</ModuleName>"), std::string::npos);

  const uintn_t h = e.create(u"qvdoc", u"");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(e.find(u"QVDOC"), h);
  EXPECT_EQ(e.setencoding(h, u"UTF-8"), 0);
  // Report elements one by one ...
  EXPECT_EQ(e.startelement(h, u"BODY"), 0);
  EXPECT_EQ(e.startelement(h, u"FIELD"), 0);
  EXPECT_EQ(e.setattribute(h, u"NAME", u"guest"), 0);
  EXPECT_EQ(e.printtext(h, u"Ada"), 0);
  EXPECT_EQ(e.endelement(h, u"FIELD"), 0);
  // ... and as layout XML.
  EXPECT_EQ(e.xmlappend(h, u"<BLOCK>Table <FIELD NAME=\"table\">4</FIELD></BLOCK>"), 0);
  EXPECT_EQ(e.endelement(h, u"BODY"), 0);
  EXPECT_EQ(e.startelement(h, u"GADGET"), 443);
  EXPECT_EQ(U8(e.geterror()), "Unknown element: GADGET");
  EXPECT_EQ(e.finish(h), 0);

  intn_t size = 0;
  EXPECT_EQ(e.output2buf(h, nullptr, &size), LYT_BUFFER_TOO_SMALL);
  EXPECT_EQ(U8(e.geterror()), "BUFFER_TOO_SMALL");
  ASSERT_GT(size, 0);
  std::string out(static_cast<size_t>(size), '\0');
  EXPECT_EQ(e.output2buf(h, out.data(), &size), 0);
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document format=\"A4\" ENCODING=\"UTF-8\"><data/><BODY>"
            "<FIELD NAME=\"guest\">Ada</FIELD><BLOCK>Table <FIELD NAME=\"table\">4</FIELD></BLOCK></BODY>\n"
            "</document>\n");
  const std::string names = U8(e.getfieldnames(h));
  EXPECT_TRUE(names == "guest\ntable" || names == "table\nguest") << names;

  // Invalid handles and unknown formats.
  EXPECT_EQ(e.finish(h + 1000), 449);
  EXPECT_EQ(U8(e.geterror()), "Invalid Document handle");
  EXPECT_EQ(e.create(u"other", u"DOCX"), 0u);
  EXPECT_EQ(U8(e.geterror()), "Invalid Document handle");  // unchanged
  const uintn_t pdfa = e.create(u"other", u"PDF/A");
  EXPECT_NE(pdfa, 0u);
  e.destroy(pdfa);

  // The error list holds every failure once and is emptied by reading it globally.
  const std::string list = U8(e.getproperty(0, u"ERRORLIST"));
  EXPECT_EQ(list.rfind("443 [qvdoc] Unknown element: GADGET\n449 [VIRIDARU] Invalid Document handle\n", 0), 0u)
      << list;
  EXPECT_EQ(U8(e.getproperty(0, u"ERRORLIST")), "");

  EXPECT_EQ(e.destroy(h), 0);
  EXPECT_EQ(e.destroy(h), 1);
  EXPECT_EQ(U8(e.geterror()), "invalid document handle");

  // The validating parser with host callbacks.
  g_events.clear();
  const uintn_t p = e.createparser(5, 0);
  ASSERT_NE(p, 0u);
  e.setsaxcallback(p, XML_CB_ATTRIBUTE, reinterpret_cast<void*>(&OnAttr));
  e.setsaxcallback(p, XML_CB_STARTELEMENT, reinterpret_cast<void*>(&OnStart));
  e.setsaxcallback(p, XML_CB_ENDELEMENT, reinterpret_cast<void*>(&OnEnd));
  e.setsaxcallback(p, XML_CB_CHARACTERS, reinterpret_cast<void*>(&OnText));
  EXPECT_EQ(e.parsesax(p, u"<a x=\"1\" y=\"2\">t</a>", nullptr), 1);
  EXPECT_EQ(g_events, (std::vector<std::string>{"5 attr x=1", "5 attr y=2", "5 start a", "5 text t", "5 end a"}));
  EXPECT_EQ(U8(e.geterrors(p)), "");
  // A parser and a document left for the unload to free.
  e.createparser(6, 2);
  e.create(u"left-behind", u"xml");
}

TEST(DlopenTest, LoadDriveAndUnloadTwice) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TEngine e;
    if (!Load(e)) return;
    DriveOnce(e);
    EXPECT_EQ(dlclose(e.lib), 0);
  }
}

}  // namespace

namespace {

// The plain C host (tests/host/lythost.c) drives the library from C and exits with its
// number of failed checks.
TEST(DlopenTest, PlainCHostDrivesAReport) {
  const char* dir = std::getenv("QV_BINARY_DIR");
  const std::string bin = std::string(dir ? dir : ".");
  // In a sanitizer build the leak check stays with the test above: this host has nothing
  // but the library, so unloading it unloads ICU too, and ICU's process-lifetime caches
  // (freed only by u_cleanup, which a library must not call) would read as leaks.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string env = "ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":detect_leaks=0' ";
  const std::string command = env + bin + "/tests/engine_lythost " + bin + "/bin/libqvtypeset.so 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("0 failures"), std::string::npos) << output;
}

}  // namespace
