/*
 * Turns a Mustache template into a tree of nodes and renders that tree against a context of named
 * values. Parser walks the source once, tag by tag, and keeps the open sections on a stack, so
 * nesting errors surface while parsing and not while rendering. RenderNodes then recurses through
 * the tree with a second stack, of frames: a section on an object, a list item or a text pushes a
 * frame, and Resolve searches the frames from the innermost outwards. Nodes own their strings,
 * whereas frames and resolved values only point into the context, which must stay unchanged during
 * Render.
 */
#include "platform/mustache.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Line ends are left out on purpose: the test for a tag alone on its line must stop at them. Trim
// strips them as well.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool MustacheSameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

EMustacheError::EMustacheError(const std::string& what, size_t line, size_t column)
    : std::runtime_error(what + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")"),
      FLine(line), FColumn(column)
{
}

// --- context ---------------------------------------------------------------

TMustacheContext& TMustacheContext::Add(std::string_view name, std::string_view text)
{
    Entry e;
    e.Name = name;
    e.Text = text;
    FEntries.push_back(std::move(e));
    return *this;
}

TMustacheContext& TMustacheContext::AddBool(std::string_view name, bool value)
{
    Entry e;
    e.Name = name;
    e.Kind = TKind::Bool;
    e.Flag = value;
    FEntries.push_back(std::move(e));
    return *this;
}

TMustacheContext& TMustacheContext::AddObject(std::string_view name, TMustacheContext object)
{
    Entry e;
    e.Name = name;
    e.Kind = TKind::Object;
    // Exactly one item, which Resolve relies on when it takes Items.front() of an object.
    e.Items.push_back(std::move(object));
    FEntries.push_back(std::move(e));
    return *this;
}

TMustacheContext& TMustacheContext::AddList(std::string_view name, std::vector<TMustacheContext> items)
{
    Entry e;
    e.Name = name;
    e.Kind = TKind::List;
    e.Items = std::move(items);
    FEntries.push_back(std::move(e));
    return *this;
}

// A linear search in the order of adding. The pointer leads into FEntries, so adding another entry
// may invalidate it.
const TMustacheContext::Entry* TMustacheContext::Find(std::string_view name) const
{
    for (const Entry& e : FEntries)
        if (MustacheSameName(e.Name, name))
            return &e;
    return nullptr;
}

// Unlike TextOf in rendering, a Boolean gives empty text here, not "true" or "false".
std::string TMustacheContext::Text(std::string_view name) const
{
    const Entry* e = Find(name);
    return e && e->Kind == TKind::Text ? e->Text : std::string();
}

// --- template --------------------------------------------------------------

struct TMustacheTemplate::Node {
    enum class TKind { Text, Escaped, Raw, Section, Inverted };
    TKind Kind = TKind::Text;
    std::string Text;                // literal text, or the name as written
    std::vector<std::string> Path;   // the name split at dots; empty for "."
    // Filled for Section and Inverted nodes only.
    std::vector<Node> Children;
};

namespace {

using Node = TMustacheTemplate::Node;

struct Position {
    size_t line;
    size_t column;
};

// Counts bytes, not characters, so "é" in UTF-8 moves the column by two. It rescans from the
// start, a cost paid only when an error is reported.
Position PositionOf(std::string_view src, size_t pos)
{
    Position p{1, 1};
    for (size_t i = 0; i < pos && i < src.size(); ++i) {
        if (src[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

[[noreturn]] void Fail(std::string_view src, size_t pos, const std::string& what)
{
    Position p = PositionOf(src, pos);
    throw EMustacheError(what, p.line, p.column);
}

// "seat.tableid" gives {"seat", "tableid"}; "." gives an empty path, which Resolve takes as the
// current frame. Stray dots yield empty parts: "a..b" gives {"a", "", "b"}.
std::vector<std::string> SplitName(std::string_view name)
{
    std::vector<std::string> path;
    if (name == ".")
        return path;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        path.emplace_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return path;
}

class Parser {
public:
    explicit Parser(std::string_view src) : FSrc(src) {}

    std::vector<Node> Run()
    {
        std::vector<Node> root;
        // The root is the bottom entry and is not a section, so a size of 1 means that no section
        // is open.
        FStack.push_back({&root, std::string(), 0});
        size_t i = 0;
        while (i < FSrc.size()) {
            // FOpen is read anew for each tag, so a delimiter change takes effect from the next
            // tag on.
            size_t open = FSrc.find(FOpen, i);
            if (open == std::string_view::npos) {
                AddText(FSrc.substr(i));
                break;
            }
            i = Tag(i, open);
        }
        // Reports the innermost section still open, at the position of its opening tag.
        if (FStack.size() > 1)
            Fail(FSrc, FStack.back().pos, "section \"" + FStack.back().name + "\" is not closed");
        return root;
    }

private:
    struct Open {
        std::vector<Node>* nodes;
        std::string name;
        size_t pos;
    };

    // Merges with a preceding text node, so "a{{! note }}b" ends up as the single node "ab".
    void AddText(std::string_view text)
    {
        if (text.empty())
            return;
        std::vector<Node>& nodes = *FStack.back().nodes;
        if (!nodes.empty() && nodes.back().Kind == Node::TKind::Text) {
            nodes.back().Text += text;
            return;
        }
        Node n;
        n.Text = text;
        nodes.push_back(std::move(n));
    }

    // Parses the tag at open; text before it starts at from. Returns where to go on.
    size_t Tag(size_t from, size_t open)
    {
        size_t inner = open + FOpen.size();
        if (inner >= FSrc.size())
            Fail(FSrc, open, "tag is not closed");
        char sigil = FSrc[inner];
        // The closing mark depends on the sigil: "{{{x}}}" must end in "}}}" and "{{=<% %>=}}" in
        // "=}}". With changed delimiters the extra character goes before the current FClose.
        std::string close = FClose;
        if (sigil == '{')
            close = "}" + FClose;
        else if (sigil == '=')
            close = "=" + FClose;
        bool hasSigil = std::string_view("{&#^/!>=").find(sigil) != std::string_view::npos;
        size_t bodyStart = hasSigil ? inner + 1 : inner;
        size_t end = FSrc.find(close, bodyStart);
        if (end == std::string_view::npos)
            Fail(FSrc, open, "tag is not closed");
        // The view leads into FSrc, not into FOpen or FClose, so it stays valid when SetDelimiters
        // replaces those two.
        std::string_view body = FSrc.substr(bodyStart, end - bodyStart);
        size_t after = end + close.size();

        // A section, comment, partial or delimiter tag alone on its line takes the
        // line with it, so block tags leave no blank lines in the output.
        bool blockTag = hasSigil && sigil != '{' && sigil != '&';
        size_t lineStart = open;
        // Stops at from, so blanks belonging to an earlier tag are not taken again. In "{{#a}}
        // {{/a}}" the scan for the second tag ends behind the first one's braces, which is no line
        // start, so the blank remains as text.
        while (lineStart > from && IsBlank(FSrc[lineStart - 1]))
            --lineStart;
        bool atLineStart = lineStart == 0 || FSrc[lineStart - 1] == '\n';
        size_t lineEnd = after;
        while (lineEnd < FSrc.size() && IsBlank(FSrc[lineEnd]))
            ++lineEnd;
        bool atLineEnd = lineEnd == FSrc.size() || FSrc[lineEnd] == '\n' ||
                         (FSrc[lineEnd] == '\r' && lineEnd + 1 < FSrc.size() && FSrc[lineEnd + 1] == '\n');
        bool standalone = blockTag && atLineStart && atLineEnd;

        // The text before the tag must be added before the switch, because opening or closing a
        // section changes which node list FStack.back() names.
        AddText(FSrc.substr(from, (standalone ? lineStart : open) - from));
        if (standalone) {
            after = lineEnd;
            // Skips "\r\n" as two characters and "\n" as one; at the end of the source there is
            // nothing to skip.
            if (after < FSrc.size())
                after += FSrc[after] == '\r' ? 2 : 1;
        }

        switch (sigil) {
        // Comments and partials add no node, but a standalone one has already lost its line above.
        case '!':
        case '>':
            break;
        case '=':
            SetDelimiters(open, body);
            break;
        case '#':
        case '^':
            OpenSection(open, Trim(body), sigil == '^');
            break;
        case '/':
            CloseSection(open, Trim(body));
            break;
        default: {
            std::string_view name = Trim(body);
            if (name.empty())
                Fail(FSrc, open, "tag has no name");
            Node n;
            n.Kind = (sigil == '{' || sigil == '&') ? Node::TKind::Raw : Node::TKind::Escaped;
            n.Text = name;
            n.Path = SplitName(name);
            FStack.back().nodes->push_back(std::move(n));
        }
        }
        return after;
    }

    // Takes the opening mark up to the first blank and the rest as the closing mark: "<% %>" gives
    // "<%" and "%>". "<%%>" has no second part and fails, as does a mark containing "=".
    void SetDelimiters(size_t open, std::string_view body)
    {
        body = Trim(body);
        size_t gap = 0;
        while (gap < body.size() && !IsBlank(body[gap]))
            ++gap;
        std::string_view o = body.substr(0, gap);
        std::string_view c = Trim(body.substr(gap));
        if (o.empty() || c.empty() || c.find_first_of(" \t") != std::string_view::npos ||
            o.find('=') != std::string_view::npos || c.find('=') != std::string_view::npos)
            Fail(FSrc, open, "delimiter change is malformed");
        FOpen = o;
        FClose = c;
    }

    void OpenSection(size_t open, std::string_view name, bool inverted)
    {
        if (name.empty())
            Fail(FSrc, open, "section has no name");
        // The stack includes the root, so with 64 sections open its size is 65 and the next one
        // fails. This limit also bounds the recursion of RenderNodes.
        if (FStack.size() > TMustacheTemplate::MaxDepth)
            Fail(FSrc, open, "sections nest deeper than " + std::to_string(TMustacheTemplate::MaxDepth));
        Node n;
        n.Kind = inverted ? Node::TKind::Inverted : Node::TKind::Section;
        n.Text = name;
        n.Path = SplitName(name);
        std::vector<Node>& nodes = *FStack.back().nodes;
        nodes.push_back(std::move(n));
        // The section's node is already in its parent's list, so the text and tags that follow go
        // straight into its Children.
        FStack.push_back({&nodes.back().Children, std::string(name), open});
    }

    void CloseSection(size_t open, std::string_view name)
    {
        if (FStack.size() == 1)
            Fail(FSrc, open, "closing tag \"" + std::string(name) + "\" has no open section");
        // The names are compared as whole texts without regard to ASCII case, so "{{/YES}}" closes
        // "{{#yes}}".
        if (!MustacheSameName(FStack.back().name, name))
            Fail(FSrc, open,
                 "closing tag \"" + std::string(name) + "\" does not match section \"" + FStack.back().name + "\"");
        FStack.pop_back();
    }

    std::string_view FSrc;
    std::string FOpen = "{{";
    std::string FClose = "}}";
    // Open sections; a parent's node list does not grow while a child is open, so
    // the pointers stay valid.
    std::vector<Open> FStack;
};

// One level of the context stack: a context, or the text a section was opened on.
struct Frame {
    // A frame sets one of the two pointers. Name lookup skips text frames, so names inside a text
    // section still come from the contexts around it.
    const TMustacheContext* context = nullptr;
    const std::string* text = nullptr;
};

using Entry = TMustacheContext::Entry;
using TValueKind = TMustacheContext::TKind;

// What a name resolves to: an entry, the text of a frame ({{.}} in a text section),
// or nothing.
struct Value {
    const Entry* entry = nullptr;
    const std::string* text = nullptr;
    const TMustacheContext* context = nullptr;  // {{.}} on an object frame
};

// The innermost frame holding the first part wins, even when its value is empty or false. For
// "seat.firstname" the entry seat is found, but firstname is sought only inside it, so the result
// is no entry although an outer context has a firstname.
Value Resolve(const std::vector<Frame>& stack, const std::vector<std::string>& path)
{
    Value v;
    if (path.empty()) {
        v.text = stack.back().text;
        v.context = stack.back().context;
        return v;
    }
    const Entry* e = nullptr;
    for (auto f = stack.rbegin(); f != stack.rend() && !e; ++f)
        if (f->context)
            e = f->context->Find(path.front());
    // Later parts are looked up in the first part's object only, not further up.
    for (size_t i = 1; i < path.size() && e; ++i)
        e = e->Kind == TValueKind::Object ? e->Items.front().Find(path[i]) : nullptr;
    v.entry = e;
    return v;
}

// An object counts as true even without entries, a list only with items and a text only when not
// empty. A missing name is false, so its inverted section renders.
bool IsTrue(const Value& v)
{
    if (v.text)
        return !v.text->empty();
    if (v.context && !v.entry)
        return true;
    if (!v.entry)
        return false;
    switch (v.entry->Kind) {
    case TValueKind::Text:
        return !v.entry->Text.empty();
    case TValueKind::Bool:
        return v.entry->Flag;
    case TValueKind::Object:
        return true;
    case TValueKind::List:
        return !v.entry->Items.empty();
    }
    return false;
}

// Objects, lists and missing names give empty text instead of an error.
std::string TextOf(const Value& v)
{
    if (v.text)
        return *v.text;
    if (!v.entry)
        return {};
    switch (v.entry->Kind) {
    case TValueKind::Text:
        return v.entry->Text;
    case TValueKind::Bool:
        return v.entry->Flag ? "true" : "false";
    default:
        return {};
    }
}

void RenderNodes(const std::vector<Node>& nodes, std::vector<Frame>& stack, std::string& out)
{
    for (const Node& n : nodes) {
        switch (n.Kind) {
        case Node::TKind::Text:
            out += n.Text;
            break;
        case Node::TKind::Escaped:
            out += MustacheEscapeHtml(TextOf(Resolve(stack, n.Path)));
            break;
        case Node::TKind::Raw:
            out += TextOf(Resolve(stack, n.Path));
            break;
        case Node::TKind::Inverted:
            // No frame is pushed, so names and "{{.}}" inside mean the same as outside.
            if (!IsTrue(Resolve(stack, n.Path)))
                RenderNodes(n.Children, stack, out);
            break;
        case Node::TKind::Section: {
            Value v = Resolve(stack, n.Path);
            if (!IsTrue(v))
                break;
            if (v.entry && (v.entry->Kind == TValueKind::Object || v.entry->Kind == TValueKind::List)) {
                // An object holds one item, so this loop serves objects and lists alike. Each
                // item's frame is popped before the next is pushed, so items do not see each
                // other's names.
                for (const TMustacheContext& item : v.entry->Items) {
                    stack.push_back({&item, nullptr});
                    RenderNodes(n.Children, stack, out);
                    stack.pop_back();
                }
            } else if (v.entry && v.entry->Kind == TValueKind::Text) {
                stack.push_back({nullptr, &v.entry->Text});
                RenderNodes(n.Children, stack, out);
                stack.pop_back();
            } else {
                // Reached for a Boolean that is true and for "{{#.}}": the children render once,
                // with the frames unchanged.
                RenderNodes(n.Children, stack, out);
            }
            break;
        }
        }
    }
}

}  // namespace

// Defaulted here and not in the header, because the vector of nodes needs the complete Node type,
// which is defined only in this source.
TMustacheTemplate::TMustacheTemplate() = default;
TMustacheTemplate::~TMustacheTemplate() = default;
TMustacheTemplate::TMustacheTemplate(const TMustacheTemplate&) = default;
TMustacheTemplate& TMustacheTemplate::operator=(const TMustacheTemplate&) = default;
TMustacheTemplate::TMustacheTemplate(TMustacheTemplate&&) noexcept = default;
TMustacheTemplate& TMustacheTemplate::operator=(TMustacheTemplate&&) noexcept = default;

TMustacheTemplate::TMustacheTemplate(std::string_view source) : FSource(source)
{
    // The parser's views lead into FSource, which is initialised before this runs; the nodes copy
    // what they keep. A parse error leaves the constructor as an exception, so no half-parsed
    // template exists.
    FNodes = Parser(FSource).Run();
}

std::string TMustacheTemplate::Render(const TMustacheContext& context) const
{
    std::string out;
    out.reserve(FSource.size());
    // The caller's context is the outermost frame. There "{{.}}" prints nothing, since a context
    // has no text of its own.
    std::vector<Frame> stack{{&context, nullptr}};
    RenderNodes(FNodes, stack, out);
    return out;
}

// A single pass over the input, so the "&" of an inserted entity is not escaped again: "a<b"
// becomes "a&lt;b". Bytes of multibyte UTF-8 characters match none of the cases and pass through.
std::string MustacheEscapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace qv
