/*
 * Joins nested scopes into one save through the shared file cache: a depth counter finds the
 * outermost scope, a write counter tells whether a scope wrote, and a failure flag set at any
 * depth makes the outermost commit drop every pending write.
 */
#include "store/storescope.h"

#include "store/filecache.h"
#include "store/listcheck.h"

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
    // Writes without a commit fail the whole nest, keeping an earlier error if there is one; the
    // commit() below then only lowers the depth or, when outermost, forgets the pending writes.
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
    // The list's check is renewed by the save, written while the scope is still open.
    if (s.depth == 1 && !s.scopeFailed && s.loaded && s.doc.isModified()) {
        if (const StoreResult r = listcheck::beforeSave(); !r) {
            // This path returns before the common decrement below, so it must lower the depth
            // itself.
            --s.depth;
            s.scopeChecked = false;
            filecache::forget();
            listcheck::endScope(false);
            return r;
        }
    }
    if (--s.depth > 0)
        return {};
    s.scopeChecked = false;
    if (s.scopeFailed) {
        filecache::forget();
        listcheck::endScope(false);
        return StoreResult::failed(s.scopeError, s.scopeErrorCode, s.scopeUnstorable);
    }
    if (!s.loaded || !s.doc.isModified()) {
        listcheck::endScope(false);
        return {};
    }
    StoreResult saved = filecache::save();
    listcheck::endScope(saved.ok());
    return saved;
}

} // namespace memokura::store
