// Where a text may be broken into lines: one flag byte per UTF-16 unit, ' ' when a line may
// end after that unit and 'X' when it may not.
#pragma once

#include <string>

#include "api/uwstring.h"

namespace qvt {

// By the line-break rules of the library locale. The text's length, or -1 (all 'X') when
// no break iterator can be made.
int TLineBreak(const uwstring& text, std::string& flags);

// useIcu: TLineBreak; otherwise a break after every U+0020 only. 0 for an empty text.
int FindLineBreaks(bool useIcu, const uwstring& text, std::string& flags);

}  // namespace qvt
