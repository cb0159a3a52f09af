#include "app/roleimages.h"

#include "core/colors.h"
#include "core/logger.h"
#include "event/ui/namedimages.h"
#include "ui/controls/colorpicker.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace qv {

namespace {

QImage LoadRolePicture(const std::string& file)
{
    QImage image;
    if (!file.empty())
        image.load(QString::fromStdString(file));
    return image;
}

// A filled shape on a transparent square: rect 0, circle 1, triangle 2, pentagon 3,
// hexagon 4; other numbers draw the rectangle.
QImage DrawRoleShape(const QColor& colour, int32_t shape, int32_t size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    const QRectF box(1, 1, size - 2, size - 2);
    const int corners = shape == 2 ? 3 : shape == 3 ? 5 : shape == 4 ? 6 : 0;
    if (shape == 1) {
        p.drawEllipse(box);
    } else if (corners > 0) {
        QPolygonF poly;
        for (int i = 0; i < corners; ++i) {
            const double a = -std::numbers::pi / 2 + 2 * std::numbers::pi * i / corners;
            poly << QPointF(box.center().x() + box.width() / 2 * std::cos(a),
                            box.center().y() + box.height() / 2 * std::sin(a));
        }
        p.drawPolygon(poly);
    } else {
        p.drawRect(box);
    }
    return image;
}

} // namespace

TShellRoleImages::TShellRoleImages()
{
    FLarge.SetSize(32, 32);
    FRole.SetSize(24, 24);
    FGP.SetSize(24, 24);
}

int32_t TShellRoleImages::AddToAllLists(const std::string& name, const QImage& large, const QImage& medium,
                                        const QImage& small)
{
    const int32_t index = AddImageToNamedList(FRole, name, medium);
    const int32_t others[] = {AddImageToNamedList(FSmall, name, small), AddImageToNamedList(FLarge, name, large),
                              AddImageToNamedList(FTiny, name, large), AddImageToNamedList(FGP, name, medium)};
    for (int32_t i : others)
        if (i != index) {
            TQVLogger::Log("role picture \"" + name + "\" has different places in the role picture lists");
            return -1;
        }
    return index;
}

int32_t TShellRoleImages::AddRoleImageFiles(const std::string& name, const std::string& large,
                                            const std::string& medium, const std::string& small)
{
    QImage l = LoadRolePicture(large), m = LoadRolePicture(medium), s = LoadRolePicture(small);
    // A missing size takes a copy of the next one there: large, then medium, then small.
    if (!l.isNull()) {
        if (m.isNull())
            m = l;
        if (s.isNull())
            s = l;
    } else if (!m.isNull()) {
        l = m;
        if (s.isNull())
            s = m;
    } else if (!s.isNull()) {
        l = m = s;
    } else {
        return -1;
    }
    return AddToAllLists(name, l, m, s);
}

int32_t TShellRoleImages::AddPictureImage(const std::string& name, const std::string& filename)
{
    if (const int32_t known = FRole.GetIndexByName(name); known >= 0)
        return known;
    const QImage image = LoadRolePicture(filename);
    if (image.isNull())
        return -1;
    return AddToAllLists(name, image, image, image);
}

int32_t TShellRoleImages::AddFaceImage(const std::string& facedef)
{
    TQVLogger::Log("face picture \"" + facedef + "\" not made: no face pictures in this program");
    return -1;
}

int32_t TShellRoleImages::AddShapeImage(const std::string& name, const std::string& colour, int32_t shape)
{
    if (const int32_t known = FRole.GetIndexByName(name); known >= 0)
        return known;
    const uint32_t rgb = TextToColor(colour, 0x808080);
    const QColor c = ToQColor(TColor(rgb));
    return AddToAllLists(name, DrawRoleShape(c, shape, 32), DrawRoleShape(c, shape, 24), DrawRoleShape(c, shape, 16));
}

} // namespace qv
