/*
 * Holds what drawing devices have in common: reading event scripts into the meta information,
 * default operations that a device may override, and the construction of a text region. Of the
 * defaults, setpage and setcomplextextcontext store their arguments in the driver and the others
 * do nothing. A text region is measured by the renderer while it is being constructed.
 */
#include "reports/gvx/gvxdriver.h"

#include "reports/gvx/gvxescape.h"
#include "reports/gvx/gvxrenderer.h"

namespace qv {

void ClearMetaInfo(TSVGMetaInfo& info) { info = TSVGMetaInfo{}; }

void ParseMetaEvents(TSVGMetaInfo& info, std::string_view events)
{
    static constexpr std::pair<std::string_view, std::string TSVGMetaInfo::*> prefixes[] = {
        {"onclick=", &TSVGMetaInfo::FOnClick},         {"onmousedown=", &TSVGMetaInfo::FOnMouseDown},
        {"onmouseup=", &TSVGMetaInfo::FOnMouseUp},     {"onmouseover=", &TSVGMetaInfo::FOnMouseOver},
        {"onmouseout=", &TSVGMetaInfo::FOnMouseOut},
    };
    // Walks the lines without copying them. The loop ends through the break when a line reaches
    // the end of the text, so a last line without a line break is read as well.
    size_t start = 0;
    while (start <= events.size()) {
        size_t end = events.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = events.size();
        const std::string_view line = events.substr(start, end - start);
        for (const auto& [prefix, field] : prefixes) {
            if (!line.starts_with(prefix))
                continue;
            // The quote after "=" and the closing quote are dropped.
            const size_t from = prefix.size() + 1;
            // For onclick="go()" the line has 14 characters and the script starts at 9, which
            // leaves 14 - 1 - 9 = 4 characters, go().
            info.*field = line.size() > from ? UnescapeGvxText(line.substr(from, line.size() - 1 - from)) : "";
            break;
        }
        if (end == events.size())
            break;
        // A CR LF pair counts as one line break.
        start = end + ((events[end] == '\r' && end + 1 < events.size() && events[end + 1] == '\n') ? 2 : 1);
    }
}

void TGVXDriver::addfont(const std::string&, const std::string&, const std::string&, bool, bool) {}

void TGVXDriver::setcomplextextcontext(bool suffix, const std::string& txt)
{
    (suffix ? fComplexTextSuffix : fComplexTextPrefix) = txt;
}

void TGVXDriver::setfillgradientlinear(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       std::span<const TGradientStops>)
{
}

void TGVXDriver::setfillgradientradial(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       std::span<const TGradientStops>)
{
}

void TGVXDriver::preparebitmap(const std::string&, const std::string&, const std::string&, TQVSize&) {}
void TGVXDriver::finish() {}
void TGVXDriver::newpage() {}
void TGVXDriver::closepage() {}
void TGVXDriver::setpage(int32_t pagenum) { fCurrentPage = pagenum; }
void TGVXDriver::calctextextents(TGvxTextRegion&) {}
void TGVXDriver::DrawSelection(const TGvxRegion&) {}
void TGVXDriver::DrawGPSelection(const TGvxRegion&) {}

TGvxTextRegion::TGvxTextRegion(TGvxRenderer& renderer, float x, float y, std::string txt, int32_t angle,
                               int32_t commandidx)
    : FcommandIdx(commandidx), FPos{x, y}, FText(std::move(txt)), FRotAngle(angle)
{
    size_t chars = 0;
    // Counts code points by skipping UTF-8 continuation bytes, so a two-byte letter gets one
    // width. The list must have its size before the renderer is given the region.
    for (const char c : FText)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++chars;
    FCharWidths.assign(chars, 0);
    renderer.CalcTextExtents(*this);
}

} // namespace qv
