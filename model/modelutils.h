#pragma once
// Small conversions the model needs in many places.

#include "platform/xmlparser.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::modelutils {

// Rounds half to even; a result outside 32 bits is a range error, not a wrapped value.
inline int32_t Round(double v)
{
    double r = std::nearbyint(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw std::range_error("rounded value does not fit into 32 bits");
    return int32_t(r);
}

inline int32_t Floor(double v) { return Round(std::floor(v)); }

// A 64-bit sum of coordinates back in 32 bits; what names it in the error.
inline int32_t Narrow(int64_t v, const char* what)
{
    if (v < INT32_MIN || v > INT32_MAX)
        throw std::overflow_error(std::string(what) + " does not fit into 32 bits");
    return int32_t(v);
}
inline int32_t Ceil(double v) { return Round(std::ceil(v)); }

// Numbers in texts are read with the core's TextToIntDef and TextToFloat, texts
// trimmed with its TrimView.

// ASCII letters compared ignoring case, as element names are.
inline bool SameText(std::string_view a, std::string_view b) { return XmlSameName(a, b); }

// Attribute values, as the core's XMLEscapeAttribute writes them: "&", "<", ">", "'"
// and '"' as entities, so a value can never end its attribute early; tab, line feed
// and carriage return as character references so they survive attribute
// normalisation; broken UTF-8 as U+FFFD and characters XML 1.0 cannot carry left out.
std::string XMLEscape(std::string_view s);

// One attribute of an element being written: name="value" and a blank.
inline void WriteAttr(std::ostream& f, const char* name, std::string_view value)
{
    f << name << "=\"" << XMLEscape(value) << "\" ";
}
inline void WriteAttr(std::ostream& f, const char* name, int64_t value) { f << name << "=\"" << value << "\" "; }

// Floating-point text with "." whatever the locale: up to 15 significant
// digits, trailing zeros dropped.
std::string FloatToText(double v);

} // namespace qv::modelutils
