#pragma once
// Text channel over an in-memory stream: text goes through the channel as UTF-8; the
// stream (the caller's bytes) holds it in the channel's code page. The channel buffers
// 128 characters and never owns the stream.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace qv {

enum class TTextCodePage : uint16_t { UTF8 = 65001, UTF16LE = 1200 };

class TStringStreamText {
public:
    TStringStreamText();
    ~TStringStreamText();
    TStringStreamText(const TStringStreamText&) = delete;
    TStringStreamText& operator=(const TStringStreamText&) = delete;

    void SetCodePage(TTextCodePage cp);
    // Reading from the stream's start.
    void Reset();
    // Writing from the stream's start; what the stream held is replaced.
    void Rewrite();
    // Writing after what the stream holds.
    void Append();
    void Close();
    std::istream& In();
    std::ostream& Out();

private:
    friend void AssignStringStreamText(TStringStreamText& file, std::string& stream);
    class TBuffer;
    std::unique_ptr<TBuffer> FBuffer;
    std::unique_ptr<std::istream> FIn;
    std::unique_ptr<std::ostream> FOut;
};

// Binds the channel to the stream; open it with Reset, Rewrite or Append.
void AssignStringStreamText(TStringStreamText& file, std::string& stream);

} // namespace qv
