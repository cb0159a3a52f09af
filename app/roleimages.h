#pragma once
// The main window's five role picture lists and what the role configuration asks of
// them: shipped pictures in three sizes, user pictures and coloured shapes, always at
// the same index in every list.

#include "event/roledata.h"
#include "ui/namedimagelist.h"

#include <functional>
#include <string>

namespace qv {

class TShellRoleImages : public IQVRoleHost {
public:
    TShellRoleImages();

    TNamedImageList& RoleImages() { return FRole; }            // medium, also the drag pictures
    TNamedImageList& SmallRoleImages() { return FSmall; }
    TNamedImageList& LargeRoleImages() { return FLarge; }
    TNamedImageList& TinyRoleImages() { return FTiny; }
    TNamedImageList& GPRoleImages() { return FGP; }

    std::function<std::string()> PartnerIdSource;
    std::string PartnerId() const override { return PartnerIdSource ? PartnerIdSource() : std::string(); }
    int32_t AddRoleImageFiles(const std::string& name, const std::string& large, const std::string& medium,
                              const std::string& small) override;
    int32_t AddPictureImage(const std::string& name, const std::string& filename) override;
    // Faces from the face factory, under their face name.
    int32_t AddFaceImage(const std::string& facedef) override;
    int32_t AddShapeImage(const std::string& name, const std::string& colour, int32_t shape) override;
    void FillFaceData(TGenericDataSet& dataset, const std::string& facedef) override;
    // The role manager lets go first, then seats and guests (OnDestroyRole).
    void DestroyRole(TQV_Role& role) override;
    bool ReleaseRoleForm() override;
    void RebindRoleForm() override;
    std::function<void(TQV_Role&)> OnDestroyRole;

private:
    // The three pictures into the five lists under name; -1 when the lists disagree.
    int32_t AddToAllLists(const std::string& name, const QImage& large, const QImage& medium, const QImage& small);

    TNamedImageList FRole, FSmall, FLarge, FTiny, FGP;
    // The role id the role manager showed before ReleaseRoleForm, and its editing state.
    int32_t FReleasedRole = -1;
    bool FReleasedEditing = false;
};

} // namespace qv
