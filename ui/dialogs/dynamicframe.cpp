/*
 * Holds one program-wide factory in a function-local static, created on first use; setting another
 * replaces it.
 */
#include "ui/dialogs/dynamicframe.h"

namespace qv {

namespace {

TDynamicFrameFactory& factory()
{
    static TDynamicFrameFactory f;
    return f;
}

}  // namespace

void SetDynamicFrameFactory(TDynamicFrameFactory f)
{
    factory() = std::move(f);
}

IQVDynamicFrame* CreateDynamicFrame(QWidget* owner)
{
    return factory() ? factory()(owner) : nullptr;
}

}  // namespace qv
