#pragma once
#include <QtGlobal>

#include "store/storeresult.h"

namespace memokura::store {

// Collects the writes of one command into one atomic save. Nested scopes join the
// outermost; reads inside see the pending writes. commit() of the outermost scope saves the
// file once; if that fails the file on disk is unchanged and the pending writes are dropped.
// A scope that ends without commit() after writing drops every pending write of the
// outermost scope, so no half-made change is saved by accident.
// The file is read once, at the first access inside the scope, and its parsed form serves
// every read after; a scope that writes nothing saves nothing, so a scan of many keys runs
// inside a scope to cost one parse instead of one check of the file per key.
class StoreScope {
public:
    StoreScope();
    ~StoreScope();
    StoreScope(const StoreScope&) = delete;
    StoreScope& operator=(const StoreScope&) = delete;

    // Ends the scope now. For the outermost scope: whether the save reached the disk
    // (saved when nothing was written). An inner scope reports saved and leaves it to the outer.
    StoreResult commit();

    // Whether a scope is open: writes may be waiting for their save.
    static bool anyOpen();

private:
    bool m_open = true;
    quint64 m_writesAtStart = 0;
};

} // namespace memokura::store
