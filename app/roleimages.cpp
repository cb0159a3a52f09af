/*
 * Turns picture files, face definitions and coloured shapes into role images and enters each under
 * one name in five parallel image lists. The adding methods meet in AddToAllLists, which makes
 * sure that one index fits all the lists, so callers can keep a single number per image. The rest
 * ties roles to the role form: letting go of a role that is being destroyed, and releasing the
 * shown role and binding it again later by its ID.
 */
#include "app/roleimages.h"

#include "app/faces.h"
#include "app/rolemanager.h"

#include "core/colors.h"
#include "core/logger.h"
#include "event/ui/namedimages.h"
#include "ui/controls/colorpicker.h"
#include "ui/gdiplus.h"
#include "ui/picturereader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace qv {

namespace {

QImage LoadRolePicture(const std::string& file)
{
    if (file.empty())
        return {};
    // A refused picture is only logged; callers notice a failure by the null image.
    TPictureRead read = ReadPicture(file);
    if (!read.Refusal.empty())
        NotePictureRefused(file, read.Refusal);
    return read.Image;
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
    // The index from FRole is handed out for every list, so a differing position in any of them
    // would show another role's picture; -1 is returned instead.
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
    // With only a medium file, large and small both become copies of it; with large and small
    // given, medium is taken from large. With none readable the result is -1 and no list is
    // touched.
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
    // The definition text itself is the key, so equal faces share one entry and are drawn once.
    if (const int32_t known = FRole.GetIndexByName(facedef); known >= 0)
        return known;
    const QImage face = FaceFactory().makeImage(facedef);
    return AddToAllLists(facedef, face, face, face);
}

int32_t TShellRoleImages::AddShapeImage(const std::string& name, const std::string& colour, int32_t shape)
{
    if (const int32_t known = FRole.GetIndexByName(name); known >= 0)
        return known;
    const QImage image = ColoredShapeFactory().makeImage(colour, shape);
    return AddToAllLists(name, image, image, image);
}

void TShellRoleImages::FillFaceData(TGenericDataSet& dataset, const std::string& facedef)
{
    FaceFactory().FillConstructData(facedef, dataset);
}

void TShellRoleImages::DestroyRole(TQV_Role& role)
{
    // The form lets go first, so it no longer holds the role when the handler runs.
    if (TFormRoleManager* manager = TFormRoleManager::Instance())
        manager->LetGo(role);
    if (OnDestroyRole)
        OnDestroyRole(role);
}

bool TShellRoleImages::ReleaseRoleForm()
{
    TFormRoleManager* manager = TFormRoleManager::Instance();
    if (!manager)
        return true;
    TQV_Role* shown = manager->Role();
    // Noted before SetRole clears the form; -1 means there is nothing to rebind.
    FReleasedRole = shown ? shown->GetRoleID() : -1;
    FReleasedEditing = manager->InEditMode();
    return manager->SetRole(nullptr, false);
}

void TShellRoleImages::RebindRoleForm()
{
    TFormRoleManager* manager = TFormRoleManager::Instance();
    if (!manager || FReleasedRole < 0)
        return;
    // Taking the ID resets it, so a second call without a new release does nothing. The role is
    // looked up afresh, as no pointer is kept across the gap.
    const int32_t id = std::exchange(FReleasedRole, -1);
    manager->SetRole(manager->FindRole(id), false);
}

} // namespace qv
