#include "output/outputdriver.h"

#include "api/errorstate.h"
#include "api/files.h"
#include "layout/layoutdoc.h"

namespace qvt {

namespace {
constexpr int32_t kDrawingProblem = 451;
}

bool TPRTOutputDriver::FirstReport(const uwstring& message) {
    std::u16string key(message.getBuffer(), static_cast<size_t>(message.length()));
    return reportedProblems.insert(std::move(key)).second;
}

void TPRTOutputDriver::ReportDrawingProblem(const uwstring& message) {
    if (FirstReport(message) && document) document->AddWarning(message);
}

void TPRTOutputDriver::ReportDrawingError(const uwstring& message) {
    if (FirstReport(message)) lyt_set_error(document, kDrawingProblem, message);
}

bool TPRTOutputDriver::AcceptImageReference(const uwstring& partition, const uwstring& language,
                                            const uwstring& name) {
    if (IsPlainFolderName(partition) && IsPlainFolderName(language) && !LeavesSearchFolders(name)) return true;
    ReportDrawingError(u"Image \"" + name + u"\" (partition \"" + partition + u"\", language \"" + language +
                         u"\") refused: it leaves the image folders");
    return false;
}

const TSVGStyle& TPRTOutputDriver::LineStyleInRange(const TSVGStyle& style, TSVGStyle& copy) {
    if (qvt::LineStyleInRange(style)) return style;
    ReportDrawingProblem(u"Line cap, line join or miter limit out of range: clamped");
    copy = style;
    ClampLineStyle(copy);
    return copy;
}

bool TPRTOutputDriver::FillGradientAsColor(const TDRV_Gradient& gradient) {
    if (const auto* radial = dynamic_cast<const TDRV_RadialGradient*>(&gradient); radial && radial->r < 0)
        ReportDrawingProblem(u"Radial gradient with a negative radius: filled with its last colour");
    const std::string color = SolidGradientColor(gradient);
    if (color.empty()) return false;
    if (color[0] == 'R' && color.size() >= 4)
        SetFillColorRGB(static_cast<uint8_t>(color[1]), static_cast<uint8_t>(color[2]), static_cast<uint8_t>(color[3]));
    else if (color[0] == 'G' && color.size() >= 2)
        SetFillColorGray(static_cast<uint8_t>(color[1]));
    return true;
}

}  // namespace qvt
