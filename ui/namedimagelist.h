#pragma once
// Icon lists addressed by image name, and a list that draws a fixed base picture
// with an image of another list centred on it.

#include "ui/imagelist.h"

#include <QHash>
#include <QString>

#include <memory>

namespace qv {

class TNamedImageList : public TImageList {
public:
    TNamedImageList() : TImageList(16, 16) {}

    // A registered name answers its index and adds nothing; a bitmap that gives no
    // picture answers -1, and the name stays registered with -1. The picture is
    // scaled to the list's image size, as an icon added to an image list is.
    int32_t AddImage(const std::string& name, const IQVBitmapPtr& image);
    int32_t AddImage(const std::string& name, const QImage& bitmap, QRgb maskColor);
    int32_t GetIndexByName(const std::string& name) const;
    void RenameImage(const std::string& oldName, const std::string& newName);
    // The image stays in the list, so later indexes do not move.
    void RemoveImage(const std::string& name);
    void Clear() override;
    // Greyed copies, built on the first call.
    TImageList& CreateDisabledImages();

protected:
    void DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled) override;

private:
    static QString key(const std::string& name);
    QHash<QString, int32_t> FImageNames; // names compared ignoring case
    std::unique_ptr<TImageList> FDisabledImageList;
};

class TCombinedImageList : public TImageList {
public:
    TCombinedImageList() : TImageList(26, 26) {}
    void SetBaseImage(IQVImagePtr image) { FBaseImage = std::move(image); }
    // The list drawn on top; owned elsewhere and outliving this one.
    void SetOverlayImages(TImageList* overlay) { FOverlayImages = overlay; }
    TImageList* OverlayImages() const { return FOverlayImages; }
    void Clear() override {}

protected:
    void DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled) override;

private:
    IQVImagePtr FBaseImage;
    TImageList* FOverlayImages = nullptr;
};

} // namespace qv
