// Reads arbitrary bytes as a stored condition text and as a relation value: no
// crash, and what the rows write reads back to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/conditiontext.h"
#include "forms/relationtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<qv::TConditionRow> rows;
    if (qv::ReadConditionText(text, rows) == qv::TConditionTextError::None) {
        std::vector<qv::TConditionRow> again;
        if (qv::ReadConditionText(qv::ConditionText(rows), again) != qv::TConditionTextError::None)
            abort();
        std::vector<qv::TConditionRow> third;
        if (qv::ReadConditionText(qv::ConditionText(again), third) != qv::TConditionTextError::None)
            abort();
        if (third != again)
            abort();
    }

    const auto all = [](const std::string&) { return true; };
    const auto layout = qv::LayOutRelations(text, 5, all);
    const std::string value = qv::RelationValue(layout.Rows, layout.Overflow);
    const auto relaid = qv::LayOutRelations(value, 5, all);
    if (qv::RelationValue(relaid.Rows, relaid.Overflow) != value)
        abort();
    return 0;
}
