// Exports that stand outside the families: the library's description, the error text,
// the reset, and the global and document properties.
#include <string>

#include <unicode/uchar.h>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "fonts/fontinfo.h"
#include "layout/layoutdoc.h"
#include "qv_version.h"

namespace qvt {

namespace {

// Position matters: the entry at index i is published as ExportedFunction i+1, so inserting one in
// the middle renumbers those after it. The bracketed entry is a single string made of two adjacent
// literals.
constexpr const char* kPrototypes[] = {
    "const char *getfileversioninfo()",
    "const uwchar_t *getfileversioninfou()",
    "intn_t lyt_setfontconfig(const uwchar_t *configdata)",
    "intn_t lyt_setresolver_font(void *fncptr)",
    "intn_t lyt_setresolver_image(void *fncptr)",
    "intn_t lyt_setresolver_imagedata(void *fncptr)",
    "intn_t lyt_setimagedata(const uwchar_t *objectid, const char *imgbuf, intn_t imgbuflen, intn_t imgtype)",
    "intn_t lyt_clearimages()",
    ("const char *lyt_image_getstream(const uwchar_t *partition, const uwchar_t *language, const uwchar_t *filename, "
     "const uwchar_t *driverid, const uwchar_t *extensions, intn_t *imgtype, intn_t *imgsize)"),
    "uintn_t lyt_doc_load(const uwchar_t *docid, const uwchar_t *filename, const uwchar_t *outputformat)",
    "uintn_t lyt_doc_create(const uwchar_t *docid, const uwchar_t *outputformat)",
    "intn_t lyt_doc_destroy(uintn_t dochandle)",
    "intn_t lyt_doc_finish(uintn_t dochandle)",
    "uintn_t lyt_doc_find(const uwchar_t *docid)",
    "intn_t lyt_doc_setencoding(uintn_t dochandle, const uwchar_t *encoding)",
    "intn_t lyt_setproperty(uintn_t dochandle, const uwchar_t *key, const uwchar_t *value)",
    "const uwchar_t *lyt_getproperty(uintn_t dochandle, const uwchar_t *key)",
    "intn_t lyt_doc_appendxml(uintn_t dochandle, const uwchar_t *xmltext)",
    "intn_t lyt_doc_appendgvx(uintn_t dochandle, const uwchar_t *inbuf)",
    "intn_t lyt_doc_xmlappend(uintn_t dochandle, const uwchar_t *xmltext)",
    "intn_t lyt_rpt_printtext(uintn_t dochandle, const uwchar_t *text)",
    "intn_t lyt_rpt_printxml(uintn_t dochandle, const uwchar_t *xmltext)",
    "intn_t lyt_rpt_xmlprint(uintn_t dochandle, const uwchar_t *xmltext)",
    "intn_t lyt_rpt_startelement(uintn_t dochandle, const uwchar_t *objtype)",
    "intn_t lyt_rpt_endelement(uintn_t dochandle, const uwchar_t *objtype)",
    "intn_t lyt_rpt_setattribute(uintn_t dochandle, const uwchar_t *attr, const uwchar_t *value)",
    "const uwchar_t *lyt_rpt_getattribute(uintn_t dochandle, const uwchar_t *name, const uwchar_t *attr)",
    "const uwchar_t *lyt_rpt_getattributes(uintn_t dochandle, const uwchar_t *name)",
    // Integers the interface once gave as "long" are 32-bit on every platform now.
    "const uwchar_t *lyt_rpt_findfieldname(uintn_t dochandle, int32_t left, int32_t top, int32_t pagenum)",
    "const uwchar_t *lyt_rpt_getfieldnames(uintn_t dochandle)",
    "intn_t lyt_doc_output2file(uintn_t dochandle, const uwchar_t *filename)",
    "intn_t lyt_doc_output2buf(uintn_t dochandle, char *buffer, intn_t *bufsize)",
    "const char *lyt_doc_getbuf(uintn_t dochandle)",
    "intn_t lyt_reset()",
    "const uwchar_t *lyt_geterror()",
    "const uwchar_t *lyt_xsi_convert(const uwchar_t *xsiname)",
    "intn_t lyt_findlinebreak(const uwchar_t *pstr, intn_t len, char *pbrk)",
    "intn_t lyt_findlinebreakex(const uwchar_t *pstr, intn_t len, intn_t uflag, char *pbrk)",
    "intn_t lyt_setlocale(const char *localeid)",
};
// Stops the build when an entry is added or dropped without adjusting this number, or when a lost
// comma fuses two prototypes into one.
static_assert(std::size(kPrototypes) == 39);

// Pads with zeros on the left but never cuts: 7 with two digits gives "07", while 123 stays "123".
// Meant for values that are not negative.
std::string Padded(long value, size_t digits) {
  std::string s = std::to_string(value);
  if (s.size() < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

// The date and time are those of compiling this source file. A build that recompiles only other
// files keeps the old stamp.
std::string BuildDate() {
  // __DATE__ pads a one-digit day with a blank: "Dec  3 2026".
  std::string date = __DATE__;
  // Index 4 is the first place of the day. "Dec  3 2026" becomes "Dec 3 2026", while "Dec 13 2026"
  // has a digit there and stays as it is.
  if (date.size() > 4 && date[4] == ' ') date.erase(4, 1);
  return date + " " + __TIME__;
}

// Clang defines __GNUC__ too, so it has to be tested first or it would be reported as GCC.
std::string Compiler() {
#if defined(__clang__)
  return std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("GCC ") + __VERSION__;
#else
  return "C++ compiler";
#endif
}

std::string BuildDescription() {
  std::string t = "<FILEVERSIONINFO>\n";
  t += "<ModuleName>libqvtypeset.so</ModuleName>\n";
  t += "<SupportedOS>Linux x86-64</SupportedOS>\n";
  t += "<Compiler>" + Compiler() + "</Compiler>\n";
  for (size_t i = 0; i < std::size(kPrototypes); ++i) {
    const std::string n = std::to_string(i + 1);
    // The prototypes go in without entity escaping. That works as long as no entry contains & or
    // <, which would break the XML.
    t += "<ExportedFunction" + n + ">" + kPrototypes[i] + "</ExportedFunction" + n + ">\n";
  }
#ifdef NDEBUG
  // The type follows NDEBUG alone: an optimised build without that macro still calls itself Debug.
  t += "<BuildType>Release</BuildType>\n";
#else
  t += "<BuildType>Debug</BuildType>\n";
#endif
  t += "<BuildDate>" + BuildDate() + "</BuildDate>\n";
  // Fixed widths keep the parts aligned: major 3, minor 7 and build 42 give "03.07.0042".
  t += "<FileVersion>" + Padded(QV_VERSION_MAJOR, 2) + "." + Padded(QV_VERSION_MINOR, 2) + "." +
       Padded(QV_VERSION_BUILD, 4) + "</FileVersion>\n";
  t += "<LegalCopyright>Copyright the Quorvel developers</LegalCopyright>\n";
  t += "</FILEVERSIONINFO>\n";
  return t;
}

// Built on the first call and then kept, so the pointers handed to the host stay valid while the
// library is loaded. If building throws, the static stays uninitialised and the next call tries
// again.
const std::string& Description() {
  static const std::string text = BuildDescription();
  return text;
}

}  // namespace

}  // namespace qvt

using namespace qvt;

extern "C" {

// The host must not free the result. A failure gives an empty string, not null.
const char* getfileversioninfo(void) {
  try {
    return Description().c_str();
  } catch (...) {
    return "";
  }
}

const uwchar_t* getfileversioninfou(void) {
  // One buffer for the life of the library, filled on first use; the whole text, not cut
  // to a fixed size.
  static std::u16string buffer;
  try {
    // Filling only an empty buffer keeps pointers from earlier calls valid, because the text is
    // never reassigned once it is there. After a failure the buffer is still empty, so the next
    // call makes another attempt.
    if (buffer.empty()) {
      const icu::UnicodeString text(Description().c_str(), "");
      buffer.assign(text.getBuffer(), static_cast<size_t>(text.length()));
    }
  } catch (...) {
  }
  return buffer.c_str();
}

// Reading the message does not clear the error state, so the host can ask for it repeatedly. If an
// exception ends the call, the host gets an empty string.
const uwchar_t* lyt_geterror(void) {
  return GuardExport(
      kNoDocument, []() -> const uwchar_t* { return lyt_return_string(GetErrorMessage()); },
      []() -> const uwchar_t* { return lyt_return_string(uwstring()); });
}

intn_t lyt_reset(void) {
  return GuardExport(
      kNoDocument,
      []() -> intn_t {
        // Cleared first, so that an error recorded by one of the steps below survives and is what
        // the host gets back.
        ClearErrorState();
        TPrintManager& pm = PrintManager();
        // All document handles the host still holds become invalid here. Registered images are not
        // among the things this function clears itself; lyt_clearimages does that.
        pm.DestroyAllDocuments();
        pm.ClearGlobalProperties();
        ResetFontRegistry();
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_setproperty(uintn_t dochandle, const uwchar_t* key, const uwchar_t* value) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring name = ArgText(key);
        const uwstring text = ArgText(value);
        ClearErrorState();
        // The global handle has to be sorted out before CheckDocument, which would look for a
        // document behind it. Global values go to the print manager, others to the one document
        // named by the handle.
        if (IsGlobalHandle(dochandle)) {
          PrintManager().SetGlobalPropertyAndApply(name, text);
        } else if (TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle")) {
          doc->SetProperty(name, text);
        }
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

// An unknown name records error 440 and an invalid handle 449. In the latter case value is still
// empty, so the host receives an empty string and has to ask lyt_geterror for the reason.
const uwchar_t* lyt_getproperty(uintn_t dochandle, const uwchar_t* key) {
  return GuardExport(
      dochandle,
      [&]() -> const uwchar_t* {
        const uwstring name = ArgText(key);
        ClearErrorState();
        // Tells a property that is set but empty from one that does not exist; the returned text
        // alone could not show the difference.
        bool found = false;
        uwstring value;
        if (IsGlobalHandle(dochandle)) {
          value = PrintManager().GetGlobalProperty(name, found);
          if (!found) lyt_set_error(kNoDocument, 440, uwstring(u"unknown attribute: ") + name);
        } else if (TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle")) {
          value = doc->GetProperty(name, found);
          // Recorded against the document itself, whereas the global branch above has none to name
          // and uses kNoDocument.
          if (!found) lyt_set_error(doc, 440, uwstring(u"unknown attribute: ") + name);
        }
        return lyt_return_string(value);
      },
      []() -> const uwchar_t* { return lyt_return_string(uwstring()); });
}

}  // extern "C"
