/* A plain C host of libqvtypeset.so: it loads the library given as its argument, binds the
   exports by name and drives one report through them the way a C caller would. It prints
   one line per failed check and exits with the number of failures (0: all good). */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/qvtypeset.h"

static int failures = 0;

/* UTF-16 to ASCII for comparing; anything outside ASCII becomes '?'. */
static const char* ascii(const uwchar_t* text) {
  static char out[4096];
  size_t i = 0;
  if (!text) return "<null>";
  for (; text[i] && i + 1 < sizeof out; ++i) out[i] = text[i] < 0x80 ? (char)text[i] : '?';
  out[i] = '\0';
  return out;
}

static void check_int(const char* what, long got, long want) {
  if (got == want) return;
  printf("FAIL %s: got %ld, want %ld\n", what, got, want);
  ++failures;
}

static void check_text(const char* what, const char* got, const char* want) {
  if (strcmp(got, want) == 0) return;
  printf("FAIL %s: got \"%s\", want \"%s\"\n", what, got, want);
  ++failures;
}

static void* lib;

/* POSIX's way to turn dlsym's result into a function pointer without a cast ISO C forbids. */
#define BIND(var, name)                                 \
  do {                                                  \
    *(void**)(&var) = dlsym(lib, name);                 \
    if (!var) {                                         \
      printf("FAIL export %s not found\n", name);       \
      return 100;                                       \
    }                                                   \
  } while (0)

/* The ICU services a host borrows: whole-text regex, transliteration, line breaks, locale. */
static int check_icu_services(void) {
  uintn_t (*regex_create)(const uwchar_t*, intn_t);
  char (*regex_match)(uintn_t, const uwchar_t*);
  void (*regex_close)(uintn_t);
  uintn_t (*translit_create)(const uwchar_t*, const uwchar_t*);
  intn_t (*translit_exec)(uintn_t, const uwchar_t*, intn_t, uwchar_t*, intn_t);
  void (*translit_close)(uintn_t);
  intn_t (*findlinebreak)(const uwchar_t*, intn_t, char*);
  intn_t (*setlocale_)(const char*);
  uintn_t regex, translit;
  uwchar_t out[32];
  char map[6] = "?????";

  BIND(regex_create, "icu_regex_create");
  BIND(regex_match, "icu_regex_match");
  BIND(regex_close, "icu_regex_close");
  BIND(translit_create, "icu_translit_create");
  BIND(translit_exec, "icu_translit_exec");
  BIND(translit_close, "icu_translit_close");
  BIND(findlinebreak, "lyt_findlinebreak");
  BIND(setlocale_, "lyt_setlocale");

  regex = regex_create(u"a.c", 2);
  check_int("regex handle", regex != 0, 1);
  check_int("regex whole match", regex_match(regex, u"ABC"), 1);
  check_int("regex part only", regex_match(regex, u"xabc"), 0);
  regex_close(regex);
  check_int("regex closed", regex_match(regex, u"abc"), 0);
  translit = translit_create(u"Latin-ASCII", NULL);
  check_int("translit handle", translit != 0, 1);
  check_int("translit exec", translit_exec(translit, u"M\u00fcller", 0, out, 32), 0);
  check_text("translit text", ascii(out), "Muller");
  check_int("translit too small", translit_exec(translit, u"M\u00fcller", 0, out, 6), 6);
  translit_close(translit);
  check_int("line breaks", findlinebreak(u"ab cd", 5, map), 5);
  check_text("break map", map, "XX XX");
  check_int("setlocale de_DE", setlocale_("de_DE"), 0);
  check_int("setlocale null", setlocale_(NULL), -1);
  return 0;
}

int main(int argc, char** argv) {
  uintn_t (*doc_create)(const uwchar_t*, const uwchar_t*);
  uintn_t (*doc_find)(const uwchar_t*);
  intn_t (*doc_destroy)(uintn_t);
  intn_t (*doc_xmlappend)(uintn_t, const uwchar_t*);
  intn_t (*doc_finish)(uintn_t);
  intn_t (*doc_output2buf)(uintn_t, char*, intn_t*);
  intn_t (*rpt_startelement)(uintn_t, const uwchar_t*);
  intn_t (*rpt_endelement)(uintn_t, const uwchar_t*);
  intn_t (*rpt_setattribute)(uintn_t, const uwchar_t*, const uwchar_t*);
  intn_t (*rpt_printtext)(uintn_t, const uwchar_t*);
  const uwchar_t* (*geterror)(void);
  const uwchar_t* (*getproperty)(uintn_t, const uwchar_t*);
  intn_t (*reset)(void);
  uintn_t doc;
  intn_t size = 0;
  char* buffer;
  static const char expected[] =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<document format=\"A4\"><data/><BODY>"
      "<FIELD NAME=\"guest\">Ada</FIELD><FIELD NAME=\"table\">4</FIELD></BODY>\n</document>\n";

  if (argc != 2) {
    fprintf(stderr, "usage: %s libqvtypeset.so\n", argv[0]);
    return 100;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("FAIL cannot load %s: %s\n", argv[1], dlerror());
    return 100;
  }
  BIND(doc_create, "lyt_doc_create");
  BIND(doc_find, "lyt_doc_find");
  BIND(doc_destroy, "lyt_doc_destroy");
  BIND(doc_xmlappend, "lyt_doc_xmlappend");
  BIND(doc_finish, "lyt_doc_finish");
  BIND(doc_output2buf, "lyt_doc_output2buf");
  BIND(rpt_startelement, "lyt_rpt_startelement");
  BIND(rpt_endelement, "lyt_rpt_endelement");
  BIND(rpt_setattribute, "lyt_rpt_setattribute");
  BIND(rpt_printtext, "lyt_rpt_printtext");
  BIND(geterror, "lyt_geterror");
  BIND(getproperty, "lyt_getproperty");
  BIND(reset, "lyt_reset");

  doc = doc_create(u"hostdoc", u"XML");
  check_int("create", doc != 0, 1);
  check_int("find", (long)doc_find(u"HOSTDOC"), (long)doc);
  /* Report elements one call at a time, then layout XML. */
  check_int("start BODY", rpt_startelement(doc, u"BODY"), 0);
  check_int("start FIELD", rpt_startelement(doc, u"FIELD"), 0);
  check_int("set NAME", rpt_setattribute(doc, u"NAME", u"guest"), 0);
  check_int("printtext", rpt_printtext(doc, u"Ada"), 0);
  check_int("end FIELD", rpt_endelement(doc, u"FIELD"), 0);
  check_int("xmlappend", doc_xmlappend(doc, u"<FIELD NAME=\"table\">4</FIELD>"), 0);
  check_int("end BODY", rpt_endelement(doc, u"BODY"), 0);
  check_int("finish", doc_finish(doc), 0);

  /* Two calls: the size, then the content in a buffer of exactly that size. */
  check_int("output2buf size", doc_output2buf(doc, NULL, &size), LYT_BUFFER_TOO_SMALL);
  check_text("size message", ascii(geterror()), "BUFFER_TOO_SMALL");
  check_int("output size", size, (long)strlen(expected));
  buffer = malloc((size_t)size + 1);
  if (!buffer) return 100;
  memset(buffer, '#', (size_t)size + 1);
  check_int("output2buf", doc_output2buf(doc, buffer, &size), 0);
  check_int("no terminating zero", buffer[size], '#');
  buffer[size] = '\0';
  check_text("output", buffer, expected);
  free(buffer);

  /* Failures: invalid handles, an unknown format, and the error list read once. */
  check_int("finish 0", doc_finish(0), 449);
  check_text("finish 0 message", ascii(geterror()), "Invalid Document handle");
  check_int("printtext -1", rpt_printtext(0xFFFFFFFFu, u"x"), 1);
  check_int("destroy unknown", doc_destroy(doc + 7), 1);
  check_text("destroy message", ascii(geterror()), "invalid document handle");
  check_int("unknown format", (long)doc_create(u"other", u"DOCX"), 0);
  check_text("error list",
             ascii(getproperty(0, u"ERRORLIST")),
             "449 [VIRIDARU] Invalid Document handle\n1 [VIRIDARU] invalid document handle\n"
             "1 [VIRIDARU] invalid document handle\n");
  check_text("error list emptied", ascii(getproperty(0, u"ERRORLIST")), "");

  check_int("destroy", doc_destroy(doc), 0);
  check_int("found after destroy", (long)doc_find(u"hostdoc"), 0);
  if (check_icu_services() != 0) return 100;
  check_int("reset", reset(), 0);
  if (dlclose(lib) != 0) {
    printf("FAIL dlclose: %s\n", dlerror());
    ++failures;
  }
  printf("%d failures\n", failures);
  return failures;
}
