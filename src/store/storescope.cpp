#include "store/storescope.h"

#include "store/filecache.h"

namespace memokura::store {

using filecache::cache;

StoreScope::StoreScope()
{
    filecache::Cache& s = cache();
    if (s.depth++ == 0) {
        s.scopeChecked = false;
        s.scopeFailed = false;
        s.scopeError.clear();
        s.scopeErrorCode = 0;
        s.scopeUnstorable = false;
    }
    m_writesAtStart = s.writes;
}

StoreScope::~StoreScope()
{
    if (!m_open)
        return;
    filecache::Cache& s = cache();
    if (s.writes != m_writesAtStart && !s.scopeFailed) {
        s.scopeFailed = true;
        s.scopeError = QStringLiteral("the change was abandoned before it was saved");
    }
    commit();
}

bool StoreScope::anyOpen() { return cache().depth > 0; }

StoreResult StoreScope::commit()
{
    if (!m_open)
        return {};
    m_open = false;
    filecache::Cache& s = cache();
    if (--s.depth > 0)
        return {};
    s.scopeChecked = false;
    if (s.scopeFailed) {
        filecache::forget();
        return StoreResult::failed(s.scopeError, s.scopeErrorCode, s.scopeUnstorable);
    }
    if (!s.loaded || !s.doc.isModified())
        return {};
    return filecache::save();
}

} // namespace memokura::store
