// The data tree of a report: elements, attributes, texts, embedded bytes and named fields.
// The XML output document owns one and writes it as XML; field nodes register themselves
// in their document so the host can find fields by name and by position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/hashtable.h"
#include "api/uwstring.h"

namespace qvt {

class TPRTDocument;
class TXMLTreeNode;

// Collects the XML text of a tree (UTF-16) before it is converted once into the
// document's encoding.
struct TXMLWriter {
  uwstring Text;
  // False when the output encoding cannot be opened: names and values are left empty.
  bool TextsAllowed = true;
  const TPRTDocument* Document = nullptr;

  void Markup(const char16_t* s) { Text.append(s); }
  void Name(const uwstring& name);
  void AttributeValue(const uwstring& value);  // quotes, <, >, &, line feed as &#10;
  void Content(const uwstring& value);         // <, >, &, line feed as <BR/>
};

class TXMLNode {
public:
  TXMLNode(TPRTDocument* document, TXMLTreeNode* parent, const uwstring& name);
  virtual ~TXMLNode() = default;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  // A deep copy without document and parent.
  virtual std::unique_ptr<TXMLNode> Clone() const = 0;
  virtual uwstring GetText() const { return {}; }
  virtual void SetAttribute(const uwstring& name, const uwstring& value);
  virtual void SetAttributeIfEmpty(const uwstring& name, const uwstring& value);
  virtual uwstring GetAttribute(const uwstring& name, bool& found) const;
  virtual void GetAttributeNames(std::vector<uwstring>& names) const;
  // The new child element, or null where this node cannot hold one.
  virtual TXMLNode* AddElement(const uwstring& name);
  virtual void AddText(const uwstring& text);
  // block is owned by the caller and must outlive the node.
  virtual void AddData(const std::string* block);
  virtual void ResolveImages() {}
  virtual void WriteXml(TXMLWriter& out, int level) const = 0;

  const uwstring& GetName() const { return FName; }
  TPRTDocument* GetDocument() const { return FDocument; }
  TXMLTreeNode* GetParent() const { return FParent; }
  void SetPropertyNode(bool on) { FPropertyNode = on; }
  bool IsPropertyNode() const { return FPropertyNode; }
  // Stores an attribute without passing it on to the document.
  void StoreAttribute(const uwstring& name, const uwstring& value);

protected:
  void CopyBaseTo(TXMLNode& copy) const;
  void WriteAttributes(TXMLWriter& out, const uwstring* skip) const;

  TPRTDocument* FDocument;
  TXMLTreeNode* FParent;
  uwstring FName;
  TUWHashMap<uwstring> FAttributes{50};
  bool FPropertyNode = false;

  friend class TXMLTreeNode;
};

class TXMLTreeNode : public TXMLNode {
public:
  using TXMLNode::TXMLNode;
  std::unique_ptr<TXMLNode> Clone() const override;
  TXMLNode* AddElement(const uwstring& name) override;
  void AddText(const uwstring& text) override;
  void AddData(const std::string* block) override;
  void ResolveImages() override;
  void WriteXml(TXMLWriter& out, int level) const override;

  const std::vector<std::unique_ptr<TXMLNode>>& GetChildren() const { return FChildren; }
  void DeleteChildren() { FChildren.clear(); }

protected:
  void CloneChildrenInto(TXMLTreeNode& copy) const;
  std::vector<std::unique_ptr<TXMLNode>> FChildren;
};

// Text and data nodes answer for their parent: attributes and new children go to it.
class TXMLLeafNode : public TXMLNode {
public:
  TXMLLeafNode(TPRTDocument* document, TXMLTreeNode* parent) : TXMLNode(document, parent, uwstring()) {}
  void SetAttribute(const uwstring& name, const uwstring& value) override;
  void SetAttributeIfEmpty(const uwstring& name, const uwstring& value) override;
  uwstring GetAttribute(const uwstring& name, bool& found) const override;
  void GetAttributeNames(std::vector<uwstring>& names) const override;
  TXMLNode* AddElement(const uwstring& name) override;
  void AddText(const uwstring& text) override;
  void AddData(const std::string* block) override;
};

class TXMLTextNode : public TXMLLeafNode {
public:
  TXMLTextNode(TPRTDocument* document, TXMLTreeNode* parent, const uwstring& text)
      : TXMLLeafNode(document, parent), FText(text) {}
  std::unique_ptr<TXMLNode> Clone() const override;
  void WriteXml(TXMLWriter& out, int level) const override;
  const uwstring& GetTextValue() const { return FText; }

private:
  uwstring FText;
};

class TXMLDataNode : public TXMLLeafNode {
public:
  TXMLDataNode(TPRTDocument* document, TXMLTreeNode* parent, const std::string* data)
      : TXMLLeafNode(document, parent), FData(data) {}
  std::unique_ptr<TXMLNode> Clone() const override;
  void WriteXml(TXMLWriter& out, int level) const override;

private:
  const std::string* FData;
};

class TXMLFieldNode : public TXMLNode {
public:
  using TXMLNode::TXMLNode;
  ~TXMLFieldNode() override;
  std::unique_ptr<TXMLNode> Clone() const override;
  uwstring GetText() const override { return FContent; }
  void SetAttribute(const uwstring& name, const uwstring& value) override;
  uwstring GetAttribute(const uwstring& name, bool& found) const override;
  void GetAttributeNames(std::vector<uwstring>& names) const override;
  TXMLNode* AddElement(const uwstring&) override { return nullptr; }
  void AddText(const uwstring& text) override { FContent += text; }
  void AddData(const std::string*) override {}
  void WriteXml(TXMLWriter& out, int level) const override;

  // Called when the field's area is rendered: keeps the rectangle and page and sets the
  // FIELD_* attributes.
  void SetFieldRect(int32_t left, int32_t top, int32_t width, int32_t height, int32_t page);
  int32_t GetLeft() const { return FLeft; }
  int32_t GetTop() const { return FTop; }
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  int32_t GetPageNumber() const { return FPageNumber; }

private:
  uwstring FContent;
  int32_t FLeft = -1;
  int32_t FTop = -1;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FPageNumber = -1;
  bool FRegistered = false;
};

class TXMLRootNode : public TXMLTreeNode {
public:
  TXMLRootNode(TPRTDocument* document, const uwstring& name, uint32_t declarationBuckets = 50)
      : TXMLTreeNode(document, nullptr, name), FDeclaration(declarationBuckets) {}
  std::unique_ptr<TXMLNode> Clone() const override;
  void SetDeclarationAttribute(const uwstring& name, const uwstring& value) { FDeclaration.Put(name, value); }
  uwstring GetDeclarationAttribute(const uwstring& name, bool& found) const { return FDeclaration.Get(name, uwstring(), found); }
  // Writes the whole tree into the document's output buffer in its encoding.
  void WriteDocument() const;
  void WriteXml(TXMLWriter& out, int level) const override;

private:
  TUWHashMap<uwstring> FDeclaration;
};

// Whether text is an XML name (and can be written as an element or attribute name).
bool IsXmlName(const uwstring& name);

// Standard Base64 of a byte block.
std::string EncodeBase64(const std::string& bytes);

}  // namespace qvt
