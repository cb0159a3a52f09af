/* The exported interface of libqvtypeset.so: plain C functions, strings as NUL-terminated
   UTF-16. A host binds these by name (dlopen/dlsym); it never links the library.
   Handles (documents, XML parsers) are opaque 32-bit ids; 0 and 0xFFFFFFFF are never
   handles. Texts handed back live in one library-owned buffer until the next call that
   hands back a text; copy them at once. */
#ifndef QVTYPESET_H
#define QVTYPESET_H

#include <stdint.h>

#ifdef __cplusplus
typedef char16_t uwchar_t;
#else
#include <uchar.h>
typedef char16_t uwchar_t;
#endif

typedef int32_t intn_t;
typedef uint32_t uintn_t;

#if defined(__GNUC__)
#define QVT_EXPORT __attribute__((visibility("default")))
#else
#define QVT_EXPORT
#endif

/* Callback types the host may install. */
typedef void (*lyt_fontresolver_t)(const uwchar_t* family, intn_t weight, intn_t italic);
typedef const uwchar_t* (*lyt_imageresolver_t)(const uwchar_t* partition, const uwchar_t* language,
                                               const uwchar_t* filename, const uwchar_t* extensions);
typedef void (*lyt_imagedataresolver_t)(const uwchar_t* objectid, const uwchar_t* imagename);

/* SAX callbacks of the xml_ parser, by kind (xml_setsaxcallback). The first argument is the
   user data given to xml_createparser. */
enum {
  XML_CB_PROCESSINGINSTRUCTION = 0, /* (userdata, target, data) */
  XML_CB_STARTDOCUMENT = 1,         /* (userdata) */
  XML_CB_ENDDOCUMENT = 2,           /* (userdata) */
  XML_CB_ATTRIBUTE = 3,             /* (userdata, qualified name, value) */
  XML_CB_STARTELEMENT = 4,          /* (userdata, qualified name) */
  XML_CB_ENDELEMENT = 5,            /* (userdata, qualified name) */
  XML_CB_CHARACTERS = 6             /* (userdata, text) */
};
typedef void (*xml_cb_document_t)(intn_t userdata);
typedef void (*xml_cb_name_t)(intn_t userdata, const uwchar_t* name);
typedef void (*xml_cb_pair_t)(intn_t userdata, const uwchar_t* first, const uwchar_t* second);

/* Error code of lyt_doc_output2buf when the buffer is missing or too small. */
#define LYT_BUFFER_TOO_SMALL (-1001)

#ifdef __cplusplus
extern "C" {
#endif

/* Library description and error state */
QVT_EXPORT const char* getfileversioninfo(void);
QVT_EXPORT const uwchar_t* getfileversioninfou(void);
QVT_EXPORT const uwchar_t* lyt_geterror(void);
QVT_EXPORT intn_t lyt_reset(void);

/* Documents */
QVT_EXPORT uintn_t lyt_doc_create(const uwchar_t* docid, const uwchar_t* outputformat);
QVT_EXPORT uintn_t lyt_doc_load(const uwchar_t* docid, const uwchar_t* filename, const uwchar_t* outputformat);
QVT_EXPORT uintn_t lyt_doc_find(const uwchar_t* docid);
QVT_EXPORT intn_t lyt_doc_destroy(uintn_t dochandle);
QVT_EXPORT intn_t lyt_doc_setencoding(uintn_t dochandle, const uwchar_t* encoding);
QVT_EXPORT intn_t lyt_doc_appendxml(uintn_t dochandle, const uwchar_t* xmltext);
QVT_EXPORT intn_t lyt_doc_xmlappend(uintn_t dochandle, const uwchar_t* xmltext);
QVT_EXPORT intn_t lyt_doc_appendgvx(uintn_t dochandle, const uwchar_t* inbuf);
QVT_EXPORT intn_t lyt_doc_setwatermarkgvx(uintn_t dochandle, const uwchar_t* inbuf);
QVT_EXPORT intn_t lyt_doc_finish(uintn_t dochandle);
QVT_EXPORT intn_t lyt_doc_output2file(uintn_t dochandle, const uwchar_t* filename);
QVT_EXPORT intn_t lyt_doc_output2buf(uintn_t dochandle, char* buffer, intn_t* bufsize);
QVT_EXPORT const char* lyt_doc_getbuf(uintn_t dochandle);

/* Report elements */
QVT_EXPORT intn_t lyt_rpt_startelement(uintn_t dochandle, const uwchar_t* objtype);
QVT_EXPORT intn_t lyt_rpt_endelement(uintn_t dochandle, const uwchar_t* objtype);
QVT_EXPORT intn_t lyt_rpt_setattribute(uintn_t dochandle, const uwchar_t* attr, const uwchar_t* value);
QVT_EXPORT const uwchar_t* lyt_rpt_getattribute(uintn_t dochandle, const uwchar_t* name, const uwchar_t* attr);
QVT_EXPORT const uwchar_t* lyt_rpt_getattributes(uintn_t dochandle, const uwchar_t* name);
QVT_EXPORT intn_t lyt_rpt_printtext(uintn_t dochandle, const uwchar_t* text);
QVT_EXPORT intn_t lyt_rpt_printxml(uintn_t dochandle, const uwchar_t* xmltext);
QVT_EXPORT intn_t lyt_rpt_xmlprint(uintn_t dochandle, const uwchar_t* xmltext);
QVT_EXPORT const uwchar_t* lyt_rpt_findfieldname(uintn_t dochandle, int32_t left, int32_t top, int32_t pagenum);
QVT_EXPORT const uwchar_t* lyt_rpt_getfieldnames(uintn_t dochandle);

/* Properties, fonts, images, page set-ups */
QVT_EXPORT intn_t lyt_setproperty(uintn_t dochandle, const uwchar_t* key, const uwchar_t* value);
QVT_EXPORT const uwchar_t* lyt_getproperty(uintn_t dochandle, const uwchar_t* key);
QVT_EXPORT intn_t lyt_setfontconfig(const uwchar_t* configdata);
QVT_EXPORT intn_t lyt_setresolver_font(void* fncptr);
QVT_EXPORT intn_t lyt_setresolver_image(void* fncptr);
QVT_EXPORT intn_t lyt_setresolver_imagedata(void* fncptr);
QVT_EXPORT intn_t lyt_setimagedata(const uwchar_t* objectid, const char* imgbuf, intn_t imgbuflen, intn_t imgtype);
QVT_EXPORT intn_t lyt_clearimages(void);
QVT_EXPORT const char* lyt_image_getstream(const uwchar_t* partition, const uwchar_t* language,
                                           const uwchar_t* filename, const uwchar_t* driverid,
                                           const uwchar_t* extensions, intn_t* imgtype, intn_t* imgsize);
QVT_EXPORT const uwchar_t* lyt_xsi_convert(const uwchar_t* xsiname);

/* Validating XML parser */
QVT_EXPORT uintn_t xml_createparser(intn_t userdata, intn_t validation);
QVT_EXPORT intn_t xml_destroyparser(uintn_t parser);
QVT_EXPORT intn_t xml_setsaxcallback(uintn_t parser, intn_t kind, void* fncptr);
QVT_EXPORT intn_t xml_setdtdsearchpath(uintn_t parser, const uwchar_t* path);
QVT_EXPORT intn_t xml_setxsdsearchpath(uintn_t parser, const uwchar_t* path);
/* xml_parsesax, xml_parsefile: 1 when the parse ran to its end, 451 when the document was
   refused for expanding too many entities, else 0; test for 1, not for non-zero. */
QVT_EXPORT intn_t xml_parsesax(uintn_t parser, const uwchar_t* xmltext, const uwchar_t* grammartext);
QVT_EXPORT intn_t xml_parsefile(uintn_t parser, const uwchar_t* filename, const uwchar_t* grammartext);
QVT_EXPORT const uwchar_t* xml_geterrors(uintn_t parser);

/* ICU services (handles are opaque ids like document handles) */
QVT_EXPORT uintn_t icu_regex_create(const uwchar_t* pattern, intn_t flags);
QVT_EXPORT char icu_regex_match(uintn_t handle, const uwchar_t* text);
QVT_EXPORT void icu_regex_close(uintn_t handle);
QVT_EXPORT uintn_t icu_translit_create(const uwchar_t* id, const uwchar_t* rules);
QVT_EXPORT intn_t icu_translit_exec(uintn_t handle, const uwchar_t* text, intn_t length, uwchar_t* outbuf,
                                    intn_t capacity);
QVT_EXPORT void icu_translit_close(uintn_t handle);
QVT_EXPORT intn_t lyt_findlinebreak(const uwchar_t* pstr, intn_t len, char* pbrk);
QVT_EXPORT intn_t lyt_findlinebreakex(const uwchar_t* pstr, intn_t len, intn_t uflag, char* pbrk);
QVT_EXPORT intn_t lyt_setlocale(const char* localeid);

#ifdef __cplusplus
}
#endif

#endif /* QVTYPESET_H */
