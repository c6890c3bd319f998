#pragma once
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrentMap>
#include <QtConcurrentRun>

#include <QThread>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

namespace memokura::platform {

// False in a child forked from a process that may have had threads: the locks those threads
// held (the C library's, GLib's) are copied held, so a thread started there can hang for ever.
// Such a child (a save killed part way in the tests) does its work on its one thread.
bool mayStartThreads();

// Runs item on every element of items on up to threads of the cores this process may use,
// the calling thread waiting; for thousands of memos' cipher texts or the pieces of a large
// read. Items must touch nothing but their own element: shared state, such as the store, is
// only used from the calling thread. What an item throws (a lack of memory) is thrown here as
// itself.
//
// A pool of its own for each call, not Qt's global one: a forked child (a save killed part
// way in the tests) has none of the parent's threads, which the global pool would wait on.
// Few threads by default: each that allocates takes a heap of its own from the C library,
// tens of megabytes of address space that a process near its limit may not have.
template <class Sequence, class Item>
void forEachOnCores(Sequence& items, Item&& item, int threads = 4)
{
    threads = std::clamp(QThread::idealThreadCount(), 1, threads);
    if (threads == 1 || std::size(items) <= 1 || !mayStartThreads()) {
        for (auto& element : items)
            item(element);
        return;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    try {
        QtConcurrent::blockingMap(&pool, items, std::forward<Item>(item));
    } catch (const QUnhandledException& e) {
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}

// Runs work on a thread of its own while the caller goes on with something else; take()
// waits for its result (or throws what work threw). The rules of forEachOnCores hold: work
// touches nothing the caller goes on using. A pool of its own, for the same reason.
template <class T>
class OnTheSide {
public:
    template <class Work>
    explicit OnTheSide(Work&& work)
    {
        if (QThread::idealThreadCount() == 1 || !mayStartThreads()) {
            try {
                m_done.emplace(work());
            } catch (...) {
                m_failure = std::current_exception();
            }
            return;
        }
        m_pool.setMaxThreadCount(1);
        m_result = QtConcurrent::run(&m_pool, std::forward<Work>(work));
    }
    OnTheSide(const OnTheSide&) = delete;
    OnTheSide& operator=(const OnTheSide&) = delete;

    T take()
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_done)
            return std::move(*m_done);
        try {
            return m_result.takeResult();
        } catch (const QUnhandledException& e) {
            if (e.exception())
                std::rethrow_exception(e.exception());
            throw;
        }
    }

private:
    QThreadPool m_pool; // waits for work when it goes, after m_result
    QFuture<T> m_result;
    std::optional<T> m_done; // worked out at once, where no thread is started
    std::exception_ptr m_failure;
};

} // namespace memokura::platform
