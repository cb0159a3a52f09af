// The XML data tree: attributes, texts, fields, embedded data and image references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/xmldatatree.h"
#include "layout/xmloutdoc.h"

namespace qvt {
namespace {

std::string U8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// An XML output document that records the image references its tree announces.
class TRecordingDocument : public TPRTXMLDocument {
public:
  std::vector<std::string> References;
  void AddImageReference(const uwstring& name, const uwstring& language, const uwstring& partition) override {
    References.push_back(U8(partition) + "|" + U8(language) + "|" + U8(name));
  }
};

// The UTF-8 XML of one node, written at level 1 (no line breaks of its own).
std::string Xml(const TXMLNode& node) {
  TXMLWriter out;
  node.WriteXml(out, 1);
  return U8(out.Text);
}

TEST(XmlDataTreeTest, AttributesReplaceAndSetIfEmptyKeepsValues) {
  TRecordingDocument doc;
  TXMLTreeNode node(&doc, nullptr, u"BLOCK");
  node.SetAttribute(u"a", u"1");
  node.SetAttribute(u"A", u"2");
  node.SetAttributeIfEmpty(u"a", u"3");
  node.SetAttributeIfEmpty(u"b", u"  ");
  node.SetAttributeIfEmpty(u"c", u"  v \t");
  bool found = false;
  EXPECT_EQ(U8(node.GetAttribute(u"a", found)), "2");
  node.GetAttribute(u"b", found);
  EXPECT_FALSE(found);
  EXPECT_EQ(U8(node.GetAttribute(u"c", found)), "v");
}

TEST(XmlDataTreeTest, TextNodesAnswerForTheirParent) {
  TRecordingDocument doc;
  TXMLTreeNode parent(&doc, nullptr, u"BLOCK");
  parent.SetAttribute(u"style", u"bold");
  parent.AddText(u"hello");
  TXMLNode* text = parent.GetChildren().back().get();
  bool found = false;
  EXPECT_EQ(U8(text->GetAttribute(u"style", found)), "bold");
  EXPECT_EQ(U8(text->GetText()), "");
  TXMLNode* child = text->AddElement(u"B");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), &parent);

  TXMLTextNode orphan(&doc, nullptr, u"x");
  orphan.GetAttribute(u"style", found);
  EXPECT_FALSE(found);
  EXPECT_EQ(orphan.AddElement(u"B"), nullptr);
}

TEST(XmlDataTreeTest, WritingEscapesTextAndAttributes) {
  TRecordingDocument doc;
  TXMLTreeNode block(&doc, nullptr, u"BLOCK");
  block.SetAttribute(u"title", u"a\"b'<c>&\nd\re");
  block.AddText(u"x<y>&\"z\"\n\r\x01");
  EXPECT_EQ(Xml(block), "<BLOCK title=\"a&quot;b&apos;&lt;c&gt;&amp;&#10;de\">x&lt;y&gt;&amp;\"z\"<BR/></BLOCK>");

  TXMLTreeNode odd(&doc, nullptr, u"AREA");
  odd.SetAttribute(u"x\" onload=\"y", u"1");
  odd.SetAttribute(u"two words", u"2");
  odd.SetAttribute(u"ok-name.1", u"3");
  EXPECT_EQ(Xml(odd), "<AREA ok-name.1=\"3\"/>");
  bool kept = false;
  EXPECT_EQ(U8(odd.GetAttribute(u"two words", kept)), "2");

  TXMLFieldNode empty(&doc, nullptr, u"FIELD");
  empty.SetAttribute(u"content", u"");
  EXPECT_EQ(Xml(empty), "<FIELD/>");
  TXMLFieldNode field(&doc, nullptr, u"FIELD");
  field.SetAttribute(u"CONTENT", u"two\nlines");
  EXPECT_EQ(Xml(field), "<FIELD>two<BR/>lines</FIELD>");
  EXPECT_EQ(U8(field.GetText()), "two\nlines");
  EXPECT_EQ(field.AddElement(u"B"), nullptr);
}

TEST(XmlDataTreeTest, DataIsWrittenAsBase64LinesOf64) {
  TRecordingDocument doc;
  for (const auto& [bytes, lines] : std::vector<std::pair<size_t, std::vector<size_t>>>{{100, {64, 64, 8}}, {96, {64, 64}}}) {
    SCOPED_TRACE(bytes);
    std::string block(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<char>(i * 7);
    TXMLTreeNode image(&doc, nullptr, u"image");
    image.AddData(&block);
    const std::string xml = Xml(image);
    std::string expected = "<image>";
    const std::string b64 = EncodeBase64(block);
    size_t at = 0;
    for (size_t n : lines) {
      expected += "\n" + b64.substr(at, n);
      at += n;
    }
    EXPECT_EQ(at, b64.size());
    EXPECT_EQ(xml, expected + "</image>");
  }
  EXPECT_EQ(EncodeBase64("Man"), "TWFu");
  EXPECT_EQ(EncodeBase64("Ma"), "TWE=");
  EXPECT_EQ(EncodeBase64("M"), "TQ==");
}

TEST(XmlDataTreeTest, ImagesAreAnnouncedByTheirAttribute) {
  TRecordingDocument doc;
  TXMLRootNode root(&doc, u"root");
  TXMLNode* a = root.AddElement(u"IMAGE");
  a->SetAttribute(u"href", u"ignored.png");
  TXMLNode* b = root.AddElement(u"image");
  b->SetAttribute(u"image_name", u"logo.jpg");
  b->SetAttribute(u"partition", u"frame");
  b->SetAttribute(u"language", u"de");
  TXMLNode* c = root.AddElement(u"AREA");
  c->SetAttribute(u"href", u"map.png");
  c->AddElement(u"BLOCK")->SetAttribute(u"href", u"inner.bmp");
  root.ResolveImages();
  EXPECT_EQ(doc.References, (std::vector<std::string>{"frame|de|logo.jpg", "system||map.png", "system||inner.bmp"}));
}

TEST(XmlDataTreeTest, ClonesAreDeepAndDetached) {
  TRecordingDocument doc;
  TXMLRootNode root(&doc, u"root");
  root.SetDeclarationAttribute(u"version", u"1.0");
  TXMLNode* f = root.AddElement(u"FIELD");
  f->SetAttribute(u"CONTENT", u"v");
  const std::unique_ptr<TXMLNode> copy = root.Clone();
  auto* copiedRoot = static_cast<TXMLRootNode*>(copy.get());
  ASSERT_EQ(copiedRoot->GetChildren().size(), 1u);
  const TXMLNode* copiedField = copiedRoot->GetChildren()[0].get();
  EXPECT_EQ(copiedField->GetDocument(), nullptr);
  EXPECT_EQ(copiedField->GetParent(), copiedRoot);
  EXPECT_EQ(U8(copiedField->GetText()), "v");
  bool found = false;
  EXPECT_EQ(U8(copiedRoot->GetDeclarationAttribute(u"VERSION", found)), "1.0");
  // Without a document nothing is written.
  EXPECT_EQ(Xml(*copiedRoot), "");
}

}  // namespace
}  // namespace qvt
