/*
 * Provides the recording frame's out-of-line methods and the hook that puts it in use: after
 * InstallFakeDynamicFrames has run, the factory makes these frames and the newest one is held in
 * one static pointer, which LastFakeDynamicFrame reads.
 */
#include "fakedynamicframe.h"

namespace qv::testing {

namespace {

// QPointer turns null when its frame is destroyed, so a closed dialog leaves nullptr here and no
// dangling pointer.
QPointer<FakeDynamicFrame>& last()
{
    static QPointer<FakeDynamicFrame> f;
    return f;
}

}  // namespace

FakeDynamicFrame::FakeDynamicFrame(QWidget* owner) : IQVDynamicFrame(owner) {}

void FakeDynamicFrame::SetDataSet(TGenericDataSet* dataset)
{
    Caller = dataset;
    // Cleared first so that a null dataset leaves the local copy empty.
    Local.Clear();
    if (dataset)
        Local.Assign(dataset);
}

QAction* FakeDynamicFrame::CustomAction(const char* name) const
{
    for (QAction* a : CustomActions)
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

void InstallFakeDynamicFrames()
{
    SetDynamicFrameFactory([](QWidget* owner) {
        auto* frame = new FakeDynamicFrame(owner);
        last() = frame;
        return frame;
    });
}

FakeDynamicFrame* LastFakeDynamicFrame()
{
    return last();
}

}  // namespace qv::testing
