// A document that records every call the interface and the front ends make on it, for
// tests of the exports and the markup readers.
#pragma once

#include <string>
#include <vector>

#include "api/uwstring.h"
#include "layout/layoutdoc.h"
#include "layout/xmldatatree.h"

namespace qvt::testing {

class TFakeDocument : public TPRTDocument {
public:
  // The calls in order, as "Name(args)" in UTF-8.
  std::vector<std::string> Calls;
  bool Rendered = false;
  bool PrintXmlRequest = false;
  bool TextFlag = false;
  bool PendingObject = false;
  int32_t BeginReportCode = 0;
  // The document starts although BeginReport answers BeginReportCode.
  bool BeginReportStarts = false;
  uwstring BeginReportText;
  // Element or attribute names the document refuses (non-zero answer).
  std::vector<std::string> Unknown;
  // PrintText throws a parse_error with this text when it is not empty.
  std::string ThrowOnPrint;
  bool* DestroyedFlag = nullptr;

  ~TFakeDocument() override;

  int32_t BeginReport(uwstring& errorText) override;
  void BeginDocument() override;
  void MarkStarted() override;
  void Finish() override;
  bool Output() override;
  int32_t StartElement(const uwstring& name) override;
  int32_t EndElement(const uwstring& name) override;
  int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
  void PrintText(const uwstring& text) override;
  void StartLayoutElement(const uwstring& name, const TUWArgStringList& attributes) override;
  void EndLayoutElement(const uwstring& name) override;
  void LayoutText(const uwstring& text) override;
  void StyleText(const uwstring& text) override;

  bool IsRendered() const override { return Rendered; }
  bool TakePrintXmlRequest() override;
  bool GetTextFlag() const override { return TextFlag; }
  void SetTextFlag(bool on) override;
  bool HasPendingObject() const override { return PendingObject; }
  void FormatPendingObject() override;

  // Gives this fake document fields for lookups by name and position.
  TXMLFieldNode* AddField(const uwstring& name);

private:
  bool Refuses(const uwstring& name) const;
  std::vector<std::unique_ptr<TXMLFieldNode>> FFields;
};

// UTF-8 of a UTF-16 text, for readable expectations.
std::string U8(const icu::UnicodeString& text);
std::string U8(const char16_t* text);

}  // namespace qvt::testing
