// Report element exports: a report is fed into a document one element, attribute and text
// at a time, and fields are looked up after layout.
#include <string>

#include "api/attributes.h"
#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "api/xmlfrontend.h"
#include "layout/layoutdoc.h"
#include "layout/xmldatatree.h"

namespace qvt {

namespace {

uwstring Decimal(int64_t n) { return uwstring(icu::UnicodeString::fromUTF8(std::to_string(n))); }

const char16_t* ReturnEmpty() { return lyt_return_string(uwstring()); }

// Parses print markup into a document; a rendered document gets its pending block placed
// and its text flag back afterwards.
void PrintMarkup(TPRTDocument* doc, const uwstring& text) {
  TLibraryLocaleScope locale("en_GB");
  const bool rendered = doc->IsRendered();
  const bool textFlag = rendered && doc->GetTextFlag();
  TPrintXmlParser& reader = PrintManager().PrintXmlParser();
  bool ok = false;
  reader.Parse(text, doc, ok);
  if (!ok) RecordParseFailure(doc, reader.LastFailure());
  if (rendered) {
    if (doc->HasPendingObject()) doc->FormatPendingObject();
    doc->SetTextFlag(textFlag);
  }
}

}  // namespace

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
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring type = ArgText(objtype);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return GetErrorCode();
        if (!doc->IsStarted()) {
          uwstring message;
          const int32_t code = doc->BeginReport(message);
          if (code != 0) {
            lyt_set_error(doc, code, message);
            return GetErrorCode();
          }
        }
        if (doc->StartElement(type) != 0) lyt_set_error(doc, 443, uwstring(u"Unknown element: ") + type);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_rpt_endelement(uintn_t dochandle, const uwchar_t* objtype) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring type = ArgText(objtype);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (doc && doc->EndElement(type) != 0) lyt_set_error(doc, 443, uwstring(u"Unknown element: ") + type);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_rpt_setattribute(uintn_t dochandle, const uwchar_t* attr, const uwchar_t* value) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring name = ArgText(attr);
        const uwstring text = ArgText(value);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (doc && doc->SetAttribute(name, text) != 0)
          lyt_set_error(doc, 440, uwstring(u"unknown attribute: ") + name);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

const uwchar_t* lyt_rpt_getattribute(uintn_t dochandle, const uwchar_t* name, const uwchar_t* attr) {
  return GuardExport(
      dochandle,
      [&]() -> const uwchar_t* {
        const uwstring element = ArgText(name);
        const uwstring attribute = ArgText(attr);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return ReturnEmpty();
        bool found = false;
        const uwstring value = doc->GetElementAttribute(element, attribute, found);
        if (!found) {
          lyt_set_error(doc, 440, uwstring(u"unknown attribute: ") + attribute);
          return ReturnEmpty();
        }
        return lyt_return_string(value);
      },
      ReturnEmpty);
}

const uwchar_t* lyt_rpt_getattributes(uintn_t dochandle, const uwchar_t* name) {
  return GuardExport(
      dochandle,
      [&]() -> const uwchar_t* {
        const uwstring element = ArgText(name);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return ReturnEmpty();
        bool found = false;
        const uwstring value = doc->GetElementAttributes(element, found);
        if (!found) {
          lyt_set_error(doc, 447, uwstring(u"Field not found: ") + element);
          return ReturnEmpty();
        }
        return lyt_return_string(value);
      },
      ReturnEmpty);
}

intn_t lyt_rpt_printtext(uintn_t dochandle, const uwchar_t* text) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring value = ArgText(text);
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 1, u"invalid document handle");
        if (!doc) return GetErrorCode();
        if (doc->IsRendered() && doc->TakePrintXmlRequest()) {
          PrintMarkup(doc, value);
          return GetErrorCode();
        }
        SplitPrintText(value, [doc](const uwstring& piece) { doc->PrintText(piece); });
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_rpt_printxml(uintn_t dochandle, const uwchar_t* xmltext) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        const uwstring text = ArgText(xmltext);
        ClearErrorState();
        if (TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle")) PrintMarkup(doc, text);
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

intn_t lyt_rpt_xmlprint(uintn_t dochandle, const uwchar_t* xmltext) {
  return GuardExport(
      dochandle,
      [&]() -> intn_t {
        TInputText input;
        input.Set(TInputText::kText, ArgText(xmltext));
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return GetErrorCode();
        TLibraryLocaleScope locale("en_GB");
        TPRTXmlParser& reader = PrintManager().LayoutXmlParser();
        bool ok = false;
        reader.Parse(&input, doc, ok);
        if (!ok) RecordParseFailure(doc, reader.LastFailure());
        return GetErrorCode();
      },
      [] { return GetErrorCode(); });
}

const uwchar_t* lyt_rpt_findfieldname(uintn_t dochandle, int32_t left, int32_t top, int32_t pagenum) {
  return GuardExport(
      dochandle,
      [&]() -> const uwchar_t* {
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return ReturnEmpty();
        uwstring name;
        if (doc->FindFieldAt(left, top, pagenum, &name)) return lyt_return_string(name);
        uwstring message(u"Field not found for x=");
        message += Decimal(left);
        message += u", y=";
        message += Decimal(top);
        message += u", page=";
        message += Decimal(pagenum);
        lyt_set_error(doc, 447, message);
        return ReturnEmpty();
      },
      ReturnEmpty);
}

const uwchar_t* lyt_rpt_getfieldnames(uintn_t dochandle) {
  return GuardExport(
      dochandle,
      [&]() -> const uwchar_t* {
        ClearErrorState();
        TPRTDocument* doc = CheckDocument(dochandle, 449, u"invalid document handle");
        if (!doc) return ReturnEmpty();
        return lyt_return_string(doc->GetFieldNames());
      },
      ReturnEmpty);
}

}  // extern "C"
