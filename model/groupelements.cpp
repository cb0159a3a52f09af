/*
 * Teaches the object reader the XML elements of groups, dance floors and designer segments by
 * registering a creating function under each element name. The functions run later, when such an
 * element is read, and hand back the new object, or nullptr when there is none to hand back. The
 * "table-segment" entry is the special case: it is fetched from the registry, wrapped and
 * registered again, so the order of the calls matters.
 */
#include "model/groupelements.h"

#include "model/dancefloor.h"
#include "model/decor.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/segobjects.h"
#include "model/tablelibrary.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "model/tegroups.h"

namespace qv {

void RegisterGroupElements()
{
    // Tables first: their "table-segment" reader is extended below for dance floors.
    RegisterTableElements();
    RegisterDecorElements();
    // The lambda asks TableFactory() on each resize, so no reference to a factory is kept here.
    SetResizeTableHook([](TQV_Table& t, int32_t w, int32_t h) { return TableFactory().ResizeTable(t, w, h); });

    RegisterObjectElement("group", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                        return std::unique_ptr<TQV_Object>(TQV_Group::CreateFromXML(a));
                                    }});
    // Designer groups are written as plain groups: read into a designer tree, a group
    // is a designer group again, numbering its seats on and never turned.
    RegisterObjectElement("object-group", {[](TQV_ObjectReader&, TQV_Object* parent, const TXmlAttributes& a) {
                                               const TGUID guid = TQV_Object::ReadGuidfromAttribs(a);
                                               // The parent alone decides the class. A null parent
                                               // fails both casts, so a group at the top level
                                               // becomes a plain TQV_ObjectGroup.
                                               if (!dynamic_cast<TQV_TEGroup*>(parent) &&
                                                   !dynamic_cast<TQV_TEObjectGroup*>(parent))
                                                   return std::unique_ptr<TQV_Object>(
                                                       TQV_ObjectGroup::CreateFromXML(guid, a));
                                               auto g = std::make_unique<TQV_TEObjectGroup>(
                                                   guid, RectFromAttributes(a, "object-group"));
                                               g->ReadGroupAttributes(a);
                                               // Has to come after ReadGroupAttributes, so that
                                               // zero replaces any angle the attributes may have
                                               // set.
                                               g->FRotationAngle = 0;
                                               return std::unique_ptr<TQV_Object>(std::move(g));
                                           }});
    TQV_ElementClass floor;
    floor.Create = [](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
        return std::unique_ptr<TQV_Object>(TQV_Dancefloor::CreateFromXML(a));
    };
    floor.IsTable = true; // its segments follow as "table-segment" elements
    RegisterObjectElement("dancefloor", floor);
    RegisterObjectElement("tb-segment", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                             return std::unique_ptr<TQV_Object>(TQV_SegmentObject::CreateFromXML(a));
                                         }});

    const TQV_ElementClass* tableSegment = FindObjectElement("table-segment");
    // A copy of the registered class, so settings not changed below carry over into the new
    // registration. If nothing is registered under that name, a default one is used.
    TQV_ElementClass segment = tableSegment ? *tableSegment : TQV_ElementClass{};
    segment.Place = TQV_ElementPlace::epChildOfTable;
    // The capture is initialised before the assignment takes place, so tableCreate holds the
    // earlier reader. It is held by value because segment is a local that is gone when the
    // function runs.
    segment.Create = [tableCreate = segment.Create](TQV_ObjectReader& r, TQV_Object* parent,
                                                    const TXmlAttributes& a) -> std::unique_ptr<TQV_Object> {
        if (auto* d = dynamic_cast<TQV_Dancefloor*>(parent)) {
            // The floor takes the segment itself, so there is no separate object to return.
            d->AppendSegment(TTableSegment::CreateFromDancefloorXML(a, d->FLabelRect));
            return nullptr;
        }
        return tableCreate ? tableCreate(r, parent, a) : nullptr;
    };
    RegisterObjectElement("table-segment", segment);
    // Last: the library's dance floor reader builds on the one above.
    RegisterLibraryElements();
}

} // namespace qv
