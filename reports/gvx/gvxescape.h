#pragma once
// The GVX writer's quoted-text escapes, undone: \z \i \a \b \t \n \v \f \r give the
// control characters U+0000 U+0006 U+0007 U+0008 U+0009 U+000A U+000B U+000C U+000D,
// \s the double quote, a backslash before anything else that character. A lone backslash
// at the end is dropped.

#include <string>
#include <string_view>

namespace qv {

std::string UnescapeGvxText(std::string_view text);

} // namespace qv
