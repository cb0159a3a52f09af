/*
 * Watches one control through an event filter and turns file drops on it into OnDropFiles calls.
 * Attach and Detach switch the filter and the control's acceptDrops setting together, with
 * FAttached recording the state. Changing the target or the enabled flag goes through Detach,
 * change, Attach, so the old control is restored before the new state applies.
 */
#include "ui/dialogs/dropfiles.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace qv {

namespace {

// Skips URLs that are not local files, such as web links, so a mixed drag yields only its files
// and a pure link drag yields none.
std::vector<std::string> localFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

}  // namespace

TDropFilesTarget::TDropFilesTarget(QObject* owner) : QObject(owner) {}

TDropFilesTarget::~TDropFilesTarget()
{
    Detach();
}

void TDropFilesTarget::SetTargetControl(QWidget* control)
{
    Detach();
    // Otherwise the end of the former control would clear the new target.
    if (FDestroyed)
        disconnect(FDestroyed);
    FTargetControl = control;
    if (control)
        FDestroyed = connect(control, &QObject::destroyed, this, [this] {
            FAttached = false;
            FTargetControl = nullptr;
        });
    Attach();
}

void TDropFilesTarget::SetEnabled(bool value)
{
    Detach();
    FEnabled = value;
    Attach();
}

void TDropFilesTarget::Attach()
{
    if (FAttached || !FTargetControl || !FEnabled)
        return;
    // Saved before it is overwritten. The FAttached test above matters here: a second pass would
    // record the true set below, and Detach could no longer restore an original false.
    FOldAcceptDrops = FTargetControl->acceptDrops();
    // Qt keeps this across a recreated native window, so drops keep coming.
    FTargetControl->setAcceptDrops(true);
    FTargetControl->installEventFilter(this);
    FAttached = true;
}

void TDropFilesTarget::Detach()
{
    if (!FAttached)
        return;
    FAttached = false;
    if (!FTargetControl)
        return;
    FTargetControl->removeEventFilter(this);
    FTargetControl->setAcceptDrops(FOldAcceptDrops);
}

bool TDropFilesTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FTargetControl)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Qt derives the drag enter and move events from QDropEvent, so one cast serves both.
        auto* e = static_cast<QDropEvent*>(event);
        // Returning false passes drags without files, such as text, on to the control's own
        // handling.
        if (localFiles(e->mimeData()).empty())
            return false;
        e->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        TDropFilesInfo info;
        info.FFiles = localFiles(e->mimeData());
        if (info.FFiles.empty())
            return false;
        info.FControl = FTargetControl;
        info.FStamp = std::chrono::system_clock::now();
        // toPoint rounds to the nearest pixel: 10.6 becomes 11.
        info.FPoint = e->position().toPoint();
        // Accepted before the callback, so a handler that throws does not change the answer to the
        // drag source.
        e->acceptProposedAction();
        if (OnDropFiles) {
            try {
                OnDropFiles(this, info);
            } catch (...) {
                // Nothing may leave an event handler; the handler reports its own errors.
            }
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace qv
