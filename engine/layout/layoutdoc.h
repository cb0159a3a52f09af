// The common base of the layout documents. The exported interface drives a document
// through these operations; the XML output document and the rendered document implement
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/hashtable.h"
#include "api/uwstring.h"

namespace qvt {

class TOutputTarget;
class TUWArgStringList;
class TXMLFieldNode;

// Rectangle of a named element as it was rendered, in layout units.
struct TPRTLayoutInfo {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t UsedHeight = 0;
};

// An image a document used.
struct TImageInfo {
  uwstring Partition;
  uwstring Language;
  uwstring FileName;
};

class TPRTDocument {
public:
  TPRTDocument();
  virtual ~TPRTDocument();
  TPRTDocument(const TPRTDocument&) = delete;
  TPRTDocument& operator=(const TPRTDocument&) = delete;

  // The opaque id under which the interface knows this document; never 0 or 0xFFFFFFFF.
  uint32_t GetHandle() const { return FHandle; }

  virtual void SetProperty(const uwstring& name, const uwstring& value);
  virtual void AddImageReference(const uwstring& name, const uwstring& language, const uwstring& partition);
  virtual int32_t BeginReport(uwstring& errorText) = 0;
  virtual void BeginDocument() = 0;
  virtual void MarkStarted() = 0;
  virtual void Finish() = 0;
  virtual bool Output() = 0;
  virtual int32_t StartElement(const uwstring& name) = 0;
  virtual int32_t EndElement(const uwstring& name) = 0;
  virtual int32_t SetAttribute(const uwstring& name, const uwstring& value) = 0;
  virtual void PrintText(const uwstring& text) = 0;
  virtual void StartLayoutElement(const uwstring& name, const TUWArgStringList& attributes) = 0;
  virtual void EndLayoutElement(const uwstring& name) = 0;
  virtual void LayoutText(const uwstring& text) = 0;
  virtual void StyleText(const uwstring& text) = 0;

  // What only a rendered document has; the others answer "nothing".
  virtual bool IsRendered() const { return false; }
  // Reads and clears the request to take the next printed text as print markup.
  virtual bool TakePrintXmlRequest() { return false; }
  virtual bool GetTextFlag() const { return false; }
  virtual void SetTextFlag(bool) {}
  virtual bool HasPendingObject() const { return false; }
  virtual void FormatPendingObject() {}
  virtual void AppendGvx(const uwstring&) {}
  virtual void SetWatermarkGvx(const uwstring&) {}

  // Element names whose start or end tag the XML writer puts on a new line.
  virtual bool StartsOnNewLine(const uwstring&) const { return false; }
  virtual bool EndsOnNewLine(const uwstring&) const { return false; }

  uwstring GetProperty(const uwstring& name, bool& found) const;
  uwstring GetElementAttribute(const uwstring& element, const uwstring& attribute, bool& found) const;
  uwstring GetElementAttributes(const uwstring& element, bool& found) const;
  // The first field (in the field map's order) on the page whose rectangle holds the point;
  // name receives the name it is registered under.
  TXMLFieldNode* FindFieldAt(int32_t x, int32_t y, int32_t page, uwstring* name = nullptr) const;
  // Field names in the field map's order, joined by line feeds.
  uwstring GetFieldNames() const;
  // Frees the current output target and takes the new one (none allowed).
  void SetOutputTarget(std::unique_ptr<TOutputTarget> target);
  TOutputTarget* GetOutputTarget() const { return FOutputTarget.get(); }
  void AddUsedImage(const uwstring& name, const uwstring& language, const uwstring& partition);
  void RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info);
  // Keeps the error as the document's last and records it in the engine's error state.
  void SetError(int32_t code, const uwstring& text);
  // Written by the error state for every recorded failure of this document.
  void SetLastError(int32_t code, const uwstring& text) {
    FLastErrorCode = code;
    FLastErrorText = text;
  }
  int32_t GetLastErrorCode() const { return FLastErrorCode; }
  const uwstring& GetLastErrorText() const { return FLastErrorText; }
  // A problem the document got over (a drawing value clamped, a part left out): kept once
  // for the caller to read as "WARNINGLIST", failing no call and leaving the error state.
  void AddWarning(const uwstring& text);
  // The warnings, each followed by a line feed.
  uwstring GetWarningListText() const;

  // Field nodes register themselves under their name and leave when they die.
  void RegisterField(const uwstring& name, TXMLFieldNode* node);
  void UnregisterField(TXMLFieldNode* node);

  const std::string& GetOutputBuffer() const { return FOutputBuffer; }
  std::string& OutputBuffer() { return FOutputBuffer; }
  const uwstring& GetEncoding() const { return FEncoding; }
  const uwstring& GetDocumentName() const { return FDocumentName; }
  const uwstring& GetPageFormatName() const { return FPageFormatName; }
  const uwstring& GetPrinterOrientation() const { return FPrinterOrientation; }
  bool IsStarted() const { return FStarted; }
  // A failed document delivers no output.
  void MarkFailed() { FSuppressOutput = true; }
  bool IsFailed() const { return FSuppressOutput; }
  bool IsFinished() const { return FFinished; }
  // The reader refused some of the markup given (malformed, too deep, entities that blow
  // up): the document holds only what came before, which the caller reads as "INPUTREFUSED".
  void MarkInputRefused() { FInputRefused = true; }
  bool IsInputRefused() const { return FInputRefused; }
  bool IsReportMode() const { return FReportMode; }
  bool RenderMetaInfo() const { return FRenderMetaInfo; }
  const std::vector<TImageInfo>& GetImageList() const { return FImages; }

protected:
  void SetPageFormatName(const uwstring& name) { FPageFormatName = name; }
  // The element-stream flags every document keeps.
  void TrackElementStart(const uwstring& name);
  void TrackElementEnd(const uwstring& name);

  TUWHashMap<uwstring> FProperties{500};
  TUWHashMap<TXMLFieldNode*> FFieldNodes{500};
  uwstring FDocumentName;
  uwstring FEncoding{u"ISO-8859-1"};
  uwstring FPageFormatName{u"A4"};
  uwstring FPrinterOrientation;
  std::unique_ptr<TOutputTarget> FOutputTarget;
  std::string FOutputBuffer;
  std::vector<TImageInfo> FImages;
  bool FStarted = false;
  bool FDocumentSeen = false;
  bool FInData = false;
  bool FInSVG = false;
  bool FCollectingImage = false;
  bool FFinished = false;
  bool FSuppressOutput = false;
  bool FInputRefused = false;
  int32_t FPageStyleMode = 0;
  double FLayoutVersion = 3.0;
  uwstring FImagePartition{u"system"};
  uwstring FImageLanguage;
  uwstring FImageName;
  int32_t FLastErrorCode = 0;
  uwstring FLastErrorText;
  std::vector<uwstring> FWarnings;
  TUWHashMap<TPRTLayoutInfo> FLayoutInfo{500};
  bool FReportMode = false;
  bool FRenderMetaInfo = false;

private:
  uint32_t FHandle;
};

// Trimmed encoding name, with the "CPnnnn" aliases turned into "windows-nnnn".
uwstring ResolveEncodingAlias(const uwstring& name);

}  // namespace qvt
