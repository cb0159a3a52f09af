#pragma once
// The field store of export settings: the main window keeps one filled with the
// defaults of section "EXPORTDATA"; every export run keeps its own.

#include "core/dataset.h"

#include <memory>

namespace qv {

class TExportDataset : public TGenericDataSet {
public:
    // A record holding the "EXPORTDATA" defaults of "qvdefaults.ini".
    static std::unique_ptr<TExportDataset> CreateWithDefaults()
    {
        auto ds = std::make_unique<TExportDataset>();
        ds->LoadDefaults("EXPORTDATA");
        return ds;
    }
};

} // namespace qv
