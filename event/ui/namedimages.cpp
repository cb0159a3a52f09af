/*
 * Fills a named image list on demand, from a given picture or from a file in the images folders.
 * Each public function asks the list for the name first, so a picture is added once and its index
 * is used again. New pictures are added with a colour key that none of their pixels has.
 */
#include "event/ui/namedimages.h"

#include "core/logger.h"
#include "core/paths.h"

#include <QPainter>

#include <filesystem>

namespace qv {

namespace {

// A colour key no pixel of image has, so adding it under a mask keeps every pixel.
QRgb UnusedKey(const QImage& image)
{
    // Gives every pixel the 32-bit layout that the QRgb cast below relies on.
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // The key wraps at 24 bits: after FF00FE comes 000301. The step is odd, so it passes through
    // all 16777216 colours before repeating, and the search ends as long as one colour is free.
    for (QRgb key = 0x00FF00FE;; key = (key + 0x010203) & 0x00FFFFFF) {
        bool used = false;
        for (int y = 0; y < img.height() && !used; ++y) {
            auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width() && !used; ++x)
                used = (line[x] & 0x00FFFFFF) == key;
        }
        if (!used)
            return key;
    }
}

int32_t AddUnmasked(TNamedImageList& list, const std::string& name, const QImage& image)
{
    return list.AddImage(name, image, UnusedKey(image));
}

} // namespace

int32_t AddImageToNamedList(TNamedImageList& list, const std::string& name, const QImage& image)
{
    int32_t index = list.GetIndexByName(name);
    if (index >= 0)
        return index;
    QImage bitmap(list.Width(), list.Height(), QImage::Format_ARGB32);
    // A new QImage has undefined content, so it must be filled before a picture with transparent
    // parts is drawn on it.
    bitmap.fill(image.hasAlphaChannel() ? QColor(255, 255, 255, 0) : QColor(Qt::white));
    {
        // The block ends the painter before the bitmap is read.
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, bitmap.width(), bitmap.height()), image);
    }
    return AddUnmasked(list, name, bitmap);
}

namespace {

int32_t LoadUnder(TNamedImageList& list, const std::string& name, const std::string& file,
                  const std::string& subFolder)
{
    // Names come from event and configuration files: only inside the images folders.
    if (file.empty() || IsFullPath(file) || file.find("..") != std::string::npos) {
        // An empty name is turned down without a log entry. Two dots are refused anywhere, so
        // "a..b.png" fails as well as "../b.png".
        if (!file.empty())
            TQVLogger::Log("image name \"" + file + "\" refused: not inside the images folder");
        return -1;
    }
    std::string path = GetImagePath(file, subFolder);
    // With the error code, a failing check counts as no file instead of throwing.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return -1;
    QImage image(QString::fromStdString(path));
    if (image.isNull())
        return -1;
    // The file's picture goes in at its own size; only AddImageToNamedList scales.
    return AddUnmasked(list, name, image);
}

} // namespace

int32_t GetNamedImageIndex(TNamedImageList& list, const std::string& name, const std::string& subFolder)
{
    int32_t index = list.GetIndexByName(name);
    return index >= 0 ? index : LoadUnder(list, name, name, subFolder);
}

int32_t GetNamedImageIndexWithFallback(TNamedImageList& list, const std::string& name, const std::string& fallback,
                                       const std::string& subFolder)
{
    int32_t index = list.GetIndexByName(name);
    if (index >= 0)
        return index;
    index = LoadUnder(list, name, name, subFolder);
    // When both files fail nothing is stored, so the next call searches the disk again.
    return index >= 0 ? index : LoadUnder(list, name, fallback, subFolder);
}

} // namespace qv
