#pragma once
// Event-driven XML reader that the program's own readers subclass. The whole
// document is held in memory; events arrive in document order: the attributes
// of an element, then its start, its character data, its end.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// ASCII case-insensitive comparison, as element names and keywords are compared.
bool XmlSameName(std::string_view a, std::string_view b);

// Attributes of one element, in document order; look-ups ignore case.
class TXmlAttributes {
public:
    using Item = std::pair<std::string, std::string>;

    void Clear() { FItems.clear(); }
    void Add(std::string name, std::string value) { FItems.emplace_back(std::move(name), std::move(value)); }
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    // The value of the first attribute of that name; def when there is none.
    std::string Value(std::string_view name, std::string_view def = {}) const;
    const std::string* Find(std::string_view name) const;
    size_t Count() const { return FItems.size(); }
    bool Empty() const { return FItems.empty(); }
    const Item& operator[](size_t i) const { return FItems.at(i); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<Item> FItems;
};

// A missing or unreadable file.
class EXmlFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TXmlParser {
public:
    TXmlParser();
    virtual ~TXmlParser();
    TXmlParser(const TXmlParser&) = delete;
    TXmlParser& operator=(const TXmlParser&) = delete;

    // Reads the whole file into the buffer; throws EXmlFileError when it cannot.
    void LoadFromFile(const std::filesystem::path& fileName);
    void LoadFromBuffer(std::string_view data) { FBuffer.assign(data); }
    const std::string& Buffer() const { return FBuffer; }

    // Encoding assumed when the document declares none ("UTF-8" unless set;
    // "windows-1252" for texts in the system code page).
    void SetDefaultEncoding(std::string enc) { FDefaultEncoding = std::move(enc); }

    // Parses the buffer. False on a syntax error (LastError tells where) or
    // when a handler called Stop. An exception thrown by a handler stops the
    // parse and reaches the caller.
    bool Execute();
    // Loads the text and parses it.
    bool Parse(std::string_view text);

    // "line L, column C: message" of the last failed parse; empty after success.
    const std::string& LastError() const { return FLastError; }
    long ErrorLine() const { return FErrorLine; }
    // Ends the parse from inside a handler; Execute then answers false.
    void Stop();
    bool Stopped() const { return FStopped; }
    // Nesting depth of the element being reported (1 for the root).
    int Depth() const { return FDepth; }
    long CurrentLine() const;

    // Handlers for readers that assign them instead of subclassing; each is
    // called by the matching virtual operation's base behaviour.
    std::function<void()> OnStartDocument;
    std::function<void()> OnEndDocument;
    std::function<void(const std::string& name, const std::string& value)> OnAttribute;
    std::function<void(const std::string& name, const TXmlAttributes& attrs)> OnStartElement;
    std::function<void(const std::string& name)> OnEndElement;
    std::function<void(const std::string& text)> OnCharData;
    std::function<void(const std::string& text)> OnCData;
    std::function<void(const std::string& text)> OnComment;
    std::function<void(const std::string& name)> OnDocType;

protected:
    virtual void StartDocument();
    virtual void EndDocument();
    // Once per attribute, before StartElement of its element.
    virtual void Attribute(const std::string& name, const std::string& value);
    virtual void StartElement(const std::string& name, const TXmlAttributes& attrs);
    virtual void EndElement(const std::string& name);
    // Character data between two pieces of markup arrives as one call
    // (entities already replaced, white space kept).
    virtual void CharData(const std::string& text);
    // The content of a CDATA section; without an OnCData handler it is
    // reported as character data.
    virtual void CData(const std::string& text);
    virtual void Comment(const std::string& text);
    virtual void DocType(const std::string& name);

private:
    struct Impl;
    friend struct Impl;
    void FlushText();

    std::string FBuffer;
    std::string FDefaultEncoding = "UTF-8";
    std::string FLastError;
    long FErrorLine = 0;
    bool FStopped = false;
    int FDepth = 0;
    std::string FText;
    bool FInCData = false;
    void* FParser = nullptr;
    std::exception_ptr FHandlerError;
};

} // namespace qv
