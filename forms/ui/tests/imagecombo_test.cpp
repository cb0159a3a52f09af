// The role-picture combo over a fake role configuration.

#include "forms/ui/dynframe.h"
#include "forms/ui/rolepictures.h"

#include "core/uil.h"
#include "fakemainform.h"
#include "ui/imagelist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMimeData>
#include <QTest>

namespace qv {
namespace {

// Tests the picture combo field inside a real form frame, with a fake role configuration supplying
// pictures, images and change notices. SetUp installs the fake before it builds the form and loads
// a record that selects "g3". The tests then use key presses, drag events and notices, and compare
// the combo's items with the value in the frame's local data. TearDown destroys the frame while
// the fake is still installed, so that the field can take itself off the listener list.
struct FakeRoles : IQVRolePictures {
    FakeRoles()
    {
        QImage img(16, 16, QImage::Format_ARGB32);
        // Six images in different colours cover indexes 0 to 5, so the "g4" picture added later,
        // with index 4, has an image too.
        for (int i = 0; i < 6; ++i) {
            img.fill(QColor(40 * i, 90, 200));
            images.Add(img);
        }
    }
    const std::vector<TRolePicture>* Pictures() const override { return &pictures; }
    int GetImageIndexByGUID(const std::string& guid) const override
    {
        for (const TRolePicture& p : pictures)
            if (p.guid == guid)
                return p.imageIndex;
        // An unknown GUID gives -1, since 0 is a valid image index.
        return -1;
    }
    // The requested size is ignored; the same 16 by 16 list serves each one.
    TImageList* RoleImages(TImageComboSize) override { return &images; }
    void AddRoleImageListener(IQVRoleImageListener* l) override { listeners.push_back(l); }
    void RemoveRoleImageListener(IQVRoleImageListener* l) override { std::erase(listeners, l); }
    void Notice()
    {
        // This walks the live vector, so a listener must not add or remove itself while it handles
        // the notice.
        for (IQVRoleImageListener* l : listeners)
            l->RoleImageListChanged();
    }
    // Only entries with both flags true appear in the combo. "g2" and "p1" each have one flag
    // false, which leaves "g1" and "g3".
    std::vector<TRolePicture> pictures = {{"g1", 0, true, true}, {"g2", 1, false, true}, {"p1", 2, true, false}, {"g3", 3, true, true}};
    TImageList images{16, 16};
    std::vector<IQVRoleImageListener*> listeners;
};

// Joins the general drag payload with the interface that hands out a picture GUID, so one object
// serves as both.
struct PicturePayload : TQVDragPayload, IQVRolePicturePayload {
    explicit PicturePayload(std::string g) : guid(std::move(g)) {}
    std::string Kind() const override { return "role-picture"; }
    std::string PictureGUID() const override { return guid; }
    std::string guid;
};

class ImageCombo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "forms_imagecombo_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        SetRolePictures(&roles);
        frame = std::make_unique<TdynamicFrame>();
        // The field id also serves as the widget's object name, which is how the combo is found
        // below.
        frame->LoadFormText(R"(<form><FIELD id="PIC" type="IMAGECOMBO" description="Picture" images="groupimages" width="80"/></form>)", "IC");
        frame->BuildForm();
        data.SetField("PIC", "g3");
        frame->SetDataSet(&data);
        combo = frame->findChild<QComboBox*>("PIC");
        ASSERT_NE(combo, nullptr);
    }
    void TearDown() override
    {
        // The frame has to go first: destroying it must empty the listener list while the fake is
        // still installed.
        frame.reset();
        EXPECT_TRUE(roles.listeners.empty());  // the field has left the listeners
        SetRolePictures(nullptr);
    }
    QStringList Items() const
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    // Plays a whole drag onto the combo and returns whether it accepted the enter event, which
    // says nothing about whether an item was selected.
    bool Drop(const std::string& guid)
    {
        auto payload = std::make_shared<PicturePayload>(guid);
        // The token ties the MIME text to the payload object held in this process, so the drag
        // must be started before the text is encoded.
        const uint64_t token = StartDrag(payload);
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(combo, &enter);
        // Qt delivers a drop only after an accepted enter, and the helper keeps to that order.
        if (enter.isAccepted()) {
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(combo, &drop);
        }
        EndDrag(token);
        return enter.isAccepted();
    }

    // Members are destroyed in reverse order, so the frame goes before the data and the roles it
    // uses. The combo pointer belongs to the frame and is not deleted here.
    FakeRoles roles;
    test::TFakeMainForm mf;
    TGenericDataSet data;
    std::unique_ptr<TdynamicFrame> frame;
    QComboBox* combo = nullptr;
};

TEST_F(ImageCombo, ListsSelectableGroupPictures)
{
    EXPECT_EQ(Items(), (QStringList{"g1", "g3"}));
    EXPECT_FALSE(combo->itemIcon(0).isNull());
    EXPECT_EQ(combo->currentText(), "g3");
    EXPECT_EQ(frame->GetField("PIC")->GetData(), "g3");
    // Delete clears the selection and stores an empty value at once.
    QTest::keyClick(combo, Qt::Key_Delete);
    EXPECT_EQ(frame->localdata()->GetField("PIC"), "");
}

TEST_F(ImageCombo, DropsSelectOrClearAndAlwaysRunTheChange)
{
    EXPECT_TRUE(Drop("g1"));
    EXPECT_EQ(frame->localdata()->GetField("PIC"), "g1");
    // Cleared here so that the flag checked below can only come from the second drop.
    frame->SetModified(false);
    EXPECT_TRUE(Drop("p1"));  // a guest picture: nothing selected, the change runs still
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(frame->localdata()->GetField("PIC"), "");
    EXPECT_TRUE(frame->IsModified());

    QMimeData other;
    other.setData(kQuorvelDragMimeType, "role-picture;1;99");  // another process's drag
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &other, Qt::LeftButton, {});
    QApplication::sendEvent(combo, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(ImageCombo, ANoticeRebuildsBeforeTheNextUse)
{
    roles.pictures.push_back({"g4", 4, true, true});
    roles.Notice();
    EXPECT_EQ(Items().size(), 2);  // stale until used
    // Opening the popup is the use that triggers the rebuild. "g4" has both flags true, so it
    // joins the list.
    combo->showPopup();
    EXPECT_EQ(Items(), (QStringList{"g1", "g3", "g4"}));
    EXPECT_EQ(combo->currentText(), "g3");  // the selection stays
    combo->hidePopup();
}

}  // namespace
}  // namespace qv
