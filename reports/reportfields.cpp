// Field, page and picture commands of report templates, and the helpers the commands
// share.

#include "core/dataset.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/dates.h"
#include "drawing/canvas.h"
#include "event/eventplan.h"
#include "model/guestlabels.h"
#include "model/qvobjs.h"
#include "model/types.h"
#include "reports/reportcmds.h"
#include "reports/reports.h"

#include <unicode/coll.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qv {

// Holds the one set of card services for the whole program. It is built on first use and handed
// out by reference, so whatever fills in PageSize must do so before a PAGEFORMAT command runs.
// Until then such a page falls back to A4.
TReportCardServices& ReportCardServices()
{
    static TReportCardServices services;
    return services;
}

// Turns a template's length into millimetres by trimming it, splitting off a percent sign or a
// two-letter unit and multiplying the number by a factor. "1,5cm" gives 15, "50%" of a 210 mm
// reference gives 105, and a bare "100" gives 100 * 0.8 * 25.4 / 72, about 28.2. Text that cannot
// be read gives 0, which callers cannot tell from a real zero.
double ReportLengthMM(std::string_view text, double referenceMM, double fontSizePt)
{
    std::string s(TrimView(text));
    std::replace(s.begin(), s.end(), ',', '.');
    if (s.empty())
        return 0;
    auto number = [](std::string_view t, auto& out) {
        t = TrimView(t);
        // from_chars refuses a leading plus sign, so it is taken off first.
        if (!t.empty() && t.front() == '+')
            t.remove_prefix(1);
        const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        // The whole text must be used up, so trailing letters make the number unreadable instead
        // of being dropped.
        return !t.empty() && ec == std::errc() && p == t.data() + t.size();
    };
    if (s.back() == '%') {
        // A percentage is read as a whole number: "10%" works, while "12.5%" does not parse and
        // gives 0.
        int64_t percent = 0;
        return number(std::string_view(s).substr(0, s.size() - 1), percent) ? referenceMM * double(percent) / 100.0 : 0;
    }
    constexpr double kMMPerPt = 25.4 / 72.0;
    double factor = 0.8 * kMMPerPt; // a bare number counts pixels
    std::string_view digits = s;
    if (s.size() >= 2) {
        const std::string unit = UpperAscii(std::string(TrimView(std::string_view(s).substr(s.size() - 2))));
        const struct {
            const char* Unit;
            double MM;
        } units[] = {{"CM", 10}, {"MM", 1}, {"PT", kMMPerPt}, {"IN", 25.4}, {"TW", 0.05 * kMMPerPt},
                     {"PX", 0.8 * kMMPerPt}, {"EM", (fontSizePt > 0 ? fontSizePt : 10) * kMMPerPt}};
        for (const auto& u : units)
            if (unit == u.Unit) {
                // The digits are cut only when a unit is recognised. With an unknown ending the
                // letters stay in, the number fails to parse and the length is 0.
                factor = u.MM;
                digits = std::string_view(s).substr(0, s.size() - 2);
                break;
            }
    }
    double value = 0;
    // from_chars also accepts "inf" and "nan", and neither may reach the clamp or the page
    // geometry.
    if (!number(digits, value) || !std::isfinite(value))
        return 0;
    // The engine holds a length in whole millipoints of 32 bits: a longer one is that long.
    constexpr double kLongestMM = 2147483647.0 / 1000.0 * kMMPerPt;
    return std::clamp(value * factor, -kLongestMM, kLongestMM);
}

// Returns the markup generated for a plan as one string. TQV_IncludeCommand wraps it in a root
// element and parses it like a template.
std::string GeneratePlanReport(const std::string& plan)
{
    TPlanReportGenerator generator;
    std::string result;
    generator.GenerateReport(plan, result);
    return result;
}

// Gives a binary key whose plain byte order is the language's sorting order. Keys may be compared
// only with other keys from this function, and they are not text to show. RunForEach makes one key
// per table and then sorts by the keys.
std::string LocaleSortKey(const std::string& text)
{
    // The collator is made once, so the default locale at the first call holds for the rest of the
    // program's life.
    static std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status))
            return std::unique_ptr<icu::Collator>();
        // Secondary strength tells accents apart but not upper from lower case, which matches the
        // fallback below, where ASCII case is folded too.
        c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    if (!collator)
        return UpperAscii(text);
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::string key(64, '\0');
    int32_t n = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    // getSortKey returns the length it needs even when the buffer is too small. A key longer than
    // 64 bytes is therefore asked for a second time, with a buffer of that length.
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(n));
        n = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(static_cast<size_t>(std::max(n, 0)));
    return key;
}

// Folds letters beyond ASCII too, so "Ä" becomes "ä". The byte length may change, so positions
// found in the original text do not carry over to the result.
std::string LowerText(const std::string& text)
{
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());  // names fold alike in every locale (Turkish "I")
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Formats by the rules of the default locale. Only if ICU cannot supply a formatter is the user's
// currency string put in front of two fixed decimals, so that 12.5 becomes that string followed by
// "12.50".
std::string FormatCurrencyText(double value)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> fmt(icu::NumberFormat::createCurrencyInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !fmt) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", value);
        return UserFormatSettings().CurrencyString + buf;
    }
    icu::UnicodeString out;
    fmt->format(value, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

namespace {


TDateTime NowDateTime()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The C library counts years from 1900 and months from 0, hence the two corrections.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Leaves a page number to the engine by sending an empty pagefunc element in place of text. The
// type says which number is wanted, as PrintField chooses it.
void SendPageFunc(TQV_DocCommand& cmd, uint32_t h, const char* type)
{
    IQVReportOutput& out = cmd.FDocument->Output();
    out.StartElement(h, "pagefunc");
    out.SetAttribute(h, "type", type);
    out.EndElement(h, "pagefunc");
}

// Prints one placeholder, which arrives with its braces on and is matched without regard to ASCII
// case. An unknown name is printed as it stands, so "{foo}" in a text stays "{foo}".
void PrintField(TQV_DocCommand& cmd, uint32_t h, const std::string& field)
{
    TQV_Document& doc = *cmd.FDocument;
    const std::string f = LowerAscii(field);
    std::string value;
    if (f == "{page}")
        return SendPageFunc(cmd, h, "#");
    if (f == "{nextpage}")
        return SendPageFunc(cmd, h, "#+");
    if (f == "{pagecount}")
        return SendPageFunc(cmd, h, "#t");
    if (f == "{date}")
        value = DateToText(NowDateTime());
    else if (f == "{time}")
        value = TimeToText(NowDateTime());
    else if (f == "{reporttype}")
        value = doc.Evaluate("$@REPORTDATA.RPT_TYPE", &cmd);
    else if (f == "{reporttitle}") {
        // The title typed in the report's settings; without one, the report's name.
        value = doc.Evaluate("@REPORTDATA.RPT_TITLE", &cmd);
        if (TrimView(value).empty())
            value = doc.Evaluate("@REPORTDATA.RPT_NAME", &cmd);
    }
    else if (f == "{eventtitle}")
        value = doc.Evaluate("@EVENTDATA.EVT_TITLE", &cmd);
    else
        value = field;
    doc.Output().PrintText(h, value);
}

void ExecuteField(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    std::string value = doc.Evaluate("@" + cmd.Attr("field-name"), &cmd);
    // The value serves both as the key of the translation and as the fallback text.
    if (TextToBool(cmd.Eval("translate"), false))
        value = GetUILTextMultiline("DATA_TEXT", value, value);
    // An empty field gets no space, so a missing value leaves no gap between its neighbours.
    if (TextToBool(cmd.Eval("append-space"), false) && !value.empty())
        value += ' ';
    const std::string format = UpperAscii(cmd.Attr("format"));
    if (format == "AMOUNT" || format == "MONEY")
        value = FormatCurrencyText(StoredTextToCurrency(value, 0));
    doc.Output().PrintText(h, value);
}

void ExecutePageStyle(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    // Read as the engine lays the page out: a margin's percentage is of the page's side.
    doc.FPageWidth = float(ReportLengthMM(cmd.Eval("page-width"), 0));
    // The reference is 0 here, so a page side given as a percentage comes out as 0, the same as
    // one that is not given.
    doc.FPageHeight = float(ReportLengthMM(cmd.Eval("page-height"), 0));
    // A4 stands in only as the reference for the margins; the stored page size stays 0. Without a
    // page width, a left margin of "10%" becomes 21 mm.
    const double width = doc.FPageWidth > 0 ? doc.FPageWidth : 210.0;
    const double height = doc.FPageHeight > 0 ? doc.FPageHeight : 297.0;
    doc.FBodyMarginLeft = float(ReportLengthMM(cmd.Eval("body-margin-left"), width));
    doc.FBodyMarginTop = float(ReportLengthMM(cmd.Eval("body-margin-top"), height));
    doc.FBodyMarginRight = float(ReportLengthMM(cmd.Eval("body-margin-right"), width));
    doc.FBodyMarginBottom = float(ReportLengthMM(cmd.Eval("body-margin-bottom"), height));
    // The element still goes to the engine with its own attributes. The fields set above are the
    // document's copy, which PrintObjectPicture uses to fit pictures.
    cmd.ExecuteElement(h);
}

// Looks up the page size by layout and format and announces it to the engine as a PAGE_STYLE
// element. An unknown size sets A4 in the document and sends no element, and it is logged only if
// the template named a layout or a format.
void ExecutePageFormat(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    const std::string layout = cmd.Eval("layout");
    const std::string format = cmd.Eval("format");
    float w = 0, hgt = 0;
    bool found = false;
    if (ReportCardServices().PageSize)
        found = ReportCardServices().PageSize(layout, format, w, hgt);
    if (!found || w <= 0 || hgt <= 0) {
        if (!layout.empty() || !format.empty())
            TQVLogger::Log("Report: the card layout \"" + layout + "\" / format \"" + format +
                           "\" is unknown; the page is A4");
        doc.FPageWidth = 210;
        doc.FPageHeight = 297;
        return;
    }
    doc.FPageWidth = w;
    doc.FPageHeight = hgt;
    IQVReportOutput& out = doc.Output();
    out.StartElement(h, "PAGE_STYLE");
    out.SetAttribute(h, "page_width", FormatMillimetres(w));
    out.SetAttribute(h, "page_height", FormatMillimetres(hgt));
    out.EndElement(h, "PAGE_STYLE");
}

// Works in whole hundredths, so the decimal separator is a point in every locale: 12.345 cm or so
// is rounded first, and 1205 hundredths print as "12.05cm".
std::string FormatCentimetres(double cm)
{
    const long long hundredths = std::llround(cm * 100.0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld.%02lldcm", hundredths / 100, hundredths % 100);
    return buf;
}

// Sends a BLOCK element that stands for the picture of the current room or table. The object is
// measured, labels included, the size is fitted to the page, and the object's id tells the engine
// side what to draw. Without a current object nothing is printed.
void PrintObjectPicture(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    TQV_Object* obj = doc.FRun.FCurrentContextObject;
    if (!obj)
        return;
    const std::string viewstyle = cmd.Eval("viewstyle");
    TViewOptions options;
    if (!viewstyle.empty())
        options = StrToViewOptions(viewstyle);
    else
        options = TViewOptions{voPrintSeatNumbers};

    // The angle goes back exactly as it was: rounding it made 12.4 degrees into 12.
    const float savedAngle = obj->FRotationAngle;
    TQVRect extent = obj->FRect;
    // A table is measured straight and lying on its long side, whatever its angle in the room: one
    // of 60 by 120 is turned by 90 degrees and measured as 120 by 60. The turn changes the real
    // object, so no return may come before the angle is put back below.
    if (obj->IsTable()) {
        if (obj->FRotationAngle != 0) {
            obj->SetAngle(0);
            extent = obj->GetBounds();
        }
        if (extent.Height > extent.Width) {
            obj->SetAngle(90);
            extent = obj->GetBounds();
        }
    }
    // The sums with the label bounds are done in 64 bits, so that large coordinates cannot
    // overflow.
    int64_t width = extent.Width, height = extent.Height;
    if ((obj->IsTable() || obj->IsRoomRoot()) &&
        (options.Contains(voGuestLabelsFull) || options.Contains(voGuestLabelsFirst) ||
         options.Contains(voGuestLabelsLast)) &&
        HasGraphicsFactory()) {
        IQVGraphicsFactoryPtr factory = GetGraphicsFactory();
        // Measuring labels needs a canvas but draws nothing that is kept, so one pixel is enough.
        // Without a bitmap or canvas the object's own size is used.
        if (IQVBitmapPtr bmp = factory->CreateBitmap(1, 1, 0)) {
            if (IQVCanvasPtr cvs = factory->CreateCanvasFromImage(bmp)) {
                const TQVRect r = GetGuestLabelBounds(*obj, cvs, 0, 0, options);
                if (r.X < 0)
                    width += -static_cast<int64_t>(r.X);
                if (r.Y < 0)
                    height += -static_cast<int64_t>(r.Y);
                width = std::max<int64_t>(width, static_cast<int64_t>(r.X) + r.Width);
                height = std::max<int64_t>(height, static_cast<int64_t>(r.Y) + r.Height);
            }
        }
    }
    if (obj->FRotationAngle != savedAngle) {
        // SetAngle takes whole degrees, so the exact angle has to be written after it and not
        // before.
        obj->SetAngle(static_cast<int32_t>(std::lround(savedAngle)));
        obj->FRotationAngle = savedAngle;
    }
    if (width <= 0 || height <= 0)
        return;

    double wcm = static_cast<double>(width) / 30.0, hcm = static_cast<double>(height) / 30.0;
    // No page geometry yet: fit to A4 without margins rather than to nothing.
    const double pageW = doc.FPageWidth > 0 ? doc.FPageWidth : 210.0;
    // The page sides are in millimetres and the space below is in centimetres. On A4 without
    // margins it is 21 by 28.2, as 15 mm of the height are held back.
    const double pageH = doc.FPageHeight > 0 ? doc.FPageHeight : 297.0;
    const double roomW = (pageW - doc.FBodyMarginLeft - doc.FBodyMarginRight) / 10.0;
    const double roomH = (pageH - doc.FBodyMarginTop - doc.FBodyMarginBottom - 15.0) / 10.0;
    if (roomW > 0 && roomH > 0 && (wcm > roomW || hcm > roomH)) {
        // One factor for both sides keeps the proportions. A picture of 900 by 600 units is 30 by
        // 20 cm; in a space of 21 by 28.2 the factor is 0.7 and the result 21 by 14. Pictures are
        // never enlarged.
        const double f = std::min(roomW / wcm, roomH / hcm);
        if (f < 1) {
            wcm *= f;
            hcm *= f;
        }
    }
    IQVReportOutput& out = doc.Output();
    out.StartElement(h, "BLOCK");
    std::string id = doc.FRun.FCurrentContextObjectId;
    if (!viewstyle.empty())
        id += "|" + viewstyle;
    out.SetAttribute(h, "OBJECT_ID", id);
    out.SetAttribute(h, "WIDTH", FormatCentimetres(wcm));
    // The aspect is sent only when the template sets no height. It uses the unscaled size, which
    // has the same ratio.
    if (cmd.Eval("height").empty()) {
        out.SetAttribute(h, "ASPECT_X", std::to_string(width));
        out.SetAttribute(h, "ASPECT_Y", std::to_string(height));
    }
    for (const std::string& line : cmd.FAttribs) {
        const size_t eq = line.find('=');
        const std::string name = line.substr(0, eq);
        // Both were set above from the run's own values, and the template's text must not replace
        // them.
        if (SameAsciiNoCase(name, "object-id") || SameAsciiNoCase(name, "width"))
            continue;
        out.SetAttribute(h, name, line.substr(eq + 1));
    }
    out.EndElement(h, "BLOCK");
}

} // namespace

// Splits a text at its braces and prints the pieces in order: "Page {page} of {pagecount}" becomes
// text, field, text, field. An opening brace without a closing one is printed literally together
// with everything after it.
void PrintExpandedText(TQV_DocCommand& cmd, uint32_t h, const std::string& text)
{
    IQVReportOutput& out = cmd.FDocument->Output();
    size_t pos = 0;
    while (true) {
        const size_t open = text.find('{', pos);
        if (open == std::string::npos)
            break;
        out.PrintText(h, text.substr(pos, open - pos));
        const size_t close = text.find('}', open);
        if (close == std::string::npos) {
            out.PrintText(h, text.substr(open));
            return;
        }
        PrintField(cmd, h, text.substr(open, close - open + 1));
        pos = close + 1;
    }
    if (pos < text.size())
        out.PrintText(h, text.substr(pos));
}

// Runs the commands that are not control flow. True means the command is dealt with, even if it
// had nothing to print; false makes TQV_DocCommand::Execute send the tag to the engine as an
// ordinary element.
bool ExecuteReportCommand(TQV_DocCommand& cmd, uint32_t h)
{
    TQV_Document& doc = *cmd.FDocument;
    if (cmd.Is("room-desc")) {
        // Inside a table's iteration the room is still the current room.
        TQV_Object* o = doc.FRun.FCurrentRoomContext ? doc.FRun.FCurrentRoomContext : doc.FRun.FCurrentContextObject;
        if (o)
            doc.Output().PrintText(h, o->GetObjectName());
        return true;
    }
    if (cmd.Is("table-desc")) {
        if (TQV_Object* o = doc.FRun.FCurrentContextObject; o && o->IsTable())
            doc.Output().PrintText(h, o->GetTableID());
        return true;
    }
    if (cmd.Is("QV_FIELD")) {
        ExecuteField(cmd, h);
        return true;
    }
    if (cmd.Is("QV_EXPAND")) {
        PrintExpandedText(cmd, h, cmd.Eval("value"));
        return true;
    }
    if (cmd.Is("PAGE_STYLE")) {
        ExecutePageStyle(cmd, h);
        return true;
    }
    if (cmd.Is("PAGEFORMAT")) {
        ExecutePageFormat(cmd, h);
        return true;
    }
    if (cmd.Is("QV_ROOM") || cmd.Is("QV_TABLE")) {
        PrintObjectPicture(cmd, h);
        return true;
    }
    // The card commands are asked only if the table commands decline, so a name known to both
    // belongs to the table commands.
    return ExecuteTableCommand(cmd, h) || ExecuteCardCommand(cmd, h);
}

} // namespace qv
