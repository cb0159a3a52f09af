/*
 * Turns a stored relation value into grid rows and back. LayOutRelations splits the text and
 * parses entries until the rows are full, keeping the rest as raw text; RelationValue writes the
 * rows first and the kept text after them, which preserves their order.
 */
#include "forms/relationtext.h"

namespace qv {

TRelationEntry ReadRelationEntry(std::string_view entry)
{
    TRelationEntry out;
    const auto colon = entry.find(':');
    // Without a colon, substr up to npos takes the whole entry as the key.
    out.Key = std::string(entry.substr(0, colon));
    std::string_view rel = colon == std::string_view::npos ? std::string_view("L5") : entry.substr(colon + 1);
    if (rel.empty())
        rel = "L5";
    int n = 5;
    // Only the character right after the letter counts: "H2x" gives -2 and "L12" gives 1.
    if (rel.size() > 1 && rel[1] >= '0' && rel[1] <= '9')
        n = rel[1] - '0';
    out.Strength = rel[0] == 'L' ? n : -n;
    return out;
}

std::string RelationEntryText(const TRelationEntry& entry)
{
    if (entry.Strength > 0)
        return entry.Key + ":L" + std::to_string(entry.Strength);
    // Strength 0 is written as "H0", which reads back as 0.
    return entry.Key + ":H" + std::to_string(-entry.Strength);
}

std::vector<std::string> SplitRelationText(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        auto bar = text.find('|', i);
        if (bar == std::string_view::npos)
            bar = text.size();
        // Skips empty entries: "A||B|" gives A and B, and an empty text gives none.
        if (bar > i)
            out.emplace_back(text.substr(i, bar - i));
        i = bar + 1;
    }
    return out;
}

std::string JoinRelationText(const std::vector<std::string>& entries)
{
    std::string out;
    for (const auto& e : entries) {
        if (e.empty())
            continue;
        if (!out.empty())
            out += '|';
        out += e;
    }
    return out;
}

TRelationLayout LayOutRelations(std::string_view text, std::size_t rowCount,
                                const std::function<bool(const std::string& key)>& guestExists)
{
    TRelationLayout out;
    for (auto& entry : SplitRelationText(text)) {
        // Tested before the entry is read, so once the rows are full the rest is kept without
        // asking guestExists. A rowCount of 0 keeps everything as overflow.
        if (out.Rows.size() == rowCount) {
            out.Overflow.push_back(std::move(entry));
            continue;
        }
        auto rel = ReadRelationEntry(entry);
        // A guest the event no longer holds leaves the row for the next entry.
        if (!rel.Key.empty() && guestExists(rel.Key))
            out.Rows.push_back(std::move(rel));
    }
    return out;
}

std::string RelationValue(const std::vector<TRelationEntry>& rows, const std::vector<std::string>& overflow)
{
    std::vector<std::string> entries;
    for (const auto& r : rows)
        if (!r.Key.empty())
            entries.push_back(RelationEntryText(r));
    entries.insert(entries.end(), overflow.begin(), overflow.end());
    return JoinRelationText(entries);
}

}  // namespace qv
