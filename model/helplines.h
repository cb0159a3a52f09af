#pragma once
// Horizontal and vertical guide lines of a room view or of the card designer.

#include "model/types.h"
#include "platform/xmlparser.h"

#include <memory>
#include <ostream>
#include <vector>

namespace qv {

class THelpLineItem {
public:
    THelpLineItem() = default;
    THelpLineItem(THelpLineType t, float pos) : HelpLineType(t), Position(pos) {}
    void Assign(const THelpLineItem& source)
    {
        HelpLineType = source.HelpLineType;
        Position = source.Position;
    }

    THelpLineType HelpLineType = hlHorz;
    float Position = 0; // Y of a horizontal line, X of a vertical one
};

class THelpLines {
public:
    // A position below 0 or not finite adds nothing (answers none).
    THelpLineItem* AddHelpLine(THelpLineType type, float position);

    // Room form: positions in room units, written with "." as decimal point.
    void WriteRoomXML(std::ostream& file) const;
    void AddHelpLineFromRoomXML(const TXmlAttributes& attribs);
    // Card form: positions as millimetre lengths ("12.50mm").
    void WriteXML(std::ostream& file) const;
    void AddHelpLineFromXML(const TXmlAttributes& attribs);

    size_t Count() const { return FItems.size(); }
    THelpLineItem& GetItem(size_t i) { return *FItems.at(i); }
    const THelpLineItem& GetItem(size_t i) const { return *FItems.at(i); }
    void Delete(size_t i);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<THelpLineItem>> FItems;
};

} // namespace qv
