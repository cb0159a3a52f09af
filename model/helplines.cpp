#include "model/helplines.h"

#include "model/modelutils.h"

#include <cstdio>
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

std::string formatMillimetres(double v)
{
    char buf[64];
    // "%.2f" in the C locale; the program never switches LC_NUMERIC.
    std::snprintf(buf, sizeof buf, "%.2fmm", v);
    for (char* p = buf; *p; ++p)
        if (*p == ',')
            *p = '.';
    return buf;
}

} // namespace

double LengthTextToMillimetres(std::string_view text)
{
    std::string t = modelutils::Trim(text);
    for (char& c : t)
        if (c == ',')
            c = '.';
    if (t.empty() || t.back() == '%' || t.size() < 2)
        return 0;
    std::string unit = modelutils::UpperCase(t.substr(t.size() - 2));
    double factor = 0;
    if (unit == "CM")
        factor = 28346.4567;
    else if (unit == "MM")
        factor = 2834.64567;
    else if (unit == "PT")
        factor = 1000;
    else if (unit == "IN")
        factor = 72000;
    else if (unit == "TW")
        factor = 50;
    if (factor == 0)
        return 0;
    auto n = modelutils::ParseFloat(t.substr(0, t.size() - 2));
    if (!n)
        return 0;
    float millipoints = float(factor * *n);
    return millipoints / 2834.64567;
}

THelpLineItem* THelpLines::AddHelpLine(THelpLineType type, float position)
{
    if (!(position >= 0))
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
    auto pos = modelutils::ParseFloat(attribs.Value("position"));
    AddHelpLine(t, pos ? float(*pos) : -1.0f);
}

void THelpLines::WriteXML(std::ostream& file) const
{
    for (const auto& it : FItems)
        writeLine(file, it->HelpLineType, formatMillimetres(it->Position));
}

void THelpLines::AddHelpLineFromXML(const TXmlAttributes& attribs)
{
    THelpLineType t;
    if (!lineType(attribs, t))
        return;
    AddHelpLine(t, float(LengthTextToMillimetres(attribs.Value("position"))));
}

void THelpLines::Delete(size_t i)
{
    if (i >= FItems.size())
        throw std::out_of_range("help line index out of range");
    FItems.erase(FItems.begin() + std::ptrdiff_t(i));
}

} // namespace qv
