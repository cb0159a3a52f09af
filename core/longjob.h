#pragma once
// While a seating run, an import or another long job pumps messages, edits of the
// model wait: a run must never hold a guest or seat that was freed under it.

namespace qv {

bool LongJobActive();

// Marks a long job for as long as it lives; jobs may nest.
class TLongJobScope {
public:
    TLongJobScope();
    ~TLongJobScope();
    TLongJobScope(const TLongJobScope&) = delete;
    TLongJobScope& operator=(const TLongJobScope&) = delete;
};

} // namespace qv
