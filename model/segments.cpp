/*
 * Builds, measures, draws and saves the pieces that make up a table's picture, and looks after the
 * images they use. The factory methods set draw type and rectangle, UpdatePath turns these into a
 * path around a local origin, and DrawSegment moves the canvas to the rectangle and paints.
 * WriteXML and CreateFromTableXML are counterparts, so an attribute changed in one needs the same
 * change in the other. Segments share the style lists and table images of a single style manager,
 * made on first use, and keep plain pointers or indexes into it. Pictures of the sdtCustomImage
 * kind are shared through GlobalImageMap and loaded only when drawn.
 */
#include "model/segments.h"

#include "core/colors.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/affine.h"
#include "model/modelutils.h"
#include "model/objxml.h"
#include "model/qvobjs.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qv {

namespace {

// A coloured segment's colours are kept opaque, as its file keeps them: the segment made
// is the segment read back.
TQVColor opaque(TQVColor c) { return c | 0xFF000000u; }

std::unique_ptr<TTableSegment> filled(TSegmentDrawType dt, const TQVRect& r, TQVColor fill, TQVColor line,
                                      uint32_t width)
{
    auto s = std::make_unique<TTableSegment>();
    s->FDrawType = dt;
    s->FRect = r;
    s->FFillColor = opaque(fill);
    s->FLineColor = opaque(line);
    s->FLineWidth = width;
    // The path is built from draw type and rectangle, so both have to be set before this call.
    s->UpdatePath();
    return s;
}

bool hasColours(TSegmentDrawType dt)
{
    return dt == sdtFillRect || dt == sdtFillPoly || dt == sdtFillEllipse || dt == sdtRoundTable ||
           dt == sdtFillRoundRect;
}

TQVRect rectFromAttrs(const TXmlAttributes& a) { return CheckedRectFromAttributes(a, "table-segment"); }

// Types and draw types: a whole number is the ordinal; out of range reads as 0.
TTableSegmentType segType(const TXmlAttributes& a)
{
    const std::string* v = a.Find("type");
    return TextToSegmentType(v ? *v : std::string());
}

TSegmentDrawType drawType(const TXmlAttributes& a)
{
    const std::string* v = a.Find("drawtype");
    // A segment without a draw type is an image segment, the kind that IsSeat and IsCircSeat
    // accept.
    return v ? TextToSegmentDrawType(*v) : sdtImage;
}

std::unique_ptr<TTableStyleManager>& managerSlot()
{
    // The holder is created on the first call. TableStyleManager fills it and
    // FreeTableStyleManager empties it, so the manager can be freed and built again.
    static std::unique_ptr<TTableStyleManager> m;
    return m;
}

} // namespace

// ---------------------------------------------------------------------------------
// Image names from documents

bool IsSafeImageName(const std::string& name)
{
    // An empty name refers to no picture and is accepted.
    if (name.empty())
        return true;
    // A name has to be relative. Leading slashes of both kinds are refused whatever the platform's
    // own separator is.
    if (IsFullPath(name) || name.front() == '/' || name.front() == '\\')
        return false;
    std::string part;
    // The loop runs one step past the end and pretends to find a separator there, so the last part
    // is tested too: "a/.." is refused on that extra step. Only a whole part equal to ".." counts,
    // so "a..b.png" passes.
    for (size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '/';
        if (c == '/' || c == '\\') {
            if (part == "..")
                return false;
            part.clear();
        } else {
            part += c;
        }
    }
    return true;
}

// Adds a log entry to the plain test, naming the attribute and element concerned. What happens to
// a refused name is up to the caller.
bool CheckImageName(const std::string& name, const char* element, const char* attribute)
{
    if (IsSafeImageName(name))
        return true;
    TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "XML_IMAGE_NAME_REFUSED",
                                     "Picture \"%s\" of attribute \"%s\" of element \"%s\" refused: it lies "
                                     "outside the images folders"),
                          name, std::string(attribute), std::string(element)));
    return false;
}

int32_t CheckRange(int64_t value, const char* what, int32_t min, int32_t max, int32_t def)
{
    // The comparison is made in 64 bits before narrowing. With limits 0 and 4, the value
    // 4294967297 is rejected here, whereas cutting it to 32 bits first would turn it into 1.
    if (value >= min && value <= max)
        return int32_t(value);
    TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "VALUE_OUT_OF_RANGE",
                                     "Value %s of \"%s\" lies outside %d .. %d; %d is used instead"),
                          std::to_string(value), std::string(what), min, max, def));
    return def;
}

int32_t ReadRangedAttribute(const TXmlAttributes& attrs, const char* element, const char* name, int32_t min,
                            int32_t max, int32_t def)
{
    const std::string* v = attrs.Find(name);
    // A missing attribute is normal and gives the default without a log entry; only one that is
    // present but unusable is reported.
    if (!v)
        return def;
    int32_t n = 0;
    // With limits 0 and 4 and default 0, "7" is logged and read as 0. The default itself is not
    // checked against the limits, so a caller can pass a value that marks the attribute as
    // unusable.
    if (!TryTextToInt(TrimView(*v), n) || n < min || n > max) {
        TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "XML_ATTRIBUTE_SKIPPED",
                                         "Attribute \"%s\" of element \"%s\" skipped: %s"),
                              std::string(name), std::string(element),
                              "\"" + *v + "\" is no whole number in " + std::to_string(min) + " .. " +
                                  std::to_string(max)));
        return def;
    }
    return n;
}

// ---------------------------------------------------------------------------------
// TTableSegment

std::unique_ptr<TTableSegment> TTableSegment::Create(int32_t, int32_t, TTableSegmentType segtype, bool bWithSeat)
{
    // The two position arguments are not used, so the rectangle keeps its initial value until the
    // caller sets it.
    auto s = std::make_unique<TTableSegment>();
    s->FSegmenttype = segtype;
    s->FCreateSeat = bWithSeat;
    return s;
}

std::unique_ptr<TTableSegment> TTableSegment::CreateImage(int32_t x, int32_t y, TTableSegmentType segtype)
{
    auto s = std::make_unique<TTableSegment>();
    s->FSegmenttype = segtype;
    // Only the position is set. The size stays 0, so code that needs the extent has to set it
    // first.
    s->FRect = TQVRect::Create(x, y, 0, 0);
    return s;
}

std::unique_ptr<TTableSegment> TTableSegment::CreateRectFill(const TQVRect& r, TQVColor fill, TQVColor line,
                                                             uint32_t linewidth)
{
    return filled(sdtFillRect, r, fill, line, linewidth);
}

std::unique_ptr<TTableSegment> TTableSegment::CreateEllipseFill(const TQVRect& r, TQVColor fill, TQVColor line,
                                                                uint32_t linewidth)
{
    return filled(sdtFillEllipse, r, fill, line, linewidth);
}

std::unique_ptr<TTableSegment> TTableSegment::CreateRoundRectFill(const TQVRect& r, TQVColor fill, TQVColor line,
                                                                  uint32_t linewidth)
{
    return filled(sdtFillRoundRect, r, fill, line, linewidth);
}

// No path is built, because DrawSegment paints a round table straight from the rectangle's size
// and UpdatePath skips this draw type.
std::unique_ptr<TTableSegment> TTableSegment::CreateRoundTable(const TQVRect& r, TQVColor colour)
{
    auto s = std::make_unique<TTableSegment>();
    s->FDrawType = sdtRoundTable;
    s->FRect = r;
    s->FFillColor = opaque(colour);
    s->FLineColor = opaque(0);
    return s;
}

std::unique_ptr<TTableSegment> TTableSegment::CreateText(const TQVRect& r, TQVColor colour)
{
    auto s = std::make_unique<TTableSegment>();
    s->FDrawType = sdtTableText;
    s->FRect = r;
    // The text colour keeps its own transparency, unlike the fills, which are made opaque.
    s->FFillColor = colour;
    s->FSeatIdx = 0;
    return s;
}

std::unique_ptr<TTableSegment> TTableSegment::CreateCustomImage(int32_t x, int32_t y, const std::string& name)
{
    auto s = std::make_unique<TTableSegment>();
    s->FSegmenttype = ts_Custom;
    s->FCustomImageName = name;
    // The manager loads the picture now, or finds it already loaded, and the segment keeps only
    // its index.
    s->FCustomImageIndex = TableStyleManager().GetCustomImage(name);
    s->FRect = TQVRect::Create(x, y, 0, 0);
    s->FSeatIdx = 0;
    return s;
}

std::unique_ptr<TTableSegment> TTableSegment::CreateCustomImage2(const TQVRect& r, const std::string& filename)
{
    auto s = std::make_unique<TTableSegment>();
    s->FDrawType = sdtCustomImage;
    // Only the name is stored here. LoadImage fetches the picture when the segment is first drawn.
    s->FCustomImageName = filename;
    s->FRect = r;
    s->FSeatIdx = 0;
    return s;
}

// Copies geometry, colours and image references. The loaded picture itself is left out; LoadImage
// takes it from GlobalImageMap at the copy's first drawing.
std::unique_ptr<TTableSegment> TTableSegment::CreateCopy(const TTableSegment& src)
{
    auto s = std::make_unique<TTableSegment>();
    s->FSeatIdx = src.FSeatIdx;
    s->FSegmenttype = src.FSegmenttype;
    s->FDrawType = src.FDrawType;
    s->FRect = src.FRect;
    // The path needs its own clone, because UpdatePath resets a path in place and would otherwise
    // change the shape of the source as well.
    s->FPath = src.FPath ? src.FPath->Clone() : nullptr;
    s->FFillColor = src.FFillColor;
    s->FLineColor = src.FLineColor;
    s->FLineWidth = src.FLineWidth;
    s->FRotationAngle = src.FRotationAngle;
    s->FCustomImageIndex = src.FCustomImageIndex;
    s->FCustomImageName = src.FCustomImageName;
    s->FImageRefused = src.FImageRefused;
    // The style list belongs to the style manager, so source and copy point to the same one.
    s->FSegmentImages = src.FSegmentImages;
    return s;
}

std::unique_ptr<TTableSegment> TTableSegment::CreateFromTableXML(const TXmlAttributes& a)
{
    auto s = std::make_unique<TTableSegment>();
    s->FUniqueID = StrToGUIDOrNew(a.Value("guid"), true);
    s->FRect = rectFromAttrs(a);
    s->FSegmenttype = segType(a);
    s->FDrawType = drawType(a);
    // An empty value leaves the index at its initial value, and unreadable text becomes -1, which
    // WriteXML leaves out.
    if (const std::string* v = a.Find("seatidx"); v && !v->empty())
        s->FSeatIdx = TextToIntDef(*v, -1);
    if (s->FDrawType == sdtCustomImage) {
        s->FCustomImageIndex = -1;
        if (const std::string* fn = a.Find("filename")) {
            const std::string* path = a.Find("path");
            // File name and folder are tested separately, since either one could lead out of the
            // images folders.
            const bool ok = CheckImageName(*fn, "table-segment", "filename") &&
                            (!path || CheckImageName(*path, "table-segment", "path"));
            if (!ok) {
                // The refused name is kept so that WriteXML can write it out again, while
                // FImageRefused stops LoadImage from opening it.
                s->FCustomImageName = *fn;
                s->FImageRefused = true;
            } else {
                s->FCustomImageName = path ? GetImagePath(*fn, *path) : ReadImageName(*fn, "objects");
            }
        }
    } else {
        // The manager returns the list it already has for this style or loads it now. It keeps
        // ownership, so the segment must not free it.
        if (const std::string* st = a.Find("style"))
            s->FSegmentImages = TableStyleManager().GetSegmentImages(*st);
        if (const std::string* im = a.Find("image")) {
            s->FCustomImageName = *im;
            s->FCustomImageIndex = TableStyleManager().GetCustomImage(*im);
        }
    }
    // These draw types carry colours. Without attributes the fill is white, the line black and its
    // width 0, which draws no outline.
    if (s->FDrawType == sdtFillRect || s->FDrawType == sdtFillEllipse || s->FDrawType == sdtRoundTable ||
        s->FDrawType == sdtFillRoundRect) {
        s->FFillColor = opaque(TextToColor(a.Value("fillcolor"), 0xFFFFFFFF));
        s->FLineColor = opaque(TextToColor(a.Value("linecolor"), 0xFF000000));
        s->FLineWidth = uint32_t(SizeFromAttributes(a, "table-segment", "linewidth", 0));
    }
    // Draw type and rectangle are known by now. For draw types without a path the call does
    // nothing.
    s->UpdatePath();
    s->FRotationAngle = float(AngleFromAttributes(a));
    return s;
}

// Works like the table version with fewer attributes: no seat index, image or style is read. In
// addition it can hand a rectangle for the label back to the caller.
std::unique_ptr<TTableSegment> TTableSegment::CreateFromDancefloorXML(const TXmlAttributes& a, TQVRect& labelrect)
{
    auto s = std::make_unique<TTableSegment>();
    s->FRect = rectFromAttrs(a);
    s->FSegmenttype = segType(a);
    s->FDrawType = drawType(a);
    switch (s->FDrawType) {
    case sdtFillRect:
        s->FFillColor = opaque(TextToColor(a.Value("fillcolor"), 0xFFFFFFFF));
        // labelrect is both input and output. The first filled rectangle supplies it if it arrives
        // without an area, and later ones leave it alone: after a 200 by 100 segment, a 50 by 50
        // one changes nothing.
        if (labelrect.Width == 0 || labelrect.Height == 0)
            labelrect = s->FRect;
        break;
    case sdtFillEllipse:
        s->FFillColor = opaque(TextToColor(a.Value("fillcolor"), 0xFFFFFFFF));
        s->FPath = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
        s->FPath->AddEllipse(0, 0, s->FRect.Width, s->FRect.Height);
        break;
    case sdtRoundTable: s->FFillColor = opaque(TextToColor(a.Value("fillcolor"), 0xFFFFFFFF)); break;
    default: break;
    }
    s->FRotationAngle = float(AngleFromAttributes(a));
    return s;
}

// Has to run again whenever the draw type, width or height changes. A new position needs no call,
// because the path starts at 0, 0 and DrawSegment moves the canvas.
void TTableSegment::UpdatePath()
{
    if (FDrawType != sdtFillRect && FDrawType != sdtFillEllipse && FDrawType != sdtFillRoundRect)
        return;
    // An existing path is emptied and reused; without the reset the old outline would stay in it
    // beside the new one.
    if (FPath)
        FPath->Reset();
    else
        FPath = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
    const TQVRect local = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    switch (FDrawType) {
    case sdtFillRect: FPath->AddRectangle(local); break;
    case sdtFillEllipse: FPath->AddEllipse(0, 0, FRect.Width, FRect.Height); break;
    // Only the rounded rectangle gets here, since the first line of the method turned the other
    // draw types away.
    default: {
        // The radius is at most 10 and at most half the shorter side, so that opposite corners do
        // not overlap: 200 by 100 gives 10, 60 by 12 gives 6.
        const float r = std::min(10.f, std::min(FRect.Width / 2.f, FRect.Height / 2.f));
        AddRoundRectToPath(FPath, local, r);
    }
    }
}

void TTableSegment::SetTopLeft(const TQVPoint& p)
{
    FRect.X = p.X;
    FRect.Y = p.Y;
}

bool TTableSegment::IsSeat() const
{
    // The test compares ordinals, so the seat types have to stay next to each other in the enum,
    // from ts_TS to ts_CSc. A type inserted between them would count as a seat.
    const int t = int(FSegmenttype);
    return FDrawType == sdtImage && t >= int(ts_TS) && t <= int(ts_CSc);
}

bool TTableSegment::IsCircSeat() const
{
    // The round seat types form the end of the seat range, from ts_TSc on.
    const int t = int(FSegmenttype);
    return FDrawType == sdtImage && t >= int(ts_TSc) && t <= int(ts_CSc);
}

// Turns the four corners around the rectangle's centre and takes their outermost values. A 100 by
// 40 rectangle at 0, 0 turned by 90 degrees keeps its centre at 50, 20 and gives a box at 30, -30
// of 40 by 100.
TQVRect TTableSegment::CalcBoundingRect() const
{
    if (FRotationAngle == 0)
        return FRect;
    TQVAffine m;
    m.RotateAt(FRotationAngle, FRect.X + FRect.Width / 2.0, FRect.Y + FRect.Height / 2.0);
    const double xs[4] = {double(FRect.X), double(FRect.X) + FRect.Width, double(FRect.X) + FRect.Width,
                          double(FRect.X)};
    const double ys[4] = {double(FRect.Y), double(FRect.Y), double(FRect.Y) + FRect.Height,
                          double(FRect.Y) + FRect.Height};
    // The starting values lie beyond any real coordinate, so the first corner replaces all four.
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (int i = 0; i < 4; ++i) {
        double ox, oy;
        m.Map(xs[i], ys[i], ox, oy);
        l = std::min(l, ox);
        t = std::min(t, oy);
        r = std::max(r, ox);
        b = std::max(b, oy);
    }
    // Width and height are rounded from the exact difference and not from the rounded edges.
    return TQVRect::Create(modelutils::Round(l), modelutils::Round(t), modelutils::Round(r - l),
                           modelutils::Round(b - t));
}

void TTableSegment::WriteXML(std::ostream& file) const
{
    file << "<table-segment ";
    modelutils::WriteAttr(file, "type", int64_t(FSegmenttype));
    // A negative index means no seat and is left out.
    if (FSeatIdx >= 0)
        modelutils::WriteAttr(file, "seatidx", int64_t(FSeatIdx));
    modelutils::WriteAttr(file, "drawtype", int64_t(FDrawType));
    modelutils::WriteAttr(file, "left", int64_t(FRect.X));
    modelutils::WriteAttr(file, "top", int64_t(FRect.Y));
    modelutils::WriteAttr(file, "width", int64_t(FRect.Width));
    modelutils::WriteAttr(file, "height", int64_t(FRect.Height));
    if (hasColours(FDrawType)) {
        modelutils::WriteAttr(file, "fillcolor", GPColorToHexStr(FFillColor));
        modelutils::WriteAttr(file, "linewidth", int64_t(FLineWidth));
        modelutils::WriteAttr(file, "linecolor", GPColorToHexStr(FLineColor));
    }
    if (!FCustomImageName.empty() && FDrawType != sdtCustomImage)
        modelutils::WriteAttr(file, "image", FCustomImageName);
    // A picture inside one of the two known folders is written as a relative name plus the folder,
    // which lets CreateFromTableXML build the full path again.
    if (FDrawType == sdtCustomImage && !FCustomImageName.empty()) {
        std::string rel = FCustomImageName;
        if (!FImageRefused && IsObjectImagePath(FCustomImageName) && IsInImagesFolder(rel, "objects")) {
            modelutils::WriteAttr(file, "filename", rel);
            modelutils::WriteAttr(file, "path", std::string("objects"));
        } else if (rel = FCustomImageName;
                   !FImageRefused && IsTableImagePath(FCustomImageName) && IsInImagesFolder(rel, "tables")) {
            modelutils::WriteAttr(file, "filename", rel);
            modelutils::WriteAttr(file, "path", std::string("tables"));
        } else {
            // Names refused on reading end up here, as do pictures from other places; they are
            // written just as they are stored.
            modelutils::WriteAttr(file, "filename", FCustomImageName);
        }
    }
    if (FSegmentImages)
        modelutils::WriteAttr(file, "style", FSegmentImages->StyleName());
    // The angle is saved in whole degrees. The test looks at the unrounded value, so 0.3 is
    // written as 0.
    if (FRotationAngle != 0)
        modelutils::WriteAttr(file, "angle", int64_t(modelutils::Round(FRotationAngle)));
    file << "/>\n";
}

// Does nothing once the picture is there, or when the name is empty or was refused, so DrawSegment
// can call it on each drawing.
void TTableSegment::LoadImage()
{
    if (FCustomImage || FImageRefused || FCustomImageName.empty())
        return;
    // Pictures are shared by name, so several segments with the same picture read the file once. A
    // file that could not be read is not entered in the map.
    if (!GlobalImageMap.HasImage(FCustomImageName)) {
        if (IQVImagePtr img = LoadImageFile(GetImagePathOrUserCopy(FCustomImageName, "objects")))
            GlobalImageMap.AddImage(FCustomImageName, img);
    }
    FCustomImage = GlobalImageMap.GetImage(FCustomImageName);
}

void TTableSegment::DrawSegment(const IQVCanvasPtr& cvs, TViewOptions viewoptions)
{
    const uint32_t state = cvs->Save();
    // From here on the segment is painted around 0, 0, which is where UpdatePath builds its paths.
    // The rotation angle is not applied in this method.
    cvs->TranslateTransform(float(FRect.X), float(FRect.Y));
    auto factory = GetGraphicsFactory();
    auto outline = [&] {
        if (FLineWidth != 0) {
            IQVPenPtr pen = factory->CreatePen(FLineColor, float(FLineWidth));
            // The pen draws inside the path, so even a wide line does not reach beyond the
            // segment's rectangle.
            pen->SetAlignment(TQVPenAlignment::qvPaInset);
            cvs->DrawPath(pen, FPath);
        }
    };
    switch (FDrawType) {
    case sdtFillRect:
        if (FPath) {
            cvs->FillPath(factory->CreateSolidBrush(FFillColor), FPath);
            outline();
        }
        break;
    case sdtFillPoly:
    case sdtFillEllipse:
    case sdtFillRoundRect:
        if (FPath) {
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
            cvs->FillPath(factory->CreateSolidBrush(FFillColor), FPath);
            // Smoothing is reset before the outline is drawn, so only the filling gets the high
            // quality mode.
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmDefault);
            outline();
        }
        break;
    case sdtRoundTable: {
        cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
        cvs->FillEllipse(factory->CreateSolidBrush(FFillColor), 0, 0, FRect.Width, FRect.Height);
        const IQVPenPtr& pen = viewoptions.Contains(voHighContrast) ? BlackPen : HalfBlackPen;
        cvs->DrawEllipse(pen, 0, 0, FRect.Width, FRect.Height);
        // The second ring lies 2 units further in on each side, which takes 4 off width and
        // height.
        cvs->DrawEllipse(pen, 2, 2, FRect.Width - 4, FRect.Height - 4);
        cvs->SetSmoothingMode(TQVSmoothingMode::qvSmDefault);
        break;
    }
    case sdtCustomImage:
        LoadImage();
        if (FCustomImage)
            cvs->DrawImage(FCustomImage, TQVRect::Create(0, 0, FRect.Width, FRect.Height));
        else if (MissingImage)
            cvs->DrawImage(MissingImage, 0, 0);
        break;
    // Segments of type sdtImage and sdtTableText paint nothing here.
    default: break;
    }
    cvs->Restore(state);
}

// ---------------------------------------------------------------------------------
// TSegmentImageList

TSegmentImageList::TSegmentImageList(const std::string& stylename) : FStyleName(stylename)
{
    // The style name becomes the beginning of a file name, so separators are refused even where
    // CheckImageName would accept a subfolder. The list then stays without pictures and drawing
    // from it does nothing.
    if (!CheckImageName(stylename, "table-segment", "style") || stylename.find_first_of("/\\") != std::string::npos)
        return;
    // Covers the ordinals 0 to 23. A further segment type needs a higher limit here and a slot in
    // FImages.
    for (int t = 0; t < 24; ++t)
        LoadImageSegment(TTableSegmentType(t), stylename);
}

bool TSegmentImageList::LoadImageSegment(TTableSegmentType segtype, const std::string& stylename)
{
    // The pieces are joined with an underscore, so a file name starts with the style, for example
    // "occup_", and ends with the segment type's name and ".png".
    const std::string file = stylename + "_" + SegmentTypeName(segtype) + ".png";
    std::string path = GetImagePath(file, "tables");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        // Style names are compared without case, so whichever spelling asks first must
        // find the shipped pictures, whose names are lower case.
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        // The error code versions are used so that a missing or unreadable folder ends the search
        // instead of throwing.
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (SameAsciiNoCase(it->path().filename().string(), file)) {
                path = it->path().string();
                break;
            }
    }
    IQVImagePtr img = LoadImageIfExists(path);
    // A picture without an area counts as missing, so the drawing methods see either null or
    // something with a size.
    if (img && (img->GetWidth() == 0 || img->GetHeight() == 0))
        img.reset();
    FImages[size_t(segtype)] = img;
    return img != nullptr;
}

void TSegmentImageList::Draw(const IQVCanvasPtr& cvs, TTableSegmentType segtype, int32_t x, int32_t y) const
{
    // A style need not have a picture for each type; a missing one is skipped. segtype is not
    // checked, so it has to be a valid index into FImages.
    if (const IQVImagePtr& img = FImages[size_t(segtype)])
        cvs->DrawImage(img, x, y);
}

void TSegmentImageList::DrawTranslucent(const IQVCanvasPtr& cvs, TTableSegmentType segtype, int32_t x,
                                        int32_t y) const
{
    const IQVImagePtr& img = FImages[size_t(segtype)];
    if (!img)
        return;
    const int32_t w = int32_t(img->GetWidth()), h = int32_t(img->GetHeight());
    // Source and target have the same size, so nothing is scaled; this longer call is the one that
    // takes the attributes for fading.
    cvs->DrawImage(img, TQVRect::Create(x, y, w, h), 0, 0, w, h, TQVGraphicsUnit::qvGuPixel, FadedImageAttributes);
}

// ---------------------------------------------------------------------------------
// TTableStyleManager

TTableStyleManager::TTableStyleManager()
{
    // The three pointers refer to lists owned by FTableStyles. The holder is still empty while
    // this constructor runs, so nothing called from here may ask for TableStyleManager(), which
    // would start building another manager without end.
    UnoccupiedSeatStyle = GetSegmentImages("unoccup");
    OccupiedSeatStyle = GetSegmentImages("occup");
    BlockedSeatStyle = GetSegmentImages("blocked");
}

// Finds a style regardless of case or loads it. The returned pointer stays valid when more styles
// are added, because each list has its own allocation and only the owning pointers move.
TSegmentImageList* TTableStyleManager::GetSegmentImages(const std::string& stylename)
{
    for (auto& [name, list] : FTableStyles)
        if (modelutils::SameText(name, stylename))
            return list.get();
    // A style without any pictures is entered as well, so the folder is searched only once for it.
    FTableStyles.emplace_back(stylename, std::make_unique<TSegmentImageList>(stylename));
    return FTableStyles.back().second.get();
}

// Returns the position in FCustomImages, which segments store. Entries are only ever appended
// here, so an index handed out earlier keeps its meaning.
int32_t TTableStyleManager::GetCustomImage(const std::string& name)
{
    for (size_t i = 0; i < FCustomImages.size(); ++i)
        if (modelutils::SameText(FCustomImages[i].first, name))
            return int32_t(i);
    IQVImagePtr img;
    if (CheckImageName(name, "table-segment", "image"))
        img = LoadImageIfExists(GetImagePath(name, "tables"));
    // A refused or missing picture is entered with a null image. It still has a valid index, and
    // asking for it again neither logs nor searches a second time.
    FCustomImages.emplace_back(name, img);
    return int32_t(FCustomImages.size() - 1);
}

IQVImagePtr TTableStyleManager::GetCustomImageByIndex(int32_t index) const
{
    // The negative test has to come before the cast, which would turn -1 into a huge number.
    // Segments without a picture can therefore pass -1 and get null.
    if (index < 0 || size_t(index) >= FCustomImages.size())
        return nullptr;
    return FCustomImages[size_t(index)].second;
}

void TTableStyleManager::DrawCustomImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y) const
{
    if (IQVImagePtr img = GetCustomImageByIndex(index))
        cvs->DrawImage(img, x, y);
}

void TTableStyleManager::DrawCustomImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y, int32_t w,
                                         int32_t h) const
{
    if (IQVImagePtr img = GetCustomImageByIndex(index))
        cvs->DrawImage(img, TQVRect::Create(x, y, w, h));
}

// The names come in the order of loading, spelled as they were first asked for, so the three seat
// styles from the constructor lead the list.
std::vector<std::string> TTableStyleManager::StyleNames() const
{
    std::vector<std::string> names;
    for (const auto& e : FTableStyles)
        names.push_back(e.first);
    return names;
}

TTableStyleManager& TableStyleManager()
{
    auto& m = managerSlot();
    if (!m)
        m = std::make_unique<TTableStyleManager>();
    return *m;
}

// Destroys the style lists and table images. Segments still holding a style pointer must not use
// it afterwards, and stored image indexes need not match the manager that the next
// TableStyleManager() call builds.
void FreeTableStyleManager() { managerSlot().reset(); }

} // namespace qv
