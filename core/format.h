#pragma once
// The one formatter for texts that come from outside the code: language texts,
// templates, settings. Placeholders follow the "%" [index ":"] ["-"] [width]
// ["." precision] type form (types d u x e f g n m s p, "*" for width or precision
// taken from the arguments, "%%" for a percent sign). Every placeholder is checked
// against its argument; a text that does not fit its arguments (unknown type,
// missing argument, a number placeholder given a text) comes back unchanged.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace qv {

class TFormatArg {
public:
    using Value = std::variant<int64_t, uint64_t, double, std::string>;

    template <class T>
        requires(std::is_integral_v<T> && std::is_signed_v<T>)
    TFormatArg(T v) : FValue(int64_t(v)) {}
    template <class T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    TFormatArg(T v) : FValue(uint64_t(v)) {}
    TFormatArg(bool v) : FValue(int64_t(v ? 1 : 0)) {}
    TFormatArg(double v) : FValue(v) {}
    TFormatArg(float v) : FValue(double(v)) {}
    TFormatArg(const char* v) : FValue(std::string(v ? v : "")) {}
    TFormatArg(std::string v) : FValue(std::move(v)) {}
    TFormatArg(std::string_view v) : FValue(std::string(v)) {}

    const Value& Get() const { return FValue; }

private:
    Value FValue;
};

// Formats `fmt` with `args`; on any mismatch returns `fmt` itself and, when given,
// sets *ok to false.
std::string FormatArgs(std::string_view fmt, std::initializer_list<TFormatArg> args, bool* ok = nullptr);

template <class... A>
std::string Format(std::string_view fmt, const A&... args)
{
    return FormatArgs(fmt, {TFormatArg(args)...});
}

// The mask to number names with: a translated mask is used only when it shows the
// whole number (a fitting placeholder that does not cut it short, as "%.1s" would),
// else `builtin`. A loop that tries numbered names until one is free would never
// end with a mask that gives the same text for different numbers.
// `rest` are the arguments that follow the number.
template <class... A>
std::string NumberingMask(const std::string& mask, const std::string& builtin, const A&... rest)
{
    for (const int64_t n : {int64_t(1234567), int64_t(7654321)}) {
        bool ok = false;
        const std::string text = FormatArgs(mask, {TFormatArg(n), TFormatArg(rest)...}, &ok);
        if (!ok || text.find(std::to_string(n)) == std::string::npos)
            return builtin;
    }
    return mask;
}

} // namespace qv
