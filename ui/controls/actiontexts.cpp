/*
 * Applies the language files to a list of actions, using each action's object name as the key for
 * its caption, hint, shortcut and picture.
 */
#include "ui/controls/actiontexts.h"

#include "core/paths.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "ui/namedimagelist.h"

#include <QAction>

namespace qv {

void TranslateActionListImages(TNamedImageList* imageList, const std::vector<QAction*>& actionList)
{
    for (QAction* a : actionList) {
        // A null action and an unnamed one both end up with an empty name and are skipped, since
        // there is no key to look up.
        const std::string name = a ? a->objectName().toStdString() : std::string();
        if (name.empty())
            continue;
        a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, name)));
        a->setToolTip(QString::fromStdString(GetUILText("ACTION_HINTS", name, a->toolTip().toStdString())));
        // The portable form is used for the default and for parsing alike, so a shortcut without
        // an entry comes back unchanged.
        const std::string shortcut =
            GetUILText("ACTION_SHORTCUTS", name, a->shortcut().toString(QKeySequence::PortableText).toStdString());
        a->setShortcut(QKeySequence(QString::fromStdString(shortcut), QKeySequence::PortableText));
        const std::string file = GetUILText("ACTION_IMAGES", name, "");
        // The texts are already set here, so a missing picture or list costs the action only its
        // icon.
        if (file.empty() || !imageList)
            continue;
        try {
            IQVImagePtr image = LoadImageFile(GetImagePath(file, "actions"));
            auto bitmap = std::dynamic_pointer_cast<IQVBitmap>(image);
            if (!bitmap)
                continue;
            // The icon is taken back from the list by this index, so a negative one must not get
            // further.
            const int32_t index = imageList->AddImage(file, bitmap);
            if (index < 0)
                continue;
            a->setProperty("ImageIndex", index);
            a->setIcon(QIcon(QPixmap::fromImage(imageList->GetImage(index))));
        } catch (const std::exception&) {
            // An unreadable or oversized picture leaves the action without one.
        }
    }
}

} // namespace qv
