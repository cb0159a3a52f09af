/*
 * Puts an iostream interface over a string of bytes, converting between UTF-8 on the channel side
 * and UTF-8 or UTF-16LE in the string. One buffer serves both the input and the output stream and
 * is closed, reading or writing at a given time. The string must be bound first with
 * AssignStringStreamText and then opened with Reset, Rewrite or Append. Written text waits in the
 * buffer until a flush, a full buffer or Close moves it to the string.
 */
#include "core/streamtext.h"

#include "core/hashmap.h"
#include "core/textdetail.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace qv {

using text_detail::AppendUtf8;

class TStringStreamText::TBuffer : public std::streambuf {
public:
    std::string* Stream = nullptr;
    TTextCodePage CodePage = TTextCodePage::UTF8;
    enum class Mode { Closed, Reading, Writing } State = Mode::Closed;

    void Open(Mode m, bool append)
    {
        if (!Stream)
            throw std::logic_error("text channel used before it was bound to a stream");
        // Output left from the previous mode must reach the stream before it is read or cleared;
        // thus Reset after writing reads what was written.
        Close();
        State = m;
        FReadPos = 0;
        FPending.clear();
        if (m == Mode::Writing) {
            if (!append)
                Stream->clear();
            setp(FBuf, FBuf + sizeof FBuf);
        } else {
            // An empty read area makes the first read call underflow.
            setg(FBuf, FBuf, FBuf);
        }
    }
    void Close()
    {
        if (State == Mode::Writing)
            sync();
        State = Mode::Closed;
        setp(nullptr, nullptr);
        setg(nullptr, nullptr, nullptr);
    }

protected:
    int_type overflow(int_type ch) override
    {
        if (State != Mode::Writing)
            return traits_type::eof();
        // Flush empties the buffer, so there is room for ch; an eof argument asks for the flush
        // alone.
        Flush();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override
    {
        if (State == Mode::Writing)
            Flush();
        return 0;
    }
    int_type underflow() override
    {
        if (State != Mode::Reading)
            return traits_type::eof();
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        size_t n = 0;
        const std::string& s = *Stream;
        if (CodePage == TTextCodePage::UTF8) {
            // The inner min keeps the subtraction from wrapping when the stream has become shorter
            // than the read position.
            n = std::min(sizeof FBuf, s.size() - std::min(FReadPos, s.size()));
            std::memcpy(FBuf, s.data() + FReadPos, n);
            FReadPos += n;
        } else {
            // Whole UTF-16 units, up to 32 of them per refill (each at most 3 bytes
            // of UTF-8, a pair at most 4).
            std::string out;
            // Goes on while 4 more bytes fit, the longest a character can take, so the copy into
            // FBuf cannot overrun.
            while (out.size() + 4 <= sizeof FBuf && FReadPos + 1 < s.size()) {
                uint32_t u = uint8_t(s[FReadPos]) | uint32_t(uint8_t(s[FReadPos + 1])) << 8;
                FReadPos += 2;
                if (u >= 0xD800 && u < 0xDC00 && FReadPos + 1 < s.size()) {
                    uint32_t lo = uint8_t(s[FReadPos]) | uint32_t(uint8_t(s[FReadPos + 1])) << 8;
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        FReadPos += 2;
                        // The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    }
                }
                AppendUtf8(out, u);
            }
            n = out.size();
            std::memcpy(FBuf, out.data(), n);
        }
        setg(FBuf, FBuf, FBuf + n);
        return n ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    void Flush()
    {
        FPending.append(pbase(), size_t(pptr() - pbase()));
        setp(FBuf, FBuf + sizeof FBuf);
        if (CodePage == TTextCodePage::UTF8) {
            Stream->append(FPending);
            FPending.clear();
            return;
        }
        // A UTF-8 sequence cut by the buffer's end waits for its remaining bytes.
        size_t keep = 0;
        // Looks back for the last lead byte. With E2 82 at the end, 82 is a trail byte and E2 at
        // back = 2 announces 3 bytes, so both are kept for the next flush.
        for (size_t back = 1; back <= 3 && back <= FPending.size(); ++back) {
            unsigned char c = static_cast<unsigned char>(FPending[FPending.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (len > back)
                keep = back;
            break;
        }
        std::string_view whole(FPending.data(), FPending.size() - keep);
        hashmap_detail::ForEachUtf16Unit(whole, [&](uint16_t u) {
            Stream->push_back(char(u & 0xFF));
            Stream->push_back(char(u >> 8));
        });
        FPending.erase(0, FPending.size() - keep);
    }

    char FBuf[128];
    size_t FReadPos = 0;
    std::string FPending;
};

TStringStreamText::TStringStreamText()
    : FBuffer(std::make_unique<TBuffer>()), FIn(std::make_unique<std::istream>(FBuffer.get())),
      FOut(std::make_unique<std::ostream>(FBuffer.get()))
{
}

// Closing may still write buffered text, so the bound string must outlive the channel.
TStringStreamText::~TStringStreamText() { FBuffer->Close(); }

void TStringStreamText::SetCodePage(TTextCodePage cp) { FBuffer->CodePage = cp; }
void TStringStreamText::Reset()
{
    FBuffer->Open(TBuffer::Mode::Reading, false);
    // An end-of-file state left by earlier reading would otherwise block the new reading.
    FIn->clear();
}
void TStringStreamText::Rewrite()
{
    FBuffer->Open(TBuffer::Mode::Writing, false);
    FOut->clear();
}
void TStringStreamText::Append()
{
    FBuffer->Open(TBuffer::Mode::Writing, true);
    FOut->clear();
}
void TStringStreamText::Close()
{
    FOut->flush();
    FBuffer->Close();
}
std::istream& TStringStreamText::In() { return *FIn; }
std::ostream& TStringStreamText::Out() { return *FOut; }

void AssignStringStreamText(TStringStreamText& file, std::string& stream)
{
    // Text still buffered goes to the string bound before, not to the new one.
    file.FBuffer->Close();
    file.FBuffer->Stream = &stream;
}

} // namespace qv
