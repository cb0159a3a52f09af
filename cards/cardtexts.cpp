// Text blocks, pictures and QR codes of a card, the card field lists, and the
// place-card markup.

#include "cards/cardobjs.h"

#include "core/colors.h"
#include "core/fields.h"
#include "core/inifiles.h"
#include "core/services.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/uil.h"
#include "core/xmlescape.h"
#include "drawing/graphics.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace qv {

namespace {

// Implements the text, picture and barcode objects of a card: reading them from XML attributes,
// drawing, copying, saving, and writing the markup of a sheet of place cards. The three tables
// here, filled by InitCardFieldListsFrom, translate bracketed names between field names and
// captions. A text block keeps both forms, FText with field names for files and markup and
// FDispText with captions for the screen, so the tables must be filled before texts are converted.
// GetCardTemplate works out the grid that fits the page and has the canvas write its objects once
// per cell.
std::vector<std::string> g_fieldNames;
TCardNameMap g_fieldCaptions;
TCardNameMap g_captionFields;

// The value is written as it comes, so callers must escape free text first. The trailing blank
// separates it from the next attribute.
void WriteTextAttr(std::ostream& f, const char* name, const std::string& value)
{
    f << name << "=\"" << value << "\" ";
}

// Text of blanks alone gives an empty string. For "  Seat " the first kept index is 2 and the last
// 5, so 4 characters are taken.
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string RGBHex(uint32_t argb)
{
    // Eight bytes hold the hash sign, six digits and the closing null. The mask drops the alpha
    // byte, so 0xFF00A0C0 becomes "#00A0C0" and can never need more digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", unsigned(argb & 0xFFFFFFu));
    return buf;
}

// Object lengths in markup and files: two decimals, a point, "mm".
std::string MM(double v)
{
    return FormatMillimetres(v);
}

} // namespace

// ---- field lists ---------------------------------------------------------------------

void InitCardFieldListsFrom(const std::string& commalist)
{
    // All three tables are rebuilt together, so a repeated call leaves nothing of the former list
    // behind.
    g_fieldNames.clear();
    g_fieldCaptions.clear();
    g_captionFields.clear();
    std::stringstream in(commalist);
    std::string item;
    while (std::getline(in, item, ',')) {
        const std::string field = Trim(item);
        // Empty items, as in "A,,B" or after a trailing comma, are passed over silently.
        if (field.empty())
            continue;
        const std::string caption = GetUILText("DATA_TEXT", field, field);
        // Both the field and its caption must be new. This keeps the two maps exact inverses of
        // each other, so a name converted to its caption finds its way back. The first entry wins.
        if (g_fieldCaptions.contains(field) || g_captionFields.contains(caption)) {
            TQVLogger::Log("Card fields: \"" + field + "\" (caption \"" + caption + "\") is listed twice; skipped");
            continue;
        }
        g_fieldNames.push_back(field);
        g_fieldCaptions[field] = caption;
        g_captionFields[caption] = field;
    }
}

void InitCardFieldLists()
{
    std::string list;
    // Without a main form or a configuration the list stays empty, and the call below then clears
    // the tables.
    if (IQVMainForm* mf = CoreServices().MainForm)
        if (const TCustomIniFile* cfg = mf->ProgramConfig())
            list = cfg->ReadString("Value Sets", "CARDFIELDS_CHOICE", "");
    InitCardFieldListsFrom(list);
}

const std::vector<std::string>& CardFieldNames()
{
    // This is a reference to the table itself; the next call of InitCardFieldListsFrom changes
    // what the caller sees.
    return g_fieldNames;
}
const TCardNameMap& CardFieldCaptions()
{
    return g_fieldCaptions;
}
const TCardNameMap& CardCaptionFields()
{
    return g_captionFields;
}

// Copies the text in one pass and swaps only the names between brackets. With Name mapped to
// "Guest name", "Dear [Name]" becomes "Dear [Guest name]". Inserted text is not scanned again, so
// a replacement cannot set off another one.
std::string ReplaceBracketNames(const std::string& text, const TCardNameMap& list)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            out += text[i++];
            continue;
        }
        const size_t close = text.find(']', i + 1);
        // A bracket that is never closed is no field: the rest of the text is copied unchanged.
        if (close == std::string::npos) {
            out += text.substr(i);
            break;
        }
        // The name runs to the first closing bracket, so "[a[b]" is looked up as "a[b".
        const std::string name = text.substr(i + 1, close - i - 1);
        auto it = list.find(name);
        out += '[';
        // Unknown names, and names mapped to an empty text, stay as they are, so no field is lost
        // from the text.
        out += it != list.end() && !it->second.empty() ? it->second : name;
        out += ']';
        i = close + 1;
    }
    return out;
}

// ---- text block ----------------------------------------------------------------------

TQV_CardTextObject::TQV_CardTextObject(TCardObjectType kind, TQV_CardObject* aParent, const TQVRectF& aRect)
    : TQV_CardObject(kind, aParent, aRect)
{
}

void TQV_CardTextObject::BuildFontAndFormat(bool bFlags4)
{
    // Without a graphics factory (a headless reader) the object keeps its values
    // and gets its font when drawn through one.
    if (!HasGraphicsFactory())
        return;
    IQVGraphicsFactoryPtr gf = GetGraphicsFactory();
    int32_t style = 0;
    // The card's own style bits are translated one by one into those of the graphics library.
    if (FFontStyle & cfsBold)
        style |= FontStyle::Bold;
    if (FFontStyle & cfsItalic)
        style |= FontStyle::Italic;
    if (FFontStyle & cfsUnderline)
        style |= FontStyle::Underline;
    FFont = gf->CreateFont(FFontName, float(FFontSize), style, TQVGraphicsUnit::qvGuPoint);
    // The font is made anew on each call but the format only once, so the line alignment and
    // trimming set by CreateTextRect and CreateText survive later rebuilds.
    if (!FFormat)
        FFormat = gf->CreateGenericTypographicFormat();
    if (bFlags4)
        FFormat->SetFormatFlags(4);
    switch (Falignment) {
    case taRightJustify: FFormat->SetAlignment(TQVStringAlignment::qvSaFar); break;
    case taCenter: FFormat->SetAlignment(TQVStringAlignment::qvSaCenter); break;
    default: FFormat->SetAlignment(TQVStringAlignment::qvSaNear); break;
    }
}

std::unique_ptr<TQV_CardTextObject> TQV_CardTextObject::CreateTextRect(const TQVRectF& aRect, const std::string& text,
                                                                       const std::string& fontname, int32_t fontsize,
                                                                       uint8_t fontstyle, uint32_t fontcolor,
                                                                       TAlignment alignment)
{
    auto t = std::make_unique<TQV_CardTextObject>(qvCardTextField, nullptr, aRect);
    // The text comes in as the user sees it, with captions. The stored form gets field names,
    // while the display form keeps the text as given.
    t->FText = ReplaceBracketNames(text, CardCaptionFields());
    t->FDispText = text;
    t->FFontName = fontname;
    t->FFontSize = fontsize;
    t->FFontStyle = fontstyle;
    t->FFontColor = fontcolor;
    t->Falignment = alignment;
    t->BuildFontAndFormat(true);
    // Without a graphics factory there is no format object yet, hence the test.
    if (t->FFormat)
        t->FFormat->SetLineAlignment(TQVStringAlignment::qvSaNear);
    return t;
}

std::unique_ptr<TQV_CardTextObject> TQV_CardTextObject::CreateText(float x, float y, const std::string& text,
                                                                   const std::string& fontname, int32_t fontsize,
                                                                   uint8_t fontstyle, uint32_t fontcolor,
                                                                   TAlignment alignment)
{
    // The 50 by 50 size is provisional. It is replaced by the measured size below, and stays when
    // nothing can be measured.
    auto t = CreateTextRect({x, y, 50, 50}, text, fontname, fontsize, fontstyle, fontcolor, alignment);
    t->FObjType = qvCardText;
    if (t->FFormat)
        t->FFormat->SetTrimming(TQVStringTrimming::qvStNone);
    if (!HasGraphicsFactory() || !t->FFont)
        return t;
    IQVGraphicsFactoryPtr gf = GetGraphicsFactory();
    // The small bitmap is never shown; it only provides a canvas to measure on.
    IQVBitmapPtr bmp = gf->CreateBitmap(10, 10, PixelFormat24bppRGB);
    IQVCanvasPtr cvs = bmp ? gf->CreateCanvasFromImage(bmp) : nullptr;
    if (!cvs)
        return t;
    // The unit must be set before measuring, because the result goes straight into FRect, which is
    // in millimetres.
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuMillimeter);
    const TQVRectF m = cvs->MeasureString(t->FDispText, t->FFont, TQVRectF{0, 0, 1000, 1000}, t->FFormat);
    // The size is rounded and one millimetre added as reserve: a measured 23.4 gives 24, and 23.6
    // gives 25.
    t->FRect.Width = float(std::nearbyint(m.Width) + 1);
    t->FRect.Height = float(std::nearbyint(m.Height) + 1);
    // The centre depends on the size, so it has to follow the new width and height.
    t->FRotCenter = {t->FRect.Width / 2, t->FRect.Height / 2};
    return t;
}

// Reads the attributes only; no text is set here, and AddText can append it afterwards. The parent
// must exist, since it takes ownership of the object, and the returned pointer is merely a view of
// it.
TQV_CardTextObject* TQV_CardTextObject::CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& a)
{
    auto t = std::make_unique<TQV_CardTextObject>(qvCardTextField, aParent, TQVRectF{});
    t->SetRectFromXML(a);
    t->SetAngleFromXML(a);
    t->FFontName = a.Value("font-family");
    t->FFontSize = TextToInt(a.Value("font-size"));
    uint8_t style = 0;
    if (a.Value("font-weight") == "bold")
        style |= cfsBold;
    if (a.Value("font-style") == "italic")
        style |= cfsItalic;
    if (TextToBool(a.Value("underlined"), false))
        style |= cfsUnderline;
    t->FFontStyle = style;
    const std::string al = a.Value("align");
    // Any other value, a missing one included, means left.
    t->Falignment = al == "right" ? taRightJustify : al == "center" ? taCenter : taLeftJustify;
    t->FFontColor = TextToColor(a.Value("font-color"), 0xFF000000);
    // The font is built from the fields above, so this has to come after them.
    t->UpdateObject();
    return static_cast<TQV_CardTextObject*>(aParent->AddChild(std::move(t)));
}

// Takes text with captions, as typed by the user, and derives the stored form from it.
void TQV_CardTextObject::SetEText(const std::string& v)
{
    FText = ReplaceBracketNames(v, CardCaptionFields());
    FDispText = v;
}

// Works the other way round from SetEText: FText leads, and the captions are looked up afresh.
// This is the call to make once the caption table has changed.
void TQV_CardTextObject::UpdateDispText()
{
    FDispText = ReplaceBracketNames(FText, CardFieldCaptions());
}

void TQV_CardTextObject::AddText(const std::string& t)
{
    // The piece is in stored form, with field names. A bracketed name is looked up only within the
    // one piece passed in.
    FText += t;
    FDispText += ReplaceBracketNames(t, CardFieldCaptions());
}

void TQV_CardTextObject::SetEFontSize(int32_t v)
{
    // Sizes of zero or less are ignored, and an unchanged size does not mark the design as
    // modified.
    if (v == FFontSize || v <= 0)
        return;
    FFontSize = v;
    if (ICardDesigner* d = GetCardDesigner())
        d->SetEModified(true);
    UpdateObject();
}
void TQV_CardTextObject::SetEFontColor(uint32_t v)
{
    if (v == FFontColor)
        return;
    FFontColor = v;
    // There may be no designer, for instance when cards are only read, so the pointer is tested.
    if (ICardDesigner* d = GetCardDesigner())
        d->SetEModified(true);
    UpdateObject();
}
void TQV_CardTextObject::SetEFontName(const std::string& v)
{
    if (v == FFontName)
        return;
    FFontName = v;
    if (ICardDesigner* d = GetCardDesigner())
        d->SetEModified(true);
    // The rebuild reads FFontName, so the new name has to be stored first.
    UpdateObject();
}
void TQV_CardTextObject::SetEAlignment(TAlignment v)
{
    if (v == Falignment)
        return;
    // The rebuild passes the new value on to the existing format object.
    Falignment = v;
    UpdateObject();
}
void TQV_CardTextObject::SetEFontStyle(uint8_t v)
{
    if (v == FFontStyle)
        return;
    FFontStyle = v;
    UpdateObject();
}

void TQV_CardTextObject::UpdateObject()
{
    BuildFontAndFormat(true);
}

TQV_CardObjectPtr TQV_CardTextObject::CreateCopy(TQV_CardObject* aParent) const
{
    // CreateTextRect expects captions, therefore the display text is passed and not FText.
    auto t = CreateTextRect(FRect, FDispText, FFontName, FFontSize, FFontStyle, FFontColor, Falignment);
    // Only the parent pointer is set. The copy is not added to the parent's children; the caller
    // owns it and has to do that.
    t->FParent = aParent;
    t->FRotationAngle = FRotationAngle;
    t->FUserObject = FUserObject;
    // The stored text is kept as it is: captions may name fields twice over.
    t->FText = FText;
    return t;
}

// Turns the block about its own middle. With a 40 by 10 block at (5, 5), the origin moves to (5,
// 5), then to (25, 10), the canvas is rotated, and the origin steps back by (20, 5). At 180
// degrees the text therefore starts at (45, 15) and fills the same rectangle.
void TQV_CardTextObject::DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView)
{
    const uint32_t st = cvs->Save();
    cvs->TranslateTransform(x + FRect.X, y + FRect.Y);
    cvs->TranslateTransform(FRect.Width / 2, FRect.Height / 2);
    cvs->RotateTransform(FRotationAngle);
    cvs->TranslateTransform(-FRect.Width / 2, -FRect.Height / 2);
    // An object read without a graphics factory has no font yet and gets it on its first drawing.
    if (!FFont)
        BuildFontAndFormat(true);
    if (FFont)
        if (IQVGraphicsFactoryPtr gf = GetGraphicsFactory())
            cvs->DrawString(FDispText, FFont, TQVRectF{0, 0, FRect.Width, FRect.Height}, FFormat,
                            gf->CreateSolidBrush(FFontColor));
    // Drawn before the canvas is restored, so the frame turns with the text.
    if (bEditView && Selected())
        DrawSelectionFrame(cvs);
    // Each drawing must undo its transforms, or the next object would be shifted and turned as
    // well.
    cvs->Restore(st);
}

void TQV_CardTextObject::WriteXMLAttributes(std::ostream& file) const
{
    TQV_CardObject::WriteXMLAttributes(file);
    WriteTextAttr(file, "font-family", XMLEscapeAttribute(FFontName));
    WriteTextAttr(file, "font-size", std::to_string(FFontSize));
    // Style attributes are written only when set; CreateFromXML takes a missing one as off.
    if (FFontStyle & cfsBold)
        WriteTextAttr(file, "font-weight", "bold");
    if (FFontStyle & cfsItalic)
        WriteTextAttr(file, "font-style", "italic");
    if (FFontStyle & cfsUnderline)
        WriteTextAttr(file, "underlined", "true");
    WriteTextAttr(file, "align", Falignment == taRightJustify ? "right" : Falignment == taCenter ? "center" : "left");
    WriteTextAttr(file, "font-color", GPColorToHexStr(FFontColor));
}

void TQV_CardTextObject::WriteXML(std::ostream& file) const
{
    file << "<text-block ";
    WriteXMLAttributes(file);
    file << '>';
    // The stored form is saved, so files hold field names and do not depend on the captions of the
    // running program.
    WriteXMLTextLines(file, FText);
    file << "</text-block>\n";
}

void TQV_CardTextObject::WriteCardTemplate(std::ostream& file, const TQVPointF& o) const
{
    const int32_t rounded = GetAngle();
    // Full turns are taken off for the comparison, so 540 counts as 180. The orientation attribute
    // below still gets the unreduced angle.
    const int32_t a = rounded % 360;
    double left = o.X + FRect.X, top = o.Y + FRect.Y;
    // An upside-down block is given by its opposite corner: left 10, top 20, width 50 and height 8
    // become left 60 and top 28.
    if (a == 180) {
        left += FRect.Width;
        top += FRect.Height;
    }
    file << "<AREA left=\"" << MM(left) << "\" top=\"" << MM(top) << "\" width = \"" << MM(FRect.Width)
         << "\" orientation=\"" << rounded << "\" height=\"" << MM(FRect.Height) << '"';
    if (Falignment == taRightJustify)
        file << " align=\"right\"";
    else if (Falignment == taCenter)
        file << " align=\"center\"";
    file << ">\n";
    file << "<BLOCK font=\"" << XMLEscapeAttribute(FFontName) << "\" font-size=\"" << FFontSize
         << "pt\" font-color=\"" << RGBHex(FFontColor) << "\" >";
    if (FFontStyle & cfsBold)
        file << "<B>";
    if (FFontStyle & cfsItalic)
        file << "<I>";
    if (FFontStyle & cfsUnderline)
        file << "<U>";
    // Splits the stored text into plain runs and fields. "Dear [Name]!" gives the escaped text
    // "Dear ", a QV_FIELD element for GUESTDATA.Name, and then "!".
    size_t i = 0;
    const std::string& t = FText;
    while (i < t.size()) {
        const size_t open = t.find('[', i);
        if (open == std::string::npos) {
            file << XMLEscapeText(t.substr(i));
            break;
        }
        file << XMLEscapeMultiline(t.substr(i, open - i));
        const size_t close = t.find(']', open + 1);
        if (close == std::string::npos) {
            // A lone bracket is dropped.
            i = open + 1;
            continue;
        }
        const std::string name = t.substr(open + 1, close - open - 1);
        if (name.empty()) {
            // Empty brackets name no field and are written as plain text.
            file << "[]";
        } else {
            file << "<QV_FIELD append-space=\"true\" field-name=\"GUESTDATA." << XMLEscapeAttribute(name) << '"';
            if (GetFieldDataType("GUESTDATA", name) == TQVDatatype(7))
                file << " translate=\"true\"";
            file << "/>";
        }
        i = close + 1;
    }
    // The tags close in the reverse order of opening, which keeps the markup well nested.
    if (FFontStyle & cfsUnderline)
        file << "</U>";
    if (FFontStyle & cfsItalic)
        file << "</I>";
    if (FFontStyle & cfsBold)
        file << "</B>";
    file << "</BLOCK>\n</AREA>\n";
}

// ---- picture -------------------------------------------------------------------------

TQV_CardImageObject::TQV_CardImageObject(float x, float y, float width, float height, const std::string& imgname)
    : TQV_CardObject(qvCardImage, nullptr, {x, y, width, height}), FImageName(imgname)
{
    // The name is already set by the initialiser list, and loading depends on it.
    LoadImage();
}

TQV_CardImageObject* TQV_CardImageObject::CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& a)
{
    // The picture loads in the constructor from the file name alone; position and angle follow, as
    // loading does not need them.
    auto p = std::make_unique<TQV_CardImageObject>(0, 0, 0, 0, a.Value("filename"));
    p->SetRectFromXML(a);
    p->SetAngleFromXML(a);
    return static_cast<TQV_CardImageObject*>(aParent->AddChild(std::move(p)));
}

// Turns the stored name into a file path and gives an empty string for names that are refused:
// those starting with a slash or backslash, those with a colon as second character, and those with
// a ".." part.
std::string TQV_CardImageObject::ResolvedImagePath() const
{
    if (FImageName.empty())
        return {};
    const bool absolute = FImageName.front() == '/' || FImageName.front() == '\\' ||
                          (FImageName.size() > 1 && FImageName[1] == ':');
    bool dotdot = false;
    size_t i = 0;
    while (i <= FImageName.size()) {
        const size_t j = FImageName.find_first_of("/\\", i);
        const std::string part = FImageName.substr(i, j == std::string::npos ? std::string::npos : j - i);
        // Only a whole part counts, so "a..b.png" is accepted while "x/../b.png" is not.
        if (part == "..")
            dotdot = true;
        if (j == std::string::npos)
            break;
        i = j + 1;
    }
    if (absolute || dotdot)
        return {};
    return GetImagePathOrUserCopy(FImageName, "clipart");
}

void TQV_CardImageObject::LoadImage()
{
    // The old picture goes first, so after a refused name the object shows none instead of the
    // former one.
    FPicture.reset();
    const std::string path = ResolvedImagePath();
    if (path.empty()) {
        // An empty name is an ordinary state and not worth a log line.
        if (!FImageName.empty())
            TQVLogger::Log("Card picture \"" + FImageName + "\" lies outside the picture folders; not loaded");
        return;
    }
    // A headless reader keeps the name; the picture loads where pictures can be drawn.
    if (HasGraphicsFactory())
        FPicture = LoadImageIfExists(path);
}

TQV_CardObjectPtr TQV_CardImageObject::CreateCopy(TQV_CardObject* aParent) const
{
    // The constructor loads the picture again from its name; the copy does not share the one held
    // here.
    auto p = std::make_unique<TQV_CardImageObject>(FRect.X, FRect.Y, FRect.Width, FRect.Height, FImageName);
    p->FParent = aParent;
    p->FRotCenter = FRotCenter;
    p->FRotationAngle = FRotationAngle;
    p->FUserObject = FUserObject;
    return p;
}

namespace {

// Common drawing of pictures and barcodes, using the same turn about the middle as text blocks.
// Without an image nothing is painted, but in the edit view the selection frame still appears, so
// the object can be seen when selected.
void DrawPictureLike(TQV_CardObject& o, const IQVImagePtr& img, const IQVCanvasPtr& cvs, float x, float y,
                     bool bEditView)
{
    const uint32_t st = cvs->Save();
    cvs->TranslateTransform(x + o.FRect.X, y + o.FRect.Y);
    cvs->TranslateTransform(o.FRect.Width / 2, o.FRect.Height / 2);
    cvs->RotateTransform(o.FRotationAngle);
    cvs->TranslateTransform(-o.FRect.Width / 2, -o.FRect.Height / 2);
    if (img)
        cvs->DrawImage(img, 0.0f, 0.0f, o.FRect.Width, o.FRect.Height);
    if (bEditView && o.Selected())
        o.DrawSelectionFrame(cvs);
    cvs->Restore(st);
}

} // namespace

void TQV_CardImageObject::DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView)
{
    DrawPictureLike(*this, FPicture, cvs, x, y, bEditView);
}

void TQV_CardImageObject::WriteXMLAttributes(std::ostream& file) const
{
    TQV_CardObject::WriteXMLAttributes(file);
    WriteTextAttr(file, "filename", XMLEscapeAttribute(FImageName));
}

void TQV_CardImageObject::WriteXML(std::ostream& file) const
{
    file << "<image ";
    WriteXMLAttributes(file);
    file << "/>\n";
}

void TQV_CardImageObject::WriteCardTemplate(std::ostream& file, const TQVPointF& o) const
{
    // The drawing inside uses whole units, rounded up: a width of 30.2 mm gives a view box 31
    // wide. The outer lengths keep their two decimals.
    const int32_t wi = int32_t(std::ceil(FRect.Width)), hi = int32_t(std::ceil(FRect.Height));
    file << "<AREA left=\"" << MM(o.X + FRect.X) << "\" top=\"" << MM(o.Y + FRect.Y) << "\" width = \""
         << MM(FRect.Width) << "\" height=\"" << MM(FRect.Height) << "\">";
    file << "<BLOCK margin=\"0\"><QV_XML>";
    file << "<svg width=\"" << MM(FRect.Width) << "\" height=\"" << MM(FRect.Height) << "\" viewBox=\"0 0 " << wi
         << ' ' << hi << "\" >\n";
    // Rotating by 180 about the origin sends the picture to negative coordinates; the shift by
    // width and height brings it back into the view box. Only exactly 180 is turned here.
    if (FRotationAngle == 180)
        file << "<g transform=\"translate(" << wi << ',' << hi << ") rotate(180)\">\n";
    else
        file << "<g transform=\"rotate(0)\">\n";
    const std::string path = ResolvedImagePath();
    file << "<image x=\"0\" y=\"0\" width=\"" << wi << "\" height=\"" << hi << "\" xlink:href=\"EXT:"
         << XMLEscapeAttribute(path) << "\"/>\n";
    file << "</g>\n</svg>\n</QV_XML>\n</BLOCK>\n</AREA>\n";
}

// ---- barcode -------------------------------------------------------------------------

TQV_CardBarcodeObject::TQV_CardBarcodeObject(float x, float y, float width, float height, uint8_t)
    : TQV_CardObject(qvCardBarcode, nullptr, {x, y, width, height})
{
    FSymbolType = 34;
    RenderPreview();
}

TQV_CardBarcodeObject* TQV_CardBarcodeObject::CreateFromXML(TQV_CardObject* aParent, const TXmlAttributes& a)
{
    // Created without a size, which then comes from the attributes. The parent takes ownership, as
    // for the other objects.
    auto b = std::make_unique<TQV_CardBarcodeObject>(0, 0, 0, 0, 34);
    b->SetRectFromXML(a);
    b->SetAngleFromXML(a);
    return static_cast<TQV_CardBarcodeObject*>(aParent->AddChild(std::move(b)));
}

namespace {

const char* const kSampleTicketAddress =
    "https://service.quorvel.invalid/QVDB/ticketinfo?event=00000000-0000-0000-0000-000000000000"
    "&guest=00000000-0000-0000-0000-000000000000&seat=00000000-0000-0000-0000-000000000000";

// The QR code of text as a PPM picture, two pixels a module, black on white, with
// a quiet zone of four modules; at least 100 x 100 pixels.
std::string RenderQRPPM(const std::string& text)
{
    zint_symbol* sym = ZBarcode_Create();
    // An empty string stands for failure throughout, and RenderPreview tests for it.
    if (!sym)
        return {};
    sym->symbology = BARCODE_QRCODE;
    sym->option_1 = 2; // error correction M
    sym->input_mode = UNICODE_MODE;
    sym->scale = 1.0f; // two pixels a module
    std::string out;
    // Results below ZINT_ERROR include warnings, for which the symbol is still usable. The length
    // is passed explicitly, so it is not taken from a closing null.
    if (ZBarcode_Encode_and_Buffer(sym, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()), 0) <
            ZINT_ERROR &&
        sym->bitmap) {
        // Four modules of two pixels each. This value has to change together with the scale above.
        const int quiet = 8;
        // A symbol 66 pixels wide needs 82 with its margins and is raised to 100; the offset of 17
        // then centres it. One of 90 needs 106 and gets an offset of 8.
        const int w = std::max(100, sym->bitmap_width + 2 * quiet);
        const int h = std::max(100, sym->bitmap_height + 2 * quiet);
        const int ox = (w - sym->bitmap_width) / 2, oy = (h - sym->bitmap_height) / 2;
        out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        const size_t head = out.size();
        // Everything is filled with white first, so the margins need no work and only the symbol
        // is copied.
        out.resize(head + size_t(w) * size_t(h) * 3, char(0xFF));
        for (int y = 0; y < sym->bitmap_height; ++y)
            for (int x = 0; x < sym->bitmap_width; ++x) {
                // Both pictures hold three bytes a pixel without padding between rows, but their
                // widths differ, so each index uses its own row length.
                const unsigned char* px = sym->bitmap + (size_t(y) * size_t(sym->bitmap_width) + size_t(x)) * 3;
                char* dst = out.data() + head + (size_t(y + oy) * size_t(w) + size_t(x + ox)) * 3;
                dst[0] = char(px[0]);
                dst[1] = char(px[1]);
                dst[2] = char(px[2]);
            }
    }
    // Reached whether or not the encoding worked, since the symbol must be freed either way.
    ZBarcode_Delete(sym);
    return out;
}

} // namespace

std::string CardBarcodeSampleAddress()
{
    return kSampleTicketAddress;
}

std::string CardBarcodePreviewPPM()
{
    // Every barcode object of every card file read shows this same picture: encode it once.
    static const std::string ppm = RenderQRPPM(kSampleTicketAddress);
    // A failed encoding is kept as well: the empty string is then returned for the rest of the
    // run.
    return ppm;
}

void TQV_CardBarcodeObject::RenderPreview()
{
    // Without a graphics factory the preview stays unset, and drawing then shows no code.
    if (!HasGraphicsFactory())
        return;
    IQVGraphicsFactoryPtr gf = GetGraphicsFactory();
    const std::string ppm = CardBarcodePreviewPPM();
    if (ppm.empty())
        return;
    std::istringstream in(ppm);
    FPreview = gf->LoadImageFromStream(in);
}

TQV_CardObjectPtr TQV_CardBarcodeObject::CreateCopy(TQV_CardObject* aParent) const
{
    // The constructor loads the preview anew, but from the PPM text kept above, so nothing is
    // encoded again.
    auto b = std::make_unique<TQV_CardBarcodeObject>(FRect.X, FRect.Y, FRect.Width, FRect.Height, FSymbolType);
    b->FParent = aParent;
    b->FRotCenter = FRotCenter;
    b->FRotationAngle = FRotationAngle;
    b->FUserObject = FUserObject;
    return b;
}

void TQV_CardBarcodeObject::DrawGPObject(const IQVCanvasPtr& cvs, float x, float y, bool bEditView)
{
    DrawPictureLike(*this, FPreview, cvs, x, y, bEditView);
}

void TQV_CardBarcodeObject::WriteXMLAttributes(std::ostream& file) const
{
    TQV_CardObject::WriteXMLAttributes(file);
    WriteTextAttr(file, "symboltype", std::to_string(int(FSymbolType)));
}

void TQV_CardBarcodeObject::WriteXML(std::ostream& file) const
{
    file << "<barcode ";
    WriteXMLAttributes(file);
    file << "/>\n";
}

void TQV_CardBarcodeObject::WriteCardTemplate(std::ostream& file, const TQVPointF& o) const
{
    file << "<AREA left=\"" << MM(o.X + FRect.X) << "\" top=\"" << MM(o.Y + FRect.Y) << "\" width = \""
         << MM(FRect.Width) << "\" height=\"" << MM(FRect.Height) << "\">";
    // The sheet gets an element and not the preview picture, so the sample address does not reach
    // the markup.
    file << "<QV_BARCODE width=\"100\" height=\"100\" />\n</AREA>\n";
}

// ---- the sheet -----------------------------------------------------------------------

namespace {

// Card-cell lengths: two decimals with a point, like the object lengths.
std::string CellMM(double v)
{
    return FormatMillimetres(v);
}

} // namespace

// Gives the number of cards that fit along one side of the page, at most the number asked for.
// Asked 5, page 210, margin 10, card 60 and separation 5 leave room for 200.1; 205.1 divided by 65
// is 3.15, so the result is 3.
int32_t CardGridCount(int32_t asked, float page, float margin, float card, float separation)
{
    int32_t n = std::clamp(asked, int32_t(0), kMaxCardGridCount);
    // Counts of 0 and 1 pass unchanged, so a single card is kept even if it is larger than the
    // page. Unknown page or card sizes leave the count as asked.
    if (page > 0 && card > 0 && n > 1) {
        // A tenth of a millimetre of slack for sizes rounded when they were written.
        const double room = double(page) - std::max(0.0, double(margin)) + 0.1;
        // There is one gap fewer than there are cards, so one separation is added to the room
        // before dividing by card plus gap. Negative separations count as zero, which keeps the
        // divisor positive.
        const double fit = std::floor((room + std::max(0.0, double(separation))) / (double(card) + std::max(0.0, double(separation))));
        // The minimum is taken while still in floating point, because a tiny card could give a
        // quotient too large for the integer. At least one card remains.
        n = std::clamp(int32_t(std::min(fit, double(n))), int32_t(1), n);
    }
    return n;
}

std::string CardGridCountError(const std::string& formatName, const char* what, int32_t asked, int32_t held)
{
    // An empty string means the count fits. For 5 asked and 3 held, with "columns" as the word
    // passed in, the text says that 5 columns do not fit and that the sheet holds 3.
    if (asked <= held)
        return {};
    return "card format \"" + formatName + "\": " + std::to_string(asked) + " " + what +
           " of cards do not fit on the sheet; it holds " + std::to_string(held);
}

int32_t TQV_CardFormat::ColCount() const
{
    // The stored count is only a wish: callers get what fits across the page width.
    return CardGridCount(GetFieldNumeric("CARD_COLCOUNT"), PageWidth(), GetFieldLength("CARD_MARGIN_LEFT"), CardWidth(),
                         GetFieldLength("CARD_COLSEP"));
}

int32_t TQV_CardFormat::RowCount() const
{
    // The same calculation down the page, with the top margin and the row separation.
    return CardGridCount(GetFieldNumeric("CARD_ROWCOUNT"), PageHeight(), GetFieldLength("CARD_MARGIN_TOP"),
                         CardHeight(), GetFieldLength("CARD_ROWSEP"));
}

std::string TQV_CardLayout::GetCardTemplate(bool bDrawCardFrame) const
{
    // A layout without a format has no grid, and gives no markup at all.
    if (!FCardFormat)
        return {};
    const float ml = FCardFormat->GetFieldLength("CARD_MARGIN_LEFT");
    const float mt = FCardFormat->GetFieldLength("CARD_MARGIN_TOP");
    const float cs = FCardFormat->GetFieldLength("CARD_COLSEP");
    const float rs = FCardFormat->GetFieldLength("CARD_ROWSEP");
    // These are the fitted counts, so cells that would run off the page are not written.
    const int32_t cols = FCardFormat->ColCount();
    const int32_t rows = FCardFormat->RowCount();
    const float cw = CardWidth(), ch = CardHeight();
    std::ostringstream f;
    f << "<QV_PLACECARDS>\n";
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            f << "<QV_PLACECARD>\n";
            // Each step to the right adds a card and a gap: width 60, margin 10 and separation 5
            // put the third card, c = 2, at 120 + 10 + 10 = 140.
            const float l = cw * float(c) + ml + float(c) * cs;
            const float t = ch * float(r) + mt + float(r) * rs;
            f << "<AREA left=\"" << CellMM(l) << "\" top=\"" << CellMM(t) << "\" width=\"" << CellMM(cw)
              << "\" height=\"" << CellMM(ch) << '"';
            // The cell's area is written in either case; the flag adds only the border.
            if (bDrawCardFrame)
                f << " border-width=\"0.25pt\" border-color=\"GRAY050\"";
            f << ">\n</AREA>\n";
            // The corner of the cell is passed as origin, and the objects add their own position
            // to it. The same objects thus repeat in each cell without being changed.
            FCardCanvas->WriteCardTemplate(f, TQVPointF{l, t});
            f << "</QV_PLACECARD>\n";
        }
    f << "</QV_PLACECARDS>\n";
    return f.str();
}

} // namespace qv
