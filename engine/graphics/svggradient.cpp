/*
 * Reads gradient and pattern elements into nodes that hold their geometry, units, transforms and
 * colour stops. Attributes come first: an element that names another of its family takes the
 * attributes it lacks from it, then parses the merged set as its own. Stops arrive one at a time
 * through AddStop, and FinishElement must follow them, since a gradient still empty by then copies
 * the stops of the one it names. Both kinds of copying are charged to the document's reading
 * budget and left out when it is spent.
 */
#include "graphics/svggradient.h"

#include "api/exceptions.h"
#include "api/numbers.h"
#include "api/textutil.h"
#include "graphics/svgdocument.h"
#include "output/textshared.h"

namespace qvt {

namespace {

// The node a reference names from its second character on, whatever the first.
TSVGNode* Referenced(const TSVGNode& node, const uwstring& text) {
    // Trimmed first, so that the character dropped below is the "#" and not a blank: " #a" looks
    // up "a".
    const uwstring name = Trim(text);
    if (!node.document || name.length() < 1) return nullptr;
    return node.document->FindById(name.Mid(1, name.length() - 1));
}

// A number with "." or "," as its point; 0 unless the whole text is one.
double WholeNumber(const uwstring& text) {
    uwstring t = Trim(text);
    t.findAndReplace(u",", u".");
    if (t.isEmpty()) return 0.0;
    // StrToFloatAt moves position behind the number it read. "1,5" has become "1.5" and ends at 3,
    // its length, so 1.5 is returned; "3px" stops at 1 of 3 and gives 0.
    int position = 0, errorPos = -1;
    const double v = StrToFloatAt(t, position, errorPos);
    if (errorPos >= 0 || position != t.length()) return 0.0;
    return FiniteSVGNumber(v);
}

int32_t UnitsOf(const uwstring& value, int32_t current) {
    if (EqualsNoCase(value, u"userSpaceOnUse")) return 1;
    if (EqualsNoCase(value, u"objectBoundBox")) return 0;
    return current;
}

}  // namespace

// --- gradients -------------------------------------------------------------------------------

void TSVGGradient::ParseElementAttributes() {
    // The record is the driver half of this same object, so what is written to g needs no copying
    // back.
    TDRV_Gradient& g = Record();
    bool found = false;
    uwstring v = attributes.Value(u"xlink:href", found);
    if (found) {
        auto* other = dynamic_cast<TSVGGradient*>(Referenced(*this, v));
        // SetAttributes enters the id in the table before it calls this, so an element naming
        // itself finds itself here. The cast gives null for a node that is no gradient; a linear
        // gradient may name a radial one.
        if (other && other != this) {
            referenced = other;
            // Must come before the reads below: attributes taken over are then parsed as if
            // written on this element.
            TakeMissing(other->attributes);
        }
    }
    v = attributes.Value(u"gradientUnits", found);
    if (found) g.units = UnitsOf(v, g.units);
    v = attributes.Value(u"gradientTransform", found);
    if (found) {
        // Caught here so that a bad list does not keep the remaining attributes from being read.
        // The operations before the bad one stay: "scale(2) foo(1)" reports an error and leaves
        // the scaling in ownTransform.
        try {
            ParseTransform(v);
        } catch (const parse_error& e) {
            if (document) document->ReportError(e);
        }
        g.gradientTransform = ownTransform;
    }
    v = attributes.Value(u"spreadMethod", found);
    if (found) {
        if (EqualsNoCase(v, u"pad")) g.spread = TDRV_Gradient::Pad;
        else if (EqualsNoCase(v, u"reflect")) g.spread = TDRV_Gradient::Reflect;
        else if (EqualsNoCase(v, u"repeat")) g.spread = TDRV_Gradient::Repeat;
    }
}

void TSVGGradient::AddStop(const TUWArgStringList& list) {
    TSVGAttributes map(list, 500);
    bool found = false;
    const uwstring styleText = map.Value(u"style", found);
    if (found) {
        std::vector<uwstring> pieces;
        SplitString(styleText, u";", pieces);
        // Declarations go into the same map and replace attributes of the same name, so
        // style="stop-color:red" wins over a stop-color attribute. A piece without a colon is
        // passed over.
        for (const uwstring& raw : pieces) {
            const uwstring piece = Trim(raw);
            const int32_t colon = piece.indexOf(u':');
            if (colon < 0) continue;
            map.Put(Trim(piece.Mid(0, colon)), Trim(piece.Mid(colon + 1, piece.length() - colon - 1)));
        }
    }
    TSVGStop stop;
    uwstring v = map.Value(u"offset", found);
    if (found) {
        const uwstring t = Trim(v);
        // "25%" and "0.25" both give 0.25.
        if (t.endsWith(u"%")) stop.offset = WholeNumber(t.Mid(0, t.length() - 1)) / 100.0;
        else stop.offset = WholeNumber(t);
    }
    v = map.Value(u"stop-color", found);
    if (found) stop.color = ResolveColor(v);
    v = map.Value(u"stop-opacity", found);
    stop.opacity = found ? WholeNumber(v) : 1.0;
    Record().stops.push_back(stop);
}

void TSVGGradient::FinishElement() {
    // Runs after the element's stops have been added; a single stop of its own is enough to keep
    // the referenced ones out.
    if (Record().stops.empty()) InheritStops();
}

void TSVGGradient::InheritStops() {
    if (!referenced || referenced == this) return;
    const std::vector<TSVGStop>& stops = referenced->Record().stops;
    // Ten stops are charged as 160 units. When the charge is refused, the gradient stays without
    // stops.
    if (!document ||
        document->ChargeReading(static_cast<int64_t>(stops.size()) * TSVGDocument::kCopiedStopCost))
        Record().stops = stops;
}

// The node half starts fresh, so the copy has no reference to another gradient; the stops it needs
// must already be in the record.
TSVGLinearGradient::TSVGLinearGradient(const TSVGLinearGradient& other)
    : TSVGGradient(other), TDRV_LinearGradient(other) {
    x1 = other.x1;
    y1 = other.y1;
    x2 = other.x2;
    y2 = other.y2;
}

void TSVGLinearGradient::ParseElementAttributes() {
    TSVGGradient::ParseElementAttributes();
    static const struct {
        const char16_t* name;
        int32_t axis;
        double TSVGLinearGradient::* field;
    } kFields[] = {{u"x1", 0, &TSVGLinearGradient::x1},
                   {u"y1", 1, &TSVGLinearGradient::y1},
                   {u"x2", 0, &TSVGLinearGradient::x2},
                   {u"y2", 1, &TSVGLinearGradient::y2}};
    // The base call above has already merged the referenced gradient's attributes, so its end
    // points are found here too. With 1 as the reference, "50%" is read as 0.5, and the axis has
    // no influence on a percentage.
    for (const auto& f : kFields) {
        bool found = false;
        const uwstring v = attributes.Value(f.name, found);
        if (found) this->*f.field = ParseLength(1, v, f.axis);
    }
}

TSVGRadialGradient::TSVGRadialGradient(const TSVGRadialGradient& other)
    : TSVGGradient(other), TDRV_RadialGradient(other) {
    cx = other.cx;
    cy = other.cy;
    r = other.r;
    fx = other.fx;
    fy = other.fy;
}

void TSVGRadialGradient::ParseElementAttributes() {
    TSVGGradient::ParseElementAttributes();
    bool found = false;
    uwstring v = attributes.Value(u"cx", found);
    // The focus follows the centre unless fx or fy says otherwise, which is why those two are read
    // last: cx="0.3" alone sets both to 0.3, and fx="0.6" then moves the focus only.
    if (found) cx = fx = ParseLength(1, v, 0);
    v = attributes.Value(u"cy", found);
    if (found) cy = fy = ParseLength(1, v, 1);
    v = attributes.Value(u"r", found);
    if (found) r = ParseLength(1, v, 2);
    v = attributes.Value(u"fx", found);
    if (found) fx = ParseLength(1, v, 0);
    v = attributes.Value(u"fy", found);
    if (found) fy = ParseLength(1, v, 1);
}

// --- patterns --------------------------------------------------------------------------------

TSVGPattern::TSVGPattern(const TSVGPattern& other)
    : TSVGNode(other),
      patternUnits(other.patternUnits),
      patternContentUnits(other.patternContentUnits),
      patternTransform(other.patternTransform),
      x(other.x),
      y(other.y),
      width(other.width),
      height(other.height) {}

void TSVGPattern::ParseElementAttributes() {
    bool found = false;
    uwstring v = attributes.Value(u"xlink:href", found);
    if (found) {
        auto* other = dynamic_cast<TSVGPattern*>(Referenced(*this, v));
        if (other && other != this) {
            referenced = other;
            // As with gradients, merged before the attributes below are read.
            TakeMissing(other->attributes);
        }
    }
    v = attributes.Value(u"patternUnits", found);
    if (found) patternUnits = UnitsOf(v, patternUnits);
    v = attributes.Value(u"patternContentUnits", found);
    if (found) patternContentUnits = UnitsOf(v, patternContentUnits);
    v = attributes.Value(u"patternTransform", found);
    if (found) {
        try {
            ParseTransform(v);
        } catch (const parse_error& e) {
            if (document) document->ReportError(e);
        }
        patternTransform = ownTransform;
    }
    v = attributes.Value(u"x", found);
    // Reference 0 makes a percentage relative to the viewport, unlike the gradient coordinates,
    // which are read with 1.
    if (found) x = ParseLength(0, v, 0);
    v = attributes.Value(u"y", found);
    if (found) y = ParseLength(0, v, 1);
    v = attributes.Value(u"width", found);
    if (found) width = ParseLength(0, v, 0);
    v = attributes.Value(u"height", found);
    if (found) height = ParseLength(0, v, 1);
}

// Each maker hands the parent to the node's constructor, through which the node inherits style and
// document.
void RegisterSVGPaintServers(TSVGElementFactory& factory) {
    factory.Register(u"linearGradient", kSVGGradient,
                     [](TSVGNode* p) { return std::make_unique<TSVGLinearGradient>(p); });
    factory.Register(u"radialGradient", kSVGGradient,
                     [](TSVGNode* p) { return std::make_unique<TSVGRadialGradient>(p); });
    factory.Register(u"pattern", kSVGNone, [](TSVGNode* p) { return std::make_unique<TSVGPattern>(p); });
}

}  // namespace qvt
