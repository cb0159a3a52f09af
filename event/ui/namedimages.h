#pragma once
// Pictures put into a named image list on first use, by name.

#include "ui/namedimagelist.h"

#include <QImage>

#include <string>

namespace qv {

// The index of name; otherwise image drawn scaled (smooth) onto a bitmap of the
// list's size - transparent when the image has alpha, white otherwise - and added.
int32_t AddImageToNamedList(TNamedImageList& list, const std::string& name, const QImage& image);
// The index of name; otherwise the file of that name in the images sub-folder is
// loaded and added under the name; -1 when there is no such file (or it is no picture).
int32_t GetNamedImageIndex(TNamedImageList& list, const std::string& name, const std::string& subFolder);
// As GetNamedImageIndex; when the file of name is missing the fallback's file is
// loaded and stored under name, so a later call with name finds it.
int32_t GetNamedImageIndexWithFallback(TNamedImageList& list, const std::string& name, const std::string& fallback,
                                       const std::string& subFolder);

} // namespace qv
