// Report element exports: a report is fed into a document one element, attribute and text
// at a time, and fields are looked up after layout.
#include <string>

#include "api/attributes.h"
#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/numbers.h"
#include "api/qvtypeset.h"
#include "api/xmlfrontend.h"
#include "layout/layoutdoc.h"
#include "layout/xmldatatree.h"

namespace qvt {

namespace {

// Parses print markup into a document; a rendered document gets its pending block placed
// and its text flag back afterwards.
void PrintMarkup(TPRTDocument* doc, const uwstring& text) {
  const bool rendered = doc->IsRendered();
  const bool textFlag = rendered && doc->GetTextFlag();
  AppendPrintMarkup(doc, text);
  if (rendered) {
    if (doc->HasPendingObject()) doc->FormatPendingObject();
    doc->SetTextFlag(textFlag);
  }
}

}  // namespace

bool PrintRequestedMarkup(TPRTDocument* doc, const uwstring& text) {
  if (!doc->IsRendered() || !doc->TakePrintXmlRequest()) return false;
  PrintMarkup(doc, text);
  return true;
}

void SplitPrintText(const uwstring& text, const std::function<void(const uwstring&)>& print) {
  const int length = text.length();
  int position = 0;
  // A line feed ahead wins; a form feed counts only when no line feed follows.
  auto next = [&](int from) {
    const int lf = text.indexOf(u'\n', from);
    return lf >= 0 ? lf : text.indexOf(u'\f', from);
  };
  for (int k = next(position); k >= 0; k = next(position)) {
    print(uwstring(text.tempSubString(position, k - position)));
    print(uwstring(text.tempSubString(k, 1)));
    position = k + 1;
  }
  if (position < length) print(uwstring(text.tempSubString(position)));
}

}  // namespace qvt

using namespace qvt;

extern "C" {

intn_t lyt_rpt_startelement(uintn_t dochandle, const uwchar_t* objtype) {
  return DocExport(dochandle, [&](TPRTDocument* doc) {
    const uwstring type = ArgText(objtype);
    if (!doc->IsStarted()) {
      uwstring message;
      const int32_t code = doc->BeginReport(message);
      if (code != 0) lyt_set_error(doc, code, message);
      // A report without its page set-up still starts (on the default pages) and so
      // takes its first element; only a report that did not start stops here.
      if (!doc->IsStarted()) return;
    }
    if (doc->StartElement(type) != 0) lyt_set_error(doc, 443, uwstring(u"Unknown element: ") + type);
  });
}

intn_t lyt_rpt_endelement(uintn_t dochandle, const uwchar_t* objtype) {
  return DocExport(dochandle, [&](TPRTDocument* doc) {
    const uwstring type = ArgText(objtype);
    if (doc->EndElement(type) != 0) lyt_set_error(doc, 443, uwstring(u"Unknown element: ") + type);
  });
}

intn_t lyt_rpt_setattribute(uintn_t dochandle, const uwchar_t* attr, const uwchar_t* value) {
  return DocExport(dochandle, [&](TPRTDocument* doc) {
    const uwstring name = ArgText(attr);
    if (doc->SetAttribute(name, ArgText(value)) != 0) lyt_set_error(doc, 440, uwstring(u"unknown attribute: ") + name);
  });
}

const uwchar_t* lyt_rpt_getattribute(uintn_t dochandle, const uwchar_t* name, const uwchar_t* attr) {
  return DocTextExport(dochandle, [&](TPRTDocument* doc) {
    const uwstring attribute = ArgText(attr);
    bool found = false;
    const uwstring value = doc->GetElementAttribute(ArgText(name), attribute, found);
    if (!found) lyt_set_error(doc, 440, uwstring(u"unknown attribute: ") + attribute);
    return found ? value : uwstring();
  });
}

const uwchar_t* lyt_rpt_getattributes(uintn_t dochandle, const uwchar_t* name) {
  return DocTextExport(dochandle, [&](TPRTDocument* doc) {
    const uwstring element = ArgText(name);
    bool found = false;
    const uwstring value = doc->GetElementAttributes(element, found);
    if (!found) lyt_set_error(doc, 447, uwstring(u"Field not found: ") + element);
    return found ? value : uwstring();
  });
}

intn_t lyt_rpt_printtext(uintn_t dochandle, const uwchar_t* text) {
  return DocExport(
      dochandle,
      [&](TPRTDocument* doc) {
        const uwstring value = ArgText(text);
        if (!PrintRequestedMarkup(doc, value))
          SplitPrintText(value, [doc](const uwstring& piece) { doc->PrintText(piece); });
      },
      1);
}

intn_t lyt_rpt_printxml(uintn_t dochandle, const uwchar_t* xmltext) {
  return DocExport(dochandle, [&](TPRTDocument* doc) { PrintMarkup(doc, ArgText(xmltext)); });
}

intn_t lyt_rpt_xmlprint(uintn_t dochandle, const uwchar_t* xmltext) {
  return DocExport(dochandle, [&](TPRTDocument* doc) { AppendLayoutXml(doc, ArgText(xmltext)); });
}

const uwchar_t* lyt_rpt_findfieldname(uintn_t dochandle, int32_t left, int32_t top, int32_t pagenum) {
  return DocTextExport(dochandle, [&](TPRTDocument* doc) {
    uwstring name;
    if (doc->FindFieldAt(left, top, pagenum, &name)) return name;
    uwstring message(u"Field not found for x=");
    message += IntToUWStr(left);
    message += u", y=";
    message += IntToUWStr(top);
    message += u", page=";
    message += IntToUWStr(pagenum);
    lyt_set_error(doc, 447, message);
    return uwstring();
  });
}

const uwchar_t* lyt_rpt_getfieldnames(uintn_t dochandle) {
  return DocTextExport(dochandle, [](TPRTDocument* doc) { return doc->GetFieldNames(); });
}

}  // extern "C"
