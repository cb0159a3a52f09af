#pragma once
// The value of a relation grid: the edited guest's relations to other guests as
// "key:L5|key:H2" (strength 5 .. -5, 0 for none chosen). Text side only.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TRelationEntry {
    std::string Key;   // the related guest's key
    int Strength = 0;  // 5 .. -5

    bool operator==(const TRelationEntry&) const = default;
};

// One stored entry: the key before the first ":", then a letter ("L" for a wish to
// sit together, any other letter for apart) and one digit (5 when missing). An
// entry without ":" stands for "L5".
TRelationEntry ReadRelationEntry(std::string_view entry);
// "key:L<n>" for a strength above 0, else "key:H<-n>".
std::string RelationEntryText(const TRelationEntry& entry);

// The entries of a stored value in order; empty entries are skipped.
std::vector<std::string> SplitRelationText(std::string_view text);
std::string JoinRelationText(const std::vector<std::string>& entries);

// How a stored value is shown in a grid of rowCount rows: entries of guests the
// event holds fill the rows in order; the entries that find no free row are kept
// as they were written, so that writing the grid back does not delete them.
struct TRelationLayout {
    std::vector<TRelationEntry> Rows;   // at most rowCount
    std::vector<std::string> Overflow;  // stored entries beyond the rows
};
TRelationLayout LayOutRelations(std::string_view text, std::size_t rowCount,
                                const std::function<bool(const std::string& key)>& guestExists);
// The value to store: the grid's rows (those with a key) followed by the kept entries.
std::string RelationValue(const std::vector<TRelationEntry>& rows, const std::vector<std::string>& overflow);

}  // namespace qv
