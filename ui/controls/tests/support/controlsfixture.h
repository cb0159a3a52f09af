#pragma once
// The offscreen application, a fake main window for the controls, and screenshots.

#include "ui/controls/controlservices.h"
#include "ui/imagelist.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::Testing {

QApplication& ControlsApplication();

// Writes the widget's picture (or, with composeScreen, every visible top-level
// window in stacking order with its opacity) to <build>/screenshots/<name>.png and
// checks the file with PIL: size and more than one colour. Returns the path.
std::string SaveScreenshot(QWidget* widget, const std::string& name, bool composeScreen = false);

struct TFakeRole : IQVMenuRole {
    int32_t Id = 0;
    int32_t Image = -1;
    std::string Name;
    std::vector<const IQVMenuRole*> Members;
    int32_t RoleId() const override { return Id; }
    int32_t GetImageIndex() const override { return Image; }
    std::string GetDisplayName() const override { return Name; }
    std::vector<const IQVMenuRole*> GetSubRoleList() const override { return Members; }
};

struct TFakeRoleConfig : IQVMenuRoleConfig {
    std::map<int32_t, std::unique_ptr<TFakeRole>> Roles;
    TFakeRole& Add(int32_t id, const std::string& name, int32_t image);
    const IQVMenuRole* FindRoleByID(int32_t id) const override;
    int32_t GetRoleImageIndexByID(int32_t id) const override;
    std::string GetRoleNameByID(int32_t id) const override;
};

// Registers itself as the controls' host while it lives.
class TFakeControlsHost : public IQVControlsHost {
public:
    TFakeControlsHost();
    ~TFakeControlsHost() override;
    QAction* AddAction(const std::string& name, const QString& caption, int32_t groupIndex = 0);
    QAction* FindAction(const std::string& name) override;
    const IQVMenuRoleConfig* GetRoleConfig() const override { return HasRoles ? &Roles : nullptr; }
    void SeatRoleItemClick(QObject* sender) override { Clicked.push_back(sender); }
    TImageList* ActionImages() override { return &Images; }
    TImageList* LargeActionImages() override { return &Images; }
    TImageList* SmallRoleImages() override { return &RoleImages; }
    QColor ColorMapColor() const override { return QColor(236, 240, 246); }
    const TTruetypeFontMap* FontMap() const override { return nullptr; }

    QObject Owner;
    std::vector<QAction*> Actions;
    TFakeRoleConfig Roles;
    bool HasRoles = true;
    std::vector<QObject*> Clicked;
    TImageList Images{16, 16};
    TImageList RoleImages{16, 16};
};

} // namespace qv::Testing
