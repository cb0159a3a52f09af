#pragma once
// Captions, hints, shortcuts and images of a window's actions from the language
// files and the program's action pictures.

#include <vector>

class QAction;

namespace qv {

class TNamedImageList;

// Every named action gets its caption ("ACTION_CAPTIONS", default its name), hint
// ("ACTION_HINTS", default the current one) and shortcut ("ACTION_SHORTCUTS",
// default the current one); when "ACTION_IMAGES" names a picture, it is loaded from
// the "actions" images folder into the list, and the action takes it and its index
// (property "ImageIndex").
void TranslateActionListImages(TNamedImageList* imageList, const std::vector<QAction*>& actionList);

} // namespace qv
