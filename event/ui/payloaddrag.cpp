/*
 * Carries a payload through a Qt drag as mime data. RunPayloadDrag starts the drag under a token
 * and encodes payload and token together; PayloadOfMime decodes them for a drop target, or answers
 * null for foreign data.
 */
#include "event/ui/payloaddrag.h"

#include <QByteArray>
#include <QDrag>
#include <QMimeData>

namespace qv {

QMimeData* NewPayloadMime(const TQVDragPayload& payload, uint64_t token)
{
    auto* mime = new QMimeData;
    mime->setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(payload, token)));
    return mime;
}

std::shared_ptr<TQVDragPayload> PayloadOfMime(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(kQuorvelDragMimeType))
        return nullptr;
    return DecodeDragMime(mime->data(kQuorvelDragMimeType).toStdString());
}

Qt::DropAction RunPayloadDrag(QObject* source, const std::shared_ptr<TQVDragPayload>& payload,
                              Qt::DropActions supported, Qt::DropAction defaultAction,
                              const std::function<void(QDrag&)>& dress)
{
    if (!payload)
        return Qt::IgnoreAction;
    const uint64_t token = StartDrag(payload);
    auto* drag = new QDrag(source);
    drag->setMimeData(NewPayloadMime(*payload, token));
    // Runs before exec, the last moment to set a pixmap or hot spot.
    if (dress)
        dress(*drag);
    const Qt::DropAction done = drag->exec(supported, defaultAction);
    // exec returns only after the drop or cancel, so the token lasts for the whole drag.
    EndDrag(token);
    return done;
}

} // namespace qv
