/*
 * Keeps a room's named print rectangles: moves their grips, and reads and writes them as XML. Each
 * area lives behind its own unique_ptr, so a reference handed out by the add methods survives
 * growth of the list and ends when that item is deleted or the list is cleared. Moving a grip can
 * leave a negative size; reading from XML runs Normalize to undo that, while AddPrintArea and
 * SetPrintAreaPos store the rectangle as it comes.
 */
#include "model/printareas.h"

#include "core/numbers.h"
#include "core/xmlescape.h"
#include "model/modelutils.h"
#include "model/objxml.h"
#include "model/qvobjs.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qv {

void TPrintAreaItem::Assign(const TPrintAreaItem& source)
{
    FAreaName = source.FAreaName;
    FAreaRect = source.FAreaRect;
}

namespace {
int32_t checkedSub(int32_t a, int32_t b)
{
    int32_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        throw std::overflow_error("print area size does not fit into 32 bits");
    return r;
}
} // namespace

void TPrintAreaItem::SetPrintAreaPos(TPrintAreaHandle pah, const TQVPointF& pt)
{
    const int32_t x = modelutils::Round(pt.X);
    const int32_t y = modelutils::Round(pt.Y);
    TQVRect& r = FAreaRect;
    switch (pah) {
    case pahLeft: {
        // The right edge stays put: X 10 and Width 50 dragged to x 30 give d 20, Width 30 and X
        // 30. X is written last, after both checked subtractions, so an overflow leaves the
        // rectangle unchanged.
        int32_t d = checkedSub(x, r.X);
        r.Width = checkedSub(r.Width, d);
        r.X = x;
        break;
    }
    case pahTop: {
        int32_t d = checkedSub(y, r.Y);
        r.Height = checkedSub(r.Height, d);
        r.Y = y;
        break;
    }
    case pahRight: r.Width = checkedSub(x, r.X); break;
    case pahBottom: r.Height = checkedSub(y, r.Y); break;
    case pahIcon:
        r.X = x;
        r.Y = y;
        break;
    }
}

void TPrintAreaItem::Normalize()
{
    auto span = [](int32_t& pos, int32_t& size) {
        // Sums in 64 bits, so position plus size cannot overflow. Position 100 with size -30 has
        // its ends swapped and becomes position 70 with size 30.
        int64_t from = pos, to = int64_t(pos) + size;
        if (to < from)
            std::swap(from, to);
        // Clamping the two ends, not the size, keeps the part inside the world; an area wholly
        // outside ends with size 0.
        from = std::clamp<int64_t>(from, -kMaxWorldUnits, kMaxWorldUnits);
        to = std::clamp<int64_t>(to, -kMaxWorldUnits, kMaxWorldUnits);
        pos = int32_t(from);
        size = int32_t(to - from);
    };
    span(FAreaRect.X, FAreaRect.Width);
    span(FAreaRect.Y, FAreaRect.Height);
}

TPrintAreaItem& TPrintAreas::AddPrintArea(std::string AName, const TQVRect& parect)
{
    FItems.push_back(std::make_unique<TPrintAreaItem>(std::move(AName), parect));
    return *FItems.back();
}

TPrintAreaItem& TPrintAreas::AddPrintAreaFromXML(const TXmlAttributes& xmlattribs)
{
    // A size may be negative: an area written inside out by an older version.
    const auto num = [&](const char* name) { return CoordFromAttributes(xmlattribs, "printarea", name); };
    TPrintAreaItem& item = AddPrintArea(xmlattribs.Value("name"),
                                        TQVRect::Create(num("left"), num("top"), num("width"), num("height")));
    item.Normalize();
    return item;
}

void TPrintAreas::WriteXML(std::ostream& file) const
{
    for (const auto& it : FItems) {
        const TQVRect& r = it->FAreaRect;
        // Integers through to_string: a stream's locale could group digits.
        file << "<printarea name=\"" + modelutils::XMLEscape(it->FAreaName) + "\" left=\"" + std::to_string(r.X) +
                    "\" top=\"" + std::to_string(r.Y) + "\" width=\"" + std::to_string(r.Width) +
                    "\" height=\"" + std::to_string(r.Height) + "\" />\n";
    }
}

TPrintAreaItem* TPrintAreas::GetByName(std::string_view aName)
{
    for (const auto& it : FItems)
        if (modelutils::SameText(it->FAreaName, aName))
            return it.get();
    return nullptr;
}

TRoom* TPrintAreas::GetRoom() const { return FGroup ? FGroup->GetRoom() : nullptr; }

void TPrintAreas::Delete(size_t i)
{
    if (i >= FItems.size())
        throw std::out_of_range("print area index out of range");
    FItems.erase(FItems.begin() + std::ptrdiff_t(i));
}

} // namespace qv
