#pragma once
// What the image-combo field needs of the open event's role pictures, through the
// main window: the pictures, their image lists, and a notice when they change.
// The event side registers itself; tests register a fake.

#include "model/dragobjects.h"

#include <string>
#include <vector>

namespace qv {

class TImageList;

enum class TImageComboSize { icsSmall, icsNormal, icsLarge };

struct TRolePicture {
    std::string guid;  // 36 lower-case characters, no braces
    int imageIndex = -1;
    bool selectable = true;  // not excluded from pickers
    bool group = false;      // a group picture, else a guest picture
};

class IQVRoleImageListener {
public:
    virtual ~IQVRoleImageListener() = default;
    virtual void RoleImageListChanged() = 0;
};

class IQVRolePictures {
public:
    virtual ~IQVRolePictures() = default;
    // None without a role configuration (no event open).
    virtual const std::vector<TRolePicture>* Pictures() const = 0;
    virtual int GetImageIndexByGUID(const std::string& guid) const = 0;
    virtual TImageList* RoleImages(TImageComboSize size) = 0;
    virtual void AddRoleImageListener(IQVRoleImageListener* listener) = 0;
    virtual void RemoveRoleImageListener(IQVRoleImageListener* listener) = 0;
};
void SetRolePictures(IQVRolePictures* pictures);  // none unregisters; not owned
IQVRolePictures* RolePictures();

// A dragged role picture, as the image-combo field reads it.
class IQVRolePicturePayload {
public:
    virtual ~IQVRolePicturePayload() = default;
    virtual std::string PictureGUID() const = 0;  // "" for a drag without picture
};

}  // namespace qv
