/*
 * Converts between face names and layer variants, paints faces from layer strips and draws
 * coloured shapes for roles. A face name is a face type, an underscore and one character per
 * layer; ReadFaceName and BuildFaceName translate it to and from numbers. TFaceFactory keeps one
 * current type with its layers, so SetFaceType has to come before PaintLayers, as makeImage does
 * it. TColoredShapeFactory keeps no state between calls.
 */
#include "app/faces.h"
#include "core/texts.h"

#include "app/mainform.h"
#include "core/colors.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "ui/picturereader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cctype>

namespace qv {

// FaceVariantNumber must stay the exact inverse for numbers from 0 up, as face names are read back
// through it. 10 gives A, 35 gives Z, 36 gives the bracket after Z, and 37 gives a, which reads
// back as 97 - 60 = 37. No number gives an underscore, so the separators stay clear.
char32_t FaceVariantChar(int variant)
{
    if (variant < 0)
        return U'0';
    if (variant <= 9)
        return char32_t(U'0' + variant);
    if (variant <= 36)
        return char32_t(U'A' + (variant - 10));
    return char32_t(U'a' + (variant - 37));
}

int FaceVariantNumber(char32_t c)
{
    if (c >= U'a')
        return int(c) - 60;
    if (c >= U'A')
        return int(c) - 55;
    if (c >= U'0')
        return int(c) - 48;
    return 0;
}

namespace {

// The code points of a UTF-8 text; a broken sequence reads as one code point per byte.
std::vector<char32_t> CodePoints(const std::string& s)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (b >= 0x80 && b < 0xC0)
            extra = 0;
        char32_t cp = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
        bool ok = true;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + size_t(k) >= s.size()) {
                ok = false;
                break;
            }
            const auto c = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // Only the first byte is taken and reading goes on at the next one, so a damaged
            // sequence does not swallow valid characters after it.
            out.push_back(b);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

int FieldNumber(const TGenericDataSet& data, const std::string& field)
{
    int32_t v = 0;
    return TryTextToInt(data.GetField(field), v) ? v : 0;
}

} // namespace

TFaceName ReadFaceName(const std::string& name)
{
    TFaceName result;
    const size_t first = name.find('_');
    std::string variants;
    // Three forms are read. "012" has no type and gets "_"; "A_012" becomes type FACE_A;
    // "FACE_A_01B" is split at the second underscore into FACE_A and 0, 1, 11.
    if (first == std::string::npos) {
        result.FaceType = "_";
        variants = name;
    } else if (name.find('_', first + 1) == std::string::npos) {
        result.FaceType = "FACE_" + name.substr(0, first);
        variants = name.substr(first + 1);
    } else {
        const size_t second = name.find('_', first + 1);
        result.FaceType = name.substr(0, second);
        variants = name.substr(second + 1);
    }
    for (char32_t c : CodePoints(variants))
        result.Variants.push_back(FaceVariantNumber(c));
    return result;
}

std::string BuildFaceName(const TGenericDataSet& data)
{
    std::string name = data.GetField("FACETYPE_SEL") + "_";
    // Each layer gets a character, 0 for a missing or unreadable track, so a character's position
    // tells its layer. The type should hold exactly one underscore, as in FACE_A, for ReadFaceName
    // to split the name at the same place.
    for (int i = 1; i <= kFaceLayers; ++i)
        AppendUtf8(name, FaceVariantChar(FieldNumber(data, "TRACK" + std::to_string(i))));
    return name;
}

// ---- TFaceFactory -------------------------------------------------------------------

TFaceFactory::TFaceFactory(TLayerFileLookup lookup) : FLookup(std::move(lookup)) {}

void TFaceFactory::SetFaceType(const std::string& facetype)
{
    // Setting the same type again costs nothing, but it also does not look for the files anew.
    if (facetype == FFacetypeName)
        return;
    FLayerMap.clear();
    if (!facetype.empty() && FLookup)
        for (int n = 1; n <= kFaceLayers; ++n) {
            const std::string file = FLookup(facetype + "_LAYER_" + std::to_string(n));
            if (file.empty())
                continue;
            // FLayerImages is keyed by file and outlives a change of type, so each file is read
            // once. A picture that could not be read is kept as a null image and not tried again.
            auto it = FLayerImages.find(file);
            if (it == FLayerImages.end())
                it = FLayerImages.emplace(file, ReadPicture(file).Image).first;
            if (!it->second.isNull())
                FLayerMap["LAYER_" + std::to_string(n)] = it->second;
        }
    FFacetypeName = facetype;
}

QImage TFaceFactory::GetLayerImage(int layer) const
{
    auto it = FLayerMap.find("LAYER_" + std::to_string(layer));
    return it == FLayerMap.end() ? QImage() : it->second;
}

void TFaceFactory::PaintLayers(QPainter& painter, int x, int y, const std::vector<int>& variants) const
{
    // Characters past the tenth have no layer.
    const int n = std::min<int>(int(variants.size()), kFaceLayers);
    // Layer 1 is painted first and later ones cover it. Variant 2 takes the third cell, from 2 *
    // kFaceSize on, and needs a strip at least 3 * kFaceSize wide.
    for (int i = 0; i < n; ++i) {
        const QImage strip = GetLayerImage(i + 1);
        const int v = variants[size_t(i)];
        // A cell outside the strip paints nothing.
        if (strip.isNull() || v < 0 || (v + 1) * kFaceSize > strip.width())
            continue;
        painter.drawImage(QRect(x, y, kFaceSize, kFaceSize), strip, QRect(kFaceSize * v, 0, kFaceSize, kFaceSize));
    }
}

QImage TFaceFactory::makeImage(const std::string& facename)
{
    const TFaceName face = ReadFaceName(facename);
    // This changes the factory's current type, which later PaintLayers calls of other users will
    // then draw with.
    SetFaceType(face.FaceType);
    QImage image(kFaceSize, kFaceSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintLayers(p, 0, 0, face.Variants);
    return image;
}

// The way back from BuildFaceName, filling the builder's fields from a stored name. Tracks beyond
// the characters of the name keep the value they had in data.
bool TFaceFactory::FillConstructData(const std::string& facename, TGenericDataSet& data)
{
    const TFaceName face = ReadFaceName(facename);
    data.SetField("FACETYPE_SEL", face.FaceType);
    for (size_t i = 0; i < face.Variants.size(); ++i)
        data.SetField("TRACK" + std::to_string(i + 1), std::to_string(face.Variants[i]));
    return true;
}

// ---- TColoredShapeFactory -------------------------------------------------------------

int TColoredShapeFactory::evalShape(const std::string& shape)
{
    std::string s = shape;
    s = LowerAscii(s);
    if (s == "circle")
        return 1;
    if (s == "triangle")
        return 2;
    if (s == "pentagon")
        return 3;
    if (s == "hexagon")
        return 4;
    // Any other text gives 0, for which makeImage fills the whole square.
    return 0;
}

QImage TColoredShapeFactory::makeImage(const std::string& colour, int shape) const
{
    // "#AARRGGBB" is read unsigned (alpha 80 and up does not fit an int); a "$" or
    // decimal colour number is a system colour value with red in the low byte.
    uint32_t argb = 0;
    const std::string text(colour);
    // At most 8 hex digits get through, so stoul neither throws nor goes beyond 32 bits.
    if (text.size() > 1 && text.size() <= 9 && text[0] == '#' &&
        text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
        argb = uint32_t(std::stoul(text.substr(1), nullptr, 16));
    } else {
        const uint32_t bgr = TextToColor(colour, 0);
        // Swaps red and blue: 0x0000FF, red in the low byte, becomes 0xFF0000. Text that is no
        // colour gives 0 and so ends as opaque black.
        argb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    }
    // "#RRGGBB" leaves alpha 0: a role colour is never meant to be invisible.
    if ((argb >> 24) == 0)
        argb |= 0xFF000000u;
    QImage image(kFaceSize, kFaceSize, QImage::Format_ARGB32);
    const QColor c = QColor::fromRgba(argb);
    if (shape != 1 && shape != 2 && shape != 3 && shape != 4) {
        image.fill(c);
        return image;
    }
    image.fill(QColor(255, 255, 255, 0));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.setRenderHint(QPainter::Antialiasing);
    if (shape == 1) {
        p.drawEllipse(QRectF(0, 0, 59, 59));
        return image;
    }
    QPolygonF poly;
    // The corners lie on a circle of radius 30 around (30, 30), rounded. The triangle points left:
    // its tip is at x = 0 and its other corners at x = 30 + 15 and y = 30 - 26 and 30 + 26.
    if (shape == 2)
        poly << QPointF(0, 30) << QPointF(45, 4) << QPointF(45, 56);
    else if (shape == 3)
        poly << QPointF(0, 30) << QPointF(20.7, 1.5) << QPointF(54.3, 12.4) << QPointF(54.3, 47.6)
             << QPointF(20.7, 58.5);
    else
        poly << QPointF(4, 45) << QPointF(4, 15) << QPointF(30, 0) << QPointF(56, 15) << QPointF(56, 45)
             << QPointF(30, 60);
    p.drawPolygon(poly, Qt::OddEvenFill);
    return image;
}

TFaceFactory& FaceFactory()
{
    // Called by SetFaceType for each layer key. An empty answer means the type has no such layer,
    // which is also the case while there is no main window, so that has to exist before a type is
    // first set.
    static TFaceFactory factory([](const std::string& key) -> std::string {
        TQVMainForm* form = MainForm();
        if (!form)
            return {};
        const std::string file = form->ProgramConfiguration().ReadString("FaceLayers", key, "");
        // Only plain names: the layer files live in the shipped picture folder.
        if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
            file.find("..") != std::string::npos)
            return {};
        return GetImagePath(file, "roles");
    });
    return factory;
}

TColoredShapeFactory& ColoredShapeFactory()
{
    static TColoredShapeFactory factory;
    return factory;
}

} // namespace qv
