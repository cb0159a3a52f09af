/*
 * Turns the shape elements of a drawing into lists of path commands and draws them or adds them to
 * a clip. Path and points text is parsed as soon as it is read, while lines, rectangles and
 * ellipses keep numbers and make their commands at each drawing, the curved ones by composing path
 * text and parsing it. Stored commands are absolute; the pen fields serve relative commands, arcs
 * and closes while a path is being built. Drawing runs from building the path through the
 * transform, the clip and the document's charge to the renderer, and then to the markers.
 */
#include "graphics/svgshapes.h"

#include <cmath>

#include "api/exceptions.h"
#include "api/numbers.h"
#include "api/textutil.h"
#include "graphics/svgdocument.h"
#include "graphics/svgmarker.h"
#include "graphics/svgrenderer.h"
#include "output/outputdriver.h"
#include "output/textshared.h"

namespace qvt {

namespace {

// Returned by each SetStyleProperty here when the name is not one of the shape's own properties; 0
// means the value was taken.
constexpr int32_t kNotMine = 440;

// Numbers of the path texts the rectangle and ellipse build, six decimals.
std::string Num(double value) { return " " + DoubleToStr(value); }

}  // namespace

// --- path ------------------------------------------------------------------------------------

TSVGPath::TSVGPath(const TSVGPath& other)
    : TSVGNode(other), fillGiven(other.fillGiven), strokeGiven(other.strokeGiven) {
    // Commands and their numbers are held by unique_ptr, so a copy needs new objects of its own.
    // The pen fields are not carried over and start at zero; the commands are absolute, so drawing
    // the copy does not need them.
    path.reserve(other.path.size());
    for (const auto& command : other.path) {
        auto copy = std::make_unique<TPathCommand>();
        copy->kind = command->kind;
        for (size_t i = 0; i < command->args.size(); ++i)
            copy->args.push_back(std::make_unique<TPathDouble>(command->Arg(i)));
        path.push_back(std::move(copy));
    }
}

// Adds a command without moving the pen: MoveTo, LineTo, CurveTo and ClosePath each set the pen
// after calling this, and ParsePoints leaves it where it was.
void TSVGPath::Append(int32_t commandKind, std::initializer_list<double> args) {
    auto command = std::make_unique<TPathCommand>();
    command->kind = commandKind;
    for (double v : args) command->args.push_back(std::make_unique<TPathDouble>(v));
    path.push_back(std::move(command));
}

void TSVGPath::ClearPath() {
    path.clear();
    // The control points and the subpath start go back too, so that a path built again depends on
    // nothing from the earlier one.
    currentX = currentY = cubicX = cubicY = quadX = quadY = startX = startY = 0.0;
}

// The pointers still belong to path, so the list is good only until the path is cleared or the
// shape is destroyed.
TPathCommands TSVGPath::Commands() const {
    TPathCommands out;
    out.reserve(path.size());
    for (const auto& command : path) out.push_back(command.get());
    return out;
}

// Also marks where the subpath starts, which is where ClosePath puts the pen back.
void TSVGPath::MoveTo(double x, double y) {
    Append(TPathCommand::MoveTo, {x, y});
    currentX = startX = x;
    currentY = startY = y;
}

void TSVGPath::LineTo(double x, double y) {
    Append(TPathCommand::LineTo, {x, y});
    currentX = x;
    currentY = y;
}

// Keeps the second control point because S reflects it through the pen. Quadratic curves and arcs
// end up here as well, so they set it too.
void TSVGPath::CurveTo(double x1, double y1, double x2, double y2, double x, double y) {
    Append(TPathCommand::CurveTo, {x1, y1, x2, y2, x, y});
    cubicX = x2;
    cubicY = y2;
    currentX = x;
    currentY = y;
}

void TSVGPath::ClosePath() {
    Append(TPathCommand::Close, {});
    // A relative command after a close counts from the subpath's start: after M 5 5 L 10 5 z the
    // pen is at 5, 5 again.
    currentX = startX;
    currentY = startY;
}

// Finds the ellipse's centre and the two end angles from the end points, then appends cubic curves
// of about a quarter turn at most, since the path holds no arc command. The arc starts at the pen,
// so the pen must be right before the call.
void TSVGPath::ArcTo(bool large, bool sweep, double x, double y, double rx, double ry, double rotation) {
    const double px = currentX, py = currentY;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotation))
        return;
    if (x == px && y == py) return;
    const double dx = px - x, dy = py - y;
    // An arc shorter than this both ways is dropped and the pen stays put; its end points are too
    // close together to give a steady centre.
    if (std::fabs(dx) < 0.0001 && std::fabs(dy) < 0.0001) return;
    // A zero radius makes the arc a straight line, and returning here keeps the divisions by rx
    // and ry below from dividing by zero.
    if (rx == 0 || ry == 0) {
        LineTo(x, y);
        return;
    }
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double phi = rotation * M_PI / 180.0;
    const double s = std::sin(phi), c = std::cos(phi);
    // Half the vector from end to start, turned into the ellipse's own axes. Seen from the middle
    // of the chord, the start lies at this point and the end at its negative.
    const double x1p = c * dx / 2 + s * dy / 2;
    const double y1p = -s * dx / 2 + c * dy / 2;
    const double n = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    double k = 0.0;
    // A negative n means the radii are too small to reach both ends. They grow by the same factor
    // until they just do, and the centre is the chord's middle. From 0, 0 to 10, 0 with radii 3, n
    // is 81 - 225 = -144, the factor is 5/3 and the radii become 5.
    if (n < 0) {
        const double grow = std::sqrt(1 - n / (rx * rx * ry * ry));
        rx *= grow;
        ry *= grow;
    } else {
        k = std::sqrt(n / (rx * rx * y1p * y1p + ry * ry * x1p * x1p));
        // Two ellipses of these radii pass through both ends, and the flags choose between their
        // centres. From 0, 0 to 10, 0 with radii 10, k is about 1.732, so the centre is 5, 8.66
        // when the flags differ and 5, -8.66 when they are equal.
        if (large == sweep) k = -k;
    }
    const double cxp = k * rx * y1p / ry, cyp = -k * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (px + x) / 2;
    const double cy = s * cxp + c * cyp + (py + y) / 2;
    const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    const double theta2 = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx);
    // The difference is first brought into the range from zero to a full turn; with sweep off a
    // full turn is then taken away, so that 60 degrees becomes -300 and the arc runs the other
    // way.
    double delta = theta2 >= theta1 ? theta2 - theta1 : 6.28318530718 - (theta1 - theta2);
    if (!sweep && delta > 0) delta -= 6.283185307179586;
    else if (sweep && delta < 0) delta += 6.283185307179586;
    // Only a finite sweep gives a segment count; anything else (radii overflowing) draws
    // nothing rather than a count from an undefined conversion.
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) return;
    // One cubic follows an ellipse closely only over a short angle, so the sweep is cut into equal
    // pieces: 60 degrees gives one, 300 degrees gives four of 75.
    const int32_t segments = static_cast<int32_t>(std::ceil(std::fabs(delta / (M_PI / 2))));
    if (segments <= 0) return;
    const double step = delta / segments;
    const double sq = std::sin(step / 4);
    // Length of the control arms as a fraction of the radius, about 0.5523 for a quarter turn. It
    // takes the sign of step, so the arms point the right way for both directions of sweep.
    const double t = 2.6666666666666665 * sq * sq / std::sin(step / 2);
    double theta = theta1 < 0 ? 6.28318530718 + theta1 : theta1;
    double ex = currentX, ey = currentY;
    for (int32_t i = 0; i < segments; ++i) {
        const double next = theta + step;
        const double endX = cx + c * rx * std::cos(next) - s * ry * std::sin(next);
        const double endY = cy + s * rx * std::cos(next) + c * ry * std::sin(next);
        // The control points lie on the tangents at the two ends of the piece, forward from its
        // start and back from its end, so that neighbouring pieces join without a corner.
        const double c1x = ex + t * (-c * rx * std::sin(theta) - s * ry * std::cos(theta));
        const double c1y = ey + t * (-s * rx * std::sin(theta) + c * ry * std::cos(theta));
        const double c2x = endX + t * (c * rx * std::sin(next) + s * ry * std::cos(next));
        const double c2y = endY + t * (s * rx * std::sin(next) - c * ry * std::cos(next));
        CurveTo(c1x, c1y, c2x, c2y, endX, endY);
        ex = endX;
        ey = endY;
        theta = next;
    }
}

// Runs the tokenizer over the text and turns each command into calls that append and move the pen.
// The outer loop takes up a new letter, the inner one repeats a command for as long as numbers for
// the same letter follow.
void TSVGPath::ParsePathData(const uwstring& text) {
    TSVGPathTokenizer local;
    TSVGPathTokenizer& tokens = document ? document->PathTokenizer() : local;
    tokens.SetText(text);
    try {
        bool more = tokens.next();
        while (more) {
            const char16_t letter = tokens.command;
            // The first number came with the letter; the others are the same command's.
            char16_t effective = letter;
            bool repeat = false;
            do {
                bool first = true;
                // Hands out the command's numbers in text order, beginning with the one already
                // read. Where several are needed they go into locals first, because C++ does not
                // fix the order in which the arguments of a call are evaluated.
                auto arg = [&]() {
                    if (first) {
                        first = false;
                        return tokens.value;
                    }
                    return tokens.next(letter);
                };
                const bool relative = effective >= u'a' && effective <= u'z';
                // Taken once, before the command moves the pen, so all points of a relative curve
                // count from the same place: with the pen at 10, 10, "c 1 2 3 4 5 5" has its
                // controls at 11, 12 and 13, 14 and ends at 15, 15.
                const double ox = relative ? currentX : 0.0, oy = relative ? currentY : 0.0;
                switch (effective) {
                case u'M':
                case u'm': {
                    const double x = arg() + ox, y = arg() + oy;
                    MoveTo(x, y);
                    break;
                }
                case u'L':
                case u'l': {
                    const double x = arg() + ox, y = arg() + oy;
                    LineTo(x, y);
                    break;
                }
                case u'H':
                case u'h':
                    LineTo(arg() + ox, currentY);
                    break;
                case u'V':
                case u'v':
                    LineTo(currentX, arg() + oy);
                    break;
                case u'C':
                case u'c': {
                    const double x1 = arg() + ox, y1 = arg() + oy, x2 = arg() + ox, y2 = arg() + oy;
                    const double x = arg() + ox, y = arg() + oy;
                    CurveTo(x1, y1, x2, y2, x, y);
                    break;
                }
                case u'S':
                case u's': {
                    const double x2 = arg() + ox, y2 = arg() + oy, x = arg() + ox, y = arg() + oy;
                    // The first control point is the kept one mirrored through the pen: with a
                    // control at 8 and the pen at 10 it is 12.
                    CurveTo(2 * currentX - cubicX, 2 * currentY - cubicY, x2, y2, x, y);
                    break;
                }
                case u'Q':
                case u'q':
                case u'T':
                case u't': {
                    double x1, y1;
                    if (effective == u'Q' || effective == u'q') {
                        x1 = arg() + ox;
                        y1 = arg() + oy;
                    } else {
                        x1 = 2 * currentX - quadX;
                        y1 = 2 * currentY - quadY;
                    }
                    const double x = arg() + ox, y = arg() + oy;
                    quadX = x1;
                    quadY = y1;
                    // The same quadratic curve written as a cubic, each control two thirds of the
                    // way from an end to the quadratic's control. With the pen at 0, the control
                    // at 3 and the end at 6, the cubic's controls are 2 and 4.
                    CurveTo((2 * x1 + currentX) / 3, (2 * y1 + currentY) / 3, (2 * x1 + x) / 3, (2 * y1 + y) / 3, x, y);
                    break;
                }
                case u'A':
                case u'a': {
                    // The radii, the rotation and the flags are not positions, so they take no
                    // offset even in a relative arc.
                    const double rx = arg(), ry = arg(), rotation = arg();
                    const bool large = arg() != 0, sweep = arg() != 0;
                    const double x = arg() + ox, y = arg() + oy;
                    ArcTo(large, sweep, x, y, rx, ry, rotation);
                    break;
                }
                case u'Z':
                case u'z':
                    ClosePath();
                    break;
                default:
                    // F and P (and a number before any command) draw nothing; their
                    // numbers are skipped.
                    break;
                }
                more = tokens.next();
                repeat = more && tokens.command == letter;
                if (repeat && (letter == u'Z' || letter == u'z')) {
                    // Numbers after a close belong to no command.
                    while (more && tokens.command == letter) more = tokens.next();
                    repeat = false;
                }
                // Further pairs after a move are lines, in the same absolute or relative form: "M
                // 0 0 10 10 20 20" moves to 0, 0 and draws lines to 10, 10 and 20, 20.
                if (effective == u'M') effective = u'L';
                else if (effective == u'm') effective = u'l';
            } while (repeat);
        }
    } catch (const parse_error& e) {
        if (document) document->ReportError(e);
    }
}

void TSVGPath::ParsePoints(const uwstring& text, bool closed) {
    std::vector<uwstring> pieces;
    SplitString(text, u" ,", pieces);
    std::vector<double> numbers;
    numbers.reserve(pieces.size());
    for (const uwstring& piece : pieces)
        if (!piece.isEmpty()) numbers.push_back(FiniteSVGNumber(StrToFloat(piece)));
    // A point needs two numbers, so fewer give no path, and an odd one at the end is dropped: "0,0
    // 10,0 10" moves to 0, 0 and draws one line to 10, 0.
    if (numbers.size() < 2) return;
    const double keepX = currentX, keepY = currentY, keepSX = startX, keepSY = startY;
    Append(TPathCommand::MoveTo, {numbers[0], numbers[1]});
    for (size_t i = 2; i + 1 < numbers.size(); i += 2) Append(TPathCommand::LineTo, {numbers[i], numbers[i + 1]});
    if (closed) Append(TPathCommand::Close, {});
    currentX = keepX;
    currentY = keepY;
    startX = keepSX;
    startY = keepSY;
}

void TSVGPath::SetAttributes(const TSVGAttributes& map) {
    TSVGNode::SetAttributes(map);
    // Both answers must be taken before the table is cleared, since NamesOwn can no longer look
    // them up there afterwards.
    fillGiven = attributes.Contains(u"fill");
    strokeGiven = attributes.Contains(u"stroke");
    attributes.Clear();
}

bool TSVGPath::NamesOwn(const char16_t* name) const {
    if (EqualsNoCase(name, u"fill")) return fillGiven;
    if (EqualsNoCase(name, u"stroke")) return strokeGiven;
    return TSVGNode::NamesOwn(name);
}

int32_t TSVGPath::SetStyleProperty(const uwstring& name, const uwstring& value) {
    if (!EqualsNoCase(name, u"d")) return kNotMine;
    ParsePathData(value);
    return 0;
}

void TSVGPath::ParseElementAttributes() {
    bool found = false;
    const uwstring v = attributes.Value(u"d", found);
    if (found) ParsePathData(v);
}

bool TSVGPath::HasMeta() const {
    return !id.isEmpty() || !title.isEmpty() || !description.isEmpty() || !eventText.isEmpty() || cursor != 0 ||
           pointerEvents != 0;
}

void TSVGPath::OpenSVGPath(ISVGRenderer& renderer) {
    // CloseSVGPath makes the same test, so a begin always has its end; the fields it looks at must
    // not change between the two calls.
    if (HasMeta()) renderer.BeginSVGPath(cursor, pointerEvents, eventText);
}

void TSVGPath::CloseSVGPath(ISVGRenderer& renderer) {
    if (!HasMeta()) return;
    renderer.SetMetaInfo(id, title, description);
    renderer.EndSVGPath();
}

// Order matters here: the path must exist before its size is charged, and the clips are applied
// before the drawing and taken off after it, even when nothing was drawn.
void TSVGPath::Render(ISVGRenderer& renderer) {
    BuildPath();
    UpdateCTM();
    const int32_t clipped = ApplyClipPath(renderer);
    const TDRV_Gradient* server = nullptr;
    // A copy, because the fill may be switched off for this drawing while the node's own style
    // stays as it was read.
    TSVGStyle drawn = style;
    if (!style.fillReference.isEmpty()) {
        if (style.fillReference.startsWith(u"#") && document)
            server = dynamic_cast<const TDRV_Gradient*>(
                document->FindById(style.fillReference.Mid(1, style.fillReference.length() - 1)));
        // A fill naming no gradient (a pattern, a missing id) fills nothing rather than
        // with whatever colour the page last had.
        if (!server) drawn.fill = 0;
    }
    // Each fill writes the gradient's stops again.
    const int64_t stops = server ? static_cast<int64_t>(server->stops.size()) * TSVGDocument::kDrawnStopCost : 0;
    // An empty path is not charged at all. Otherwise the charge is one for each command plus the
    // cost of the stops, and a refused charge leaves out the outline and its markers together.
    if (!path.empty() && (!document || document->Charge(DrawingSize() + stops))) {
        OpenSVGPath(renderer);
        renderer.DrawStyledPath(Commands(), drawn, server, server != nullptr);
        CloseSVGPath(renderer);
        DrawMarkers(renderer);
    }
    if (renderer.GetDriver())
        for (int32_t i = 0; i < clipped; ++i) renderer.GetDriver()->RestoreClip();
    // Made again at the next drawing: a drawing repeated on many pages keeps no outlines
    // between its pages.
    if (RebuildsPath()) {
        ClearPath();
        // Clearing a vector keeps its buffer, so this asks for that memory back as well.
        path.shrink_to_fit();
    }
}

// Only adds this outline to the clip; TSVGClipPath::ApplyAsClip ends the clip once all its
// children have added theirs. An empty path, or one the document refuses to charge, adds nothing.
void TSVGPath::ApplyAsClip(ISVGRenderer& renderer, TSVGNode*) {
    BuildPath();
    UpdateCTM();
    if (path.empty() || (document && !document->Charge(DrawingSize()))) return;
    OpenSVGPath(renderer);
    if (TPRTOutputDriver* driver = renderer.GetDriver()) driver->ClipPathSegments(Commands(), style);
    // An outline that clips is geometry only: a marker would paint into the open path.
    CloseSVGPath(renderer);
}

// Looks up the markers first and works out the vertices only when at least one is found, since
// shapes without markers need neither.
void TSVGPath::DrawMarkers(ISVGRenderer& renderer) {
    if (!document || path.empty()) return;
    const uwstring* references[3] = {&style.markerStart, &style.markerMid, &style.markerEnd};
    const TSVGMarker* markers[3] = {nullptr, nullptr, nullptr};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const uwstring& r = *references[i];
        if (!r.startsWith(u"#")) continue;
        markers[i] = dynamic_cast<const TSVGMarker*>(document->FindById(r.Mid(1, r.length() - 1)));
        any = any || markers[i];
    }
    if (!any) return;
    const std::vector<TMarkerVertex> vertices = MarkerVertices(Commands());
    auto place = [&](int which, const TMarkerVertex& vertex) {
        const TSVGMarker* marker = markers[which];
        if (!marker) return;
        // A marker whose content carries the same marker would draw for ever.
        for (const TSVGNode* node = this; node; node = node->Parent()) {
            // Comparing origins instead of addresses also finds the marker when this shape sits
            // inside a copy of it, as it does while an instance is being drawn.
            if (node->Origin() == marker->Origin()) {
                document->ReportRenderProblem(u"SVG marker is drawn inside itself: " + *references[which]);
                return;
            }
        }
        // Each successful EnterUse needs one LeaveUse, also on the way out when the copy is
        // refused; a failed EnterUse has nothing to undo.
        if (!document->EnterUse()) return;
        if (!document->ChargeCopy(*marker)) {
            document->LeaveUse();
            return;
        }
        std::unique_ptr<TSVGGroup> instance = CreateMarkerInstance(*this, *marker, vertex);
        instance->Render(renderer);
        document->LeaveUse();
    };
    const size_t m = vertices.size();
    if (m == 0) return;
    // With four vertices the start marker goes on the first, the middle one on the second and
    // third, and the end one on the last. A single vertex gets both the start and the end marker.
    place(0, vertices[0]);
    for (size_t i = 1; i + 1 < m; ++i) place(1, vertices[i]);
    place(2, vertices[m - 1]);
}

// --- polyline and polygon --------------------------------------------------------------------

int32_t TSVGPolyline::SetStyleProperty(const uwstring& name, const uwstring& value) {
    // Does not pass other names on to TSVGPath, so a polyline or polygon takes no d property.
    if (!EqualsNoCase(name, u"points")) return kNotMine;
    ParsePoints(value, Closed());
    return 0;
}

void TSVGPolyline::ParseElementAttributes() {
    bool found = false;
    const uwstring v = attributes.Value(u"points", found);
    if (found) ParsePoints(v, Closed());
}

// --- shapes from fields ----------------------------------------------------------------------

namespace {

// Ties an attribute name to the axis number handed to ParseLength: 0 for horizontal lengths, 1 for
// vertical ones and 2 for a circle's radius.
struct TField {
    const char16_t* name;
    int32_t axis;
};

// Sets the field named like the attribute; false when no field is.
template <size_t N>
bool SetField(const TSVGNode& node, const TField (&fields)[N], double* const (&targets)[N], const uwstring& name,
              const uwstring& value) {
    for (size_t i = 0; i < N; ++i)
        if (EqualsNoCase(name, fields[i].name)) {
            *targets[i] = node.ParseLength(0, value, fields[i].axis);
            return true;
        }
    return false;
}

// Fills the fields from the attribute table; a field whose attribute is absent keeps its value.
// Both arrays share N, so a differing count does not compile.
template <size_t N>
void ReadFields(const TSVGNode& node, const TField (&fields)[N], double* const (&targets)[N]) {
    for (size_t i = 0; i < N; ++i) {
        bool found = false;
        const uwstring v = node.attributes.Value(fields[i].name, found);
        if (found) *targets[i] = node.ParseLength(0, v, fields[i].axis);
    }
}

// The targets arrays in the methods below must list their fields in the order of these tables. The
// compiler checks the count but not the order, and a swap would put a value into the wrong field.
constexpr TField kLineFields[] = {{u"x1", 0}, {u"y1", 1}, {u"x2", 0}, {u"y2", 1}};
constexpr TField kRectFields[] = {{u"x", 0}, {u"y", 1}, {u"width", 0}, {u"height", 1}, {u"rx", 0}, {u"ry", 1}};
constexpr TField kEllipseFields[] = {{u"cx", 0}, {u"cy", 1}, {u"rx", 0}, {u"ry", 1}};
constexpr TField kCircleFields[] = {{u"cx", 0}, {u"cy", 1}, {u"r", 2}};

}  // namespace

int32_t TSVGLine::SetStyleProperty(const uwstring& name, const uwstring& value) {
    double* const targets[] = {&x1, &y1, &x2, &y2};
    return SetField(*this, kLineFields, targets, name, value) ? 0 : kNotMine;
}

void TSVGLine::ParseElementAttributes() {
    double* const targets[] = {&x1, &y1, &x2, &y2};
    ReadFields(*this, kLineFields, targets);
}

void TSVGLine::BuildPath() {
    // Drawing and clipping both build the path, so the old commands must go first or they would
    // pile up.
    ClearPath();
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

int32_t TSVGRect::SetStyleProperty(const uwstring& name, const uwstring& value) {
    double* const targets[] = {&x, &y, &width, &height, &rx, &ry};
    return SetField(*this, kRectFields, targets, name, value) ? 0 : kNotMine;
}

void TSVGRect::ParseElementAttributes() {
    double* const targets[] = {&x, &y, &width, &height, &rx, &ry};
    ReadFields(*this, kRectFields, targets);
}

// Rounded corners need both radii; with either at zero the rectangle is four plain corners. The
// rounded form is written as path text so that ArcTo makes the corners.
void TSVGRect::BuildPath() {
    ClearPath();
    if (rx != 0 && ry != 0) {
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        const double w = width, h = height;
        const std::string arc = " A" + Num(rx) + Num(ry) + Num(0) + " 0 1";
        // Goes round from the top edge, with a line and a corner arc for each side. At 0, 0 with
        // size 100 by 50 and radii 10 it moves to 10, 0, draws a line to 90, 0, an arc to 100, 10,
        // a line to 100, 40 and so on back to 10, 0.
        std::string d = "M" + Num(x + rx) + Num(y);
        d += " L" + Num(x + w - rx) + Num(y) + arc + Num(x + w) + Num(y + ry);
        d += " L" + Num(x + w) + Num(y + h - ry) + arc + Num(x + w - rx) + Num(y + h);
        d += " L" + Num(x + rx) + Num(y + h) + arc + Num(x) + Num(y + h - ry);
        d += " L" + Num(x) + Num(y + ry) + arc + Num(x + rx) + Num(y);
        d += " z";
        ParsePathData(uwstring(icu::UnicodeString::fromUTF8(d)));
        return;
    }
    MoveTo(x, y);
    LineTo(x + width, y);
    LineTo(x + width, y + height);
    LineTo(x, y + height);
    ClosePath();
}

int32_t TSVGEllipse::SetStyleProperty(const uwstring& name, const uwstring& value) {
    double* const targets[] = {&cx, &cy, &rx, &ry};
    return SetField(*this, kEllipseFields, targets, name, value) ? 0 : kNotMine;
}

void TSVGEllipse::ParseElementAttributes() {
    double* const targets[] = {&cx, &cy, &rx, &ry};
    ReadFields(*this, kEllipseFields, targets);
}

// Four relative quarter arcs starting from the leftmost point. One arc for the whole outline would
// end where it began, and ArcTo draws nothing then.
void TSVGEllipse::BuildPath() {
    ClearPath();
    const std::string head = " a" + Num(rx) + Num(ry) + Num(0) + " 0 1";
    // With the centre at 50, 50 and radii 20 and 10 the path starts at 30, 50 and passes 50, 40,
    // then 70, 50, then 50, 60 and returns to 30, 50.
    std::string d = "M" + Num(cx - rx) + Num(cy);
    d += head + Num(rx) + Num(-ry);
    d += head + Num(rx) + Num(ry);
    d += head + Num(-rx) + Num(ry);
    d += head + Num(-rx) + Num(-ry);
    d += " z";
    ParsePathData(uwstring(icu::UnicodeString::fromUTF8(d)));
}

int32_t TSVGCircle::SetStyleProperty(const uwstring& name, const uwstring& value) {
    // A circle is an ellipse with equal radii. The local starts from the present radius, so
    // setting only cx or cy writes the same radius back, and both radii stay equal for the
    // inherited BuildPath.
    double r = rx;
    double* const targets[] = {&cx, &cy, &r};
    if (!SetField(*this, kCircleFields, targets, name, value)) return kNotMine;
    rx = ry = r;
    return 0;
}

void TSVGCircle::ParseElementAttributes() {
    double r = rx;
    double* const targets[] = {&cx, &cy, &r};
    ReadFields(*this, kCircleFields, targets);
    rx = ry = r;
}

// The kind given with each name is the one the class's constructor sets; keep the two the same
// when adding a shape.
void RegisterSVGShapes(TSVGElementFactory& factory) {
    factory.Register(u"path", kSVGPath, [](TSVGNode* p) { return std::make_unique<TSVGPath>(p); });
    factory.Register(u"rect", kSVGRect, [](TSVGNode* p) { return std::make_unique<TSVGRect>(p); });
    factory.Register(u"line", kSVGLine, [](TSVGNode* p) { return std::make_unique<TSVGLine>(p); });
    factory.Register(u"polyline", kSVGPolyline, [](TSVGNode* p) { return std::make_unique<TSVGPolyline>(p); });
    factory.Register(u"polygon", kSVGPolygon, [](TSVGNode* p) { return std::make_unique<TSVGPolygon>(p); });
    factory.Register(u"circle", kSVGCircle, [](TSVGNode* p) { return std::make_unique<TSVGCircle>(p); });
    factory.Register(u"ellipse", kSVGEllipse, [](TSVGNode* p) { return std::make_unique<TSVGEllipse>(p); });
}

}  // namespace qvt
