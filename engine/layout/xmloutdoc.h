// The document of the output formats "" and "XML": it lays nothing out, keeps the report
// elements it receives in an XML data tree and writes that tree as XML when finished.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "layout/layoutdoc.h"
#include "layout/xmldatatree.h"

namespace qvt {

class TPRTXMLDocument : public TPRTDocument {
public:
  TPRTXMLDocument();
  ~TPRTXMLDocument() override;

  void SetProperty(const uwstring& name, const uwstring& value) override;
  void AddImageReference(const uwstring& name, const uwstring& language, const uwstring& partition) override;
  int32_t BeginReport(uwstring& errorText) override;
  void BeginDocument() override;
  void MarkStarted() override;
  void Finish() override;
  bool Output() override;
  int32_t StartElement(const uwstring& name) override;
  int32_t EndElement(const uwstring& name) override;
  int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
  void PrintText(const uwstring& text) override;
  void StartLayoutElement(const uwstring&, const TUWArgStringList&) override {}
  void EndLayoutElement(const uwstring&) override {}
  void LayoutText(const uwstring&) override {}
  void StyleText(const uwstring&) override {}

  const TXMLRootNode& GetRoot() const { return *FRoot; }
  TXMLNode* GetCurrentElement() const { return FCurrent; }

private:
  void ResetTree();
  void CloseOpenField();

  struct TPendingImage {
    uwstring Partition;
    uwstring Language;
    uwstring Name;
    const std::string* Bytes;
  };
  // Added to the data element once the tree's walk over its images is over.
  void EmbedPendingImages();

  // Image key to bytes (shared with the image registry); data nodes point into it, so it
  // is declared (and outlives) the tree.
  TUWHashMap<std::shared_ptr<const std::string>> FEmbeddedImages{30};
  std::vector<TPendingImage> FPendingImages;
  std::unique_ptr<TXMLRootNode> FRoot;
  TXMLNode* FDataElement = nullptr;
  TXMLNode* FDocumentElement = nullptr;
  TXMLNode* FCurrent = nullptr;
  bool FFieldOpen = false;
  // Elements started where none can be added (inside a field); their ends must not move
  // the current element.
  int FSkippedDepth = 0;
};

}  // namespace qvt
