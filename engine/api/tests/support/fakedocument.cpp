/*
 * Stands in for a real document: calls are written to a log as text, and answers come from public
 * fields that a test sets beforehand. Unknown decides which element and attribute names are
 * refused, and BeginReportCode and ThrowOnPrint bring about failures. Started and finished states
 * are kept in inherited flags, and Finish supplies a fixed output text that Output hands to the
 * target. The queries and MarkStarted leave no log entry.
 */
#include "fakedocument.h"

#include "api/attributes.h"
#include "api/exceptions.h"
#include "layout/xmldatatree.h"

namespace qvt::testing {

std::string U8(const icu::UnicodeString& text) {
  std::string s;
  text.toUTF8String(s);
  return s;
}

// A null pointer gets its own marker, so it does not look like an empty text in a comparison.
std::string U8(const char16_t* text) { return text ? U8(icu::UnicodeString(text)) : std::string("<null>"); }

// The inherited node list is emptied while the nodes owned by FFields still exist, so it cannot be
// left referring to destroyed ones. The bool behind DestroyedFlag must outlive the document.
TFakeDocument::~TFakeDocument() {
  FFieldNodes.Clear();
  FFields.clear();
  if (DestroyedFlag) *DestroyedFlag = true;
}

// Compares the UTF-8 form exactly, so case matters.
bool TFakeDocument::Refuses(const uwstring& name) const {
  for (const std::string& u : Unknown)
    if (U8(name) == u) return true;
  return false;
}

int32_t TFakeDocument::BeginReport(uwstring& errorText) {
  Calls.push_back("BeginReport");
  errorText = BeginReportText;
  // With a non-zero code and BeginReportStarts set, the caller gets the code although the document
  // has started.
  if (BeginReportCode == 0 || BeginReportStarts) FStarted = true;
  return BeginReportCode;
}

void TFakeDocument::BeginDocument() {
  Calls.push_back("BeginDocument");
  FStarted = true;
}

void TFakeDocument::MarkStarted() { FStarted = true; }

void TFakeDocument::Finish() {
  // A second call does nothing, so Finish followed by Output logs "Finish" once.
  if (FFinished) return;
  Calls.push_back("Finish");
  FOutputBuffer = "fake output";
  FFinished = true;
}

bool TFakeDocument::Output() {
  Finish();
  // Without a target the answer is false, but the document is finished all the same.
  return FOutputTarget && FOutputTarget->Write(FOutputBuffer);
}

int32_t TFakeDocument::StartElement(const uwstring& name) {
  // The call is logged before the answer is chosen, so refused names appear in the log too.
  Calls.push_back("StartElement(" + U8(name) + ")");
  return Refuses(name) ? 1 : 0;
}

int32_t TFakeDocument::EndElement(const uwstring& name) {
  Calls.push_back("EndElement(" + U8(name) + ")");
  return Refuses(name) ? 1 : 0;
}

int32_t TFakeDocument::SetAttribute(const uwstring& name, const uwstring& value) {
  Calls.push_back("SetAttribute(" + U8(name) + "=" + U8(value) + ")");
  return Refuses(name) ? 1 : 0;
}

void TFakeDocument::PrintText(const uwstring& text) {
  // Throws before logging, so a failed print leaves no entry.
  if (!ThrowOnPrint.empty()) throw parse_error(icu::UnicodeString::fromUTF8(ThrowOnPrint));
  Calls.push_back("PrintText(" + U8(text) + ")");
}

void TFakeDocument::StartLayoutElement(const uwstring& name, const TUWArgStringList& attributes) {
  std::string call = "StartLayoutElement(" + U8(name);
  // A semicolon precedes the first attribute and commas the others, as in
  // "StartLayoutElement(P;A=1,B=2)".
  for (int32_t i = 0; i < attributes.Count(); ++i)
    call += (i == 0 ? ";" : ",") + U8(attributes[i].key) + "=" + U8(attributes[i].value);
  Calls.push_back(call + ")");
}

void TFakeDocument::EndLayoutElement(const uwstring& name) { Calls.push_back("EndLayoutElement(" + U8(name) + ")"); }

void TFakeDocument::LayoutText(const uwstring& text) { Calls.push_back("LayoutText(" + U8(text) + ")"); }

void TFakeDocument::StyleText(const uwstring& text) { Calls.push_back("StyleText(" + U8(text) + ")"); }

bool TFakeDocument::TakePrintXmlRequest() {
  // The request is handed out once; asking again gives false until a test sets it anew.
  const bool was = PrintXmlRequest;
  PrintXmlRequest = false;
  return was;
}

void TFakeDocument::SetTextFlag(bool on) {
  Calls.push_back(on ? "SetTextFlag(1)" : "SetTextFlag(0)");
  TextFlag = on;
}

void TFakeDocument::FormatPendingObject() {
  Calls.push_back("FormatPendingObject");
  PendingObject = false;
}

// The document owns the node. The vector holds pointers, so adding more fields does not move nodes
// returned earlier.
TXMLFieldNode* TFakeDocument::AddField(const uwstring& name) {
  FFields.push_back(std::make_unique<TXMLFieldNode>(this, nullptr, uwstring(u"FIELD")));
  FFields.back()->SetAttribute(u"NAME", name);
  return FFields.back().get();
}

}  // namespace qvt::testing
