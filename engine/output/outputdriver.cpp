/*
 * Holds the checks and reports that the concrete drivers share, so bad values in a document are
 * clamped or refused in one way. Both kinds of report pass through one set of seen messages, so a
 * text already given as a warning is not given again as an error.
 */
#include "output/outputdriver.h"

#include <algorithm>

#include "api/errorstate.h"
#include "api/files.h"
#include "layout/layoutdoc.h"
#include "layout/pagesetup.h"

namespace qvt {

namespace {
constexpr int32_t kDrawingProblem = 451;
}

bool TPRTOutputDriver::FirstReport(const uwstring& message) {
    std::u16string key(message.getBuffer(), static_cast<size_t>(message.length()));
    // The insert both tests and records, so the first caller with a text gets true and later ones
    // false.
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
    // The qualifier picks the free function; the plain name would find this member. The result may
    // refer to copy, so the caller must keep copy alive as long as it uses the result.
    if (qvt::LineStyleInRange(style)) return style;
    ReportDrawingProblem(u"Line cap, line join or miter limit out of range: clamped");
    copy = style;
    ClampLineStyle(copy);
    return copy;
}

void TPRTOutputDriver::PageSizeInRange(int32_t& width, int32_t& height) {
    const int32_t w = std::clamp(width, kMinPageSide, kMaxPageSide), h = std::clamp(height, kMinPageSide, kMaxPageSide);
    if (w == width && h == height) return;
    ReportDrawingProblem(u"Page size out of range: clamped");
    width = w;
    height = h;
}

bool TPRTOutputDriver::FillGradientAsColor(const TDRV_Gradient& gradient) {
    if (const auto* radial = dynamic_cast<const TDRV_RadialGradient*>(&gradient); radial && radial->r < 0)
        ReportDrawingProblem(u"Radial gradient with a negative radius: filled with its last colour");
    const std::string color = SolidGradientColor(gradient);
    // An empty string means the gradient needs a real shading. Otherwise a letter comes first,
    // then raw component bytes: three after 'R', one after 'G'.
    if (color.empty()) return false;
    if (color[0] == 'R' && color.size() >= 4)
        SetFillColorRGB(static_cast<uint8_t>(color[1]), static_cast<uint8_t>(color[2]), static_cast<uint8_t>(color[3]));
    else if (color[0] == 'G' && color.size() >= 2)
        SetFillColorGray(static_cast<uint8_t>(color[1]));
    return true;
}

}  // namespace qvt
