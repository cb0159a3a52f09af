#pragma once
// Groups of room objects. TQV_GroupBase is what the user's object groups and the
// room's root group share: drawing their children, counting, finding and
// numbering the tables inside them. TQV_ObjectGroup is the group the user makes
// from a selection; marked as a table group it acts as one table with seats
// numbered across its tables.

#include "model/qvobjs.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace qv {

class TQV_GroupBase : public TQV_Object {
public:
    using TQV_Object::TQV_Object;

    // Keeps the children in drawing order; the table designer's groups override it.
    virtual void SortObjects() {}

    std::string GetTypeID() const override { return "QV_GROUP"; }
    void DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                      TDrawState drawstate, const TQVRect* cliprect) override;

    // Tables of the subtree: a table group counts as one table, a plain group
    // as the tables inside it.
    int32_t GetTableCount();
    // The index-th table in that counting, or none past the end.
    TQV_Object* GetTable(int32_t index);
    // Gives the unnamed tables of the subtree their indices, counting on from counter.
    virtual void RenumTables(int32_t& counter);
};

class TQV_ObjectGroup : public TQV_GroupBase {
public:
    explicit TQV_ObjectGroup(const TQVRect& rect = {});
    TQV_ObjectGroup(const TGUID& guid, const TQVRect& rect);

    // A group around copies of the listed objects, placed at their common top-left
    // corner. The listed objects themselves are moved by that corner (the caller
    // frees them); an empty list gives an empty group at (0, 0, 0, 0).
    static std::unique_ptr<TQV_ObjectGroup> CreateFromList(const TQV_ObjectList& list, bool bCopyGuests);
    // "table", "hint", "left", "top", "width", "height", "angle", "label".
    static std::unique_ptr<TQV_ObjectGroup> CreateFromXML(const TGUID& guid, const TXmlAttributes& attrs);
    // The attributes above but the rectangle.
    void ReadGroupAttributes(const TXmlAttributes& attrs);

    // Moves the children into the parent at the group's place, each turned by the
    // group's angle. The group is left empty and detached and handed back to the
    // caller, who frees it.
    std::unique_ptr<TQV_Object> Ungroup();

    bool FTableGroup = false;

    std::string GetTypeID() const override { return "QV_OBJECT_GROUP"; }
    std::string GetTableID() override;
    bool HasFirstSeat() override;
    void RenumSeats(int32_t& counter) override;
    TQV_Object* GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                            int32_t& hitarea) override;
    void WriteXMLAttributes(std::ostream& file) override;
    float CalculateScore() override;
    std::unique_ptr<TQV_Object> CreateCopy(bool bCopyGuests, bool bCopyMetadata) override;
    std::unique_ptr<TQV_Object> CreateTableEditorCopy() override;
    bool IsTable() override;
    bool HasGuests() override;

protected:
    // A new, empty group of this class for copies.
    virtual std::unique_ptr<TQV_ObjectGroup> NewEmptyCopy() const;
    void CopyGroupFieldsTo(TQV_ObjectGroup& copy) const;

private:
    int32_t occupiedSeats();
};

// Writes every listed object's element in list order; the caller writes the
// surrounding root element.
void WriteObjectListXML(const TQV_ObjectList& list, std::ostream& file);

// Reads "left", "top", "width", "height" (0 where missing or not a number), each
// kept within the world's range (CheckedRectFromAttributes); element names the
// element in the log.
TQVRect RectFromAttributes(const TXmlAttributes& attrs, std::string_view element = "object");

} // namespace qv
