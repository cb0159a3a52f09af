// The validating XML parser exports. They keep their messages in the parser, never in the
// library's error state; a parser is known by an opaque id.
#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "api/xmlparser.h"

using namespace qvt;

namespace {

TExtValidateXmlParser* Parser(uintn_t id) { return IsGlobalHandle(id) ? nullptr : PrintManager().FindParser(id); }

template <class Work>
intn_t Guarded(Work work) noexcept {
  try {
    return work();
  } catch (...) {
    return 0;
  }
}

// 1 for a parse that ran to its end, 451 for a document refused at the entity-expansion
// limit (as every other reader of the library answers it), 0 for other fatal errors;
// the messages are in the parser's list either way. A callback may have retired the
// parser, so its answer is read before retired parsers are freed.
intn_t Result(bool ok, const TExtValidateXmlParser* p) { return ok ? 1 : p->EntityLimitHit() ? 451 : 0; }

}  // namespace

extern "C" {

uintn_t xml_createparser(intn_t userdata, intn_t validation) {
  try {
    return PrintManager().AddParser(std::make_unique<TExtValidateXmlParser>(userdata, validation));
  } catch (...) {
    return 0;
  }
}

intn_t xml_destroyparser(uintn_t parser) {
  return Guarded([&] { return !IsGlobalHandle(parser) && PrintManager().DestroyParser(parser) ? 1 : 0; });
}

intn_t xml_setsaxcallback(uintn_t parser, intn_t kind, void* fncptr) {
  return Guarded([&] {
    TExtValidateXmlParser* p = Parser(parser);
    if (!p) return 0;
    p->SetCallback(kind, fncptr);
    return 1;
  });
}

intn_t xml_setdtdsearchpath(uintn_t parser, const uwchar_t* path) {
  return Guarded([&] {
    TExtValidateXmlParser* p = Parser(parser);
    if (!p) return 0;
    p->SetDTDSearchPath(ArgText(path));
    return 1;
  });
}

intn_t xml_setxsdsearchpath(uintn_t parser, const uwchar_t* path) {
  return Guarded([&] {
    TExtValidateXmlParser* p = Parser(parser);
    if (!p) return 0;
    p->SetXSDSearchPath(ArgText(path));
    return 1;
  });
}

intn_t xml_parsesax(uintn_t parser, const uwchar_t* xmltext, const uwchar_t* grammartext) {
  return Guarded([&] {
    TExtValidateXmlParser* p = Parser(parser);
    if (!p) return 0;
    const bool ok = p->ParseText(ArgText(xmltext), ArgText(grammartext));
    const intn_t result = Result(ok, p);
    PrintManager().ReleaseRetiredParsers();
    return result;
  });
}

intn_t xml_parsefile(uintn_t parser, const uwchar_t* filename, const uwchar_t* grammartext) {
  return Guarded([&] {
    TExtValidateXmlParser* p = Parser(parser);
    if (!p) return 0;
    const bool ok = p->ParseFile(ArgText(filename), ArgText(grammartext));
    const intn_t result = Result(ok, p);
    PrintManager().ReleaseRetiredParsers();
    return result;
  });
}

const uwchar_t* xml_geterrors(uintn_t parser) {
  try {
    TExtValidateXmlParser* p = Parser(parser);
    if (!p) return nullptr;
    return lyt_return_string(p->GetErrorText());
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
