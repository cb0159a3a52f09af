// The validating parser exports: callback order, search paths, grammar texts, error lists,
// DTD and schema validation compared with xmllint, and no network access.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/qvtypeset.h"
#include "api/xmlparser.h"
#include "fakedocument.h"

namespace qvt {
namespace {

using testing::U8;

// Events of all parsers, prefixed with the user data.
std::vector<std::string> g_events;

// U8 turns the texts into strings of the test's own, so the events stay valid after the callback
// has returned.
void OnPI(intn_t u, const uwchar_t* t, const uwchar_t* d) {
  g_events.push_back(std::to_string(u) + " pi " + U8(t) + " " + U8(d));
}
void OnStartDoc(intn_t u) { g_events.push_back(std::to_string(u) + " startdoc"); }
void OnEndDoc(intn_t u) { g_events.push_back(std::to_string(u) + " enddoc"); }
// No element name is passed here. An attribute belongs to the start event that follows it, so a
// host has to collect attributes until that start arrives.
void OnAttr(intn_t u, const uwchar_t* n, const uwchar_t* v) {
  g_events.push_back(std::to_string(u) + " attr " + U8(n) + "=" + U8(v));
}
void OnStart(intn_t u, const uwchar_t* n) { g_events.push_back(std::to_string(u) + " start " + U8(n)); }
void OnEnd(intn_t u, const uwchar_t* n) { g_events.push_back(std::to_string(u) + " end " + U8(n)); }
void OnText(intn_t u, const uwchar_t* t) { g_events.push_back(std::to_string(u) + " text " + U8(t)); }

// Returns by value. Callers take getTerminatedBuffer() from the temporary inside the call that
// uses it, since the pointer ends with that statement.
uwstring W(const std::string& utf8) { return uwstring(icu::UnicodeString::fromUTF8(utf8)); }

// QV_TESTDATA_DIR has to be set, because a std::string must not be built from the null pointer
// that getenv gives otherwise.
std::string GrammarDir() { return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-api/grammar"; }

// Keeps the handles made through Make and destroys them after each test, also when an ASSERT
// leaves the body early. The event list is global and shared by all parsers, so it is emptied
// before each test.
class XmlParserTest : public ::testing::Test {
protected:
  void SetUp() override { g_events.clear(); }
  void TearDown() override {
    for (uintn_t p : parsers_) xml_destroyparser(p);
  }
  // The user data becomes the prefix of the events. The tests use mode 0 for parsing without
  // validation, 1 for schema and 2 for DTD validation. A handle that a test destroys itself should
  // not come from here, or TearDown would destroy it again.
  uintn_t Make(intn_t userdata, intn_t mode) {
    const uintn_t p = xml_createparser(userdata, mode);
    parsers_.push_back(p);
    return p;
  }
  // The callbacks travel as void pointers, so the compiler cannot check their signatures. Each
  // function has to match the kind it is registered under: two texts for attributes and processing
  // instructions, one for elements and characters, none for document start and end.
  static void InstallAll(uintn_t p) {
    xml_setsaxcallback(p, XML_CB_PROCESSINGINSTRUCTION, reinterpret_cast<void*>(&OnPI));
    xml_setsaxcallback(p, XML_CB_STARTDOCUMENT, reinterpret_cast<void*>(&OnStartDoc));
    xml_setsaxcallback(p, XML_CB_ENDDOCUMENT, reinterpret_cast<void*>(&OnEndDoc));
    xml_setsaxcallback(p, XML_CB_ATTRIBUTE, reinterpret_cast<void*>(&OnAttr));
    xml_setsaxcallback(p, XML_CB_STARTELEMENT, reinterpret_cast<void*>(&OnStart));
    xml_setsaxcallback(p, XML_CB_ENDELEMENT, reinterpret_cast<void*>(&OnEnd));
    xml_setsaxcallback(p, XML_CB_CHARACTERS, reinterpret_cast<void*>(&OnText));
  }
  // Meant for live parsers, since xml_geterrors returns null for a handle it does not know.
  static std::string Errors(uintn_t p) { return U8(xml_geterrors(p)); }

  std::vector<uintn_t> parsers_;
};

TEST_F(XmlParserTest, CallbacksArriveAttributesFirst) {
  const uintn_t p = Make(7, 0);
  InstallAll(p);
  // The empty element b gives both a start and an end, and the white space after the root gives no
  // text event.
  EXPECT_EQ(xml_parsesax(p, u"<?go fast?><a x=\"1\" y=\"2\">t<b/>u</a>\n  ", nullptr), 1);
  const std::vector<std::string> expected = {"7 startdoc", "7 pi go fast", "7 attr x=1", "7 attr y=2",
                                             "7 start a",  "7 text t",     "7 start b",  "7 end b",
                                             "7 text u",   "7 end a",      "7 enddoc"};
  EXPECT_EQ(g_events, expected);
  EXPECT_EQ(Errors(p), "");
}

TEST_F(XmlParserTest, CallbackKindsOutsideTheRangeChangeNothing) {
  const uintn_t p = Make(1, 0);
  // Kind 7 is answered with 1 like a valid kind, so the return value does not tell whether a
  // callback was installed. The parse below shows that it was not: the text "t" leaves no event.
  EXPECT_EQ(xml_setsaxcallback(p, 7, reinterpret_cast<void*>(&OnText)), 1);
  EXPECT_EQ(xml_setsaxcallback(p, XML_CB_STARTELEMENT, reinterpret_cast<void*>(&OnStart)), 1);
  EXPECT_EQ(xml_parsesax(p, u"<a>t</a>", nullptr), 1);
  EXPECT_EQ(g_events, std::vector<std::string>{"1 start a"});
  // A null pointer removes the callback, so the next parse adds nothing and the count stays at
  // one.
  EXPECT_EQ(xml_setsaxcallback(p, XML_CB_STARTELEMENT, nullptr), 1);
  EXPECT_EQ(xml_parsesax(p, u"<a>t</a>", nullptr), 1);
  EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(XmlParserTest, NullAndUnknownParsers) {
  EXPECT_EQ(xml_parsesax(0, u"<a/>", nullptr), 0);
  EXPECT_EQ(xml_geterrors(0), nullptr);
  EXPECT_EQ(xml_setdtdsearchpath(0, u"/tmp"), 0);
  EXPECT_EQ(xml_destroyparser(0), 0);
  // Made without the fixture's Make, because this test destroys the parser itself. Once destroyed,
  // the handle is answered like one that never existed.
  const uintn_t p = xml_createparser(0, 0);
  EXPECT_EQ(xml_destroyparser(p), 1);
  EXPECT_EQ(xml_destroyparser(p), 0);
  EXPECT_EQ(xml_parsesax(p, u"<a/>", nullptr), 0);
}

// A host that destroys the parser from inside one of its callbacks.
uintn_t g_selfDestroying = 0;
// A callback receives only the user data, not the parser, so the handle has to come from the
// global. The result of the destroy call is recorded as an event.
void DestroyOnStart(intn_t, const uwchar_t*) {
  g_events.push_back("destroy " + std::to_string(xml_destroyparser(g_selfDestroying)));
}

TEST_F(XmlParserTest, DestroyingTheParserFromACallbackIsSafe) {
  g_selfDestroying = xml_createparser(9, 0);
  xml_setsaxcallback(g_selfDestroying, XML_CB_STARTELEMENT, reinterpret_cast<void*>(&DestroyOnStart));
  xml_setsaxcallback(g_selfDestroying, XML_CB_ENDELEMENT, reinterpret_cast<void*>(&OnEnd));
  // The first start event destroys the parser, yet the running parse goes on to its end and
  // returns 1. The start of b finds the handle already gone and gets 0, while the end callbacks
  // still arrive with user data 9. Only after the parse is the handle seen as unknown.
  EXPECT_EQ(xml_parsesax(g_selfDestroying, u"<a><b/></a>", nullptr), 1);
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy 1", "destroy 0", "9 end b", "9 end a"}));
  EXPECT_EQ(xml_geterrors(g_selfDestroying), nullptr);
}

TEST_F(XmlParserTest, MalformedTextIsAFailureWithItsPlace) {
  const uintn_t p = Make(2, 0);
  InstallAll(p);
  EXPECT_EQ(xml_parsesax(p, u"<a>\n<b>t</a>", nullptr), 0);
  const std::string errors = Errors(p);
  EXPECT_EQ(errors.rfind("Fatal error during parse (line 2, column ", 0), 0u) << errors;
  // Each message ends with a line feed, so one line feed means exactly one error.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  // What was read before the error was delivered.
  EXPECT_EQ(g_events[1], "2 start a");
  // The same parser can be used again after a fatal error, and a new parse starts with an empty
  // error list.
  EXPECT_EQ(xml_parsesax(p, u"<ok/>", nullptr), 1);
  EXPECT_EQ(Errors(p), "");
}

TEST_F(XmlParserTest, MissingFileIsReported) {
  const uintn_t p = Make(0, 0);
  EXPECT_EQ(xml_parsefile(p, u"/nonexistent/guests.xml", nullptr), 0);
  EXPECT_NE(Errors(p).find("guests.xml"), std::string::npos) << Errors(p);
}

// Validity as xmllint --valid sees it, against ours with the DTD found in the search path.
TEST_F(XmlParserTest, DtdValidationAgreesWithXmllint) {
  const std::string dir = GrammarDir();
  for (const char* name : {"valid", "missing-attribute", "undeclared-element", "duplicate-id", "empty-root"}) {
    SCOPED_TRACE(name);
    const std::string file = dir + "/" + name + ".xml";
    const int lint = std::system(("xmllint --valid --noout '" + file + "' >/dev/null 2>&1").c_str());
    // A result of -1 means that no shell could be started. That says nothing about validity, so
    // the test stops here instead of comparing it.
    ASSERT_NE(lint, -1);
    const uintn_t p = Make(0, 2);
    // The search path is a list separated by semicolons. The first directory does not exist and
    // has to be passed over without an error.
    xml_setdtdsearchpath(p, W("/nonexistent;" + dir).getTerminatedBuffer());
    // Breaking the grammar does not fail the parse: the result is still 1, and only the error list
    // tells a valid document from an invalid one.
    EXPECT_EQ(xml_parsefile(p, W(file).getTerminatedBuffer(), nullptr), 1);
    EXPECT_EQ(Errors(p).empty(), lint == 0) << Errors(p);
  }
}

TEST_F(XmlParserTest, SchemaValidationAgreesWithXmllint) {
  const std::string dir = GrammarDir();
  for (const char* name : {"schema-valid", "schema-invalid"}) {
    SCOPED_TRACE(name);
    const std::string file = dir + "/" + name + ".xml";
    const int lint =
        std::system(("xmllint --noout --schema '" + dir + "/guests.xsd' '" + file + "' >/dev/null 2>&1").c_str());
    const uintn_t p = Make(0, 1);
    // xmllint is given the schema file itself, while this parser gets only the directory to look
    // in.
    xml_setxsdsearchpath(p, W(dir).getTerminatedBuffer());
    EXPECT_EQ(xml_parsefile(p, W(file).getTerminatedBuffer(), nullptr), 1);
    EXPECT_EQ(Errors(p).empty(), lint == 0) << Errors(p);
  }
}

TEST_F(XmlParserTest, GrammarTextServesWhateverTheDocumentNames) {
  const uintn_t p = Make(0, 2);
  const char16_t* grammar = u"<!ELEMENT a (b)><!ELEMENT b EMPTY>";
  // The grammar text stands in for the external DTD, so the system name in the document need not
  // lead to a file.
  EXPECT_EQ(xml_parsesax(p, u"<!DOCTYPE a SYSTEM \"anything.dtd\"><a><b/></a>", grammar), 1);
  EXPECT_EQ(Errors(p), "");
  EXPECT_EQ(xml_parsesax(p, u"<!DOCTYPE a SYSTEM \"anything.dtd\"><a><c/></a>", grammar), 1);
  const std::string errors = Errors(p);
  EXPECT_NE(errors.find("c"), std::string::npos);
  EXPECT_EQ(errors.back(), '\n');
}

TEST_F(XmlParserTest, WithoutValidationGrammarsAreNotConsulted) {
  const uintn_t p = Make(0, 0);
  // The path is set on purpose: the DTD could be found, so an empty error list shows that it was
  // not used.
  xml_setdtdsearchpath(p, W(GrammarDir()).getTerminatedBuffer());
  // An invalid document (by the DTD) and a broken grammar text: neither is looked at.
  EXPECT_EQ(xml_parsesax(p, u"<!DOCTYPE guests SYSTEM \"guests.dtd\"><guests><x/></guests>", u"<!ELEMENT"), 1);
  EXPECT_EQ(Errors(p), "");
}

TEST_F(XmlParserTest, BuiltinEntitiesNeedNoDeclaration) {
  const uintn_t p = Make(3, 0);
  InstallAll(p);
  // The nul entity at the end adds no character and no text event of its own.
  EXPECT_EQ(xml_parsesax(p, u"<a>x&nbsp;y&nul;</a>", nullptr), 1);
  EXPECT_EQ(g_events, (std::vector<std::string>{"3 startdoc", "3 start a", "3 text x\u00A0y", "3 end a", "3 enddoc"}));
}

// Documents of a few KB whose entities would expand to 10^9 characters (nested), to
// 100 MB of text or to 10 MB in an attribute (one entity referenced 4,900 times, under
// the count of expansions): refused with 451 and the reader's message through both
// entry points, and the parser reads the next document, ordinary entities included.
TEST_F(XmlParserTest, EntityExpansionBeyondTheLimitIsRefusedWith451) {
  std::string nested = "<!DOCTYPE p [<!ENTITY e0 \"ha\">";
  // Each level refers ten times to the one below, so e9 stands for 10^9 copies of "ha" although
  // the document stays small.
  for (int level = 1; level <= 9; ++level) {
    nested += "<!ENTITY e" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) nested += "&e" + std::to_string(level - 1) + ";";
    nested += "\">";
  }
  nested += "]><p>&e9;</p>";
  std::string refs;
  for (int i = 0; i < 4900; ++i) refs += "&e;";
  // 4,900 references to 20,000 characters make 98 million. The attribute variant below makes 9.8
  // million from 2,000 characters each, which is still above the limit of 8 MB.
  const std::string inText = "<!DOCTYPE p [<!ENTITY e \"" + std::string(20000, 'h') + "\">]><p>" + refs + "</p>";
  const std::string inAttribute =
      "<!DOCTYPE p [<!ENTITY e \"" + std::string(2000, 'h') + "\">]><p a=\"" + refs + "\"/>";
  const std::string file = ::testing::TempDir() + "entity_bomb.xml";
  // The flat bombs cost seconds of expansion under the sanitizers: read once each.
  struct Bomb {
    // Only a reference, so the texts have to outlive the loop. They do, as locals of the test.
    const std::string& text;
    std::vector<intn_t> modes;
    // Tells whether the document is also read through xml_parsefile, which happens in mode 0 only.
    bool file;
  };
  for (const Bomb& bomb : {Bomb{nested, {0, 2}, true}, Bomb{inText, {0}, true}, Bomb{inAttribute, {0}, false}}) {
    SCOPED_TRACE(bomb.text.substr(0, 40));
    {
      FILE* f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bomb.text.data(), 1, bomb.text.size(), f);
      std::fclose(f);
    }
    for (intn_t mode : bomb.modes) {
      SCOPED_TRACE(mode);
      const uintn_t p = Make(1, mode);
      InstallAll(p);
      g_events.clear();
      EXPECT_EQ(xml_parsesax(p, W(bomb.text).getTerminatedBuffer(), nullptr), 451);
      EXPECT_NE(Errors(p).find("entities expand to more than 8 MB"), std::string::npos) << Errors(p);
      // Six h in a row occur only in the text of the flat entities, so finding them would mean
      // that expanded text reached the host before the refusal.
      for (const std::string& e : g_events) EXPECT_EQ(e.find("hhhhhh"), std::string::npos) << "expanded text delivered";
      if (bomb.file && mode == 0) {
        EXPECT_EQ(xml_parsefile(p, W(file).getTerminatedBuffer(), nullptr), 451);
        EXPECT_NE(Errors(p).find("entities expand to more than 8 MB"), std::string::npos) << Errors(p);
      }

      // Other fatal errors stay 0, and good documents parse again.
      EXPECT_EQ(xml_parsesax(p, u"<a><b></a>", nullptr), 0);
      // The document declares its own element a, so it is valid in mode 2 as well and the error
      // list has to be empty in both modes.
      EXPECT_EQ(xml_parsesax(p, u"<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY n \"two\">]><a>&n;</a>", nullptr), 1);
      EXPECT_EQ(Errors(p), "");
      // A paragraph of boilerplate used a hundred times: 100 KB from 3 KB.
      std::string ordinary = "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY n \"" + std::string(1000, 'o') + "\">]><a>";
      for (int i = 0; i < 100; ++i) ordinary += "&n;";
      g_events.clear();
      EXPECT_EQ(xml_parsesax(p, W(ordinary + "</a>").getTerminatedBuffer(), nullptr), 1) << Errors(p);
      size_t text = 0;
      // The text may arrive in several pieces, so their lengths are added up. The 7 is the length
      // of the prefix "1 text ", where 1 is the user data given to Make. A hundred references to
      // 1,000 characters give 100,000.
      for (const std::string& e : g_events) text += e.rfind("1 text ", 0) == 0 ? e.size() - 7 : 0;
      EXPECT_EQ(text, 100000u);
    }
  }
  std::remove(file.c_str());
}

// A listening socket on 127.0.0.1 that the parser must never connect to.
class Listener {
public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // kernel completes connections to a listening socket by itself, so a contact stays queued until
  // WasContacted looks for it.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Listener() { ::close(fd_); }
  int Port() const { return port_; }
  // The socket does not block, so accept returns at once with -1 when nobody has connected. A
  // contact that is found is taken off the queue and closed.
  bool WasContacted() const {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(XmlParserTest, NothingIsFetchedFromTheNetwork) {
  Listener server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const uintn_t p = Make(0, 2);
  // Not in the search path: refused, not fetched.
  const std::string doc = "<!DOCTYPE guests SYSTEM \"" + base + "/other.dtd\"><guests><guest id=\"a\">x</guest></guests>";
  xml_parsesax(p, W(doc).getTerminatedBuffer(), nullptr);
  EXPECT_FALSE(Errors(p).empty());
  const std::string entity =
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + base + "/e.txt\">]><a>&e;</a>";
  const uintn_t q = Make(0, 0);
  // Without validation an external entity that cannot be resolved is a fatal error, hence 0. The
  // check of the listener that follows covers both this parse and the one with the DTD.
  EXPECT_EQ(xml_parsesax(q, W(entity).getTerminatedBuffer(), nullptr), 0);
  EXPECT_FALSE(server.WasContacted());

  // A remote name whose file is in the search path is read locally.
  xml_setdtdsearchpath(p, W(GrammarDir()).getTerminatedBuffer());
  // Only the last part of the address, guests.dtd, matches a file in the search path, and that is
  // enough to find the grammar.
  const std::string named = "<!DOCTYPE guests SYSTEM \"" + base + "/guests.dtd\"><guests><guest id=\"a\">x</guest></guests>";
  EXPECT_EQ(xml_parsesax(p, W(named).getTerminatedBuffer(), nullptr), 1);
  EXPECT_EQ(Errors(p), "");
  EXPECT_FALSE(server.WasContacted());
}

// An external entity naming a local file outside the search paths is never read, with or
// without validation.
TEST_F(XmlParserTest, LocalFilesOutsideTheSearchPathsAreNotRead) {
  const std::string secret = std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-api/secret.txt";
  const std::string doc = "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secret + "\">]><a>&e;</a>";
  for (intn_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    g_events.clear();
    const uintn_t p = Make(mode, mode);
    InstallAll(p);
    xml_setdtdsearchpath(p, W(GrammarDir()).getTerminatedBuffer());
    xml_parsesax(p, W(doc).getTerminatedBuffer(), nullptr);
    // The search is for upper case, so the lower-case file name in the path cannot match by
    // itself.
    for (const std::string& e : g_events) EXPECT_EQ(e.find("SECRET"), std::string::npos) << e;
    // The refusal has to leave an error in each of the three modes and must not drop the entity
    // silently.
    EXPECT_FALSE(Errors(p).empty());
  }
}

}  // namespace
}  // namespace qvt
