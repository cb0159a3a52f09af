#pragma once

#include <utility>

namespace qv {

// Gives a value another for a scope, and back the one it had when the scope ends, however
// it ends (an exception, an early return).
template <class T>
class TScopedValue {
public:
    TScopedValue(T& value, T during) : FValue(value), FWas(std::exchange(value, std::move(during))) {}
    ~TScopedValue() { FValue = std::move(FWas); }
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;

private:
    T& FValue;
    T FWas;
};

} // namespace qv
