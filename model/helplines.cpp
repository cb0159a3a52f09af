#include "model/helplines.h"

#include "core/numbers.h"
#include "core/xmlescape.h"
#include "model/modelutils.h"

#include <cmath>
#include <stdexcept>

namespace qv {

namespace {

const char* typeName(THelpLineType t) { return t == hlVert ? "vertical" : "horizontal"; }

void writeLine(std::ostream& file, THelpLineType t, const std::string& pos)
{
    file << "<help-line type=\"" << typeName(t) << "\" position=\"" << modelutils::XMLEscape(pos) << "\" />\n";
}

// Both attributes must be there and not empty; answers the line type.
bool lineType(const TXmlAttributes& a, THelpLineType& t)
{
    const std::string* type = a.Find("type");
    const std::string* pos = a.Find("position");
    if (!type || !pos || type->empty() || pos->empty())
        return false;
    t = modelutils::SameText(*type, "vertical") ? hlVert : hlHorz;
    return true;
}

} // namespace

THelpLineItem* THelpLines::AddHelpLine(THelpLineType type, float position)
{
    // Beyond the single range a position could be written but never read back.
    if (!(position >= 0) || !std::isfinite(position))
        return nullptr;
    FItems.push_back(std::make_unique<THelpLineItem>(type, position));
    return FItems.back().get();
}

void THelpLines::WriteRoomXML(std::ostream& file) const
{
    for (const auto& it : FItems)
        writeLine(file, it->HelpLineType, modelutils::FloatToText(it->Position));
}

void THelpLines::AddHelpLineFromRoomXML(const TXmlAttributes& attribs)
{
    THelpLineType t;
    if (!lineType(attribs, t))
        return;
    // Commas are decimal points too; a text that is no number gives -1 and no line.
    AddHelpLine(t, TextToFloat(attribs.Value("position"), -1.0f));
}

void THelpLines::WriteXML(std::ostream& file) const
{
    for (const auto& it : FItems)
        writeLine(file, it->HelpLineType, FormatMillimetres(it->Position));
}

void THelpLines::AddHelpLineFromXML(const TXmlAttributes& attribs)
{
    THelpLineType t;
    if (!lineType(attribs, t))
        return;
    AddHelpLine(t, LengthTextToMM(attribs.Value("position")));
}

void THelpLines::Delete(size_t i)
{
    if (i >= FItems.size())
        throw std::out_of_range("help line index out of range");
    FItems.erase(FItems.begin() + std::ptrdiff_t(i));
}

} // namespace qv
