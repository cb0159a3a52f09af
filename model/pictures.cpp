/*
 * Implements two kinds of floor-plan object: pictures shown from image files and free texts. Both
 * are built from element attributes or directly, draw themselves turned about the centre of their
 * unturned rectangle, and write themselves back as XML. FRect keeps the unturned size and the
 * angle is applied while drawing, so whatever changes a picture's size must also renew FRotCenter
 * and the path. Pictures load lazily and share images through GlobalImageMap, while texts take
 * their size from the measured string. RegisterPictureElements connects both kinds to the object
 * reader.
 */
#include "model/pictures.h"

#include "core/colors.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/rects.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/xmlescape.h"
#include "drawing/graphics.h"
#include "model/decor.h"
#include "model/modelutils.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/segments.h"
#include "model/segobjects.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qv {

using modelutils::Round;

namespace {



IQVGraphicsFactoryPtr gf() { return GetGraphicsFactory(); }

// Font attributes as labels and texts share them.
void readFontAttributes(const TXmlAttributes& a, std::string& family, int32_t& size, TQVColor& color,
                        int32_t& style, int32_t& alignment)
{
    // size and style are in-out: a missing or unreadable font-size keeps the caller's value, and
    // the style bits are only added to what style already holds.
    family = a.Value("font-family");
    size = TextToIntDef(a.Value("font-size"), size);
    color = TextToColor(a.Value("font-color"), 0xFF000000);
    if (a.Value("font-weight") == "bold")
        style |= FontStyle::Bold;
    if (a.Value("font-style") == "italic")
        style |= FontStyle::Italic;
    if (a.Value("text-decoration") == "underline")
        style |= FontStyle::Underline;
    const std::string align = a.Value("align");
    // These numbers are the ones TQV_TextObject::WriteXMLAttributes turns back into words; any
    // other word reads as left.
    if (align == "right")
        alignment = 1;
    else if (align == "center")
        alignment = 2;
    else
        alignment = 0;
}

} // namespace

// ---------------------------------------------------------------------------------
// Pictures

TQV_ImageObject::TQV_ImageObject(const TGUID& guid, const TQVRect& rect) : TQV_Object(guid, qvGraphics, rect) {}

// The path is built before loading because LoadImage rebuilds it only when it has to take the size
// from the image.
TQV_ImageObject::TQV_ImageObject(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& imagename)
    : TQV_Object(qvGraphics, TQVRect::Create(x, y, width, height)), FImageName(imagename)
{
    FTransform = gf()->CreateMatrix();
    FRotCenter = TQVPointF{float(width / 2.0), float(height / 2.0)};
    buildPath();
    LoadImage();
}

// FRotCenter is set before SetAngle because the turn uses it. SetAngle ends in ApplyEditTransform,
// which may toggle the mirror flags for a negative size, so the flags are read afterwards and the
// attributes win.
std::unique_ptr<TQV_ImageObject> TQV_ImageObject::CreateFromXML(const TXmlAttributes& a)
{
    std::unique_ptr<TQV_ImageObject> p(new TQV_ImageObject(ReadGuidfromAttribs(a), RectFromAttributes(a, "picture")));
    p->FRotCenter = TQVPointF{float(p->FRect.Width / 2.0), float(p->FRect.Height / 2.0)};
    ReadCommonObjectAttributes(*p, a);
    p->FTransform = gf()->CreateMatrix();
    p->SetAngle(AngleFromAttributes(a));
    p->FImageName = a.Value("filename");
    p->FMirrorX = TextToBool(a.Value("mirror-x"), false);
    p->FMirrorY = TextToBool(a.Value("mirror-y"), false);
    // Starts again from a fresh matrix, so that it holds exactly one turn about the centre as
    // ApplyEditTransform left it.
    p->FTransform = gf()->CreateMatrix();
    if (p->FRotationAngle != 0)
        p->FTransform->RotateAt(p->FRotationAngle, p->FRotCenter);
    p->buildPath();
    return p;
}

// Backslashes become slashes before the check, so the check and the lookup see the same spelling.
// An empty name and a refused one both give an empty path; LoadImage tells them apart by looking
// at FImageName.
std::string TQV_ImageObject::ResolvedImagePath() const
{
    std::string name = FImageName;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || !IsSafeImageName(name))
        return {};
    // The picture tool copies a chosen picture into the user's images folder and keeps
    // only its bare name.
    return GetImagePathOrUserCopy(name, "objects");
}

bool TQV_ImageObject::LoadImage()
{
    // Drawing calls this each time, so an object that already holds its image returns at once.
    if (FImage)
        return true;
    const std::string path = ResolvedImagePath();
    if (path.empty()) {
        // Logged once per object, since otherwise each redraw would repeat the message. An object
        // with no name at all stays silent.
        if (!FImageName.empty() && !FRefusedLogged) {
            FRefusedLogged = true;
            CheckImageName(FImageName, "picture", "filename");
        }
        return false;
    }
    if (!GlobalImageMap.HasImage(path)) {
        IQVImagePtr img;
        try {
            img = LoadImageFile(path);
        } catch (const EImageTooLarge& e) {
            TQVLogger::Log(e.what());
        }
        // An image without a positive width and height is not put into the map, as its size could
        // not serve for the object below.
        if (img && img->GetWidth() > 0 && img->GetHeight() > 0)
            GlobalImageMap.AddImage(path, img);
    }
    FImage = GlobalImageMap.GetImage(path);
    if (!FImage)
        return false;
    // One zero side is enough to replace both: a 200 x 0 object showing a 64 x 48 image becomes 64
    // x 48. Centre and path depend on the size and must follow it.
    if (FRect.Width == 0 || FRect.Height == 0) {
        FRect.Width = int32_t(FImage->GetWidth());
        FRect.Height = int32_t(FImage->GetHeight());
        FRotCenter = TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
        buildPath();
    }
    return true;
}

// The path is in the object's own coordinates, with the corner at 0,0 and no turn. X and Y are
// cleared again after normalizing, because turning a negative size positive can move the corner.
void TQV_ImageObject::buildPath()
{
    if (FPath)
        FPath->Reset();
    else
        FPath = gf()->CreatePath(TQVFillMode::qvFmAlternate);
    TQVRect r = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    NormalizeQVRect(r);
    r.X = 0;
    r.Y = 0;
    FPath->AddRectangle(r);
}

// Turns by the difference to the current angle, so the result is absolute: from 350 to 10 the step
// is -340, which lands on 10.
void TQV_ImageObject::SetAngle(int32_t value)
{
    value = NormalizeAngle(value);
    RotateRelative(float(value) - FRotationAngle);
    ApplyEditTransform();
}

void TQV_ImageObject::RotateRelative(float angle)
{
    // The stored angle moves in whole degrees and is brought back into 0..359 by a single step of
    // 360: 350 + 20 gives 370, then 10. That suffices only for turns of at most a full circle
    // either way.
    float a = FRotationAngle + float(Round(angle));
    if (a < 0)
        a += 360;
    else if (a >= 360)
        a -= 360;
    FRotationAngle = a;
    // Objects made by the private constructor have no matrix until their creator sets one.
    if (FTransform && angle != 0)
        FTransform->RotateAt(angle, FRotCenter);
}

// A negative width or height means the picture was flipped. The signs are noted first, because the
// base call and the normalizing can lose them. A width of -80 becomes 80 with FMirrorX toggled, so
// a second flip restores the first state.
void TQV_ImageObject::ApplyEditTransform()
{
    const bool negW = FRect.Width < 0, negH = FRect.Height < 0;
    TQV_Object::ApplyEditTransform();
    if (negW)
        FMirrorX = !FMirrorX;
    if (negH)
        FMirrorY = !FMirrorY;
    NormalizeQVRect(FRect);
    FRotCenter = TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
    buildPath();
}

void TQV_ImageObject::UpdateObject()
{
    // The size is the unturned rectangle's: the turn is drawn, not added to the size.
    NormalizeQVRect(FRect);
    buildPath();
    const TQVRectF b = FPath->GetBounds();
    FRect.Width = Round(b.Width);
    FRect.Height = Round(b.Height);
    // FBRect therefore starts at 0,0 and leaves out both position and angle.
    FBRect = b;
}

void TQV_ImageObject::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions, TDrawState drawstate,
                                   const TQVRect*)
{
    // Must come before the transforms: a first load may change FRect's size and FRotCenter, which
    // they use.
    LoadImage();
    const uint32_t state = cvs->Save();
    // Read from the last transform to the first: the centre moves to the origin, the turn happens
    // there, the centre moves back, and the whole goes to its place on the plan.
    cvs->TranslateTransform(float(x + FRect.X), float(y + FRect.Y));
    cvs->TranslateTransform(FRotCenter.X, FRotCenter.Y);
    cvs->RotateTransform(FRotationAngle);
    cvs->TranslateTransform(-FRotCenter.X, -FRotCenter.Y);
    if (drawstate != dsSelectionRender) {
        const TQVRect dest = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
        if (!FImage) {
            if (MissingImage)
                cvs->DrawImage(MissingImage, dest);
        } else {
            const int32_t w = int32_t(FImage->GetWidth()), h = int32_t(FImage->GetHeight());
            // Mirroring reads the source backwards: for an image 100 wide it starts at 100 with a
            // width of -100. The destination stays the same.
            cvs->DrawImage(FImage, dest, FMirrorX ? w : 0, FMirrorY ? h : 0, FMirrorX ? -w : w, FMirrorY ? -h : h,
                           TQVGraphicsUnit::qvGuPixel);
        }
    }
    // The selection pass draws only the handles; the picture itself belongs to the other passes.
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

// Uses the object's own coordinates, so the caller's transform must still be in force for the
// handles to turn with the picture. The eight points match the sizing handles in HitTest.
void TQV_ImageObject::DrawSelectionFrame(const IQVCanvasPtr& cvs)
{
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
    const float W = float(FRect.Width), H = float(FRect.Height);
    for (const TQVPointF p : {TQVPointF{0, 0}, TQVPointF{W, 0}, TQVPointF{0, H}, TQVPointF{W, H}, TQVPointF{0, H / 2},
                              TQVPointF{W, H / 2}, TQVPointF{W / 2, 0}, TQVPointF{W / 2, H}})
        DrawSmallHandle(cvs, p);
}

bool TQV_ImageObject::HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF&, THitTestRegion& hitrgn)
{
    TQVAffine m;
    GetTransform(m);
    const double W = FRect.Width, H = FRect.Height;
    // Tests a 7 x 7 box around the handle's point, mapped through the object's transform. On a hit
    // objpt becomes the handle's centre, not the tested point; on a miss objpt and hitrgn stay
    // untouched.
    auto handle = [&](double px, double py, THitTestRegion region) {
        if (!MappedRectContains(m, px - 3, py - 3, 7, 7, testpt.X, testpt.Y))
            return false;
        objpt = m.Map(TQVPointF{float(px), float(py)});
        hitrgn = region;
        return true;
    };
    // Turning handles lie 6 units outside the edges and are tested first, so they win where boxes
    // meet: at the left edge theirs spans -9 to -2 and the sizing one -3 to 4. The area comes last
    // because sizing handles partly cover it.
    const double l = -6, t = -6, r = W + 6, b = H + 6;
    if (handle(l, t, htLTRotHandle) || handle(r, t, htRTRotHandle) || handle(r, b, htRBRotHandle) ||
        handle(l, b, htLBRotHandle) || handle(l, H / 2, htLRotHandle) || handle(r, H / 2, htRRotHandle) ||
        handle(W / 2, t, htTRotHandle) || handle(W / 2, b, htBRotHandle))
        return true;
    if (handle(0, 0, htLTHandle) || handle(W, 0, htRTHandle) || handle(W, H, htRBHandle) || handle(0, H, htLBHandle) ||
        handle(0, H / 2, htLHandle) || handle(W / 2, H, htBHandle) || handle(W, H / 2, htRHandle) ||
        handle(W / 2, 0, htTHandle))
        return true;
    if (MappedRectContains(m, 0, 0, W, H, testpt.X, testpt.Y)) {
        objpt = testpt;
        hitrgn = htObjArea;
        return true;
    }
    return false;
}

void TQV_ImageObject::WriteXMLAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    if (FRotationAngle != 0)
        modelutils::WriteAttr(file, "angle", GetAngle());
    // The name is written as stored, not as the resolved path, so the text does not depend on
    // where the images folder is.
    file << "filename=\"" << modelutils::XMLEscape(FImageName) << "\" ";
    // Mirroring has no attribute in older files; these are optional.
    if (FMirrorX)
        file << "mirror-x=\"1\" ";
    if (FMirrorY)
        file << "mirror-y=\"1\" ";
}

void TQV_ImageObject::WriteXML(std::ostream& file)
{
    file << "<picture ";
    WriteXMLAttributes(file);
    file << "/>\n";
    // The stream state is checked once after the whole element, so a failure in any of the writes
    // above is reported here.
    if (!file)
        throw std::ios_base::failure("writing a picture failed");
}

std::unique_ptr<TQV_Object> TQV_ImageObject::CreateCopy(bool, bool)
{
    std::unique_ptr<TQV_ImageObject> c(new TQV_ImageObject(TGUID{}, FRect));
    c->FImageName = FImageName;
    // The copy shares the loaded image; if the source has none yet, the copy loads it when drawn.
    c->FImage = FImage;
    c->FUserObject = FUserObject;
    c->FCategory = FCategory;
    c->FMirrorX = FMirrorX;
    c->FMirrorY = FMirrorY;
    c->FTransform = gf()->CreateMatrix();
    c->FRotCenter = TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
    c->buildPath();
    // The copy turns once from upright, so it ends at the source's angle.
    c->SetAngle(GetAngle());
    return c;
}

// The result is a segment object, not a picture. It gets the unturned rectangle and the resolved
// path; angle and mirroring are not carried over.
std::unique_ptr<TQV_Object> TQV_ImageObject::CreateTableEditorCopy()
{
    auto s = TQV_SegmentObject::CreateImage(FRect.X, FRect.Y, FRect.Width, FRect.Height);
    s->FCustomImageName = ResolvedImagePath();
    return s;
}

// ---------------------------------------------------------------------------------
// Texts

TQV_TextObject::TQV_TextObject(const TGUID& guid) : TQV_Object(guid, qvGraphics, TQVRect::Create(0, 0, 50, 50)) {}

// The 50 x 50 size is a placeholder that measure replaces, and measure needs the font made first.
TQV_TextObject::TQV_TextObject(int32_t x, int32_t y, const std::string& text, const std::string& fontname,
                               int32_t fontsize, int32_t fontstyle, TQVColor fontcolor, int32_t alignment)
    : TQV_Object(qvGraphics, TQVRect::Create(x, y, 50, 50)), FText(text), FFontName(fontname), FFontSize(fontsize),
      FFontStyle(fontstyle), FFontColor(fontcolor), Falignment(alignment)
{
    makeFont(false);
    measure();
}

std::unique_ptr<TQV_TextObject> TQV_TextObject::CreateFromXML(const TXmlAttributes& a)
{
    std::unique_ptr<TQV_TextObject> t(new TQV_TextObject(ReadGuidfromAttribs(a)));
    t->FRect = RectFromAttributes(a, "text");
    ReadCommonObjectAttributes(*t, a);
    t->SetAngle(AngleFromAttributes(a));
    readFontAttributes(a, t->FFontName, t->FFontSize, t->FFontColor, t->FFontStyle, t->Falignment);
    // The text itself arrives later through AddXMLText and AddXMLLineBreak, so this measures an
    // empty string. UpdateObject has to run again once the text is in.
    t->UpdateObject();
    return t;
}

void TQV_TextObject::makeFont(bool withUnderline)
{
    const int32_t style = FFontStyle & (withUnderline ? (FontStyle::Bold | FontStyle::Italic | FontStyle::Underline) : (FontStyle::Bold | FontStyle::Italic));
    // Points become pixels at 72 points to the inch: size 12 at 96 dpi gives 16 pixels.
    FFont = gf()->CreateFont(FFontName, float(FFontSize * MeasureDpiX / 72.0), style, TQVGraphicsUnit::qvGuPixel);
    FFormat = MakeLabelFormat(Falignment);
}

void TQV_TextObject::measure()
{
    // The small bitmap only supplies a graphics to measure with; the text is laid out within 1000
    // x 1000.
    IQVBitmapPtr bmp = gf()->CreateBitmap(10, 10, PixelFormat32bppARGB);
    const TQVRectF m = bmp->GetGraphics()->MeasureString(FText, FFont, TQVRectF::Create(0, 0, 1000, 1000), nullptr);
    // The extra unit makes up for rounding down: a width of 41.3 gives 42, where 41 would be too
    // narrow for the rectangle DrawGPObject lays the text out in.
    FRect.Width = Round(m.Width) + 1;
    FRect.Height = Round(m.Height) + 1;
}

// The setters only store their values, so call this after them: it rebuilds the font and format
// and then the size that depends on them.
void TQV_TextObject::UpdateObject()
{
    makeFont(true);
    measure();
}

void TQV_TextObject::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions, TDrawState drawstate,
                                  const TQVRect*)
{
    if (!FFont)
        makeFont(true);
    const uint32_t state = cvs->Save();
    const float W = float(FRect.Width), H = float(FRect.Height);
    cvs->TranslateTransform(float(x + FRect.X), float(y + FRect.Y));
    // Turns about the middle of the measured box, so a changed text size also shifts the point it
    // turns around.
    cvs->TranslateTransform(W / 2, H / 2);
    cvs->RotateTransform(FRotationAngle);
    cvs->TranslateTransform(-W / 2, -H / 2);
    if (drawstate != dsSelectionRender)
        cvs->DrawString(FText, FFont, TQVRectF::Create(0, 0, W, H), FFormat, gf()->CreateSolidBrush(FFontColor));
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

void TQV_TextObject::WriteXMLAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    if (FRotationAngle != 0)
        modelutils::WriteAttr(file, "angle", GetAngle());
    file << "font-family=\"" << modelutils::XMLEscape(FFontName) << "\" ";
    modelutils::WriteAttr(file, "font-size", FFontSize);
    if (FFontStyle & FontStyle::Bold)
        file << "font-weight=\"bold\" ";
    if (FFontStyle & FontStyle::Italic)
        file << "font-style=\"italic\" ";
    // Underline has no attribute in older files; this one is optional.
    if (FFontStyle & FontStyle::Underline)
        file << "text-decoration=\"underline\" ";
    file << (Falignment == 1 ? "align=\"right\" " : Falignment == 2 ? "align=\"center\" " : "align=\"left\" ");
    file << "font-color=\"" << GPColorToHexStr(FFontColor) << "\" ";
}

void TQV_TextObject::WriteXML(std::ostream& file)
{
    file << "<text ";
    WriteXMLAttributes(file);
    file << '>';
    // Line breaks in the text come back through AddXMLLineBreak when the element is read again.
    WriteXMLTextLines(file, FText);
    file << "</text>\n";
    if (!file)
        throw std::ios_base::failure("writing a text failed");
}

std::unique_ptr<TQV_Object> TQV_TextObject::CreateCopy(bool, bool)
{
    auto c = std::make_unique<TQV_TextObject>(FRect.X, FRect.Y, FText, FFontName, FFontSize, FFontStyle, FFontColor,
                                              Falignment);
    c->FUserObject = FUserObject;
    c->FCategory = FCategory;
    c->FRotationAngle = FRotationAngle;
    // Needed although the constructor has measured already: its font leaves out underlining, and
    // this one includes it.
    c->UpdateObject();
    return c;
}

std::unique_ptr<TQV_Object> TQV_TextObject::CreateTableEditorCopy()
{
    auto c = CreateCopy(false, false);
    // Only the angle needs resetting, because the measured size never includes the turn.
    c->FRotationAngle = 0;
    return c;
}

// Both entries keep the default place, so the object becomes a child of the current one, or a root
// when there is none.
void RegisterPictureElements()
{
    RegisterObjectElement("picture", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                          return std::unique_ptr<TQV_Object>(TQV_ImageObject::CreateFromXML(a));
                                      }});
    RegisterObjectElement("text", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                       return std::unique_ptr<TQV_Object>(TQV_TextObject::CreateFromXML(a));
                                   }});
}

} // namespace qv
