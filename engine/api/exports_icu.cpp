// ICU services lent to the host: whole-text regular expressions, transliteration, line-break
// opportunities and the library locale. None of them touches the error state; failures
// show in the results only. Matchers and transliterators are known to the host by opaque
// ids, never by address.
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <unicode/regex.h>
#include <unicode/translit.h>

#include "api/linebreak.h"
#include "api/qvtypeset.h"
#include "api/uwstring.h"

namespace qvt {

namespace {

// Owns matchers and transliterators in one map under one number sequence, so an id is unique
// across both kinds. Numbers start at 1 because the create exports return 0 for failure.
struct TIcuHandles {
    uint32_t next = 1;
    std::map<uint32_t, std::unique_ptr<icu::UObject>> objects;

    uint32_t Add(std::unique_ptr<icu::UObject> object) {
        // Numbering starts over near the top of the 32-bit range. Ids still open are then stepped
        // over: with 1 and 2 in use, the next object gets 3.
        if (next == 0 || next == 0xFFFFFFFFu) next = 1;
        while (objects.count(next)) ++next;
        const uint32_t id = next++;
        objects[id] = std::move(object);
        return id;
    }
    // The cast checks the kind as well as the id: a transliterator's id given to icu_regex_match
    // yields null, just like an unknown one.
    template <class T>
    T* Find(uint32_t id) {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : dynamic_cast<T*>(it->second.get());
    }
};

TIcuHandles& Handles() {
    static TIcuHandles handles;
    return handles;
}

uwstring Text(const uwchar_t* text) { return text ? uwstring(text) : uwstring(); }

}  // namespace

}  // namespace qvt

using namespace qvt;

extern "C" {

uintn_t icu_regex_create(const uwchar_t* pattern, intn_t flags) {
    try {
        UErrorCode status = U_ZERO_ERROR;
        auto matcher = std::make_unique<icu::RegexMatcher>(Text(pattern), static_cast<uint32_t>(flags), status);
        // A pattern ICU refuses gives no handle: a matcher it built half-way must not be used.
        if (U_FAILURE(status)) return 0;
        return Handles().Add(std::move(matcher));
    } catch (...) {
        return 0;
    }
}

// Returns 1 only if the pattern covers the entire text: "ab" does not match "abc". An unknown
// handle, a null matcher or an ICU error while matching all give 0, the same as no match.
char icu_regex_match(uintn_t handle, const uwchar_t* text) {
    try {
        icu::RegexMatcher* matcher = Handles().Find<icu::RegexMatcher>(handle);
        if (!matcher) return 0;
        const uwstring input = Text(text);
        // ICU's reset keeps a reference to the string instead of copying it, so input must be a
        // named variable that outlives the match.
        matcher->reset(input);
        UErrorCode status = U_ZERO_ERROR;
        const bool whole = matcher->matches(status);
        // The matcher must not keep pointing at the local input.
        matcher->reset(icu::UnicodeString());
        return U_SUCCESS(status) && whole ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void icu_regex_close(uintn_t handle) {
    try {
        // Erasing destroys the object; an id that is not in the map is ignored. As the map holds
        // both kinds, icu_translit_close can simply forward here.
        Handles().objects.erase(handle);
    } catch (...) {
    }
}

void icu_translit_close(uintn_t handle) { icu_regex_close(handle); }

uintn_t icu_translit_create(const uwchar_t* id, const uwchar_t* rules) {
    try {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t;
        // Null rules select a transliterator ICU already knows by id. Any other pointer, even to
        // an empty text, compiles the rules and uses id as the name of the result.
        if (rules) {
            UParseError parseError;
            t.reset(icu::Transliterator::createFromRules(Text(id), Text(rules), UTRANS_FORWARD, parseError, status));
        } else {
            t.reset(icu::Transliterator::createInstance(Text(id), UTRANS_FORWARD, status));
        }
        if (U_FAILURE(status) || !t) return 0;
        return Handles().Add(std::move(t));
    } catch (...) {
        return 0;
    }
}

// Returns 0 once the text is written, -1 on failure, and otherwise the length needed without the
// NUL. An empty result with no buffer also returns 0.
intn_t icu_translit_exec(uintn_t handle, const uwchar_t* text, intn_t length, uwchar_t* outbuf, intn_t capacity) {
    (void)length;  // the text runs to its terminating NUL
    try {
        icu::Transliterator* t = Handles().Find<icu::Transliterator>(handle);
        if (!t) return -1;
        icu::UnicodeString result = Text(text);
        t->transliterate(result);
        const int32_t n = result.length();
        // Strictly less, to leave room for the NUL: 5 units need a capacity of 6, and a capacity
        // of 5 returns 5 with nothing written.
        if (outbuf && n < capacity) {
            std::memcpy(outbuf, result.getBuffer(), static_cast<size_t>(n) * sizeof(uwchar_t));
            outbuf[n] = 0;
            return 0;
        }
        return n;
    } catch (...) {
        return -1;
    }
}

// A negative len reads up to the NUL, but then pbrk is not filled, since its size is unknown.
intn_t lyt_findlinebreakex(const uwchar_t* pstr, intn_t len, intn_t uflag, char* pbrk) {
    try {
        uwstring text;
        if (pstr) {
            if (len < 0)
                text = uwstring(pstr);
            else
                text.setTo(pstr, len);
        }
        std::string flags;
        const int result = FindLineBreaks(uflag != 0, text, flags);
        // Each of the len entries is written, without a NUL at the end. Positions beyond the
        // flags, or all of them when the result is 0, become 'X': flags " X" with len 4 give "
        // XXX".
        if (pbrk && len > 0)
            for (intn_t i = 0; i < len; ++i)
                pbrk[i] = result != 0 && static_cast<size_t>(i) < flags.size() && flags[static_cast<size_t>(i)] == ' '
                              ? ' '
                              : 'X';
        return result;
    } catch (...) {
        return -1;
    }
}

intn_t lyt_findlinebreak(const uwchar_t* pstr, intn_t len, char* pbrk) { return lyt_findlinebreakex(pstr, len, 1, pbrk); }

intn_t lyt_setlocale(const char* localeid) {
    try {
        // A null or unusable id still changes the locale, to en_GB; the -1 tells the host that its
        // own choice was not taken.
        const bool bogus = !localeid || icu::Locale(localeid).isBogus();
        std::unique_ptr<icu::Locale> previous;
        SwapLibraryLocale(bogus ? std::string("en_GB") : std::string(localeid), previous);
        return bogus ? -1 : 0;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
