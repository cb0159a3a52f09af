// A drag payload carried by QMimeData to a drop target widget, offscreen: the
// target finds the live payload by its token, and refuses an ended drag's token
// and a token written by another process. Writes a PNG screenshot of the target.

#include "model/dragobjects.h"
#include "model/roomgroup.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

using namespace qv;

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "model_dragmime_test";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

std::shared_ptr<TQVDragPayload> payloadOf(const QMimeData* mime)
{
    if (!mime->hasFormat(kQuorvelDragMimeType))
        return nullptr;
    return DecodeDragMime(mime->data(kQuorvelDragMimeType).toStdString());
}

// Accepts a drag only when its token names a live payload of this process.
class DropTarget : public QLabel {
public:
    DropTarget()
    {
        setAcceptDrops(true);
        resize(240, 60);
        setText("nothing dropped");
    }
    std::shared_ptr<TQVDragPayload> Dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (payloadOf(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        Dropped = payloadOf(e->mimeData());
        if (!Dropped) {
            e->ignore();
            return;
        }
        setText(QString("dropped: %1").arg(QString::fromStdString(Dropped->Kind())));
        e->acceptProposedAction();
    }
};

class DragMime : public ::testing::Test {
protected:
    void SetUp() override { app(); }

    // Enter, then drop; answers whether the target accepted the enter.
    bool dragOnto(DropTarget& target, const QMimeData& mime)
    {
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        return drop.isAccepted();
    }
};

} // namespace

TEST_F(DragMime, LivePayloadArrivesThroughTheMimeData)
{
    TQV_Group room;
    auto payload = std::make_shared<TGroupDragObject>(&room, 3, 4, dsRoomEditor);
    const uint64_t token = StartDrag(payload);
    QMimeData mime;
    mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));

    DropTarget target;
    target.show();
    ASSERT_TRUE(dragOnto(target, mime));
    EXPECT_EQ(target.Dropped, payload);
    auto* dropped = dynamic_cast<TGroupDragObject*>(target.Dropped.get());
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->GetDraggedGroup(), &room);
    EXPECT_EQ(dropped->FX, 3);

    const char* dir = std::getenv("QV_BINARY_DIR");
    EXPECT_TRUE(target.grab().save(QString("%1/model_dragmime_drop.png").arg(dir ? dir : ".")));
    EndDrag(token);
}

TEST_F(DragMime, EndedForeignAndBrokenTokensAreRefused)
{
    TQV_Group room;
    auto payload = std::make_shared<TGroupDragObject>(&room, dsRoomEditor);
    const uint64_t token = StartDrag(payload);
    const std::string good = EncodeDragMime(*payload, token);
    // Another process wrote the same kind and token: its pid differs.
    const std::string foreign = "room-object;" + std::to_string(::getpid() + 1) + ";" + std::to_string(token);

    for (const std::string& data : {foreign, std::string("room-object;1;x"), std::string("garbage")}) {
        SCOPED_TRACE(data);
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(data));
        DropTarget target;
        EXPECT_FALSE(dragOnto(target, mime));
        EXPECT_EQ(target.Dropped, nullptr);
    }

    QMimeData plain;
    plain.setText(QString::fromStdString(good)); // the right text under another type
    DropTarget target;
    EXPECT_FALSE(dragOnto(target, plain));

    EndDrag(token);
    QMimeData ended;
    ended.setData(kQuorvelDragMimeType, QByteArray::fromStdString(good));
    EXPECT_FALSE(dragOnto(target, ended)) << "the drag is over";
    EXPECT_EQ(target.Dropped, nullptr);
}
