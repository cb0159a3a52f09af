/*
 * Holds a time as text with fixed separators and edits it key by key. SetRange builds the edit
 * mask together with a pattern and a text of equal length, in which an 'L' in the pattern marks a
 * separator. Everything else walks these two by position and only overwrites digits, so the length
 * stays the same until the next SetRange. The value goes in and out either as the row of digits
 * read as one number or as seconds of the day.
 */
#include "forms/timemask.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void TTimeMask::SetRange(int length, int decPos)
{
    // At most 18 digits, which also lets ETimeComp fit them into 64 bits.
    FLength = std::clamp(length, 0, 18);
    FDecPos = std::clamp(decPos, 0, FLength);
    // The digits before the minutes. With length 6 and decPos 4 this is 2, giving the pattern
    // "23L50L50" and the text "00:00:00".
    const int d = FLength - FDecPos;
    auto delim = [&](size_t i) { return i < FDelimiters.size() ? FDelimiters[i] : ' '; };
    std::string mask, pattern, text;
    auto digits = [&](const std::string& chars) {
        mask += chars;
        pattern += chars;
        text += std::string(chars.size(), '0');
    };
    auto literal = [&](char c) {
        mask += '\\';
        mask += c;
        pattern += 'L';
        text += c;
    };
    // Pattern digits are limits for typing: '2', '3' and '5' restrict the key, '0' takes any
    // digit. A single digit before the minutes gets no position.
    if (d == 2)
        digits("23");
    else if (d > 2)
        digits(std::string(size_t(d), '0'));
    if (FDecPos > 1) {
        literal(delim(0));
        digits("50");
    }
    if (FDecPos > 3) {
        literal(delim(1));
        digits("50");
    }
    if (FDecPos > 4) {
        literal(delim(2));
        digits(std::string(size_t(FDecPos - 4), '0'));
    }
    FEditMask = mask + ";0;0";
    FPattern = pattern;
    FText = text;
    FCaret = 0;
}

bool TTimeMask::IsEditable(int pos) const { return pos >= 0 && pos < int(FPattern.size()) && FPattern[size_t(pos)] != 'L'; }

// Returns the pattern's size when no digit position follows, so callers compare before they index.
int TTimeMask::NextEditable(int pos) const
{
    while (pos < int(FPattern.size()) && !IsEditable(pos))
        ++pos;
    return pos;
}

void TTimeMask::SetCaret(int pos) { FCaret = std::clamp(pos, 0, int(FText.size())); }

void TTimeMask::ClearRange(int start, int length)
{
    for (int i = std::max(start, 0); i < std::min(start + length, int(FText.size())); ++i)
        if (IsEditable(i))
            FText[size_t(i)] = '0';
}

bool TTimeMask::Type(char c, int selStart, int selLength)
{
    // A selection of one character counts as a plain caret, since typing overwrites that character
    // anyway. A longer one is zeroed first and stays so even if the key is then refused.
    if (selLength > 1) {
        ClearRange(selStart, selLength);
        FCaret = selStart;
    }
    const int pos = NextEditable(FCaret);
    if (pos >= int(FText.size()))
        return false;
    const char m = FPattern[size_t(pos)];
    bool ok = IsDigit(c);
    if (ok) {
        switch (m) {
        case '2':
            ok = c <= '2';
            break;
        case '3': {
            // The second hour digit depends on the first: after 0 or 1 any digit fits, after 2
            // only 0 to 3.
            const char before = pos > 0 ? FText[size_t(pos - 1)] : ' ';
            ok = c <= '3' || before == '0' || before == '1' || before == ' ';
            break;
        }
        case '5':
            ok = c <= '5';
            break;
        default:
            break;
        }
    }
    if (!ok) {
        // The delimiter typed early jumps to the part after it.
        for (int j = pos; j < int(FPattern.size()); ++j)
            if (FPattern[size_t(j)] == 'L') {
                if (FText[size_t(j)] == c) {
                    FCaret = NextEditable(j + 1);
                    return true;
                }
                // Only the nearest separator is compared; one further on can't be reached in a
                // single key.
                break;
            }
        return false;
    }
    // A 2 typed over the 1 of 19:45 would give hour 29, so the second digit is lowered to 3:
    // 23:45.
    if (m == '2' && c == '2' && pos + 1 < int(FText.size()) && IsDigit(FText[size_t(pos + 1)]) &&
        FText[size_t(pos + 1)] > '3')
        FText[size_t(pos + 1)] = '3';
    FText[size_t(pos)] = c;
    FCaret = NextEditable(pos + 1);
    return true;
}

void TTimeMask::Backspace(int selStart, int selLength)
{
    if (selLength > 1) {
        ClearRange(selStart, selLength);
        FCaret = selStart;
        return;
    }
    int p = FCaret - 1;
    // Steps over separators: in 12:34 with the caret at 3 the 2 is zeroed, giving 10:34 and caret
    // 1.
    while (p >= 0 && !IsEditable(p))
        --p;
    if (p < 0)
        return;
    FText[size_t(p)] = '0';
    FCaret = p;
}

void TTimeMask::Delete(int selStart, int selLength)
{
    if (selLength > 1) {
        ClearRange(selStart, selLength);
        FCaret = selStart;
        return;
    }
    const int p = NextEditable(FCaret);
    if (p < int(FText.size()))
        FText[size_t(p)] = '0';
}

int64_t TTimeMask::ETimeComp() const
{
    int64_t v = 0;
    for (char c : FText)
        if (IsDigit(c))
            v = v * 10 + (c - '0');
    return v;
}

void TTimeMask::SetETimeComp(int64_t value)
{
    // Padded to the full length, 815 becomes 0815 and shows as 08:15. Of a longer number the first
    // digits are used. No range is checked: 2578 shows as 25:78, for which TimeOfDay gives no
    // value.
    std::string s = std::to_string(value < 0 ? -value : value);
    if (int(s.size()) < FLength)
        s.insert(0, size_t(FLength) - s.size(), '0');
    size_t k = 0;
    for (size_t i = 0; i < FText.size() && k < s.size(); ++i)
        if (IsEditable(int(i)))
            FText[i] = s[k++];
}

std::optional<int> TTimeMask::TimeOfDay() const
{
    // The digit groups between the mask's own literals: hours, minutes, seconds, fraction.
    std::vector<int> groups;
    bool open = false;
    for (size_t i = 0; i < FText.size(); ++i) {
        if (!IsEditable(int(i))) {
            open = false;
            continue;
        }
        if (!IsDigit(FText[i]))
            return std::nullopt;
        if (!open)
            groups.push_back(0);
        open = true;
        groups.back() = groups.back() * 10 + (FText[i] - '0');
    }
    if (FLength - FDecPos < 2)
        groups.insert(groups.begin(), 0);  // no hour part
    // Guarantees hours, minutes and seconds for the checks below, even if the mask has fewer
    // parts. A fraction group is ignored.
    groups.resize(std::max<size_t>(groups.size(), 3), 0);
    if (groups[0] > 23 || groups[1] > 59 || groups[2] > 59)
        return std::nullopt;
    return groups[0] * 3600 + groups[1] * 60 + groups[2];
}

void TTimeMask::SetTimeOfDay(int seconds)
{
    // The second modulo brings negative values into the day: -60 becomes 86340, which is 23:59.
    seconds = ((seconds % 86400) + 86400) % 86400;
    const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const int d = FLength - FDecPos;
    std::string digits;
    if (d >= 2) {
        std::string hs = std::to_string(h);
        digits += std::string(size_t(std::max(0, d - int(hs.size()))), '0') + hs;
    }
    auto two = [](int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); };
    // These conditions must match those in SetRange, or the digits would land in the wrong parts.
    if (FDecPos > 1)
        digits += two(m);
    if (FDecPos > 3)
        digits += two(s);
    if (FDecPos > 4)
        digits += std::string(size_t(FDecPos - 4), '0');
    size_t k = 0;
    for (size_t i = 0; i < FText.size() && k < digits.size(); ++i)
        if (IsEditable(int(i)))
            FText[i] = digits[k++];
}

}  // namespace qv
