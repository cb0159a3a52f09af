// Our own drags: the MIME data names the live payload while the drag is registered and
// nothing once it ended; a finished drag releases its payload. Offscreen there is no
// drag loop, so the drag ends as soon as it starts.

#include "event/ui/payloaddrag.h"

#include "controlsfixture.h"

#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace qv;

namespace {

// The kind is the first part of the MIME text, which the cases below imitate.
class Payload : public TQVDragPayload {
public:
    std::string Kind() const override { return "test-payload"; }
};

class PayloadDrag : public ::testing::Test {
protected:
    void SetUp() override { Testing::ControlsApplication(); }
};

} // namespace

TEST_F(PayloadDrag, MimeNamesTheLivePayloadOnlyWhileItIsRegistered)
{
    auto payload = std::make_shared<Payload>();
    // The token ties the MIME data to this registration; after EndDrag the same data resolves to
    // null.
    const uint64_t token = StartDrag(payload);
    std::unique_ptr<QMimeData> mime(NewPayloadMime(*payload, token));
    EXPECT_EQ(PayloadOfMime(mime.get()), payload);
    EndDrag(token);
    EXPECT_EQ(PayloadOfMime(mime.get()), nullptr);
}

TEST_F(PayloadDrag, ForeignOrMissingDataNamesNothing)
{
    auto payload = std::make_shared<Payload>();
    const uint64_t token = StartDrag(payload);
    // A valid text for the live drag, so the "text only" case can fail through its format alone.
    const std::string ours = EncodeDragMime(*payload, token);
    struct Case {
        const char* what;
        QString format;
        std::string data;
    };
    // The second entry carries the right kind and the live token but 1 in the middle field, so a
    // token match is not enough. The third lacks the later fields altogether.
    const Case cases[] = {
        {"text only", "text/plain", ours},
        {"another process", kQuorvelDragMimeType, "test-payload;1;" + std::to_string(token)},
        {"garbled", kQuorvelDragMimeType, "test-payload"},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        mime.setData(c.format, QByteArray::fromStdString(c.data));
        EXPECT_EQ(PayloadOfMime(&mime), nullptr) << c.what;
    }
    EXPECT_EQ(PayloadOfMime(nullptr), nullptr);
    EndDrag(token);
}

TEST_F(PayloadDrag, FinishedDragReleasesItsPayload)
{
    QLabel source("drag source");
    source.resize(200, 40);
    source.show();
    auto payload = std::make_shared<Payload>();

    RunPayloadDrag(&source, payload, Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);

    // The registry let go of it, and the drag's data names nothing any more.
    EXPECT_EQ(payload.use_count(), 1);
    // The drag is a child of its source widget, which is how the test finds it after the run.
    auto* drag = source.findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(drag->mimeData(), nullptr);
    const QByteArray carried = drag->mimeData()->data(kQuorvelDragMimeType);
    // The text is still there, so the null result below comes from the ended registration and not
    // from empty data.
    EXPECT_TRUE(carried.startsWith("test-payload;")) << carried.toStdString();
    EXPECT_EQ(PayloadOfMime(drag->mimeData()), nullptr);
    Testing::SaveScreenshot(&source, "payloaddrag_source");
}

TEST_F(PayloadDrag, NoPayloadStartsNoDrag)
{
    QLabel source;
    // Without a payload the result is IgnoreAction, and no QDrag is created under the source.
    EXPECT_EQ(RunPayloadDrag(&source, nullptr, Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_EQ(source.findChild<QDrag*>(), nullptr);
}

TEST_F(PayloadDrag, DressSeesTheLiveDragBeforeItRuns)
{
    QLabel source("drag source");
    auto payload = std::make_shared<Payload>();
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    std::shared_ptr<TQVDragPayload> named;

    // The callback runs with the MIME data attached and the payload registered. What it sets on
    // the drag, here a 16 by 16 picture, must still be there afterwards.
    RunPayloadDrag(&source, payload, Qt::CopyAction, Qt::IgnoreAction, [&](QDrag& drag) {
        named = PayloadOfMime(drag.mimeData());
        drag.setPixmap(picture);
    });

    EXPECT_EQ(named, payload);
    auto* drag = source.findChild<QDrag*>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->pixmap().size(), QSize(16, 16));
}
