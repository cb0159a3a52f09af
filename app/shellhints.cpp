/*
 * Suppresses tool tips during a drag: one event filter on the application sees the events before
 * their receivers do, keeps a flag from the drag and mouse events, and swallows tool tip events
 * while it is set.
 */
#include "app/shellhints.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>

namespace qv {

namespace {

class THintHandler : public QObject {
public:
    explicit THintHandler(QObject* owner) : QObject(owner) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: FDragging = true; break;
        case QEvent::DragLeave:
        case QEvent::Drop:
        case QEvent::MouseButtonRelease: FDragging = false; break;
        case QEvent::ToolTip:
            if (FDragging) {
                // A tip already on screen goes too; returning true keeps the event from the
                // widget.
                QToolTip::hideText();
                return true;
            }
            break;
        default: break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    bool FDragging = false;
};

} // namespace

void InstallHintHandler(QObject* owner)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new THintHandler(owner));
}

} // namespace qv
