#include "output/pdfpage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <cmath>
#include <new>

#include <zlib.h>

#include "api/numbers.h"
#include "output/pdfdocument.h"

namespace qvt {

namespace {

std::string Thousandths(int32_t thousandths) {
    std::string out;
    AppendShortFixed(out, thousandths, 3);
    return out;
}

void AppendPair(std::string& out, int32_t x, int32_t y) {
    AppendShortFixed(out, x, 3);
    out += ' ';
    AppendShortFixed(out, y, 3);
}

std::string Pair(int32_t x, int32_t y) {
    std::string out;
    AppendPair(out, x, y);
    return out;
}

// A colour operator ("0.850 0.850 0.850 rg") with its numbers in their shortest form.
std::string ShortColorText(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view token(text.data() + start, end - start);
        if (!out.empty()) out += ' ';
        const bool number = !token.empty() && (token[0] == '-' || token[0] == '.' || (token[0] >= '0' && token[0] <= '9'));
        if (number)
            out += ShortNumberText(token);
        else
            out += token;
        start = end + 1;
    }
    return out;
}

// Points in page space, written against the origin "cm" has moved to.
std::string PolygonText(const TDriverPoints& points, int32_t originY) {
    std::string out;
    bool first = true;
    for (const TDriverPoint& p : points) {
        out += Pair(p.x, SaturateInt32(int64_t{p.y} - originY));
        out += first ? " m " : " l ";
        first = false;
    }
    return out;
}

TPDFStream* ContentStream(TPDFRef* ref) { return ref ? dynamic_cast<TPDFStream*>(ref->target) : nullptr; }

}  // namespace

// --- page tree ---------------------------------------------------------------------------

TPDFPages::TPDFPages(TPDFDocument* document) : TPDFDictionary("Pages"), document(document) {
    // An empty /Kids from the start: a page tree without one is not a valid file.
    kids = new TPDFArray;
    Put("Kids", kids);
    Put("Count", new TPDFNumber(0));
}

void TPDFPages::AddKid(TPDFDictionary* page) {
    if (!page) return;
    kids->Add(new TPDFRef(document, page, true));
    Put("Count", new TPDFNumber(static_cast<int32_t>(kids->elements.size())));
}

int TPDFPages::CountPages() {
    int count = 0;
    for (TPDFBase* kid : kids->elements)
        if (kid) count += kid->CountPages();
    return count;
}

// --- page --------------------------------------------------------------------------------

TPDFPage::TPDFPage(TPDFDocument* document, TPDFPages* tree, const TPDFRef* treeRef, const TPDFRef* resourcesRef)
    : TPDFDictionary("Page"), tree(tree), document(document) {
    // The content stream is numbered before the page itself.
    auto* content = new TPDFStream(TPDFStream::Flate);
    // Level 3, measured on report pages of 10,000 rows: half the deflating work of level 6
    // (the fast matcher) for about a seventh more content bytes; levels 4 and 5 cost nearly
    // what 6 does.
    content->firstEncoder = std::make_unique<TPDFFlateFilter>(3);
    contentRef = new TPDFRef(document, content, true);
    if (tree) {
        tree->AddKid(this);
        SetSize(tree->pageWidth, tree->pageHeight);
        if (treeRef) Put("Parent", new TPDFRef(*treeRef));
    }
    if (resourcesRef) Put("Resources", new TPDFRef(*resourcesRef));
    Put("Contents", contentRef);
    // The text colour starts as black.
    state.SetTextColor(TPDFColor::Gray, 0, 0, 0);
}

void TPDFPage::SetSize(int32_t width, int32_t height) {
    pageWidth = width;
    pageHeight = height;
    Put("MediaBox", new TPDFRect(0, 0, width, height, true));
}

namespace {

// The zlib header for a deflate stream of that level (32 KB window, no dictionary).
std::string ZlibHeader(int level) {
    const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (flags << 6);
    header += 31 - header % 31;
    return {static_cast<char>(header >> 8), static_cast<char>(header & 0xFF)};
}

// Deflates data onto out as raw deflate blocks ending in a flush point: out stays
// byte-aligned, and what is deflated later may follow without the data before it.
bool DeflateFlushed(const std::string& data, int level, std::string& out) {
    if (data.size() > UINT32_MAX / 2) return false;
    // One deflater a thread, reset for each use: a page parked again and again would
    // otherwise set up zlib's tables afresh each time, more than its few new bytes cost.
    struct TDeflater {
        z_stream zs{};
        int level = 0;
        bool ready = false;
        ~TDeflater() {
            if (ready) deflateEnd(&zs);
        }
    };
    thread_local TDeflater deflater;
    if (deflater.ready && deflater.level == level) {
        if (deflateReset(&deflater.zs) != Z_OK) return false;
    } else {
        if (deflater.ready) deflateEnd(&deflater.zs);
        deflater.zs = z_stream{};
        deflater.ready = deflateInit2(&deflater.zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        deflater.level = level;
        if (!deflater.ready) return false;
    }
    z_stream& zs = deflater.zs;
    const size_t start = out.size();
    const uLong bound = deflateBound(&zs, static_cast<uLong>(data.size())) + 16;
    out.resize(start + bound);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + start);
    zs.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&zs, Z_SYNC_FLUSH);
    const bool done = result == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
    out.resize(done ? start + zs.total_out : start);
    return done;
}

// A final empty block and the checksum end what DeflateFlushed wrote.
void AppendZlibEnd(std::string& out, uLong adler) {
    out += '\x03';
    out += '\x00';
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
}

// The text of a zlib stream cut at a flush point (header and blocks, without the end).
bool InflateHead(const std::string& head, std::string& out) {
    if (head.size() < 2) return head.empty();
    std::string blocks = head.substr(2);
    blocks += '\x03';
    blocks += '\x00';
    return InflateRawData(blocks, out);
}

}  // namespace

void TPDFPage::AppendData(const std::string& bytes) {
    if (parked) {
        TPDFStream* stream = ContentStream(contentRef);
        // Drawing again goes on after the deflated part: only what is new is deflated when
        // the page is parked again. Empty once the file is written: the written content is gone.
        if (headBytes > 0 && stream->data.size() >= headBytes) {
            stream->data.resize(headBytes);  // the zlib end goes; the deflated part stays
            resumed = true;
        } else {
            stream->data.clear();
        }
        stream->encoded = 0;
        parked = false;
    }
    if (!contentRef) return;
    contentRef->AppendData(bytes);
    // A page drawn on at length holds no more than this undeflated: the rest is deflated as
    // it comes, as leaving the page would.
    const TPDFStream* stream = ContentStream(contentRef);
    if (stream && stream->data.size() - std::min(headBytes, stream->data.size()) > kUnpackedLimit) Park();
}

bool TPDFPage::Park() {
    TPDFStream* stream = ContentStream(contentRef);
    // Only a stream deflated alone and not yet encoded: the file then holds these very bytes.
    auto* flate = stream ? dynamic_cast<TPDFFlateFilter*>(stream->firstEncoder.get()) : nullptr;
    if (parked || !flate || stream->encoded || (stream->data.empty() && !resumed) || stream->secondEncoder)
        return false;
    std::string& data = stream->data;
    const size_t head = resumed ? headBytes : 0;
    std::string out = resumed ? std::string() : ZlibHeader(flate->level);
    const std::string_view drawn(data.data() + head, data.size() - head);
    if (!drawn.empty() && !DeflateFlushed(std::string(drawn), flate->level, out)) {
        // Left as drawn, whole: the stream deflates it when the file is written.
        if (resumed) {
            std::string raw;
            if (!InflateHead(data.substr(0, head), raw)) throw std::bad_alloc();
            raw.append(drawn);
            data.swap(raw);
            resumed = false;
        }
        headBytes = 0;
        return false;
    }
    if (!resumed) headAdler = adler32(0, nullptr, 0);
    headAdler = adler32_z(headAdler, reinterpret_cast<const Bytef*>(drawn.data()), drawn.size());
    // The new blocks replace what was drawn, after the deflated part already there.
    data.resize(head);
    data += out;
    headBytes = data.size();
    AppendZlibEnd(data, headAdler);
    // A page parked once and never drawn on again gives back its drawing's room.
    if (!resumed) data.shrink_to_fit();
    stream->encoded = 1;
    parked = true;
    resumed = false;
    return true;
}

void TPDFPage::FinishContent() {
    if (resumed) Park();
}

std::string TPDFPage::Content() const {
    const TPDFStream* stream = ContentStream(contentRef);
    if (!stream) return std::string();
    std::string raw;
    if (parked && !stream->data.empty()) {
        if (!InflatePDFData(stream->data, raw)) throw std::bad_alloc();
        return raw;
    }
    if (!resumed) return stream->data;
    if (!InflateHead(stream->data.substr(0, headBytes), raw)) throw std::bad_alloc();
    return raw + stream->data.substr(headBytes);
}

void TPDFPage::WriteLineWidth(std::string& out, int32_t width) {
    // "w" is a state operator: it goes before the path, never inside it.
    if (width == lineWidth) return;
    lineWidth = width;
    AppendShortFixed(out, width, 3);
    out += " w\n";
}

int32_t TPDFPage::RelY(int32_t y) const { return SaturateInt32(int64_t{y} - originY); }

void TPDFPage::MoveOrigin(std::string& out, int32_t y) {
    const int64_t step = int64_t{y} - originY;
    // Only an exact move: a step the numbers cannot state leaves the origin where it is.
    if (step == 0 || step != SaturateInt32(step)) return;
    out += "1 0 0 1 0 ";
    AppendShortFixed(out, static_cast<int32_t>(step), 3);
    out += " cm\n";
    originY = y;
}

void TPDFPage::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
    EndText();
    ApplyStrokeColor();
    std::string& out = StartOperators();
    WriteLineWidth(out, width);
    AppendPair(out, x1, RelY(y1));
    out += " m ";
    AppendPair(out, x2, RelY(y2));
    out += " l S\n";
    AppendData(out);
}

void TPDFPage::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) {
    EndText();
    ApplyStrokeColor();
    std::string& out = StartOperators();
    WriteLineWidth(out, width);
    MoveOrigin(out, y);
    AppendPair(out, x, RelY(y));
    out += ' ';
    AppendPair(out, w, h);
    out += " re S\n";
    AppendData(out);
}

void TPDFPage::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    EndText();
    ApplyFillColor();
    std::string& out = StartOperators();
    AppendPair(out, x, RelY(y));
    out += ' ';
    AppendPair(out, w, h);
    out += " re f\n";
    AppendData(out);
}

void TPDFPage::FillPolygon(const TDriverPoints& points) {
    EndText();
    ApplyFillColor();
    if (points.empty()) return;  // a bare "h f" is no path
    AppendData(PolygonText(points, originY) + "h f\n");
}

void TPDFPage::DrawPolygon(const TDriverPoints& points, int32_t width) {
    EndText();
    ApplyStrokeColor();
    if (points.empty()) return;
    std::string out;
    WriteLineWidth(out, width);
    out += PolygonText(points, originY) + "h S\n";
    AppendData(out);
}

std::string TPDFPage::PathText(const TPathCommands& segments, const TSVGStyle& style, int32_t* box) {
    std::string out;
    auto point = [&](double x, double y, bool bound) {
        style.matrix.TransformPoint(x, y);
        const int32_t X = RoundToInt32(x * 1000.0);
        const int32_t Y = RoundToInt32(static_cast<double>(pageHeight) - y * 1000.0);
        if (bound && box) {
            box[0] = std::min(box[0], X);
            box[1] = std::min(box[1], Y);
            box[2] = std::max(box[2], X);
            box[3] = std::max(box[3], Y);
        }
        return Pair(X, RelY(Y));
    };
    for (const TPathCommand* segment : segments) {
        if (!segment) continue;
        switch (segment->kind) {
            case TPathCommand::MoveTo: out += point(segment->Arg(0), segment->Arg(1), true) + " m "; break;
            case TPathCommand::LineTo: out += point(segment->Arg(0), segment->Arg(1), true) + " l "; break;
            case TPathCommand::Close: out += "h "; break;
            case TPathCommand::CurveTo:
                out += point(segment->Arg(0), segment->Arg(1), false) + " ";
                out += point(segment->Arg(2), segment->Arg(3), false) + " ";
                out += point(segment->Arg(4), segment->Arg(5), true) + " c ";
                break;
            default: break;
        }
    }
    return out;
}

void TPDFPage::DrawPath(const TPathCommands& segments, const TSVGStyle& style) {
    EndText();
    ApplyStrokeColor();
    if (!state.fillPattern) ApplyFillColor();
    SetLineStyle(style.miterLimit, style.lineCap, style.lineJoin);
    int32_t box[4] = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    std::string path = PathText(segments, style, box);
    if (path.empty()) return;
    std::string out;
    if (state.fillPattern) {
        TPDFPattern* pattern = state.fillPattern;
        pattern->Place(box[0], box[1], box[2], box[3], pageHeight, style.matrix);
        out += "/Pattern cs " + EscapePDFName(pattern->name) + " scn\n";
        state.fillPattern = nullptr;
        fillChanged = textChanged = 1;
        emittedFill.clear();
    }
    const bool fill = style.fill != 0;
    const bool stroke = style.stroke != 0;
    const char* paint;
    if (!fill && !stroke) {
        // An outline that paints nothing still ends its path.
        paint = "n";
    } else if (fill && !stroke) {
        paint = style.evenOdd ? "f*" : "f";
    } else {
        WriteLineWidth(out, RoundToInt32(style.strokeWidth * style.matrix.scaleFactor * 1000.0));
        paint = stroke && !fill ? "S" : (style.evenOdd ? "B*" : "B");
    }
    out += path;
    out += paint;
    out += '\n';
    AppendData(out);
}

void TPDFPage::WriteClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) {
    const std::string path = PathText(segments, style, nullptr);
    if (!path.empty()) AppendData(path + "\n");
}

void TPDFPage::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, TPDFImageStream* image) {
    if (!image) return;
    EndText();
    std::string out = "q\n";
    const TMatrix& P = pendingTransform;
    if (P.a != 1 || P.b != 0 || P.c != 0 || P.d != 1 || P.tx != 0 || P.ty != 0) {
        const double W = w, Hh = h;
        const double values[6] = {W * P.a,
                                  -W * P.b,
                                  -Hh * P.c,
                                  Hh * P.d,
                                  P.tx + Hh * P.c,
                                  pageHeight / 1000.0 - P.ty - Hh * P.d};
        for (int i = 0; i < 6; ++i) {
            if (i) out += ' ';
            const int32_t v = RoundToInt32(values[i] * 1000.0);
            out += Thousandths(i == 5 ? RelY(v) : v);
        }
        out += " cm\n";
        pendingTransform = TMatrix();
    } else {
        out += Thousandths(w) + " 0 0 " + Thousandths(h) + " " + Pair(x, RelY(pageHeight - y - h)) + " cm\n";
    }
    if (image->name) out += image->name->ToString();
    out += " Do\nQ\n";
    AppendData(out);
}

// --- clips -------------------------------------------------------------------------------

void TPDFPage::PushClip(char kind, std::string& out) {
    clipStack.push_back({kind, state.lineCap, state.lineJoin, state.miterLimit, lineWidth, originY});
    out += "q\n";
}

void TPDFPage::PopClip(std::string& out) {
    // "Q" brings back the state saved with the "q": line style as it was, colours and font
    // as set inside the clip are gone.
    const TSavedLineStyle saved = clipStack.back();
    clipStack.pop_back();
    state.lineCap = saved.lineCap;
    state.lineJoin = saved.lineJoin;
    state.miterLimit = saved.miterLimit;
    lineWidth = saved.lineWidth;
    originY = saved.originY;  // "Q" brings back the matrix too
    out += "Q\n";
    MarkColorsChanged();
    fontChanged = fontSelectionChanged = 1;
}

void TPDFPage::CloseClipKind(char kind, std::string& out) {
    size_t index = clipStack.size();
    while (index > 0 && clipStack[index - 1].kind != kind) --index;
    if (index == 0) return;
    while (clipStack.size() >= index) PopClip(out);
}

void TPDFPage::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    EndText();
    state.SetClipRect(x, y, w, h);
    std::string out;
    CloseClipKind('C', out);
    PushClip('C', out);
    out += Pair(x, RelY(y)) + " " + Pair(w, h) + " re W n\n";
    AppendData(out);
}

void TPDFPage::SetClipPolygon(const TDriverPoints& points) {
    EndText();
    std::vector<TClipPoint> copy;
    for (const TDriverPoint& p : points) copy.push_back({p.x, p.y});
    state.SetClipPolygon(copy);
    std::string out;
    CloseClipKind('C', out);
    if (!points.empty()) {
        PushClip('C', out);
        out += PolygonText(points, originY) + "h W n\n";
    }
    AppendData(out);
}

void TPDFPage::ResetClip() {
    EndText();
    state.clipRect.reset();
    state.clipPolygon.reset();
    std::string out;
    CloseClipKind('C', out);
    AppendData(out);
    MarkColorsChanged();
}

void TPDFPage::BeginClipPath() {
    EndText();
    std::string out;
    PushClip('P', out);
    AppendData(out);
}

void TPDFPage::EndClipPath(bool evenOdd) { AppendData(evenOdd ? "h W* n\n" : "h W n\n"); }

void TPDFPage::RestoreClip() {
    EndText();
    std::string out;
    CloseClipKind('P', out);
    AppendData(out);
    MarkColorsChanged();
}

void TPDFPage::CloseClips() { CloseClipsAbove(0); }

void TPDFPage::CloseClipsAbove(size_t depth) {
    EndText();
    std::string out;
    while (clipStack.size() > depth) PopClip(out);
    AppendData(out);
}

// --- state -------------------------------------------------------------------------------

// Text objects need no "q": the font and colour they set stay in force after "ET", and the
// page remembers them (the fill colour as emittedFill) instead of setting them again. A page
// without a fill colour of its own cannot say again what filled before the text (black, or
// the last pattern), so there the text keeps its colour inside "q"/"Q".
void TPDFPage::BeginText() {
    if (textOpen) return;
    textSaved = state.fillColor ? 0 : 1;
    if (textSaved) {
        fillBeforeText = emittedFill;
        fontBeforeText = emittedFont;
    }
    AppendData(textSaved ? "q BT\n" : "BT\n");
    textOpen = 1;
    textPlaced = 0;
    // The text colour is the fill colour: after the text, a fill looks again.
    fillChanged = textChanged = 1;
    fontChanged = 1;
}

void TPDFPage::EndText() {
    if (!textOpen) return;
    AppendData(textSaved ? "ET Q\n" : "ET\n");
    if (textSaved) {
        // "Q" brings back exactly what was in force before the text.
        emittedFill = std::move(fillBeforeText);
        emittedFont = std::move(fontBeforeText);
        textSaved = 0;
    }
    textOpen = 0;
    fillChanged = 1;
}

void TPDFPage::ApplyColor(TPDFColor& color, TColorOperator& made, std::string& emitted) {
    // The operator is made again only for another colour.
    if (made.text.empty() || made.kind != color.kind || made.usage != color.usage || made.c1 != color.c1 ||
        made.c2 != color.c2 || made.c3 != color.c3 || made.c4 != color.c4) {
        made.text = ShortColorText(color.ToString());
        made.kind = color.kind;
        made.usage = color.usage;
        made.c1 = color.c1;
        made.c2 = color.c2;
        made.c3 = color.c3;
        made.c4 = color.c4;
    }
    if (made.text.empty() || made.text == emitted) return;
    std::string& out = StartOperators();
    out += made.text;
    out += '\n';
    AppendData(out);
    emitted = made.text;
}

void TPDFPage::ApplyFillColor() {
    if (fillChanged && state.fillColor) ApplyColor(*state.fillColor, fillOperator, emittedFill);
    fillChanged = 0;
}

void TPDFPage::ApplyStrokeColor() {
    if (strokeChanged && state.lineColor) ApplyColor(*state.lineColor, strokeOperator, emittedStroke);
    strokeChanged = 0;
}

void TPDFPage::ApplyTextColor() {
    if (textChanged && state.textColor) ApplyColor(*state.textColor, textOperator, emittedFill);
    textChanged = 0;
}

void TPDFPage::SetLineStyle(double miterLimit, int32_t lineCap, int32_t lineJoin) {
    std::string out;
    if (lineCap != state.lineCap) {
        state.lineCap = lineCap;
        out += IntToStr(lineCap) + " J ";
    }
    if (lineJoin != state.lineJoin) {
        state.lineJoin = lineJoin;
        out += IntToStr(lineJoin) + " j ";
    }
    if (miterLimit != state.miterLimit) {
        state.miterLimit = miterLimit;
        AppendShortFixed(out, RoundToInt32(miterLimit * 100.0), 2);
        out += " M ";
    }
    if (!out.empty()) AppendData(out + "\n");
}

}  // namespace qvt
