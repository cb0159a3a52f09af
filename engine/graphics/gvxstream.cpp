/*
 * Reads a line-based drawing stream and replays it on an output driver. ParseLine takes the
 * command name and finds its handler, whose pattern makes Read turn the following tokens into
 * typed arguments; all of them move the parser's one cursor. Execute then picks arguments by index
 * and calls the driver, while the renderer keeps the font, colours and path segments that later
 * records depend on. ReplayGvxStream runs one record at a time and drops it; ParseLines stores
 * records in the renderer, so that DrawWatermark can run them again.
 */
#include "graphics/gvxstream.h"

#include <algorithm>
#include <cmath>

#include "api/escapes.h"
#include "api/numbers.h"
#include "graphics/colormanager.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

// The handler macro pastes "op" and the command name, so an enumerator must be spelled like its
// command. A new command needs an enumerator, a handler with its pattern, a registration in the
// parser's constructor and a case in Execute.
enum TGvxOp : int32_t {
    opDS, opDF, opPF, opNP, opEP, opSP, opF, opFx, opFs, opT, opRT, opCT, opRCT, opCTC, opDL, opDR, opFR, opCR,
    opDP, opFP, opCP, opDPb, opDPm, opDPl, opDPz, opDPc, opDPf, opCPb, opCPm, opCPl, opCPz, opCPc, opCPf, opCPr,
    opTM, opFCr, opFCg, opTCr, opTCg, opLCr, opLCg, opPB, opDB, opDM, opVC, opP, opFGl, opFGr, opMI, opSVGbp,
    opSVGep, opSVGbg, opSVGeg, opEO, opCH,
};

}  // namespace

// One handler class per command; the pattern lists its arguments (see TGvxCommand::Read).
#define QV_GVX_HANDLER(NAME, PATTERN)                                                          \
    class NAME##_Handler : public TGvxCommand {                                             \
    public:                                                                                 \
        using TGvxCommand::TGvxCommand;                                                     \
        TGvxStreamRecord* CreateRecord(const uwstring& line) override {                     \
            return Read(op##NAME, PATTERN, line);                                             \
        }                                                                                   \
    };

namespace {

QV_GVX_HANDLER(DS, "")
QV_GVX_HANDLER(DF, "")
QV_GVX_HANDLER(PF, "II")
QV_GVX_HANDLER(NP, "")
QV_GVX_HANDLER(EP, "")
QV_GVX_HANDLER(SP, "I")
QV_GVX_HANDLER(F, "QBIISd")
QV_GVX_HANDLER(Fx, "QBIISd")
QV_GVX_HANDLER(Fs, "QBIISd")
QV_GVX_HANDLER(T, "IIR")
QV_GVX_HANDLER(RT, "IIIR")
QV_GVX_HANDLER(CT, "IIIR")
QV_GVX_HANDLER(RCT, "IIIIR")
QV_GVX_HANDLER(CTC, "BR")
QV_GVX_HANDLER(DL, "IIIII")
QV_GVX_HANDLER(DR, "IIIII")
QV_GVX_HANDLER(FR, "IIII")
QV_GVX_HANDLER(CR, "IIII")
QV_GVX_HANDLER(DP, "n(II)I")
QV_GVX_HANDLER(FP, "n(II)")
QV_GVX_HANDLER(CP, "n(II)")
QV_GVX_HANDLER(DPb, "")
QV_GVX_HANDLER(DPm, "II")
QV_GVX_HANDLER(DPl, "II")
QV_GVX_HANDLER(DPz, "")
QV_GVX_HANDLER(DPc, "IIIIII")
QV_GVX_HANDLER(DPf, "BBBIIII")
QV_GVX_HANDLER(CPb, "")
QV_GVX_HANDLER(CPm, "II")
QV_GVX_HANDLER(CPl, "II")
QV_GVX_HANDLER(CPz, "")
QV_GVX_HANDLER(CPc, "IIIIII")
QV_GVX_HANDLER(CPf, "B")
QV_GVX_HANDLER(CPr, "")
QV_GVX_HANDLER(TM, "DDDDDD")
QV_GVX_HANDLER(FCr, "YYY")
QV_GVX_HANDLER(FCg, "Y")
QV_GVX_HANDLER(TCr, "YYY")
QV_GVX_HANDLER(TCg, "Y")
QV_GVX_HANDLER(LCr, "YYY")
QV_GVX_HANDLER(LCg, "Y")
QV_GVX_HANDLER(PB, "")
QV_GVX_HANDLER(DB, "IIIIIIQQQ")
QV_GVX_HANDLER(DM, "B")
QV_GVX_HANDLER(VC, "B")
QV_GVX_HANDLER(P, "QQ")
QV_GVX_HANDLER(FGl, "IIIIIIn(IS)")
QV_GVX_HANDLER(FGr, "IIIIIIIn(IS)")
QV_GVX_HANDLER(MI, "QQQ")
QV_GVX_HANDLER(SVGbp, "IIQ")
QV_GVX_HANDLER(SVGep, "")
QV_GVX_HANDLER(SVGbg, "IQ")
QV_GVX_HANDLER(SVGeg, "")
QV_GVX_HANDLER(EO, "IIIIQ")
QV_GVX_HANDLER(CH, "I")

#undef QV_GVX_HANDLER

}  // namespace

// --- records -------------------------------------------------------------------------------

int32_t TGvxStreamRecord::GetIntArg(size_t i) const {
    // An index past the end or an argument of another kind gives 0, with no conversion between
    // kinds. The kind test must precede the cast, which checks nothing itself.
    const auto* a = i < args.size() && args[i]->kind == TGvxArg::Integer ? static_cast<TGvxInteger*>(args[i].get()) : nullptr;
    return a ? a->value : 0;
}

double TGvxStreamRecord::GetDoubleArg(size_t i) const {
    const auto* a = i < args.size() && args[i]->kind == TGvxArg::Double ? static_cast<TGvxDouble*>(args[i].get()) : nullptr;
    return a ? a->value : 0.0;
}

uint8_t TGvxStreamRecord::GetByteArg(size_t i) const {
    const auto* a = i < args.size() && args[i]->kind == TGvxArg::Byte ? static_cast<TGvxByte*>(args[i].get()) : nullptr;
    return a ? a->value : 0;
}

bool TGvxStreamRecord::GetBoolArg(size_t i) const {
    const auto* a = i < args.size() && args[i]->kind == TGvxArg::Boolean ? static_cast<TGvxBoolean*>(args[i].get()) : nullptr;
    return a ? a->value : false;
}

uwstring TGvxStreamRecord::GetStringArg(size_t i) const {
    const auto* a = i < args.size() && args[i]->kind == TGvxArg::String ? static_cast<TGvxString*>(args[i].get()) : nullptr;
    return a ? a->value : uwstring();
}

// --- parser --------------------------------------------------------------------------------

TGvxStreamRecord* TGvxCommand::Read(int32_t op, const char* pattern, const uwstring& line) {
    // ParseLine has already consumed the name, so the cursor stands before the first argument. A
    // letter whose token is missing still adds an argument with a default value, which keeps the
    // indexes right on a short line. The caller owns the record.
    auto* record = new TGvxStreamRecord(op);
    auto readOne = [&](char kind) -> TGvxArg* {
        switch (kind) {
            case 'I': return parser->ReadInteger(line);
            case 'Y': return parser->ReadByte(line);
            case 'D': return parser->ReadDouble(line);
            case 'B': return parser->ReadBoolean(line);
            case 'Q': return parser->ReadQuotedString(line);
            case 'R': return parser->ReadRestOfLine(line);
            default: return parser->ReadTokenString(line);
        }
    };
    for (const char* s = pattern; *s; ++s) {
        if (*s == 'd') {  // the optional exact size
            // Nothing is added when the line has ended, so ArgCount tells Execute whether this
            // size was given.
            if (parser->HasMoreTokens(line)) record->args.emplace_back(parser->ReadDouble(line));
        } else if (*s == 'n') {
            const char* group = s + 2;  // after "n("
            const char* close = group;
            while (*close && *close != ')') ++close;
            // A group needs at least one character of the line: a count beyond what is left
            // cannot be meant and would cost memory for nothing.
            int32_t count = std::unique_ptr<TGvxInteger>(parser->ReadInteger(line))->value;
            count = std::clamp(count, 0, std::max(0, parser->Remaining(line)));
            // The clamped count is stored, not the one in the line, because Points and Gradient
            // loop up to it. "FP 2 10 20 30 40" yields the arguments 2, 10, 20, 30, 40.
            record->args.emplace_back(new TGvxInteger(count));
            for (int32_t i = 0; i < count; ++i)
                for (const char* g = group; g < close; ++g) record->args.emplace_back(readOne(*g));
            // The loop's ++s then steps past the ")"; for a group without one it lands on the
            // terminator instead of beyond it.
            s = *close ? close : close - 1;
        } else {
            record->args.emplace_back(readOne(*s));
        }
    }
    return record;
}

TGvxStreamParser::TGvxStreamParser() {
// Builds the char16_t literal of the name, u"DS" for DS, which ParseLine looks up. The handler
// gets this parser because its reads move the parser's cursor.
#define QV_GVX_REGISTER(NAME) Register(u## #NAME, new NAME##_Handler(this));
    QV_GVX_REGISTER(DS) QV_GVX_REGISTER(DF) QV_GVX_REGISTER(PF) QV_GVX_REGISTER(NP) QV_GVX_REGISTER(EP)
    QV_GVX_REGISTER(SP) QV_GVX_REGISTER(F) QV_GVX_REGISTER(Fx) QV_GVX_REGISTER(Fs) QV_GVX_REGISTER(T)
    QV_GVX_REGISTER(RT) QV_GVX_REGISTER(DL) QV_GVX_REGISTER(DR) QV_GVX_REGISTER(FR) QV_GVX_REGISTER(CR)
    QV_GVX_REGISTER(FCr) QV_GVX_REGISTER(FCg) QV_GVX_REGISTER(TCr) QV_GVX_REGISTER(TCg) QV_GVX_REGISTER(LCr)
    QV_GVX_REGISTER(LCg) QV_GVX_REGISTER(PB) QV_GVX_REGISTER(DB) QV_GVX_REGISTER(EO) QV_GVX_REGISTER(DM)
    QV_GVX_REGISTER(DP) QV_GVX_REGISTER(FP) QV_GVX_REGISTER(CP) QV_GVX_REGISTER(VC) QV_GVX_REGISTER(P)
    QV_GVX_REGISTER(DPb) QV_GVX_REGISTER(DPm) QV_GVX_REGISTER(DPl) QV_GVX_REGISTER(DPz) QV_GVX_REGISTER(DPc)
    QV_GVX_REGISTER(DPf) QV_GVX_REGISTER(FGl) QV_GVX_REGISTER(FGr) QV_GVX_REGISTER(CPb) QV_GVX_REGISTER(CPm)
    QV_GVX_REGISTER(CPl) QV_GVX_REGISTER(CPz) QV_GVX_REGISTER(CPc) QV_GVX_REGISTER(CPf) QV_GVX_REGISTER(CPr)
    QV_GVX_REGISTER(MI) QV_GVX_REGISTER(SVGbp) QV_GVX_REGISTER(SVGep) QV_GVX_REGISTER(SVGbg)
    QV_GVX_REGISTER(SVGeg) QV_GVX_REGISTER(CT) QV_GVX_REGISTER(RCT) QV_GVX_REGISTER(CTC) QV_GVX_REGISTER(TM)
    // The crop height keeps a page's crop box when a stream is replayed into PDF.
    QV_GVX_REGISTER(CH)
#undef QV_GVX_REGISTER
}

TGvxStreamParser::~TGvxStreamParser() {
    // The table holds raw pointers, so the handlers made in the constructor have to be deleted
    // here.
    commands.ForEach([](const uwstring&, TGvxCommand* const& handler) { delete handler; });
}

void TGvxStreamParser::Register(const char16_t* name, TGvxCommand* handler) { commands.Put(uwstring(name), handler); }

// Gives null for a line without a token and for an unregistered name; otherwise the caller owns
// the record. The cursor is reset first because the previous line left it where its reading ended.
TGvxStreamRecord* TGvxStreamParser::ParseLine(const uwstring& line) {
    position = 0;
    const uwstring name = NextToken(line);
    if (name.isEmpty()) return nullptr;
    TGvxCommand* handler = commands.Get(name, nullptr);
    return handler ? handler->CreateRecord(line) : nullptr;
}

// With a renderer, the records join its list in line order and are released by its destructor.
// Without one they are deleted at once, yet the result is still true if at least one line gave a
// record.
bool TGvxStreamParser::ParseLines(const TUWStringList<void*>& lines) {
    bool made = false;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        TGvxStreamRecord* record = ParseLine(lines[i].key);
        if (!record) continue;
        if (renderer)
            renderer->records.push_back(record);
        else
            delete record;
        made = true;
    }
    return made;
}

// Splits at spaces only; a tab stays part of a token. At the end of the line the token is empty,
// which the number readers turn into 0.
uwstring TGvxStreamParser::NextToken(const uwstring& line) {
    const int32_t n = line.length();
    while (position < n && line.charAt(position) == u' ') ++position;
    const int32_t start = position;
    while (position < n && line.charAt(position) != u' ') ++position;
    uwstring token(line, start, position - start);
    // Just one space after the token is consumed, so ReadRestOfLine keeps a text's own leading
    // spaces: "T 100 200  Hi" gives the text " Hi".
    if (position < n) ++position;
    return token;
}

bool TGvxStreamParser::HasMoreTokens(const uwstring& line) {
    int32_t p = position;
    while (p < line.length() && line.charAt(p) == u' ') ++p;
    return p < line.length();
}

// The opening quote is optional, but the text still runs to the next quote, not to a space, or to
// the end of the line if there is no quote. Escapes stay as written; Execute undoes them for some
// commands.
TGvxString* TGvxStreamParser::ReadQuotedString(const uwstring& line) {
    const int32_t n = line.length();
    while (position < n && line.charAt(position) == u' ') ++position;
    if (position < n && line.charAt(position) == u'"') ++position;
    const int32_t start = position;
    while (position < n && line.charAt(position) != u'"') ++position;
    auto* value = new TGvxString(uwstring(line, start, position - start));
    if (position < n) ++position;
    return value;
}

TGvxString* TGvxStreamParser::ReadRestOfLine(const uwstring& line) {
    const int32_t start = std::min(position, line.length());
    position = line.length();
    return new TGvxString(uwstring(line, start, line.length() - start));
}

TGvxString* TGvxStreamParser::ReadTokenString(const uwstring& line) { return new TGvxString(NextToken(line)); }

TGvxInteger* TGvxStreamParser::ReadInteger(const uwstring& line) {
    const uwstring token = NextToken(line);
    int errorPos = 0;
    const int32_t value = token.isEmpty() ? 0 : StrToInt(token, errorPos);
    // errorPos starts at 0 and a value of 0 or more means failure, so a missing token and one that
    // is no number both give 0.
    return new TGvxInteger(errorPos >= 0 ? 0 : value);
}

TGvxByte* TGvxStreamParser::ReadByte(const uwstring& line) {
    std::unique_ptr<TGvxInteger> integer(ReadInteger(line));
    // Keeps the low eight bits rather than limiting the value: 300 becomes 44 and -1 becomes 255.
    return new TGvxByte(static_cast<uint8_t>(static_cast<uint32_t>(integer->value) & 0xFF));
}

TGvxDouble* TGvxStreamParser::ReadDouble(const uwstring& line) {
    const uwstring token = NextToken(line);
    double value = 0.0;
    int errorPos = 0;
    if (!token.isEmpty()) StrToFloatEx(token, value, errorPos, uwstring(u".,"));
    // Infinity and NaN become 0 too, so the values TM hands to the driver are finite.
    if (token.isEmpty() || errorPos >= 0 || !std::isfinite(value)) value = 0.0;
    return new TGvxDouble(value);
}

// A token other than "0" is true, and so is a missing one, since the empty token differs from "0".
TGvxBoolean* TGvxStreamParser::ReadBoolean(const uwstring& line) { return new TGvxBoolean(NextToken(line) != uwstring(u"0")); }

// Finds the first position at or after start whose character occurs in set, or -1. A negative
// start counts as 0. With the set ".," and the text "1,5" the result is 1.
int32_t FindFirstOf(const uwstring& set, const uwstring& text, int32_t start) {
    for (int32_t p = std::max(start, 0); p < text.length(); ++p)
        if (set.indexOf(text.charAt(p)) >= 0) return p;
    return -1;
}

// --- replay --------------------------------------------------------------------------------

namespace {

std::unique_ptr<TPathCommand> PathCommand(int32_t kind, const TGvxStreamRecord& r, size_t values) {
    auto command = std::make_unique<TPathCommand>();
    command->kind = kind;
    // Arguments are thousandths: 1500 becomes 1.5. The command gets its own copy of the numbers,
    // because ReplayGvxStream frees the record before the path is drawn.
    for (size_t i = 0; i < values; ++i) command->args.push_back(std::make_unique<TPathDouble>(r.GetIntArg(i) / 1000.0));
    return command;
}

TPathCommands View(const std::vector<std::unique_ptr<TPathCommand>>& commands) {
    TPathCommands view;
    // The view borrows these pointers, so it must not be used once the owning vector is cleared.
    for (const auto& c : commands) view.push_back(c.get());
    return view;
}

// The points after the count at index first.
TDriverPoints Points(const TGvxStreamRecord& r, size_t first) {
    TDriverPoints points;
    const int32_t count = r.GetIntArg(first);
    for (int32_t i = 0; i < count; ++i) {
        TDriverPoint p;
        // With first 0, the second point (i = 1) is read from arguments 3 and 4.
        p.x = r.GetIntArg(first + 1 + 2 * static_cast<size_t>(i));
        p.y = r.GetIntArg(first + 2 + 2 * static_cast<size_t>(i));
        points.push_back(p);
    }
    return points;
}

// Fills what both gradient kinds share. countAt is the index of the stop count: 6 for a linear
// gradient and 7 for a radial one, which has one more coordinate before it.
void Gradient(const TGvxStreamRecord& r, TDRV_Gradient& gradient, size_t countAt) {
    gradient.units = r.GetIntArg(0);
    gradient.spread = r.GetIntArg(1);
    const int32_t count = r.GetIntArg(countAt);
    for (int32_t i = 0; i < count; ++i) {
        TSVGStop stop;
        // Each stop takes two arguments, offset and colour token. With countAt 6, stop 1 is read
        // from 9 and 10; an offset of 50 becomes 0.5, and "FF112233" is parsed as "#112233".
        const size_t at = countAt + 1 + 2 * static_cast<size_t>(i);
        stop.offset = r.GetIntArg(at) / 100.0;
        const uwstring token = r.GetStringArg(at + 1);
        uint8_t red = 0, green = 0, blue = 0;
        // The first two digits are the opacity, which the replay does not use.
        ParseColor(uwstring(u"#") + uwstring(token, std::min<int32_t>(2, token.length())), red, green, blue);
        // The colour is "R" followed by three raw bytes, which may be zero, so the string has to
        // be handled by its length and not as a C string. A token that is no colour gives three
        // zero bytes.
        stop.color = std::string("R") + static_cast<char>(red) + static_cast<char>(green) + static_cast<char>(blue);
        stop.opacity = 1.0;
        gradient.stops.push_back(stop);
    }
}

}  // namespace

void TGvxStreamRenderer::ApplyFont() {
    // Until a font command has run there is nothing to send, and the driver keeps its own font.
    if (!driver || !font) return;
    if (font->exact)
        driver->SetFontExact(font->family, font->weight, font->italic, font->size, true);
    else
        driver->SetFont(font->family, font->weight, font->italic, font->size, false);
}

// Sends the remembered colours again; one not set yet is left to the driver. A gray level is kept
// in red, with green and blue unused.
void TGvxStreamRenderer::ApplyColours() {
    if (!driver) return;
    if (fillColour) {
        if (fillColour->gray)
            driver->SetFillColorGray(fillColour->red);
        else
            driver->SetFillColorRGB(fillColour->red, fillColour->green, fillColour->blue);
    }
    if (lineColour) {
        if (lineColour->gray)
            driver->SetLineColorGray(lineColour->red);
        else
            driver->SetLineColorRGB(lineColour->red, lineColour->green, lineColour->blue);
    }
    if (textColour) {
        if (textColour->gray)
            driver->SetTextColorGray(textColour->red);
        else
            driver->SetTextColorRGB(textColour->red, textColour->green, textColour->blue);
    }
}

// Runs the record on the renderer's driver. Font, colours and path segments are noted in the
// renderer even without a driver; only the driver calls are skipped. False means that op has no
// case here.
bool TGvxStreamRecord::Execute(TGvxStreamRenderer& renderer) {
    TPRTOutputDriver* d = renderer.driver;
    const TGvxStreamRecord& r = *this;
    auto font = [&](bool exact) {
        // Index 5 exists only when the optional size was read. The line F "Sans" 0 400 12 x 11.5
        // sets 11.5; without its last token it sets 12.
        const double size = r.ArgCount() > 5 ? r.GetDoubleArg(5) : static_cast<double>(r.GetIntArg(3));
        renderer.font = TGvxStreamRenderer::TFontLine{r.GetStringArg(0), r.GetIntArg(2), r.GetBoolArg(1), size, exact};
        renderer.ApplyFont();
    };
    switch (op) {
        case opDS: if (d) d->BeginDocument(); break;
        case opDF: if (d) d->EndDocumentContent(); break;
        case opPF: if (d) d->SetPageFormat(GetIntArg(0), GetIntArg(1)); break;
        case opNP:
            if (d) d->NewPage();
            // Sent after the page change, so that settings made on an earlier page hold on this
            // one too.
            renderer.ApplyFont();
            renderer.ApplyColours();
            break;
        case opEP: if (d) d->EndPage(); break;
        case opSP:
            if (d) d->SelectPage(GetIntArg(0));
            renderer.ApplyFont();
            renderer.ApplyColours();
            break;
        case opCH: if (d) d->SetCropHeight(GetIntArg(0)); break;
        case opF: font(false); break;
        case opFx: font(true); break;
        case opFs: case opPB: case opCPb: break;
        case opT: if (d) d->DrawText(GetIntArg(0), GetIntArg(1), GetStringArg(2)); break;
        case opRT: renderer.DrawRotatedText(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetStringArg(3)); break;
        case opCT: if (d) d->DrawContextText(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetStringArg(3)); break;
        case opRCT:
            renderer.DrawRotatedContextText(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetIntArg(3), GetStringArg(4));
            break;
        case opCTC: if (d) d->SetTextContext(GetBoolArg(0) ? 1 : 0, GetStringArg(1)); break;
        case opDL: if (d) d->DrawLine(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetIntArg(3), GetIntArg(4)); break;
        case opDR: if (d) d->DrawRect(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetIntArg(3), GetIntArg(4)); break;
        case opFR: if (d) d->FillRect(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetIntArg(3)); break;
        case opCR:
            if (!d) break;
            // A third or fourth argument of 0 lifts the clip instead of setting an empty one.
            if (GetIntArg(2) != 0 && GetIntArg(3) != 0)
                d->ClipRect(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetIntArg(3));
            else
                d->ResetClip();
            break;
        case opDP:
            // The last argument follows the points: with 2 points it is at index 5.
            if (d) d->DrawPolygon(Points(r, 0), GetIntArg(1 + 2 * static_cast<size_t>(GetIntArg(0))));
            break;
        case opFP: if (d) d->FillPolygon(Points(r, 0)); break;
        case opCP: if (d) d->ClipPolygon(Points(r, 0)); break;
        case opDPb:
            // pathSegmentsRedrawn is left alone, so the redraw budget runs on from one path to the
            // next.
            renderer.path.clear();
            renderer.pathDrawn = false;
            renderer.pathRefused = false;
            break;
        // A path the budget refused would only grow (a watermark replays its segments on every
        // page): it collects nothing more until the next DPb.
        case opDPm: if (!renderer.pathRefused) renderer.path.push_back(PathCommand(TPathCommand::MoveTo, r, 2)); break;
        case opDPl: if (!renderer.pathRefused) renderer.path.push_back(PathCommand(TPathCommand::LineTo, r, 2)); break;
        case opDPz: if (!renderer.pathRefused) renderer.path.push_back(PathCommand(TPathCommand::Close, r, 0)); break;
        case opDPc: if (!renderer.pathRefused) renderer.path.push_back(PathCommand(TPathCommand::CurveTo, r, 6)); break;
        case opDPf: {
            // The style outlasts this command, and CPf passes it on with the clip path. Width is
            // in thousandths and the miter limit in hundredths: 1500 gives 1.5 and 400 gives 4.
            TSVGStyle& s = renderer.pathStyle;
            s.fill = GetBoolArg(0);
            s.stroke = GetBoolArg(1);
            s.evenOdd = GetBoolArg(2);
            s.strokeWidth = GetIntArg(3) / 1000.0;
            s.lineCap = GetIntArg(4);
            s.lineJoin = GetIntArg(5);
            s.miterLimit = GetIntArg(6) / 100.0;
            // The path is kept after drawing, so a further DPf can draw it again. Testing d first
            // means that nothing is charged without a driver.
            if (d && renderer.ChargePathDrawing()) d->DrawPath(View(renderer.path), s);
            break;
        }
        case opCPm: renderer.clipPath.push_back(PathCommand(TPathCommand::MoveTo, r, 2)); break;
        case opCPl: renderer.clipPath.push_back(PathCommand(TPathCommand::LineTo, r, 2)); break;
        case opCPz: renderer.clipPath.push_back(PathCommand(TPathCommand::Close, r, 0)); break;
        case opCPc: renderer.clipPath.push_back(PathCommand(TPathCommand::CurveTo, r, 6)); break;
        case opCPf:
            if (!d) break;
            d->BeginClipPath();
            d->ClipPathSegments(View(renderer.clipPath), renderer.pathStyle);
            d->EndClipPath(GetBoolArg(0));
            // Emptied after use so that the next CPm starts a new clip path; CPb does not clear
            // it.
            renderer.clipPath.clear();
            break;
        case opCPr: if (d) d->RestoreClip(); break;
        case opTM:
            if (d) d->SetTransform(GetDoubleArg(0), GetDoubleArg(1), GetDoubleArg(2), GetDoubleArg(3), GetDoubleArg(4), GetDoubleArg(5));
            break;
        case opFCr:
            renderer.fillColour = TGvxStreamRenderer::TColour{false, GetByteArg(0), GetByteArg(1), GetByteArg(2)};
            if (d) d->SetFillColorRGB(GetByteArg(0), GetByteArg(1), GetByteArg(2));
            break;
        case opFCg:
            renderer.fillColour = TGvxStreamRenderer::TColour{true, GetByteArg(0), 0, 0};
            if (d) d->SetFillColorGray(GetByteArg(0));
            break;
        case opTCr:
            renderer.textColour = TGvxStreamRenderer::TColour{false, GetByteArg(0), GetByteArg(1), GetByteArg(2)};
            if (d) d->SetTextColorRGB(GetByteArg(0), GetByteArg(1), GetByteArg(2));
            break;
        case opTCg:
            renderer.textColour = TGvxStreamRenderer::TColour{true, GetByteArg(0), 0, 0};
            if (d) d->SetTextColorGray(GetByteArg(0));
            break;
        case opLCr:
            renderer.lineColour = TGvxStreamRenderer::TColour{false, GetByteArg(0), GetByteArg(1), GetByteArg(2)};
            if (d) d->SetLineColorRGB(GetByteArg(0), GetByteArg(1), GetByteArg(2));
            break;
        case opLCg:
            renderer.lineColour = TGvxStreamRenderer::TColour{true, GetByteArg(0), 0, 0};
            if (d) d->SetLineColorGray(GetByteArg(0));
            break;
        case opDB:
            // The driver takes the strings 6 to 8 before the integers 4 and 5, unlike the order in
            // the line. These strings are passed as read, with their escapes.
            if (d)
                d->DrawImage(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetIntArg(3), GetStringArg(6), GetStringArg(7),
                             GetStringArg(8), GetIntArg(4), GetIntArg(5));
            break;
        case opDM: if (d) d->SetViewOnly(GetBoolArg(0) ? 1 : 0); break;
        case opVC: if (d) d->SetVisibility(GetBoolArg(0) ? 1 : 0); break;
        case opP: if (d) d->SetProperty(UnescapeQuotedText(GetStringArg(0)), UnescapeQuotedText(GetStringArg(1))); break;
        case opFGl: {
            TDRV_LinearGradient g;
            Gradient(r, g, 6);
            // Gradient coordinates are thousandths, as path coordinates are.
            g.x1 = GetIntArg(2) / 1000.0;
            g.y1 = GetIntArg(3) / 1000.0;
            g.x2 = GetIntArg(4) / 1000.0;
            g.y2 = GetIntArg(5) / 1000.0;
            TSVGStyle style;
            if (d) d->SetFillGradient(g, style);
            break;
        }
        case opFGr: {
            TDRV_RadialGradient g;
            Gradient(r, g, 7);
            g.cx = GetIntArg(2) / 1000.0;
            g.cy = GetIntArg(3) / 1000.0;
            g.r = GetIntArg(4) / 1000.0;
            g.fx = GetIntArg(5) / 1000.0;
            g.fy = GetIntArg(6) / 1000.0;
            TSVGStyle style;
            if (d) d->SetFillGradient(g, style);
            break;
        }
        case opMI:
            if (d)
                d->SetMetaInfo(UnescapeQuotedText(GetStringArg(0)), UnescapeQuotedText(GetStringArg(1)),
                               UnescapeQuotedText(GetStringArg(2)));
            break;
        case opSVGbp: if (d) d->BeginSVGPath(GetIntArg(0), GetIntArg(1), UnescapeQuotedText(GetStringArg(2))); break;
        case opSVGep: if (d) d->EndSVGPath(); break;
        case opSVGbg: if (d) d->BeginSVGGroup(GetIntArg(0), UnescapeQuotedText(GetStringArg(1))); break;
        case opSVGeg: if (d) d->EndSVGGroup(); break;
        case opEO: if (d) d->DrawNamedObject(GetIntArg(0), GetIntArg(1), GetIntArg(2), GetIntArg(3), GetStringArg(4)); break;
        default: return false;
    }
    return true;
}

TGvxStreamRenderer::TGvxStreamRenderer() = default;

TGvxStreamRenderer::~TGvxStreamRenderer() {
    // A record whose count stays above zero after the decrement is left alive for its other
    // holders.
    for (TGvxStreamRecord* record : records)
        if (--record->refCount <= 0) delete record;
}

void TGvxStreamRenderer::DrawRotatedText(int32_t x, int32_t y, int32_t angle, const uwstring& text) {
    if (driver) driver->DrawRotatedText(x, y, angle, text);
}

void TGvxStreamRenderer::DrawRotatedContextText(int32_t x, int32_t y, int32_t third, int32_t fourth,
                                                const uwstring& text) {
    if (driver) driver->DrawRotatedContextText(x, y, third, fourth, text);
}

// Decides whether the current path may be drawn. The first drawing after DPb is free; each later
// one is charged the path's segment count, or 1 for an empty path. A path of 3 segments drawn
// three times is charged 0, 3 and 3, in total 6.
bool TGvxStreamRenderer::ChargePathDrawing() {
    if (pathRefused) return false;
    if (!pathDrawn) {
        pathDrawn = true;
        return true;
    }
    // Once over the budget the total stops growing, and redrawing another path is refused as well,
    // until DrawWatermark sets the total back to 0. A total equal to the budget still passes.
    if (pathSegmentsRedrawn <= kPathRedrawBudget)
        pathSegmentsRedrawn += std::max<int64_t>(1, static_cast<int64_t>(path.size()));
    if (pathSegmentsRedrawn <= kPathRedrawBudget) return true;
    // From here to the next DPb the early return above answers, so the error is reported once for
    // this path.
    pathRefused = true;
    path.clear();
    if (driver)
        driver->ReportDrawingError(u"GVX path drawing stopped after " +
                                     IntToUWStr(static_cast<int32_t>(kPathRedrawBudget)) + u" segments drawn again");
    return false;
}

void TGvxStreamRenderer::DrawWatermark() {
    if (!driver) return;
    pathSegmentsRedrawn = 0;
    // What the last page's replay collected and never drew would only pile up page after
    // page; a path it drew stays and counts against the budget when drawn again.
    if (!pathDrawn) path.clear();
    // Segments left without a CPf would otherwise join the clip path of this run.
    clipPath.clear();
    driver->BeginWatermark();
    bool seenPage = false;
    // Runs the records up to the second NP: those before the first NP, such as fonts and colours,
    // and the first page's content. The first NP is passed over, so no new page is begun.
    for (TGvxStreamRecord* record : records) {
        if (record->op == opNP) {
            if (seenPage) break;
            seenPage = true;
            continue;
        }
        // Document and page structure, properties and the page format stay the page's own:
        // a watermark never resizes the page it is drawn on.
        switch (record->op) {
            case opDS: case opDF: case opEP: case opSP: case opP: case opPF: case opCH: continue;
            default: record->Execute(*this);
        }
    }
    driver->EndWatermark();
}

// Replays a whole text and returns how many NP commands ran. With a null driver it still parses
// the lines and counts the pages.
int32_t ReplayGvxStream(const uwstring& text, TPRTOutputDriver* driver, bool appending) {
    TGvxStreamRenderer renderer;
    renderer.driver = driver;
    TGvxStreamParser parser;
    parser.SetRenderer(&renderer);
    // An appended stream's pages follow the document's: "SP 1" is its own first page, and
    // its skipped begin and end still start the numbering again.
    if (appending && driver) driver->StartPageNumbering();
    // Line by line: a long stream never holds more than one record at a time.
    const int32_t n = text.length();
    int32_t start = 0, pages = 0;
    while (start < n) {
        int32_t end = text.indexOf(u'\n', start);
        if (end < 0) end = n;
        int32_t stop = end;
        if (stop > start && text.charAt(stop - 1) == u'\r') --stop;
        std::unique_ptr<TGvxStreamRecord> record(parser.ParseLine(uwstring(text, start, stop - start)));
        // Must advance before the checks below, or a blank line or unknown command would be read
        // again without end.
        start = end + 1;
        if (!record) continue;
        // Neither command is executed here, so an appended stream does not begin or end the
        // document a second time.
        if (appending && (record->op == opDS || record->op == opDF)) {
            if (driver) driver->StartPageNumbering();
            continue;
        }
        pages += record->op == opNP;
        // Execute copies what later records need into the renderer, so this record can be freed at
        // the end of the turn.
        record->Execute(renderer);
    }
    return pages;
}

}  // namespace qvt
