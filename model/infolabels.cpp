/*
 * Turns label templates into trees of operations, evaluates them against floor-plan objects,
 * guests or groups, and draws the resulting text next to the object that owns the label. A label
 * hands its text to a dictionary that shares one parsed tree between labels with the same
 * template, then caches the text that tree produces. The cache is refreshed when the model host
 * reports a later modification count. Evaluation passes one target and one budget down the tree,
 * so nested scopes draw on common limits. Font, size and evaluator are derived from the label's
 * fields and have to be rebuilt after those fields change. The same fields are written to and read
 * from XML.
 */
#include "model/infolabels.h"

#include "core/colors.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/xmlescape.h"
#include "drawing/graphics.h"
#include "model/guests.h"
#include "model/modelhost.h"
#include "model/modelutils.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/seats.h"
#include "model/tables.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace qv {

using modelutils::Round;

namespace {


bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && modelutils::SameText(text.substr(0, prefix.size()), prefix);
}

bool isBlank(std::string_view s) { return TrimView(s).empty(); }

// Answers the object itself if it is a table. For a seat, the direct FTable link wins and the
// parent chain is searched only without one. Null and other kinds of object give null, which
// callers pass on as an empty target.
TQV_Object* tableOf(TQV_Object* obj)
{
    if (!obj)
        return nullptr;
    if (obj->IsTable())
        return obj;
    if (auto* seat = dynamic_cast<TQV_Seat*>(obj)) {
        if (seat->FTable)
            return seat->FTable;
        for (TQV_Object* p = seat->GetParent(); p; p = p->GetParent())
            if (p->IsTable())
                return p;
    }
    return nullptr;
}

// Evaluators by template text; the entries die with their last holder.
std::map<std::string, std::weak_ptr<TInfoEvaluator>>& evaluators()
{
    static std::map<std::string, std::weak_ptr<TInfoEvaluator>> map;
    return map;
}

IQVFontPtr newFont(const std::string& name, int32_t size, int32_t style)
{
    // Converts points to pixels: with MeasureDpiX at 96, size 12 becomes 12 * 96 / 72 = 16 pixels.
    return GetGraphicsFactory()->CreateFont(name, float(size * MeasureDpiX / 72.0), style,
                                            TQVGraphicsUnit::qvGuPixel);
}

} // namespace

// ---------------------------------------------------------------------------------
// Parsing

TInfoEvalOp* TInfoEvalOp::add(TInfoEvalOpType t, std::string_view field)
{
    // The operation lives on the heap, so the returned pointer stays valid when FOps grows and
    // reallocates.
    FOps.push_back(std::make_unique<TInfoEvalOp>(t, std::string(field)));
    return FOps.back().get();
}

// Splits the template into literals and bracketed expressions, in text order. "Seat [NAME]!"
// becomes the literal "Seat ", an expression holding NAME and the literal "!".
void TInfoEvalOp::parseTemplate(std::string_view text)
{
    int depth = 0;
    size_t litStart = std::string_view::npos, exprStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[') {
            if (depth == 0 && litStart != std::string_view::npos) {
                add(ieoLiteral, text.substr(litStart, i - litStart));
                litStart = std::string_view::npos;
            }
            if (depth++ == 0)
                exprStart = i + 1;
        } else if (c == ']') {
            // Only the bracket that closes the outermost level ends the expression; inner brackets
            // stay part of its text.
            if (--depth == 0) {
                const std::string_view expr = text.substr(exprStart, i - exprStart);
                add(ieoExpression, expr)->parseExpression(expr, 1);
            }
        } else if (depth == 0 && litStart == std::string_view::npos) {
            litStart = i;
        }
    }
    // Keeps the literal after the last expression. An opening bracket has already reset litStart,
    // so the text behind one that is not closed yields no operation.
    if (depth == 0 && litStart != std::string_view::npos)
        add(ieoLiteral, text.substr(litStart));
}

// Consumes one scope prefix and recurses on the rest, so "TABLE.SEATS.NAME" nests as TABLE, then
// SEATS, then the field NAME. Text without a prefix is cut into fields, quoted literals and brace
// groups. Spaces only separate: [FIRST LAST] joins both values directly, while [FIRST " " LAST]
// puts a space between them.
void TInfoEvalOp::parseExpression(std::string_view text, int depth)
{
    if (depth > kMaxInfoNesting)
        return;
    // The dot keeps "TABLE." and "TABLES." from matching each other's text, so the order of
    // entries is free. Prefixes match in either case, but the stored scope must stay upper case
    // because evalInto compares it exactly.
    static const struct {
        const char* prefix;
        TInfoEvalOpType type;
        const char* scope;
    } prefixes[] = {
        {"TABLES.", ieoForEach, "TABLES"}, {"TABLE.", ieoContext, "TABLE"}, {"SEATS.", ieoForEach, "SEATS"},
        {"SEAT.", ieoContext, "SEAT"},     {"GUESTS.", ieoForEach, "GUESTS"}, {"GUEST.", ieoContext, "GUEST"},
        {"GROUPS.", ieoForEach, "GROUPS"}, {"GROUP.", ieoContext, "GROUP"},
    };
    for (const auto& p : prefixes) {
        const std::string_view prefix = p.prefix;
        if (startsWithNoCase(text, prefix)) {
            // The scope takes over the whole remaining text: in "TABLE.NAME NUMBER" both fields
            // are read from the table. Inside braces parseGroup splits first, so there only NAME
            // would be.
            add(p.type, p.scope)->parseExpression(text.substr(prefix.size()), depth + 1);
            return;
        }
    }

    int braces = 0;
    bool quoted = false;
    size_t tokStart = 0, groupStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' && braces == 0 && !quoted) {
            const std::string_view tok = TrimView(text.substr(tokStart, i - tokStart));
            if (!tok.empty())
                add(ieoEval, tok);
            tokStart = i + 1;
        } else if (c == '"' && braces == 0) {
            // Quoted text is taken untrimmed, so spaces inside the quotes survive.
            if (quoted)
                add(ieoLiteral, text.substr(tokStart, i - tokStart));
            quoted = !quoted;
            tokStart = i + 1;
        } else if (c == '{') {
            if (braces++ == 0)
                groupStart = i + 1;
        } else if (c == '}') {
            if (--braces == 0) {
                const std::string_view group = text.substr(groupStart, i - groupStart);
                add(ieoGroupedEval, group)->parseGroup(group, depth + 1);
                // Continues after the closing brace, otherwise the group's text would be read
                // again as a field.
                tokStart = i + 1;
            }
        }
    }
    if (tokStart < text.size()) {
        const std::string_view rest = TrimView(text.substr(tokStart));
        if (!rest.empty())
            add(ieoEval, rest);
    }
}

// Cuts a group at spaces outside quotes and inner braces and parses each piece on its own, which
// limits a scope prefix to its piece. {NAME " at " TABLE.NUMBER} gives the field NAME, the literal
// " at " and a TABLE scope with NUMBER.
void TInfoEvalOp::parseGroup(std::string_view text, int depth)
{
    if (depth > kMaxInfoNesting)
        return;
    int nested = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            ++nested;
        } else if (c == '}') {
            --nested;
        } else if (c == '"' && nested == 0) {
            if (!quoted) {
                const std::string_view piece = text.substr(start, i - start);
                if (!isBlank(piece))
                    parseExpression(piece, depth);
                // The piece starts at the quote itself, not after it, because parseExpression
                // needs to see the quote to make a literal.
                start = i;
            }
            quoted = !quoted;
        } else if (c == ' ' && nested == 0 && !quoted) {
            const std::string_view piece = text.substr(start, i - start);
            if (!isBlank(piece))
                parseExpression(piece, depth);
            start = i + 1;
        }
    }
    if (start < text.size() && !isBlank(text.substr(start)))
        parseExpression(text.substr(start), depth);
}

// ---------------------------------------------------------------------------------
// Evaluation

struct TInfoEvalOp::Budget {
    // One Budget is passed by reference through a whole evaluation. Once Spent is set it stays
    // set, and each operation still to come stops at once.
    size_t Items = 0;
    bool Spent = false;
    // Counts one more item; false when that is one too many.
    bool TakeItem()
    {
        // Item number kMaxInfoItems is still accepted; the one after it spends the budget.
        if (++Items > kMaxInfoItems)
            Spent = true;
        return !Spent;
    }
    // Appends text, cut at the text bound (at a character's start); false when cut.
    bool Append(std::string& out, std::string_view text)
    {
        if (out.size() + text.size() <= kMaxInfoTextBytes) {
            out += text;
            return true;
        }
        // Reaching this point means the text does not fit, so room is less than text.size() and
        // text[room] may be read. UTF-8 continuation bytes have the form 10xxxxxx; stepping back
        // over them avoids half a character. With room 5 and a two-byte character at bytes 4 and
        // 5, room drops to 4 and the character is left out whole.
        size_t room = kMaxInfoTextBytes - std::min(out.size(), kMaxInfoTextBytes);
        while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80)
            --room;
        out += text.substr(0, room);
        Spent = true;
        return false;
    }
};

// The ellipsis is added after the cut and outside the budget, so a shortened result can be longer
// than kMaxInfoTextBytes by the ellipsis.
std::string TInfoEvalOp::Eval(const TInfoTarget& obj) const
{
    std::string out;
    Budget budget;
    if (!evalInto(obj, out, budget))
        out += kInfoEllipsis;
    return out;
}

bool TInfoEvalOp::evalInto(const TInfoTarget& obj, std::string& out, Budget& budget) const
{
    if (budget.Spent)
        return false;
    // An empty target gives no text but is not a failure, hence true. At the root this also drops
    // the literals of the template, because they are children of the expression.
    if (obj.Empty() && FType != ieoLiteral)
        return true;
    // Stops at the first false, which then travels up through the enclosing scopes and ends the
    // evaluation with the text made so far.
    auto evalAll = [&](const TInfoTarget& t) {
        for (const auto& op : FOps)
            if (!op->evalInto(t, out, budget))
                return false;
        return true;
    };
    switch (FType) {
    case ieoExpression:
    case ieoGroupedEval: return evalAll(obj);
    case ieoLiteral: return budget.Append(out, FFieldName);
    // Moves from the current target to a single related one. Combinations without a branch leave c
    // empty: GROUP is reached from a guest, not from a seat, so a seat needs "GUEST.GROUP.". A
    // group target leads nowhere.
    case ieoContext: {
        TInfoTarget c;
        if (obj.Obj) {
            auto* seat = dynamic_cast<TQV_Seat*>(obj.Obj);
            if (FFieldName == "TABLE")
                c.Obj = tableOf(obj.Obj);
            else if (FFieldName == "SEAT")
                c.Obj = seat;
            else if (FFieldName == "GUEST")
                c.Guest = seat ? seat->GetGuest() : nullptr;
        } else if (obj.Guest) {
            TQV_Seat* seat = obj.Guest->GetSeat();
            if (FFieldName == "TABLE")
                c.Obj = tableOf(seat);
            else if (FFieldName == "SEAT")
                c.Obj = seat;
            else if (FFieldName == "GROUP")
                c.Group = obj.Guest->GetGroup();
            else
                c.Guest = obj.Guest;
        }
        // A missing target skips the whole scope, literals included: [GUEST.NAME ", "] on a vacant
        // seat prints nothing, not a lone comma.
        return c.Empty() || evalAll(c);
    }
    case ieoForEach: {
        // Only floor-plan objects can be walked; for a guest or group target the scope yields
        // nothing.
        if (!obj.Obj)
            return true;
        std::vector<TInfoTarget> items;
        if (FFieldName == "TABLES") {
            TQV_ObjectList list;
            obj.Obj->GetTables(list);
            for (TQV_Object* t : list)
                items.push_back({t, nullptr, nullptr});
        } else {
            // Guests and groups are found through the seats, so their order is the seat order and
            // vacant seats add no guest.
            TQV_ObjectList seats;
            obj.Obj->GetSeats(seats);
            std::vector<TQV_GuestGroup*> groups;
            for (TQV_Object* s : seats) {
                auto* seat = dynamic_cast<TQV_Seat*>(s);
                TQV_Guest* g = seat ? seat->GetGuest() : nullptr;
                if (FFieldName == "SEATS") {
                    items.push_back({s, nullptr, nullptr});
                } else if (g && FFieldName == "GUESTS") {
                    items.push_back({nullptr, g, nullptr});
                } else if (g && FFieldName == "GROUPS") {
                    TQV_GuestGroup* gr = g->GetGroup();
                    // Lists a group once, at its first seated guest: seats with groups A, B, A
                    // give A, B.
                    if (gr && std::find(groups.begin(), groups.end(), gr) == groups.end()) {
                        groups.push_back(gr);
                        items.push_back({nullptr, nullptr, gr});
                    }
                }
            }
        }
        // A scope that finds nothing still cost a walk of the subtree: it counts as one.
        if (items.empty())
            return budget.TakeItem();
        // The line break goes before each item but the first, whether or not the items print
        // something. With [SEATS.GUEST.NAME] and a vacant middle seat the result is "Ann\n\nBob".
        for (size_t i = 0; i < items.size(); ++i) {
            if (!budget.TakeItem() || (i > 0 && !budget.Append(out, "\n")) || !evalAll(items[i]))
                return false;
        }
        return true;
    }
    case ieoEval:
        // Targets carry one pointer. Empty ones returned above, so when neither Guest nor Group is
        // set, Obj can be used without a check.
        if (obj.Guest)
            return budget.Append(out, obj.Guest->GetFieldValue(FFieldName));
        if (obj.Group)
            return budget.Append(out, obj.Group->GetDataset() ? obj.Group->GetDataset()->GetField(FFieldName)
                                                              : std::string());
        return budget.Append(out, obj.Obj->GetFieldValue(FFieldName));
    }
    return true;
}

TInfoEvaluator::TInfoEvaluator(std::string fieldname) : TInfoEvalOp(ieoExpression, std::move(fieldname))
{
    // Must read the member, as the parameter has been moved from. The member also serves as the
    // dictionary key when the evaluator is destroyed.
    parseTemplate(FFieldName);
}

// Reuses the evaluator while some holder keeps it alive; an expired entry is treated as absent and
// overwritten below.
std::shared_ptr<TInfoEvaluator> TInfoEvaluator::Prepare(const std::string& expression)
{
    auto& map = evaluators();
    if (auto it = map.find(expression); it != map.end())
        if (auto live = it->second.lock())
            return live;
    auto* raw = new TInfoEvaluator(expression);
    std::shared_ptr<TInfoEvaluator> ev(raw, [](TInfoEvaluator* e) {
        // The entry is erased only if expired, so one that already refers to a newer evaluator for
        // the same text stays. The lookup reads e->FFieldName and therefore has to come before the
        // delete.
        auto& m = evaluators();
        auto it = m.find(e->FFieldName);
        if (it != m.end() && it->second.expired())
            m.erase(it);
        delete e;
    });
    // Stores a weak reference, so the dictionary itself does not keep an evaluator alive.
    map[expression] = ev;
    return ev;
}

std::string TInfoEvaluator::Evaluate(TQV_Object* obj, const std::string& fieldname)
{
    return TInfoEvaluator(fieldname).Eval(obj);
}

size_t TInfoEvaluator::SharedCount() { return evaluators().size(); }

// ---------------------------------------------------------------------------------
// The label

TQV_LabelObject::TQV_LabelObject() : TQV_Object(qvLabel, TQVRect::Create(0, 0, 50, 50)) {}

TQV_LabelObject::~TQV_LabelObject() = default;

TQV_LabelObject* TQV_LabelObject::Create(int32_t x, int32_t y, const std::string& text, const std::string& fontname,
                                         TQV_Object* linkedobject, int32_t fontsize, int32_t fontstyle,
                                         TQVColor fontcolor, int32_t alignment)
{
    if (!linkedobject)
        throw std::invalid_argument("an info label needs an object to attach to");
    auto l = std::make_unique<TQV_LabelObject>();
    l->FText = text;
    l->FFontName = fontname;
    l->FFontSize = fontsize;
    l->FFontStyle = fontstyle;
    l->FFontColor = fontcolor;
    l->Falignment = alignment;
    // Without a graphics factory the label is still created; DrawGPObject makes the missing font
    // later.
    if (HasGraphicsFactory()) {
        l->FFont = newFont(fontname, fontsize, fontstyle & (FontStyle::Bold | FontStyle::Italic));
        l->FFormat = MakeLabelFormat(alignment);
    }
    // Converts from the owner's top-left corner to its centre, the origin FRect uses. For an owner
    // 100 wide and 60 high, x = 100 and y = 0 become X = 50 and Y = -30.
    l->FRect = TQVRect::Create(x - Round(linkedobject->GetWidth() / 2.0), y - Round(linkedobject->GetHeight() / 2.0),
                               0, 0);
    auto* raw = static_cast<TQV_LabelObject*>(linkedobject->AddLabel(std::move(l)));
    return raw;
}

TQV_LabelObject* TQV_LabelObject::AddObjectLabel(TQV_Object* obj)
{
    return Create(obj->GetWidth(), 0, "Info-Label", "Tahoma", obj, 10, 0, 0xFFFF0000, 0);
}

// The text arrives afterwards through AddXMLText, which only appends to FText. The size and
// evaluator made here match that text only after another UpdateObject.
std::unique_ptr<TQV_LabelObject> TQV_LabelObject::CreateFromXML(const TXmlAttributes& a)
{
    auto l = std::make_unique<TQV_LabelObject>();
    l->FRect = RectFromAttributes(a, "label");
    l->SetAngle(AngleFromAttributes(a));
    l->FFontName = a.Value("font-family");
    l->FFontSize = TextToIntDef(a.Value("font-size"), 10);
    l->FFontColor = TextToColor(a.Value("font-color"), 0xFF000000);
    if (a.Value("font-weight") == "bold")
        l->FFontStyle |= FontStyle::Bold;
    if (a.Value("font-style") == "italic")
        l->FFontStyle |= FontStyle::Italic;
    if (a.Value("text-decoration") == "underline")
        l->FFontStyle |= FontStyle::Underline;
    const std::string align = a.Value("align");
    // An unknown or missing value keeps the default 0, left. The numbers must agree with those in
    // WriteXMLAttributes.
    if (align == "left")
        l->Falignment = 0;
    else if (align == "right")
        l->Falignment = 1;
    else if (align == "center")
        l->Falignment = 2;
    l->UpdateObject();
    return l;
}

// Binds the label to the evaluator of its current text and drops the cached result. FEvaluated has
// to be reset as well, since the host's count need not have moved when only the template changed.
void TQV_LabelObject::prepare()
{
    FEvaluator = TInfoEvaluator::Prepare(FText);
    FCachedValue.clear();
    FEvaluated = false;
    FLastEvalCount = 0;
}

// Renews the evaluator but not the measured size; FRect keeps its old width and height until
// UpdateObject runs.
void TQV_LabelObject::SetText(const std::string& text)
{
    FText = text;
    prepare();
}

// Moves the label between two existing owners; the same owner is a no-op, and a missing old or new
// one throws. The offset in FRect is not converted here.
void TQV_LabelObject::SetLinkedObject(TQV_Object* owner)
{
    TQV_Object* old = GetLabelOwner();
    if (old == owner)
        return;
    if (!old || !owner)
        throw std::invalid_argument("an info label moves from one object to another");
    owner->AddLabel(old->RemoveLabel(this));
}

void TQV_LabelObject::makeFont()
{
    FFont = newFont(FFontName, FFontSize, FFontStyle & (FontStyle::Bold | FontStyle::Italic | FontStyle::Underline));
    FFormat = MakeLabelFormat(Falignment);
}

// Rebuilds what depends on text and font settings. The small bitmap only supplies a canvas to
// measure on. The template text is measured, not its evaluated result, and the extra pixel makes
// up for rounding down: 40.4 becomes 41.
void TQV_LabelObject::UpdateObject()
{
    if (HasGraphicsFactory()) {
        makeFont();
        IQVBitmapPtr bmp = GetGraphicsFactory()->CreateBitmap(10, 10, 0);
        IQVCanvasPtr cvs = bmp->GetGraphics();
        const TQVRectF m = cvs->MeasureString(FText, FFont, TQVRectF::Create(0, 0, 1000, 1000), FFormat);
        FRect.Width = Round(m.Width) + 1;
        FRect.Height = Round(m.Height) + 1;
    }
    prepare();
}

std::string TQV_LabelObject::GetInfoLabelText()
{
    // The evaluator is first set by prepare(), so before that there is only the cached string to
    // answer.
    if (!FEvaluator)
        return FCachedValue;
    IQVModelHost* host = GetModelHost();
    const uint64_t count = host ? host->GetLastModified() : 0;
    // A result computed at count 7 is reused while the count is 7 and replaced at 8. Without a
    // host the count is 0, so the text is evaluated once and kept until prepare() runs.
    if (!FEvaluated || count > FLastEvalCount) {
        FCachedValue = FEvaluator->Eval(GetLabelOwner());
        FEvaluated = true;
        FLastEvalCount = count;
    }
    return FCachedValue;
}

void TQV_LabelObject::MoveRelative(int32_t dx, int32_t dy)
{
    FRect.X += dx;
    FRect.Y += dy;
}

void TQV_LabelObject::MoveAbsolute(int32_t x, int32_t y)
{
    TQV_Object* owner = GetLabelOwner();
    if (!owner) {
        FRect.X = x;
        FRect.Y = y;
        return;
    }
    // With an owner, FRect holds an offset from its centre: for a centre at (200, 150), moving to
    // (230, 140) stores (30, -10).
    const TQVPointF c = owner->GetCenterPt();
    FRect.X = x - Round(c.X);
    FRect.Y = y - Round(c.Y);
}

void TQV_LabelObject::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions, TDrawState drawstate,
                                   const TQVRect*)
{
    // Covers labels made before a graphics factory existed. A font already present is kept, so the
    // font setters show only after UpdateObject.
    if (!FFont)
        makeFont();
    const uint32_t state = cvs->Save();
    cvs->TranslateTransform(float(FRect.Width) / 2, float(FRect.Height) / 2);
    cvs->RotateTransform(FRotationAngle);
    cvs->TranslateTransform(-float(FRect.Width) / 2, -float(FRect.Height) / 2);
    // The room designer shows the raw template, as does a label without an owner, which has
    // nothing to evaluate against.
    const std::string text =
        (!GetLabelOwner() || GetPaintViewMode() == TViewmode::vmRoomDesigner) ? FText : GetInfoLabelText();
    const TQVRectF m = cvs->MeasureString(text, FFont, TQVRectF::Create(0, 0, 1000, 1000), FFormat);
    // Clamped so that drawing does not start left of or above 0: x = 20 with an offset of -50
    // gives 0. The selection frame and GetLabelHitRect read this rectangle, so both follow the
    // last drawing.
    FDrawRect = TQVRectF::Create(float(std::max(0, x + FRect.X)), float(std::max(0, y + FRect.Y)), m.Width, m.Height);
    cvs->DrawString(text, FFont, FDrawRect, FFormat, GetGraphicsFactory()->CreateSolidBrush(FFontColor));
    // Drawn before Restore so that the frame turns with the text.
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

void TQV_LabelObject::DrawSelectionFrame(const IQVCanvasPtr& cvs)
{
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
    cvs->DrawRectangle(HalfBlackPen, FDrawRect.X, FDrawRect.Y, FDrawRect.Width, FDrawRect.Height);
}

// Both flags are ignored. UpdateObject gives the copy its own font and size, while the evaluator
// is shared through Prepare because the text is the same.
std::unique_ptr<TQV_Object> TQV_LabelObject::CreateCopy(bool, bool)
{
    auto l = std::make_unique<TQV_LabelObject>();
    l->FText = FText;
    l->FFontName = FFontName;
    l->FFontSize = FFontSize;
    l->FFontStyle = FFontStyle;
    l->FFontColor = FFontColor;
    l->Falignment = Falignment;
    l->FRotationAngle = FRotationAngle;
    l->FUserObject = FUserObject;
    l->FRect = FRect;
    const TQVRect offset = FRect;
    l->UpdateObject();
    l->FRect.X = offset.X;
    l->FRect.Y = offset.Y;
    return l;
}

std::unique_ptr<TQV_Object> TQV_LabelObject::CreateTableEditorCopy()
{
    TQV_Object* owner = GetLabelOwner();
    // Null here means that no copy was made, whereas null at the end means that the owner took it;
    // the return value does not tell them apart.
    if (!owner)
        return nullptr;
    auto copy = CreateCopy(false, false);
    copy->FUserObject = FUserObject;
    owner->AddLabel(std::move(copy));
    return nullptr;
}

void TQV_LabelObject::WriteXMLAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    if (FRotationAngle != 0)
        file << "angle=\"" << GetAngle() << "\" ";
    file << "font-family=\"" << modelutils::XMLEscape(FFontName) << "\" ";
    file << "font-size=\"" << FFontSize << "\" ";
    if (FFontStyle & FontStyle::Bold)
        file << "font-weight=\"bold\" ";
    if (FFontStyle & FontStyle::Italic)
        file << "font-style=\"italic\" ";
    // Underline has no attribute of its own in older files; this one is optional.
    if (FFontStyle & FontStyle::Underline)
        file << "text-decoration=\"underline\" ";
    // Values other than 1 and 2 are written as left, so they read back as 0.
    file << (Falignment == 1 ? "align=\"right\" " : Falignment == 2 ? "align=\"center\" " : "align=\"left\" ");
    file << "font-color=\"" << GPColorToHexStr(FFontColor) << "\" ";
}

void TQV_LabelObject::WriteXML(std::ostream& file)
{
    file << "<label ";
    WriteXMLAttributes(file);
    file << '>';
    WriteXMLTextLines(file, FText);
    file << "</label>\n";
    // Stream errors stick, so one check at the end also catches a failure in an earlier write.
    if (!file)
        throw std::ios_base::failure("writing an info label failed");
}

void RegisterLabelElements()
{
    TQV_ElementClass cls;
    cls.Place = TQV_ElementPlace::epLabel;
    cls.Create = [](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
        return std::unique_ptr<TQV_Object>(TQV_LabelObject::CreateFromXML(a));
    };
    RegisterObjectElement("label", cls);
}

} // namespace qv
