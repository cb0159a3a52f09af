#pragma once
// A small Mustache renderer: variables ({{name}} escaped for HTML, {{{name}}} and
// {{&name}} as they stand), sections and inverted sections, comments, delimiter
// changes, dotted names and the implicit iterator {{.}}. Partials are not supplied:
// a {{>name}} tag renders nothing. Names are matched without regard to ASCII case,
// and the first entry of a name wins, so a context may hold a name twice.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Names compare equal when they differ only in ASCII case ("é" and "É" differ).
bool MustacheSameName(std::string_view a, std::string_view b);

// A template that cannot be parsed; Line and Column (from 1) point at the tag at fault.
class EMustacheError : public std::runtime_error {
public:
    EMustacheError(const std::string& what, size_t line, size_t column);
    size_t Line() const { return FLine; }
    size_t Column() const { return FColumn; }

private:
    size_t FLine;
    size_t FColumn;
};

// Names bound to values, in the order they were added. A value is a text, a Boolean,
// a nested context (an object for dotted names and sections) or a list of contexts
// (a section repeated for each).
class TMustacheContext {
public:
    enum class TKind { Text, Bool, Object, List };
    struct Entry;

    TMustacheContext& Add(std::string_view name, std::string_view text);
    TMustacheContext& AddBool(std::string_view name, bool value);
    TMustacheContext& AddObject(std::string_view name, TMustacheContext object);
    TMustacheContext& AddList(std::string_view name, std::vector<TMustacheContext> items);

    // The first entry of that name, or none.
    const Entry* Find(std::string_view name) const;
    // The text of the first entry of that name; empty when there is none or it is no text.
    std::string Text(std::string_view name) const;
    bool Has(std::string_view name) const { return Find(name) != nullptr; }

    const std::vector<Entry>& Entries() const { return FEntries; }
    size_t Count() const;
    bool Empty() const;
    void Clear();

private:
    std::vector<Entry> FEntries;
};

struct TMustacheContext::Entry {
    std::string Name;
    TKind Kind = TKind::Text;
    std::string Text;
    bool Flag = false;
    // One context for an object, each item for a list.
    std::vector<TMustacheContext> Items;
};

inline size_t TMustacheContext::Count() const { return FEntries.size(); }
inline bool TMustacheContext::Empty() const { return FEntries.empty(); }
inline void TMustacheContext::Clear() { FEntries.clear(); }

// A parsed template; parsing once and rendering often is the intended use.
class TMustacheTemplate {
public:
    // Sections nest at most this deep; deeper nesting is a parse error.
    static constexpr size_t MaxDepth = 64;

    TMustacheTemplate();  // the empty template: renders empty text
    // Parses UTF-8 text; throws EMustacheError for an unclosed tag or section, a
    // closing tag without its section, an empty name or nesting past MaxDepth.
    explicit TMustacheTemplate(std::string_view source);
    ~TMustacheTemplate();
    TMustacheTemplate(const TMustacheTemplate&);
    TMustacheTemplate& operator=(const TMustacheTemplate&);
    TMustacheTemplate(TMustacheTemplate&&) noexcept;
    TMustacheTemplate& operator=(TMustacheTemplate&&) noexcept;

    std::string Render(const TMustacheContext& context) const;
    const std::string& Source() const { return FSource; }
    bool IsEmpty() const { return FSource.empty(); }

    struct Node;

private:
    std::string FSource;
    std::vector<Node> FNodes;
};

// Escapes & < > " and ' for HTML, as {{name}} does.
std::string MustacheEscapeHtml(std::string_view text);

}  // namespace qv
