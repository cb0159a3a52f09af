/*
 * Holds what the element nodes of a drawing have in common: parsing attributes into style, font
 * and transformation, copying subtrees, and drawing groups, clip paths and viewports. A node
 * copies its parent's style when it is made, so a parent's attributes must be set before its
 * children are created. SetAttributes merges class rule, attributes and style text into one map
 * and then parses it in a fixed order. Drawing goes from parent to child, since a node's matrix is
 * built from its parent's. The document supplies ids, class rules and the budgets that bound
 * copying, nesting and clipping.
 */
#include "graphics/svgnode.h"

#include <cmath>

#include "api/escapes.h"
#include "api/exceptions.h"
#include "api/numbers.h"
#include "api/textutil.h"
#include "fonts/fontfiles.h"
#include "fonts/fontinfo.h"
#include "graphics/svgdocument.h"
#include "graphics/svgrenderer.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

constexpr double kPi = 3.141592653589793;
// Far beyond any page, small enough that the products of a drawing's transforms stay finite.
constexpr double kNumberLimit = 1e9;

// X × Y: Y applied to points first.
TMatrix Product(const TMatrix& x, const TMatrix& y) {
    // Works on a copy, so both operands stay as they were.
    TMatrix m = x;
    m.PreMultiply(y);
    return m;
}

// scaleFactor is kept beside the six coefficients and can overflow separately, so it is tested
// too.
bool IsFinite(const TMatrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty) && std::isfinite(m.scaleFactor);
}

// "url(#id)" → "#id"; false for any other value.
bool UrlReference(const uwstring& value, uwstring& reference) {
    const uwstring t = Trim(value);
    if (!t.startsWith(u"url(")) return false;
    // The "#" stays in the reference; the lookup drops it. "url(#a)" has 7 characters, and the 2
    // from the fourth on are "#a". A bare "url(" counts as a reference that is empty.
    reference = t.length() > 4 ? Trim(t.Mid(4, t.length() - 5)) : uwstring();
    return true;
}

// Counts from 1, so that 0 can mean "not in the table". The count passed must match the table's
// length.
int32_t IndexIn(const uwstring& value, const char16_t* const* table, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (EqualsNoCase(value, table[i])) return i + 1;
    return 0;
}

// The place in this list, from 1, is the number stored in the node and given to the renderer:
// "auto" is 1, "help" 16. Reordering or inserting changes those numbers.
const char16_t* const kCursors[] = {u"auto",      u"crosshair", u"default",   u"pointer",  u"move",    u"e-resize",
                                    u"ne-resize", u"nw-resize", u"n-resize",  u"se-resize", u"sw-resize", u"s-resize",
                                    u"w-resize",  u"text",      u"wait",      u"help"};
const char16_t* const kPointerEvents[] = {u"visiblePainted", u"visibleFill", u"visibleStroke", u"visible", u"painted",
                                          u"fill",           u"stroke",      u"all",           u"none"};

}  // namespace

// Infinities and NaN become 0, while a finite value too large is cut to the limit: 1e12 gives 1e9.
double FiniteSVGNumber(double value) {
    if (!std::isfinite(value)) return 0.0;
    if (value > kNumberLimit) return kNumberLimit;
    if (value < -kNumberLimit) return -kNumberLimit;
    return value;
}

// The first family that is registered wins. Generic names are replaced before the test, so
// "Unknown, sans-serif" gives Arial if that is registered. The final Helvetica is returned without
// being looked up.
uwstring MapFontFamily(const uwstring& value) {
    std::vector<uwstring> entries;
    SplitString(value, u",", entries);
    for (const uwstring& entry : entries) {
        uwstring name = TrimBlanksAndQuotes(entry);
        if (EqualsNoCase(name, u"serif"))
            name = u"Times New Roman";
        else if (EqualsNoCase(name, u"sans-serif"))
            name = u"Arial";
        else if (EqualsNoCase(name, u"monospace"))
            name = u"Courier New";
        if (!name.isEmpty() && IsFontRegistered(name)) return name;
    }
    return u"Helvetica";
}

// --- attribute maps --------------------------------------------------------------------------

TSVGAttributes::TSVGAttributes(const TUWArgStringList& list, uint32_t buckets) : TUWHashMap<uwstring>(buckets) {
    for (int32_t i = 0; i < list.Count(); ++i) Put(list[i].key, list[i].value);
}

void TSVGAttributes::AddMissing(const TSVGAttributes& other) {
    other.ForEach([this](const uwstring& key, const uwstring& value) {
        // Entries already present win, so the caller's order of merging decides precedence.
        if (!Contains(key)) Put(key, value);
    });
}

// Counts the characters of keys and values; TakeMissing charges this against the reading budget.
int64_t TSVGAttributes::Size() const {
    int64_t size = 0;
    ForEach([&size](const uwstring& key, const uwstring& value) { size += key.length() + value.length(); });
    return size;
}

// --- construction ----------------------------------------------------------------------------

TSVGNode::TSVGNode(TSVGNode* parentNode, TSVGDocument* owner) : document(owner), parent(parentNode) {
    // SVG fills by default; the drivers' record starts without.
    style.fill = 1;
    // With a parent, the document comes from it and replaces the owner passed in.
    if (!parentNode) return;
    // Inheritance is this one copy: a later change to the parent does not reach the child.
    currentColor = parentNode->currentColor;
    style = parentNode->style;
    font = parentNode->font;
    document = parentNode->document;
    // A parent filled by reference has an empty colour, so its child starts from black. Needs the
    // document set just above, because the renderer translates the colour name.
    if (style.fillColor.empty()) style.fillColor = ResolveColor(u"black");
}

TSVGNode::TSVGNode(const TSVGNode& other)
    : kind(other.kind),
      attributes(other.attributes),
      document(other.document),
      style(other.style),
      font(other.font),
      ownTransform(other.ownTransform),
      currentColor(other.currentColor),
      id(other.id),
      title(other.title),
      description(other.description),
      cursor(other.cursor),
      pointerEvents(other.pointerEvents),
      eventText(other.eventText),
      origin(other.Origin()) {
    // Copies the whole subtree, each child through its own Clone so that its type is kept. The ids
    // are copied but not registered: the id table goes on pointing at the originals.
    children.reserve(other.children.size());
    for (const auto& child : other.children) {
        std::unique_ptr<TSVGNode> copy = child->Clone();
        copy->parent = this;
        children.push_back(std::move(copy));
    }
}

// Attributes count by entry, the texts by their length.
int64_t TSVGNode::CopySize() const {
    return DrawingSize() + id.length() + title.length() + description.length() + eventText.length() +
           static_cast<int64_t>(attributes.Count());
}

TSVGNode::~TSVGNode() {
    // Last to first, as they were made.
    while (!children.empty()) children.pop_back();
}

// The node keeps ownership; the pointer returned is valid as long as the child stays in the tree.
TSVGNode* TSVGNode::AddChild(std::unique_ptr<TSVGNode> child) {
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

// Asks upwards until an ancestor answers for itself or the top is reached, where the document's
// size counts. Without a document the size is 0, and percentages of it come out as 0.
void TSVGNode::GetViewportSize(double& w, double& h) const {
    if (parent) {
        parent->GetViewportSize(w, h);
        return;
    }
    w = document ? document->width : 0.0;
    h = document ? document->height : 0.0;
}

void TSVGNode::UpdateCTM() {
    // A node without a parent keeps the matrix it was given. For others the parent's matrix must
    // already be current, so updates run from the top down.
    if (!parent) return;
    style.matrix = Product(parent->style.matrix, ownTransform);
    style.outerMapping = parent->style.outerMapping;
    // A drawing's numbers are held finite when read, but their products could still
    // overflow: such a node collapses instead of handing infinities on.
    if (!IsFinite(style.matrix)) style.matrix = TMatrix(0, 0, 0, 0, 0, 0);
}

// --- attributes ------------------------------------------------------------------------------

void TSVGNode::SetAttributes(const TSVGAttributes& map) {
    // Precedence comes from the order of the next steps: the class rule only fills gaps, and style
    // declarations then replace what is there. With fill="red", a rule saying blue and a style
    // saying green, the rule is ignored and green remains.
    attributes = map;
    ApplyClassRule();
    ParseStyleAttribute();
    bool found = false;
    uwstring v = attributes.Value(u"id", found);
    // Registered before the element's own attributes are parsed, so a reference to itself can be
    // found there and has to be excluded.
    if (found) {
        id = v;
        if (document) document->RegisterId(v, this);
    }
    // Read before stroke and fill, so that "currentColor" in them means this element's colour and
    // not the inherited one.
    v = attributes.Value(u"color", found);
    if (found) currentColor = ResolveColor(v);
    ParseMarkerAndClipAttributes();
    ParseStrokeAttributes();
    ParseFontAttributes();
    ParseFillAttributes();
    ParseTransformAttribute();
    ParseElementAttributes();
    ParseInteractionAttributes();
}

void TSVGNode::ApplyClassRule() {
    bool found = false;
    const uwstring cls = attributes.Value(u"class", found);
    if (!found || !document) return;
    // The whole class value behind a point is the key: class="a" looks for ".a".
    if (std::shared_ptr<TSVGAttributes> rule = document->FindStyleRule(uwstring(u".") + cls)) TakeMissing(*rule);
}

void TSVGNode::TakeMissing(const TSVGAttributes& other) {
    // The entries are charged before their characters are counted, so that counting what is
    // refused costs no more than the budget.
    if (document && (!document->ChargeReading(other.Count()) || !document->ChargeReading(other.Size()))) return;
    // A refused charge has returned before this, leaving the map as it was.
    attributes.AddMissing(other);
}

void TSVGNode::ParseStyleAttribute() {
    bool found = false;
    const uwstring text = attributes.Value(u"style", found);
    if (!found) return;
    std::vector<uwstring> pieces;
    SplitString(text, u";", pieces);
    for (const uwstring& piece : pieces) {
        // Only the first colon separates, so a value may contain others. For "fill: red" the colon
        // is at 4, and the 4 characters after it are trimmed to "red".
        const int32_t colon = piece.indexOf(u':');
        if (colon < 0) continue;
        attributes.Put(Trim(piece.Mid(0, colon)), Trim(piece.Mid(colon + 1, piece.length() - colon - 1)));
    }
}

void TSVGNode::ParseFillAttributes() {
    bool found = false;
    uwstring v = attributes.Value(u"fill", found);
    if (found) {
        uwstring reference;
        // "none" switches filling off but keeps the inherited colour and reference in the record.
        if (EqualsNoCase(v, u"none")) {
            style.fill = 0;
        } else if (UrlReference(v, reference)) {
            style.fillReference = reference;
            style.fill = 1;
            style.fillColor.clear();
        } else {
            style.fillColor = ResolveColor(v);
            style.fill = 1;
        }
    }
    v = attributes.Value(u"fill-opacity", found);
    if (found) style.fillOpacity = ParseSVGNumber(v);
    v = attributes.Value(u"fill-rule", found);
    if (found) style.evenOdd = EqualsNoCase(v, u"evenodd") ? 1 : 0;
    v = attributes.Value(u"clip-rule", found);
    if (found) style.evenOdd = EqualsNoCase(v, u"evenodd") ? 1 : 0;
}

void TSVGNode::ParseStrokeAttributes() {
    bool found = false;
    uwstring v = attributes.Value(u"stroke", found);
    if (found) {
        uwstring reference;
        if (EqualsNoCase(v, u"none")) {
            style.stroke = 0;
        } else if (UrlReference(v, reference)) {
            style.strokeReference = reference;
        } else {
            style.strokeColor = ResolveColor(v);
            style.stroke = 1;
        }
    }
    v = attributes.Value(u"stroke-width", found);
    if (found) style.strokeWidth = ParseLength(0, v, 2);
    v = attributes.Value(u"stroke-linecap", found);
    if (found) {
        // An unknown word matches no branch and leaves the inherited value; the line join below
        // works the same way.
        if (EqualsNoCase(v, u"butt")) style.lineCap = 0;
        else if (EqualsNoCase(v, u"round")) style.lineCap = 1;
        else if (EqualsNoCase(v, u"square")) style.lineCap = 2;
    }
    v = attributes.Value(u"stroke-linejoin", found);
    if (found) {
        if (EqualsNoCase(v, u"miter")) style.lineJoin = 0;
        else if (EqualsNoCase(v, u"round")) style.lineJoin = 1;
        else if (EqualsNoCase(v, u"bevel")) style.lineJoin = 2;
    }
    v = attributes.Value(u"stroke-miterlimit", found);
    if (found) style.miterLimit = ParseSVGNumber(v);
    v = attributes.Value(u"stroke-opacity", found);
    if (found) style.strokeOpacity = ParseSVGNumber(v);
}

void TSVGNode::ParseFontAttributes() {
    bool found = false;
    uwstring v = attributes.Value(u"font-weight", found);
    if (found) font.weight = static_cast<int16_t>(ParseFontWeight(Trim(v), false));
    v = attributes.Value(u"font-style", found);
    if (found) {
        if (EqualsNoCase(v, u"normal")) font.style = 0;
        else if (EqualsNoCase(v, u"italic")) font.style = 1;
        else if (EqualsNoCase(v, u"oblique")) font.style = 2;
    }
    v = attributes.Value(u"font-size", found);
    if (found) {
        ISVGRenderer* renderer = document ? document->Renderer() : nullptr;
        // The renderer understands units, and its result is divided by 1000 to get the font size.
        // Without a renderer the text is read as a plain number.
        font.size = renderer ? renderer->ParseLengthPt(10, v) / 1000.0 : ParseSVGNumber(Trim(v));
    }
    v = attributes.Value(u"font-family", found);
    if (found) font.family = MapFontFamily(v);
}

void TSVGNode::ParseMarkerAndClipAttributes() {
    bool found = false;
    uwstring reference;
    // The shorthand is read first so that the single properties below can override it:
    // marker="url(#a)" with marker-end="none" leaves "#a" at start and middle and nothing at the
    // end.
    uwstring v = attributes.Value(u"marker", found);
    if (found) {
        if (v == u"none") {
            style.markerStart.remove();
            style.markerMid.remove();
            style.markerEnd.remove();
        } else if (UrlReference(v, reference)) {
            style.markerStart = style.markerMid = style.markerEnd = reference;
        }
    }
    const struct {
        const char16_t* name;
        uwstring* field;
    } markers[] = {{u"marker-start", &style.markerStart}, {u"marker-mid", &style.markerMid}, {u"marker-end", &style.markerEnd}};
    for (const auto& marker : markers) {
        v = attributes.Value(marker.name, found);
        if (!found) continue;
        if (v == u"none")
            marker.field->remove();
        else if (UrlReference(v, reference))
            *marker.field = reference;
    }
    // Not inherited: a child drawn inside a clipped group is clipped once, by the group.
    style.clipPath.remove();
    v = attributes.Value(u"clip-path", found);
    if (found && UrlReference(v, reference)) style.clipPath = reference;
}

void TSVGNode::ParseInteractionAttributes() {
    bool found = false;
    uwstring v = attributes.Value(u"cursor", found);
    if (found) {
        const int32_t index = IndexIn(Trim(v), kCursors, 16);
        // An unknown word gives index 0 and leaves the field unchanged.
        if (index) cursor = index;
    }
    v = attributes.Value(u"pointer-events", found);
    if (found) {
        const int32_t index = IndexIn(Trim(v), kPointerEvents, 9);
        if (index) pointerEvents = index;
    }
    // Collects the handlers as lines of name="value", in the order of this list and not in that of
    // the element. The values are escaped because a quote inside one would end it early.
    for (const char16_t* name : {u"onclick", u"onmousedown", u"onmouseup", u"onmouseover", u"onmouseout"}) {
        v = attributes.Value(name, found);
        if (!found) continue;
        if (!eventText.isEmpty()) eventText += u'\n';
        eventText += name;
        eventText += u"=\"";
        eventText += EscapeQuotedText(v);
        eventText += u'"';
    }
}

void TSVGNode::ParseTransformAttribute() {
    bool found = false;
    const uwstring v = attributes.Value(u"transform", found);
    // A malformed list raises parse_error out of SetAttributes, so the steps after this one are
    // then not run.
    if (found) ParseTransform(v);
}

int32_t TSVGNode::SetStyleProperty(const uwstring& name, const uwstring& value) {
    if (EqualsNoCase(name, u"fill")) {
        if (EqualsNoCase(value, u"none")) {
            style.fill = 0;
        } else {
            style.fillColor = ResolveColor(value);
            style.fill = 1;
        }
    } else if (EqualsNoCase(name, u"fill-opacity")) {
        style.fillOpacity = ParseSVGNumber(value);
    } else if (EqualsNoCase(name, u"stroke")) {
        if (EqualsNoCase(value, u"none")) {
            style.stroke = 0;
        } else {
            style.strokeColor = ResolveColor(value);
            style.stroke = 1;
        }
    } else if (EqualsNoCase(name, u"stroke-width") || EqualsNoCase(name, u"stroke-linecap") ||
               EqualsNoCase(name, u"stroke-linejoin") || EqualsNoCase(name, u"stroke-miterlimit") ||
               EqualsNoCase(name, u"stroke-opacity")) {
        // Read as the attribute would be, leaving the map as written.
        TSVGAttributes saved = attributes;
        // ParseStrokeAttributes reads from the map, so the map is swapped for one holding just
        // this property. That way the element's other stroke attributes are not applied again over
        // values set since.
        attributes = TSVGAttributes();
        attributes.Put(name, value);
        ParseStrokeAttributes();
        attributes = std::move(saved);
    } else if (EqualsNoCase(name, u"transform")) {
        ParseTransform(value);
    } else {
        // An unknown property changes nothing and is answered with 440; 0 means it was applied.
        return 440;
    }
    return 0;
}

// --- values ----------------------------------------------------------------------------------

double TSVGNode::ParseSVGNumber(const uwstring& text) {
    double value = 0.0;
    int errorPos = -1;
    StrToFloatEx(text, value, errorPos, u".,");
    // Text that does not parse gives 0 rather than an error.
    return errorPos == -1 ? FiniteSVGNumber(value) : 0.0;
}

// Turns a length into user units. A non-zero reference is what 100% stands for; 0 selects the
// viewport instead, by its width (axis 0), its height (1) or its diagonal (other values). A number
// without a unit is taken as it stands.
double TSVGNode::ParseLength(double reference, const uwstring& text, int32_t axis) const {
    uwstring t = Trim(text);
    t.findAndReplace(u",", u".");
    if (t.isEmpty()) return 0.0;
    const int32_t n = t.length();
    if (t.charAt(n - 1) == u'%') {
        const double number = ParseSVGNumber(Trim(t.Mid(0, n - 1)));
        // With reference 1, "50%" gives 0.5.
        if (reference != 0) return FiniteSVGNumber(number * reference / 100.0);
        double w = 0, h = 0;
        GetViewportSize(w, h);
        // The viewport size gets the same factor of 1.25 as a length in pt, bringing it to user
        // units.
        w *= 1.25;
        h *= 1.25;
        // For a viewport of 300 by 400 the sides become 375 and 500, the diagonal 625, and 625
        // divided by the root of 2 is about 441.9. "10%" is then 37.5, 50 or about 44.2, depending
        // on the axis.
        const double ref = axis == 0 ? w : axis == 1 ? h : std::sqrt(w * w + h * h) / std::sqrt(2.0);
        return FiniteSVGNumber(number * ref / 100.0);
    }
    double factor = 1.0;
    uwstring number = t;
    if (n >= 2) {
        // The last two characters are tried as a unit: "10mm" gives 10 times 3.543307, about 35.4.
        // For "12" they are no unit, so the whole text stays the number and the factor 1.
        const uwstring unit = Trim(t.Mid(n - 2, 2));
        bool isUnit = true;
        if (EqualsNoCase(unit, u"cm")) factor = 35.43307;
        else if (EqualsNoCase(unit, u"mm")) factor = 3.543307;
        else if (EqualsNoCase(unit, u"pt")) factor = 1.25;
        else if (EqualsNoCase(unit, u"in")) factor = 90.0;
        else if (EqualsNoCase(unit, u"px")) factor = 1.0;
        else if (EqualsNoCase(unit, u"em")) factor = font.size;
        else isUnit = false;
        if (isUnit) number = Trim(t.Mid(0, n - 2));
    }
    return FiniteSVGNumber(ParseSVGNumber(number) * factor);
}

std::string TSVGNode::ResolveColor(const uwstring& text) const {
    if (text == u"inherit") return parent ? parent->currentColor : std::string();
    if (text == u"currentColor") return currentColor;
    // Everything but the two keywords is left to the renderer's colour codes; without a renderer
    // the result is empty.
    ISVGRenderer* renderer = document ? document->Renderer() : nullptr;
    return renderer ? renderer->ParseColorCode(text) : std::string();
}

void TSVGNode::SetFillIfUnset(const std::string& code) {
    // Stops at a node that names its own fill, together with everything below it, since those
    // children took that fill over when they were made.
    if (NamesOwn(u"fill")) return;
    style.fillColor = code;
    for (const auto& child : children) child->SetFillIfUnset(code);
}

// --- transform lists -------------------------------------------------------------------------

namespace {

bool StartsNumber(char16_t c) {
    // "e" and "E" are let through although they cannot begin a number alone; the caller passes
    // over a character from which nothing could be read.
    return c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E';
}

// The numbers between the next "(" and the ")" after it; the scan ends after the ")".
std::vector<double> ParseTransformArgs(const uwstring& text, int32_t& pos, size_t maximum) {
    std::vector<double> args;
    const int32_t n = text.length();
    while (pos < n && text.charAt(pos) != u'(') ++pos;
    while (pos < n && text.charAt(pos) != u')') {
        // Whatever cannot start a number separates, so "10,20", "10 20" and "10;20" give the same
        // two values.
        if (!StartsNumber(text.charAt(pos))) {
            ++pos;
            continue;
        }
        int position = pos, errorPos = -1;
        const double value = StrToFloatAt(text, position, errorPos);
        // A lone sign, point or exponent letter reads nothing: pass it over.
        if (errorPos >= 0 || position <= pos) {
            ++pos;
            continue;
        }
        // Moved on before the value is judged, so the scan also advances past a number that is
        // dropped. A number that overflowed is left out and not counted, which can make the
        // operation fail its count below.
        pos = position;
        if (!std::isfinite(value)) continue;
        if (args.size() >= maximum) throw parse_error(u"parse_transform_args: Too many arguments");
        args.push_back(FiniteSVGNumber(value));
    }
    // Steps over the ")". If it is missing, the scan has already reached the end of the text.
    if (pos < n) ++pos;
    return args;
}

}  // namespace

void TSVGNode::ParseTransform(const uwstring& text) {
    // The row number is the case number in the switch below, so rows and cases must stay in step.
    static const struct {
        const char16_t* name;
        int32_t length;
        size_t maximum;
        const char16_t* error;
    } kOps[] = {
        {u"matrix", 6, 6, u"parse_matrix: Invalid number of arguments"},
        {u"translate", 9, 2, u"parse_translate: Invalid number of arguments"},
        {u"rotate", 6, 3, u"parse_rotate: Invalid number of arguments"},
        {u"scale", 5, 2, u"parse_scale: Invalid number of arguments"},
        {u"skewX", 5, 1, u"parse_skewX: Invalid number of arguments"},
        {u"skewY", 5, 1, u"parse_skewY: Invalid number of arguments"},
    };
    const int32_t n = text.length();
    int32_t pos = 0;
    while (pos < n) {
        const char16_t c = text.charAt(pos);
        // Blanks, commas and anything else outside a to z are passed over, and so are capitals: in
        // "Rotate(5)" the R is skipped and "otate" then raises the error.
        if (c < u'a' || c > u'z') {
            ++pos;
            continue;
        }
        int op = -1;
        // No name is the beginning of another, so the order of the rows does not affect which one
        // matches.
        for (int i = 0; i < 6 && op < 0; ++i)
            if (EqualsNoCase(text.Mid(pos, kOps[i].length), kOps[i].name)) op = i;
        if (op < 0) throw parse_error(u"invalid transform operation");
        pos += kOps[op].length;
        const std::vector<double> a = ParseTransformArgs(text, pos, kOps[op].maximum);
        TMatrix o;
        const size_t count = a.size();
        switch (op) {
            case 0:
                if (count != 6) throw parse_error(kOps[op].error);
                o = TMatrix(a[0], a[1], a[2], a[3], a[4], a[5]);
                break;
            case 1:
                if (count != 1 && count != 2) throw parse_error(kOps[op].error);
                o.tx = a[0];
                o.ty = count == 2 ? a[1] : 0.0;
                break;
            case 2: {
                if (count != 1 && count != 3) throw parse_error(kOps[op].error);
                const double t = a[0] * kPi / 180.0;
                const double cs = std::cos(t), sn = std::sin(t);
                o = TMatrix(cs, sn, -sn, cs, 0, 0);
                if (count == 3) {
                    // Shifts the rotation so that the given centre stays put. rotate(90, 10, 0)
                    // has cosine 0 and sine 1, giving tx = 10 and ty = -10: the point (10, 0)
                    // turns to (0, 10) and is moved back to (10, 0).
                    o.tx = a[1] - a[1] * cs + a[2] * sn;
                    o.ty = a[2] - a[1] * sn - a[2] * cs;
                }
                break;
            }
            case 3:
                if (count != 1 && count != 2) throw parse_error(kOps[op].error);
                o.a = a[0];
                // A single number scales both directions; scaleFactor follows the horizontal one.
                o.d = count == 2 ? a[1] : a[0];
                o.scaleFactor = a[0];
                break;
            case 4:
                if (count != 1) throw parse_error(kOps[op].error);
                // skewX(45) has the tangent 1, so a point moves sideways by as much as its y.
                o.c = std::tan(a[0] * kPi / 180.0);
                break;
            default:
                if (count != 1) throw parse_error(kOps[op].error);
                o.b = std::tan(a[0] * kPi / 180.0);
                break;
        }
        // An operation further right is applied to points earlier: "translate(10,0) scale(2)"
        // takes (1, 0) to (2, 0) and then to (12, 0). It builds on what ownTransform already holds
        // and does not start afresh.
        ownTransform.PreMultiply(o);
    }
}

// --- clip paths and drawing ------------------------------------------------------------------

int32_t TSVGNode::ApplyClipPath(ISVGRenderer& renderer) {
    // Returns how many clips were begun; the caller must call RestoreClip that many times after
    // drawing.
    if (style.clipPath.isEmpty() || !document) return 0;
    TSVGNode* found = document->FindById(style.clipPath.Mid(1, style.clipPath.length() - 1));
    // Only a clipPath element clips; anything else would begin a clip nothing ends.
    if (!found || found->kind != kSVGClipPath) return 0;
    TPRTOutputDriver* driver = renderer.GetDriver();
    if (!driver) return 0;
    // A clip path applied while the same one is being applied (it names itself, or one
    // it names names it back) has no outline to offer.
    for (const TSVGNode* node = this; node; node = node->parent) {
        // Compared by origin because the ancestors may be copies of clip paths, made by the calls
        // further out, and a copy is a different object from the element it came from.
        if (node->Origin() == found->Origin()) {
            document->ReportRenderProblem(u"SVG clip path refers to itself: " + style.clipPath);
            return 0;
        }
    }
    // From here on each way out must call LeaveClip; a refused EnterClip needs none.
    if (!document->EnterClip()) return 0;
    if (!document->ChargeCopy(*found)) {
        document->LeaveClip();
        return 0;
    }
    // The outline is placed relative to the node being clipped, so a copy is hung under this node
    // and the shared original keeps its parent. The copy goes when this method returns.
    std::unique_ptr<TSVGNode> copy = found->Clone();
    copy->parent = this;
    // A clip path clipped in turn: its own clip is begun first and stays while the target is
    // drawn, the two intersecting; begun inside this one's outline, it would end with it.
    copy->UpdateCTM();
    const int32_t inner = copy->ApplyClipPath(renderer);
    driver->BeginClipPath();
    copy->ApplyAsClip(renderer, this);
    document->LeaveClip();
    // A clip path that is itself clipped once gives 2.
    return inner + 1;
}

void TSVGNode::RenderChildren(ISVGRenderer& renderer) {
    for (const auto& child : children) {
        // A refusal ends the loop, so the remaining siblings are not drawn either. LeaveNode
        // belongs only to an EnterNode that returned true.
        if (document && !document->EnterNode()) return;
        child->Render(renderer);
        if (document) document->LeaveNode();
    }
}

void TSVGGroup::Render(ISVGRenderer& renderer) {
    // Comes first, because viewport and clip path both use the matrix it computes. What is begun
    // here is ended in reverse order: group, clips, viewport.
    UpdateCTM();
    BeginViewport(renderer);
    const int32_t clipped = ApplyClipPath(renderer);
    // The renderer's group is opened only when there is something to attach to it; meta also
    // decides on closing it, so the two calls stay paired.
    const bool meta = !id.isEmpty() || !title.isEmpty() || !description.isEmpty() || !eventText.isEmpty() ||
                      cursor != 0 || pointerEvents != 0;
    if (meta) {
        renderer.BeginSVGGroup(cursor, eventText);
        renderer.SetMetaInfo(id, title, description);
    }
    RenderChildren(renderer);
    if (meta) renderer.EndSVGGroup();
    if (renderer.GetDriver())
        for (int32_t i = 0; i < clipped; ++i) renderer.GetDriver()->RestoreClip();
    EndViewport(renderer);
}

// --- viewports -------------------------------------------------------------------------------

void ParseViewBox(const uwstring& text, double box[4], bool& has) {
    std::vector<uwstring> tokens;
    SplitString(text, u" ,\t\r\n", tokens);
    // With fewer than four numbers has turns false, though the numbers read still go into box.
    // Numbers beyond the fourth are ignored.
    has = tokens.size() >= 4;
    for (size_t i = 0; i < tokens.size() && i < 4; ++i) box[i] = FiniteSVGNumber(StrToFloat(tokens[i]));
}

void ParseAspectRatio(const uwstring& text, int32_t& align, int32_t& slice) {
    static const char16_t* const kAligns[] = {u"none",     u"xMinYMin", u"xMidYMin", u"xMaxYMin", u"xMinYMid",
                                              u"xMidYMid", u"xMaxYMid", u"xMinYMax", u"xMidYMax", u"xMaxYMax"};
    std::vector<uwstring> words;
    SplitString(text, u" ", words);
    // "xMidYMid slice" gives align 6 and slice 1; "none" gives 1 and an unknown word 0. The
    // alignment names must match in case.
    size_t i = 0;
    if (i < words.size() && words[i] == u"defer") ++i;
    align = 0;
    if (i < words.size())
        for (int32_t k = 0; k < 10; ++k)
            if (words[i] == kAligns[k]) align = k + 1;
    slice = (i + 1 < words.size() && words[i + 1] == u"slice") ? 1 : 0;
}

void TSVGViewportGroup::ParseElementAttributes() {
    bool found = false;
    uwstring v = attributes.Value(u"viewBox", found);
    if (found) ParseViewBox(v, viewBox, hasViewBox);
    v = attributes.Value(u"preserveAspectRatio", found);
    if (found) ParseAspectRatio(v, align, slice);
}

void TSVGViewportGroup::UpdateCTM() {
    if (!Parent()) return;
    // Ordinary nodes below pass this on from parent to child in their own UpdateCTM.
    style.outerMapping = localMapping;
    // Points go through the viewBox mapping first, then the element's own transformation, then the
    // parent's. localMapping must therefore be up to date before this runs.
    style.matrix = Product(Product(Parent()->style.matrix, ownTransform), localMapping);
    if (!IsFinite(style.matrix)) style.matrix = TMatrix(0, 0, 0, 0, 0, 0);
}

TMatrix TSVGViewportGroup::ViewBoxTransform(bool* drawable) {
    if (drawable) *drawable = true;
    if (!hasViewBox) return TMatrix();
    const double vx = viewBox[0], vy = viewBox[1], vw = viewBox[2], vh = viewBox[3];
    double W = viewportWidth, H = viewportHeight;
    const double q = vh > 0 ? vw / vh : 1.0;
    // A missing height follows from the width and the viewBox's proportions, and is stored in the
    // node: width 200 with a viewBox of 100 by 50 gives 100.
    if (H == 0) {
        H = q != 0 ? W / q : 0.0;
        viewportHeight = H;
    }
    const bool sized = vw > 0 && vh > 0;
    if (align == 0) return TMatrix();
    if (align == 1) {
        // Each direction is stretched by itself: a viewBox of 10 20 100 50 in a viewport of 200 by
        // 200 scales by 2 and 4 and shifts by -20 and -80.
        const double sx = sized ? W / vw : 1.0, sy = sized ? H / vh : 1.0;
        TMatrix m(sx, 0, 0, sy, -vx * sx, -vy * sy);
        m.scaleFactor = sx;
        return m;
    }
    const double r = H != 0 ? W / H : std::nan("");
    // Height decides when fitting into a relatively wider viewport, or when covering one that is
    // not wider. A height of 0 makes r NaN, and the width decides. For 200 by 100 around a viewBox
    // of 100 by 100, r is 2 and q is 1: fitting scales by 1 from the height, covering by 2 from
    // the width.
    const bool heightDecides = !std::isnan(r) && ((r > q && slice == 0) || (q >= r && slice == 1));
    double s = 1.0, tx = -vx, ty = -vy;
    // Splits the numbers 2 to 10 into column and row: align 6 gives 4 % 3 = 1 and 4 / 3 = 1, the
    // middle both ways.
    const int32_t xs = (align - 2) % 3, ys = (align - 2) / 3;  // 0 min, 1 mid, 2 max
    if (heightDecides) {
        // No height to scale by: nothing of the viewport can show.
        if (vh <= 0) {
            if (drawable) *drawable = false;
            return TMatrix(0, 0, 0, 0, 0, 0);
        }
        s = H / vh;
        if (s != 0) {
            // In that example W / s is 200, so tx is 50 and the drawing sits centred with 50 free
            // on either side.
            if (xs == 1) tx = -vx - (vw - W / s) / 2;
            if (xs == 2) tx = -vx - (vw - W / s);
        }
    } else {
        s = (W > 0 && vw > 0) ? W / vw : 1.0;
        if (ys == 1) ty = -vy - (vh - H / s) / 2;
        if (ys == 2) ty = -vy - (vh - H / s);
    }
    // The shifts were worked out in viewBox units, so they are scaled along with the drawing.
    TMatrix m(s, 0, 0, s, tx * s, ty * s);
    m.scaleFactor = s;
    if (!IsFinite(m)) {
        if (drawable) *drawable = false;
        return TMatrix(0, 0, 0, 0, 0, 0);
    }
    return m;
}

void TSVGInnerSVG::Render(ISVGRenderer& renderer) {
    bool drawable = true;
    // Has to be set before the group is drawn, since UpdateCTM multiplies it into the matrix.
    localMapping = ViewBoxTransform(&drawable);
    if (!drawable) return;
    TSVGGroup::Render(renderer);
}

void TSVGInnerSVG::BeginViewport(ISVGRenderer& renderer) {
    // Cleared before the early return, so that EndViewport restores nothing when no clip is begun.
    clipBegun = false;
    TPRTOutputDriver* driver = renderer.GetDriver();
    if (overflowMode != 1 || !driver) return;
    const double w = hasViewBox ? viewBox[2] : 0.0, h = hasViewBox ? viewBox[3] : 0.0;
    TPathCommand commands[5];
    const double points[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) {
        commands[i].kind = i == 0 ? TPathCommand::MoveTo : TPathCommand::LineTo;
        commands[i].args.push_back(std::make_unique<TPathDouble>(points[i][0]));
        commands[i].args.push_back(std::make_unique<TPathDouble>(points[i][1]));
    }
    commands[4].kind = TPathCommand::Close;
    TPathCommands path;
    // The path holds pointers into the local array, so it must not be used once this method has
    // returned.
    for (TPathCommand& command : commands) path.push_back(&command);
    TSVGStyle clip;
    // The matrix already contains the viewBox mapping, so the rectangle is given in viewBox units.
    clip.matrix = style.matrix;
    driver->BeginClipPath();
    driver->ClipPathSegments(path, clip);
    driver->EndClipPath(false);
    clipBegun = true;
}

void TSVGInnerSVG::EndViewport(ISVGRenderer& renderer) {
    // Restores just the clip begun by BeginViewport; the flag is then cleared so that a second
    // call does nothing.
    if (clipBegun && renderer.GetDriver()) renderer.GetDriver()->RestoreClip();
    clipBegun = false;
}

}  // namespace qvt
