#pragma once
// Where the process's own writable memory still holds a secret: every mapping that is
// readable and writable (heap, stacks, data), read through /proc/self/mem so that a page
// that went away meanwhile reads as an error, not a crash.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace memoryscan {

// Pieces of piece characters at steps of piece, as UTF-16 and as UTF-8 bytes: any copy of
// the secret's first 2 * piece characters or more, also of a part of it that a growing buffer
// held, holds at least one of them. The secret must be ASCII, and static data of the test
// (no writable copy of its own); so are the pieces, views of it.
struct Needles {
    std::vector<QByteArrayView> views;
};
inline Needles needlesOf(const char16_t* utf16, const char* utf8, qsizetype length, qsizetype piece)
{
    Needles n;
    for (qsizetype at = 0; at + piece <= length; at += piece) {
        n.views.emplace_back(reinterpret_cast<const char*>(utf16 + at), piece * 2);
        n.views.emplace_back(utf8 + at, piece);
    }
    return n;
}

// The addresses of writable memory where any needle is found.
inline std::vector<quintptr> findInOwnMemory(const Needles& needles)
{
    std::vector<quintptr> found;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {~quintptr(0)};
    const QList<QByteArray> lines = maps.readAll().split('\n');
    maps.close();
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return {~quintptr(0)};
    // A buffer of its own, outside every mapping it reads: mapped before the list was read.
    constexpr size_t Chunk = 1 << 20;
    void* raw = ::mmap(nullptr, Chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* buffer = static_cast<char*>(raw);
    size_t longest = 0;
    for (QByteArrayView n : needles.views)
        longest = std::max(longest, size_t(n.size()));
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quintptr from = range[0].toULongLong(nullptr, 16), to = range[1].toULongLong(nullptr, 16);
        // The sanitizer's shadow is terabytes reserved and never holds text.
        if (to - from > (quintptr(1) << 32) || (from <= quintptr(buffer) && quintptr(buffer) < to))
            continue;
        for (quintptr at = from; at < to;) {
            const size_t want = std::min<size_t>(Chunk, to - at);
            const ssize_t got = ::pread(mem, buffer, want, off_t(at));
            if (got <= 0)
                break;
            for (QByteArrayView n : needles.views) {
                const char* p = buffer;
                const char* end = buffer + got;
                while (
                    (p = static_cast<const char*>(memmem(p, size_t(end - p), n.data(), size_t(n.size()))))) {
                    found.push_back(at + quintptr(p - buffer));
                    ++p;
                }
            }
            if (size_t(got) < want)
                break;
            // Overlap so that a piece across two chunks is still seen.
            at += got - (size_t(got) > longest ? longest : 0);
        }
    }
    ::munmap(raw, Chunk);
    ::close(mem);
    return found;
}

} // namespace memoryscan
