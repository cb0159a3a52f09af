#include "core/textservices.h"

#include <unicode/translit.h>
#include <unicode/utypes.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace qv {

std::string EscapeControlChars(std::string_view text)
{
    std::string r;
    r.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        case '\0': r += "\\z"; break;
        case '\x06': r += "\\i"; break;
        case '\\': r += "\\\\"; break;
        default: r += c;
        }
    }
    return r;
}

void SplitByChar(std::string_view text, char ch, std::vector<std::string>& list)
{
    list.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ch) {
            list.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    list.emplace_back(text.substr(start));
}

namespace {

// One transliterator for the process, made on first use; creation is retried
// when it failed. ICU transliterators are not thread-safe: calls are serialised.
std::mutex gTranslitLock;
std::unique_ptr<icu::Transliterator> gTranslit;

} // namespace

std::string TransliterateToASCII(std::string_view text)
{
    std::lock_guard lock(gTranslitLock);
    if (!gTranslit) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
        // An empty answer would pass for a transliterated text: say what failed.
        if (U_FAILURE(status) || !t)
            throw std::runtime_error(std::string("Latin-ASCII transliterator not available: ") +
                                     u_errorName(status));
        gTranslit = std::move(t);
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    gTranslit->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace qv
