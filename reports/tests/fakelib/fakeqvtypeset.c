/* A stand-in layout library for the binding's tests: it lacks lyt_doc_finish, records
   the capacities its transliteration is called with, and calls the host's resolvers on
   request. */
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

typedef char16_t uwchar_t;
typedef int32_t intn_t;
typedef uint32_t uintn_t;

#define EXPORT __attribute__((visibility("default")))

static const uwchar_t kInfo[] = u"<FILEVERSIONINFO>\n<FileVersion>2, 0, 193, 24</FileVersion>\n</FILEVERSIONINFO>\n";
static intn_t capacities[8];
static intn_t calls;
static void (*fontresolver)(const uwchar_t*, intn_t, intn_t);
static const uwchar_t* (*imageresolver)(const uwchar_t*, const uwchar_t*, const uwchar_t*, const uwchar_t*);
static void (*imagedataresolver)(const uwchar_t*, const uwchar_t*);
static uwchar_t lastimage[256];

EXPORT const uwchar_t* getfileversioninfou(void) { return kInfo; }
EXPORT uintn_t lyt_doc_create(const uwchar_t* docid, const uwchar_t* format) { (void)docid; (void)format; return 7; }
EXPORT intn_t lyt_doc_destroy(uintn_t h) { (void)h; return 0; }
EXPORT intn_t lyt_setproperty(uintn_t h, const uwchar_t* k, const uwchar_t* v) { (void)h; (void)k; (void)v; return 0; }
EXPORT intn_t lyt_setfontconfig(const uwchar_t* c) { (void)c; return 0; }
EXPORT intn_t lyt_setresolver_font(void* f) { fontresolver = (void (*)(const uwchar_t*, intn_t, intn_t))f; return 0; }
EXPORT intn_t lyt_setresolver_image(void* f)
{
  imageresolver = (const uwchar_t* (*)(const uwchar_t*, const uwchar_t*, const uwchar_t*, const uwchar_t*))f;
  return 0;
}
EXPORT intn_t lyt_setresolver_imagedata(void* f) { imagedataresolver = (void (*)(const uwchar_t*, const uwchar_t*))f; return 0; }

/* "F" asks the font resolver for "Unknown Sans", "D" the image-data resolver for OBJECT_ID
   "ROOM_0", "I" the image resolver for "logo"; the text counts as a call. */
EXPORT intn_t lyt_rpt_printtext(uintn_t h, const uwchar_t* text)
{
  (void)h;
  ++calls;
  if (text[0] == u'F' && fontresolver) fontresolver(u"Unknown Sans", 700, 1);
  if (text[0] == u'D' && imagedataresolver) imagedataresolver(u"PDF_EXT_ROOM_0", u"ROOM_0");
  if (text[0] == u'I' && imageresolver) {
    const uwchar_t* r = imageresolver(u"images", u"EN", u"logo", u".png;.jpg");
    size_t i = 0;
    for (; r && r[i] && i < 255; ++i) lastimage[i] = r[i];
    lastimage[i] = 0;
  }
  return 0;
}
EXPORT const uwchar_t* fake_lastimage(void) { return lastimage; }
EXPORT intn_t fake_calls(void) { return calls; }
EXPORT intn_t fake_capacity(intn_t i) { return capacities[i]; }

EXPORT uintn_t icu_translit_create(const uwchar_t* id, const uwchar_t* rules) { (void)id; (void)rules; calls = 0; return 1; }
/* Copies the input unchanged (its length is the result's length). */
EXPORT intn_t icu_translit_exec(uintn_t h, const uwchar_t* in, intn_t len, uwchar_t* out, intn_t cap)
{
  intn_t n = 0;
  (void)len;
  if (h == 0) return -1;
  if (calls < 8) capacities[calls] = cap;
  ++calls;
  while (in[n]) ++n;
  if (n >= cap) return n;
  for (intn_t i = 0; i <= n; ++i) out[i] = in[i];
  return 0;
}
