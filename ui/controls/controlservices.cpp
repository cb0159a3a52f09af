/*
 * Holds one process-wide host pointer, replaced by each registration and handed back as it is, and
 * keeps an action's group index as a dynamic property on the action, so an unset index reads as 0.
 */
#include "ui/controls/controlservices.h"

#include <QAction>
#include <QVariant>

namespace qv {

namespace {
IQVControlsHost* GHost = nullptr;
const char* const GroupIndexProperty = "qvGroupIndex";
} // namespace

void SetControlsHost(IQVControlsHost* host)
{
    GHost = host;
}

IQVControlsHost* ControlsHost()
{
    return GHost;
}

void SetActionGroupIndex(QAction* action, int32_t groupIndex)
{
    if (action)
        action->setProperty(GroupIndexProperty, groupIndex);
}

int32_t ActionGroupIndex(const QAction* action)
{
    return action ? action->property(GroupIndexProperty).toInt() : 0;
}

} // namespace qv
