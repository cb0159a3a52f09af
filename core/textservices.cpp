/*
 * Turns texts into other forms: control characters to and from backslash escapes, a delimited text
 * into pieces, Latin letters into ASCII, wildcards into expressions. Transliteration and matching
 * convert UTF-8 to ICU's UTF-16 first. A regex handle goes from CreateRegex through its MatchRegex
 * calls to one FreeRegex, and holds all its own state. The transliterator is the only state shared
 * by all callers and has its own lock.
 */
#include "core/textservices.h"

#include <unicode/regex.h>
#include <unicode/ustring.h>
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
        // NUL does not survive a round trip: UnescapeControlChars drops "\z".
        case '\0': r += "\\z"; break;
        case '\x06': r += "\\i"; break;
        case '\\': r += "\\\\"; break;
        default: r += c;
        }
    }
    return r;
}

std::string UnescapeControlChars(std::string_view text, char substitute)
{
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            r += c;
            continue;
        }
        // Steps onto the character after the backslash, so each pair is consumed whole: two
        // backslashes followed by "n" give one backslash and a plain "n", not a line feed.
        if (++i == text.size())
            break;
        switch (text[i]) {
        case 'n': r += '\n'; break;
        case 'r': r += '\r'; break;
        case 't': r += '\t'; break;
        case 's': r += substitute; break;
        case 'z': break;
        case 'i': r += '\x06'; break;
        default: r += text[i];
        }
    }
    return r;
}

void SplitByChar(std::string_view text, char ch, std::vector<std::string>& list)
{
    // Cleared before text is read, so text must not view a string held in list.
    list.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ch) {
            list.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last separator, or the whole text if there was none: "a,,b," split at ","
    // gives "a", "", "b" and "".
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
        // Stored only once creation has succeeded; an exception above leaves the pointer null,
        // which makes the next call try again.
        gTranslit = std::move(t);
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    gTranslit->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

struct TRegexData {
    std::unique_ptr<icu::RegexMatcher> Matcher;
    // The matcher reads the text it was reset with: it lives as long as the handle.
    icu::UnicodeString Input;
};

namespace {

bool ToUnicode(std::string_view text, icu::UnicodeString& out)
{
    // fromUTF8 turns invalid bytes into U+FFFD silently; a pattern must not change
    // meaning that way, so invalid UTF-8 is refused.
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    // Only measures the length: with no room to write to, valid UTF-8 ends in the overflow status,
    // which therefore counts as success here.
    u_strFromUTF8(nullptr, 0, &len, text.data(), int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return false;
    out = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return true;
}

} // namespace

TRegexHandle CreateRegex(std::string_view pattern, uint32_t flags)
{
    // ICU takes lengths as int32_t; a longer pattern would be cut or turn negative in the casts of
    // ToUnicode.
    if (pattern.size() > size_t(INT32_MAX))
        return nullptr;
    icu::UnicodeString upattern;
    if (!ToUnicode(pattern, upattern))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    auto data = std::make_unique<TRegexData>();
    data->Matcher = std::make_unique<icu::RegexMatcher>(upattern, flags, status);
    if (U_FAILURE(status))
        return nullptr;
    // Ownership passes to the caller here; on the earlier returns the unique_ptr frees the
    // half-made data.
    return data.release();
}

bool MatchRegex(TRegexHandle handle, std::string_view text)
{
    if (!handle || text.size() > size_t(INT32_MAX))
        return false;
    handle->Input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // Resetting also moves the search back to the start, so a handle can be reused and find
    // reports the first match of the new text.
    handle->Matcher->reset(handle->Input);
    UErrorCode status = U_ZERO_ERROR;
    bool found = handle->Matcher->find(status);
    // An ICU error during the search counts as no match.
    return U_SUCCESS(status) && found;
}

void FreeRegex(TRegexHandle handle)
{
    delete handle;
}

std::string WildcardToRegex(std::string_view pattern)
{
    std::string r = "^";
    for (char c : pattern) {
        switch (c) {
        case '*': r += ".*"; break;
        case '?': r += '.'; break;
        // These characters mean something in an expression and get a backslash: "a*.txt" becomes
        // "^a.*\.txt$".
        case '\\': case '^': case '$': case '.': case '|': case '+': case '(': case ')':
        case '[': case ']': case '{': case '}': case '#': case '-': case '&': case '~':
            r += '\\';
            r += c;
            break;
        default: r += c;
        }
    }
    r += '$';
    return r;
}

} // namespace qv
