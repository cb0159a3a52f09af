#include "api/linebreak.h"

#include <memory>

#include <unicode/brkiter.h>

namespace qvt {

int TLineBreak(const uwstring& text, std::string& flags) {
    const int32_t n = text.length();
    flags.assign(static_cast<size_t>(n), 'X');
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale* locale = GetCurrentLocale();
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createLineInstance(locale ? *locale : icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !it) return -1;
    it->setText(text);
    // Every opportunity before the end counts, the one between the last two units too.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        if (p > 0 && p < n) flags[static_cast<size_t>(p - 1)] = ' ';
    return n;
}

int FindLineBreaks(bool useIcu, const uwstring& text, std::string& flags) {
    if (text.isEmpty()) {
        flags.clear();
        return 0;
    }
    if (useIcu) return TLineBreak(text, flags);
    const int32_t n = text.length();
    flags.assign(static_cast<size_t>(n), 'X');
    for (int32_t i = 0; i < n; ++i)
        if (text.charAt(i) == u' ') flags[static_cast<size_t>(i)] = ' ';
    return n;
}

}  // namespace qvt
