#include "output/drvimage.h"

namespace qvt {

namespace {
IDRVImageRegistry* gRegistry = nullptr;
}

IDRVImageRegistry* GetDriverImageRegistry() { return gRegistry; }

IDRVImageRegistry* SetDriverImageRegistry(IDRVImageRegistry* registry) {
    IDRVImageRegistry* previous = gRegistry;
    gRegistry = registry;
    return previous;
}

}  // namespace qvt
