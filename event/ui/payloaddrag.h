#pragma once
// Drags of our own payloads through the platform's drag: the payload stays in this
// process, registered under a token; only the token travels in the MIME data, so a
// drop target finds the live payload while the drag runs and nothing afterwards.

#include "model/dragobjects.h"

#include <Qt>

#include <functional>
#include <memory>

class QDrag;
class QMimeData;
class QObject;

namespace qv {

// MIME data carrying the token of a registered payload (the caller owns it).
QMimeData* NewPayloadMime(const TQVDragPayload& payload, uint64_t token);
// The live payload a drag's MIME data names; none for another process's drag, an
// ended drag or foreign data.
std::shared_ptr<TQVDragPayload> PayloadOfMime(const QMimeData* mime);

// Registers the payload, runs the drag from source until it is dropped or
// cancelled, then ends the registration. Answers the action the target took
// (as QDrag::exec); a missing payload starts nothing. dress, when given, sets the
// drag's picture or cursors before it runs.
Qt::DropAction RunPayloadDrag(QObject* source, const std::shared_ptr<TQVDragPayload>& payload,
                              Qt::DropActions supported, Qt::DropAction defaultAction = Qt::IgnoreAction,
                              const std::function<void(QDrag&)>& dress = {});

} // namespace qv
