/*
 * Draws, searches, numbers, copies and dissolves groups of room objects. Children keep their
 * places relative to the group's top-left corner; the group's turn about its middle comes on top,
 * so drawing, hit testing and ungrouping go through the same steps: move to the corner, then turn
 * about the middle. Counting, finding and numbering tables walk the tree recursively and treat a
 * group that IsTable accepts as one table. CreateFromList turns places in the room into places in
 * the group, and Ungroup maps them back.
 */
#include "model/objgroups.h"

#include "core/format.h"
#include "core/numbers.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/modelutils.h"
#include "model/objxml.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace qv {

using modelutils::Round;

namespace {

constexpr TQVColor kSelectedGroupFill = 0x20FF0000;

TQV_ObjectGroup* asObjectGroup(TQV_Object* obj) { return dynamic_cast<TQV_ObjectGroup*>(obj); }

// The group's own turn about its middle, prepended to gt.
TQVAffine groupTransform(const TQVAffine& gt, const TQV_Object& g, double angle)
{
    // A point passes these steps from the last to the first, so the middle stays put whatever the
    // angle: in a 100 x 40 group at (10, 20) the point (50, 20) goes to (0, 0), is turned there,
    // returns to (50, 20) and lands at (60, 40).
    TQVAffine m = gt;
    m.Translate(g.FRect.X, g.FRect.Y);
    m.Translate(g.FRect.Width / 2.0, g.FRect.Height / 2.0);
    m.Rotate(angle);
    m.Translate(-g.FRect.Width / 2.0, -g.FRect.Height / 2.0);
    return m;
}

// A corner or size beyond 32 bits ends in std::overflow_error.
int32_t narrowExtent(int64_t v) { return modelutils::Narrow(v, "group extent"); }

} // namespace

TQVRect RectFromAttributes(const TXmlAttributes& attrs, std::string_view element)
{
    return CheckedRectFromAttributes(attrs, element);
}

// ---------------------------------------------------------------------------------
// TQV_GroupBase

void TQV_GroupBase::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                                 TDrawState drawstate, const TQVRect* cliprect)
{
    cvs->SetCompositingMode(TQVCompositingMode::qvCmSourceOver);
    // Restored at the end, so the group's move and turn reach its children but nothing drawn after
    // the group.
    const uint32_t state = cvs->Save();
    const float w = float(FRect.Width), h = float(FRect.Height);
    cvs->TranslateTransform(float(x + FRect.X), float(y + FRect.Y));
    cvs->TranslateTransform(w / 2, h / 2);
    cvs->RotateTransform(FRotationAngle);
    cvs->TranslateTransform(-w / 2, -h / 2);
    if (GetSelected() && drawstate != dsReportRender && drawstate != dsPrinting && drawstate != dsThumbnailRender)
        cvs->FillRectangle(GetGraphicsFactory()->CreateSolidBrush(kSelectedGroupFill), 0, 0, FRect.Width,
                           FRect.Height);
    // In the selection pass a group shows only its own tint and frame; its children are not
    // visited.
    if (drawstate != dsSelectionRender) {
        for (int32_t i = 0; i < GetChildCount(); ++i) {
            TQV_Object* c = GetChild(i);
            // The clip rectangle is used up by this test and not handed on. The offset is 0, 0
            // because the canvas origin already sits at the group's corner.
            if (!c->IsClipped(cliprect))
                c->DrawGPObject(cvs, 0, 0, viewoptions, drawstate, nullptr);
        }
    }
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

// A lone table, a table group of three tables and a plain group of two count 1 + 1 + 2 = 4.
// IsTable of a group calls this method again, but only further down the tree, so the recursion
// ends.
int32_t TQV_GroupBase::GetTableCount()
{
    int32_t n = 0;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (c->FObjType == qvTable)
            ++n;
        else if (TQV_ObjectGroup* g = asObjectGroup(c))
            n += g->IsTable() ? 1 : g->GetTableCount();
    }
    return n;
}

TQV_Object* TQV_GroupBase::GetTable(int32_t index)
{
    // A negative index would pass the index < covered test below at the first group.
    if (index < 0)
        return nullptr;
    // Has to count exactly as GetTableCount does. With a table, a table group and a plain group of
    // two, index 2 drops to 1 after the table and to 0 after the table group, so the plain group
    // answers with its first table.
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (c->FObjType == qvTable) {
            if (index == 0)
                return c;
            --index;
        } else if (TQV_ObjectGroup* g = asObjectGroup(c)) {
            const bool table = g->IsTable();
            const int32_t covered = table ? 1 : g->GetTableCount();
            if (index < covered)
                return table ? g : g->GetTable(index);
            index -= covered;
        }
    }
    return nullptr;
}

void TQV_GroupBase::RenumTables(int32_t& counter)
{
    // A group that is a table gets its index from the group around it; the tables inside it are
    // not numbered.
    if (GetChildCount() == 0 || IsTable())
        return;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (c->IsTable()) {
            // A labelled table uses up no number: from counter 4, an unlabelled, a labelled and
            // another unlabelled table leave indices 4 and 5 on the unlabelled ones and counter at
            // 6.
            if (c->FLabel.empty())
                c->FTableIdx = counter++;
        } else if (TQV_ObjectGroup* g = asObjectGroup(c)) {
            g->RenumTables(counter);
        }
    }
}

// ---------------------------------------------------------------------------------
// TQV_ObjectGroup

TQV_ObjectGroup::TQV_ObjectGroup(const TQVRect& rect) : TQV_GroupBase(qvObjGroup, rect) {}

TQV_ObjectGroup::TQV_ObjectGroup(const TGUID& guid, const TQVRect& rect) : TQV_GroupBase(guid, qvObjGroup, rect) {}

std::unique_ptr<TQV_ObjectGroup> TQV_ObjectGroup::CreateFromList(const TQV_ObjectList& list, bool bCopyGuests)
{
    auto group = std::make_unique<TQV_ObjectGroup>();
    // Without this return R - L would overflow on the starting values below.
    if (list.empty())
        return group;
    int64_t L = INT64_MAX, T = INT64_MAX, R = INT64_MIN, B = INT64_MIN;
    // Bounding rectangles (30, 40, 20, 10) and (60, 10, 10, 10) give L = 30, T = 10, R = 70, B =
    // 50, hence a group rectangle of (30, 10, 40, 40). The right and bottom edges are added in 64
    // bits so they cannot wrap.
    for (TQV_Object* o : list) {
        const TQVRect b = o->CalcBoundingRect();
        L = std::min<int64_t>(L, b.X);
        T = std::min<int64_t>(T, b.Y);
        R = std::max<int64_t>(R, int64_t(b.X) + b.Width);
        B = std::max<int64_t>(B, int64_t(b.Y) + b.Height);
    }
    const TQVRect rect = TQVRect::Create(narrowExtent(L), narrowExtent(T), narrowExtent(R - L), narrowExtent(B - T));
    for (TQV_Object* o : list) {
        // Move first, copy second: the copy takes its place within the group from the shifted
        // original.
        o->FRect.X = narrowExtent(int64_t(o->FRect.X) - L);
        o->FRect.Y = narrowExtent(int64_t(o->FRect.Y) - T);
        group->AddChild(o->CreateCopy(bCopyGuests, true));
    }
    group->FRect = rect;
    // The centre is relative to the group's corner, (20, 20) for a 40 x 40 group.
    group->FRotCenter = TQVPointF{float(rect.Width / 2.0), float(rect.Height / 2.0)};
    return group;
}

std::unique_ptr<TQV_ObjectGroup> TQV_ObjectGroup::CreateFromXML(const TGUID& guid, const TXmlAttributes& attrs)
{
    auto g = std::make_unique<TQV_ObjectGroup>(guid, RectFromAttributes(attrs, "object-group"));
    g->ReadGroupAttributes(attrs);
    return g;
}

void TQV_ObjectGroup::ReadGroupAttributes(const TXmlAttributes& attrs)
{
    FTableGroup = TextToBool(attrs.Value("table"), false);
    FHint = HintFromAttributes(attrs);
    FRotationAngle = float(AngleFromAttributes(attrs));
    FLabel = attrs.Value("label");
}

std::unique_ptr<TQV_Object> TQV_ObjectGroup::Ungroup()
{
    TQV_Object* parent = GetParent();
    if (!parent)
        throw std::logic_error("Ungroup: the group has no parent to take its children");
    // Read before the removal, after which the group has no index. The children go in from this
    // index on in their old order, so the drawing order among the siblings is kept.
    const int32_t at = parent->IndexOfChild(this);
    // From here self alone keeps this group alive; the loop still uses its members, so self must
    // last until the return.
    std::unique_ptr<TQV_Object> self = parent->RemoveChild(this);
    const TQVAffine m = groupTransform(TQVAffine(), *this, FRotationAngle);
    int32_t i = 0;
    while (GetChildCount() > 0) {
        std::unique_ptr<TQV_Object> c = RemoveChild(GetChild(0));
        double cx, cy;
        // The middle is mapped, not the corner, because the child then turns by the same angle
        // itself. In a 100 x 100 group at (100, 100) with a half turn, a 20 x 10 child at (0, 0)
        // has its middle (10, 5) mapped to (190, 195), so its corner becomes (180, 190).
        m.Map(c->FRect.X + c->FRect.Width / 2.0, c->FRect.Y + c->FRect.Height / 2.0, cx, cy);
        c->FRect.X = Round(cx - c->FRect.Width / 2.0);
        c->FRect.Y = Round(cy - c->FRect.Height / 2.0);
        c->RotateRelative(FRotationAngle);
        c->ApplyEditTransform();
        parent->InsertChild(size_t(at + i), std::move(c));
        ++i;
    }
    return self;
}

std::string TQV_ObjectGroup::GetTableID()
{
    // Inside another table the outer one gives the name. Otherwise the label wins over the number,
    // which is shown counting from 1.
    TQV_Object* outer = GetOuterTable(this);
    if (outer != this)
        return outer->GetTableID();
    if (!FLabel.empty())
        return FLabel;
    return Format(GetUILText("UI_LABELS", "AUTO_TABLE_NAME", "Table %d"), FTableIdx + 1);
}

bool TQV_ObjectGroup::HasFirstSeat()
{
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (c->GetSeatCount() > 0 && c->HasFirstSeat())
            return true;
    }
    return false;
}

void TQV_ObjectGroup::RenumSeats(int32_t& counter)
{
    // A table group hands the running number from child to child, so seats count on across its
    // tables; in a plain group it starts at 0 again for every child.
    int32_t running = counter;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (!FTableGroup)
            running = 0;
        if (c->GetSeatCount() > 0)
            c->RenumSeats(running);
    }
    counter = running;
}

TQV_Object* TQV_ObjectGroup::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected,
                                         bool bSearchInGroups, int32_t& hitarea)
{
    const TQVAffine m = groupTransform(gt, *this, GetRotAngle());
    // A point outside the turned rectangle ends the search before any child is asked.
    if (!MappedRectContains(m, 0, 0, FRect.Width, FRect.Height, pt.X, pt.Y))
        return nullptr;
    TQV_Object* found = nullptr;
    // Without bSearchInGroups a user's group is hit as a whole; groups with another FObjType look
    // into their children regardless.
    if (bSearchInGroups || FObjType != qvObjGroup) {
        for (int32_t i = GetChildCount() - 1; i >= 0; --i) {
            TQV_Object* r = GetChild(i)->GetObjectAt(pt, m, bSelected, bSearchInGroups, hitarea);
            if (!r)
                continue;
            found = r;
            // A chair ends the search at once. After any other hit the loop goes on, so a chair
            // lying beneath that object is still found.
            if (r->FObjType == qvChair)
                return r;
        }
    }
    if (found)
        return found;
    if (bSelected && !GetSelected())
        return nullptr;
    // hitarea is 0 inside and 1 to 4 at the corners, clockwise from the top left of the unturned
    // rectangle. The corners are mapped before the comparison, so their 20-unit squares do not
    // grow with a scale in gt.
    if (GetSelected()) {
        hitarea = 0;
        const double cx[4] = {0, double(FRect.Width), double(FRect.Width), 0};
        const double cy[4] = {0, 0, double(FRect.Height), double(FRect.Height)};
        for (int i = 0; i < 4; ++i) {
            double x, y;
            m.Map(cx[i], cy[i], x, y);
            if (pt.X >= x - 10 && pt.X < x + 10 && pt.Y >= y - 10 && pt.Y < y + 10) {
                hitarea = i + 1;
                break;
            }
        }
    }
    return this;
}

void TQV_ObjectGroup::WriteXMLAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    // Angle and table mark are left out at their defaults, 0 and false, which the reader falls
    // back to.
    if (FRotationAngle != 0)
        file << "angle=\"" << GetAngle() << "\" ";
    if (FTableGroup)
        file << "table=\"1\" ";
}

float TQV_ObjectGroup::CalculateScore()
{
    float sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        const float s = GetChild(i)->CalculateScore();
        sum += s;
        if (s != 0)
            ++n;
    }
    // Children scoring 0 do not pull the average down: 4, 0 and 2 give 6 / 2 = 3.
    return n == 0 ? 0 : sum / float(n);
}

std::unique_ptr<TQV_ObjectGroup> TQV_ObjectGroup::NewEmptyCopy() const
{
    return std::make_unique<TQV_ObjectGroup>(FRect);
}

void TQV_ObjectGroup::CopyGroupFieldsTo(TQV_ObjectGroup& copy) const
{
    CopyBaseFieldsTo(copy);
    copy.FObjType = FObjType;
    // A copy of a table group is still one table, with its hint.
    copy.FTableGroup = FTableGroup;
    copy.FHint = FHint;
}

std::unique_ptr<TQV_Object> TQV_ObjectGroup::CreateCopy(bool bCopyGuests, bool bCopyMetadata)
{
    // NewEmptyCopy is virtual, so a derived group can supply its own class here without overriding
    // CreateCopy.
    std::unique_ptr<TQV_ObjectGroup> copy = NewEmptyCopy();
    CopyGroupFieldsTo(*copy);
    for (int32_t i = 0; i < GetChildCount(); ++i)
        copy->AddChild(GetChild(i)->CreateCopy(bCopyGuests, bCopyMetadata));
    for (int32_t i = 0; i < GetLabelCount(); ++i)
        copy->AddLabel(GetLabel(i)->CreateCopy(false, false));
    return copy;
}

std::unique_ptr<TQV_Object> TQV_ObjectGroup::CreateTableEditorCopy()
{
    std::unique_ptr<TQV_ObjectGroup> copy = NewEmptyCopy();
    CopyGroupFieldsTo(*copy);
    // Children make their own editor copies; unlike CreateCopy, labels are not taken along.
    for (int32_t i = 0; i < GetChildCount(); ++i)
        copy->AddChild(GetChild(i)->CreateTableEditorCopy());
    return copy;
}

// A marked group with fewer than two tables or without seats counts as a plain group.
bool TQV_ObjectGroup::IsTable() { return FTableGroup && GetTableCount() > 1 && GetSeatCount() > 0; }

int32_t TQV_ObjectGroup::occupiedSeats()
{
    int32_t n = 0;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (!c->IsTable())
            continue;
        if (TQV_ObjectGroup* g = asObjectGroup(c)) {
            n += g->occupiedSeats();
        } else if (c->FObjType == qvTable) {
            int32_t total = 0, occupied = 0;
            c->CalcSeatCount(total, occupied);
            n += occupied;
        }
    }
    return n;
}

bool TQV_ObjectGroup::HasGuests() { return occupiedSeats() > 0; }

void WriteObjectListXML(const TQV_ObjectList& list, std::ostream& file)
{
    for (TQV_Object* o : list)
        o->WriteXML(file);
}

} // namespace qv
