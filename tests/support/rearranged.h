#pragma once
// Edits an attacker with write access to a vault file can make without its key: every value
// left is one that opens under the key, only no longer where it belongs, or the whole file is
// one of its own earlier copies.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/core/paths.h"
#include "store/memos.h"
#include "store/settings.h"

// The file's lines by key.
struct Lines {
    QList<QByteArray> lines;
    explicit Lines(const QByteArray& bytes) : lines(bytes.split('\n')) { }
    qsizetype find(const QByteArray& key) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(key + '='))
                return i;
        return -1;
    }
    QByteArray value(const QByteArray& key) const { return lines[find(key)].mid(key.size() + 1).trimmed(); }
    void set(const QByteArray& key, const QByteArray& value) { lines[find(key)] = key + '=' + value + '\r'; }
    void remove(const QByteArray& key) { lines.removeAt(find(key)); }
    QByteArray bytes() const { return lines.join('\n'); }
};

const QString TamperPassword = QStringLiteral("強い pw");

// Three copies of one file under one key, the last the one in force: the first-version fixture
// (銀行, メール, 鍵), the same upgraded by a save, and that after a save of a new body of メール.
// This process has opened and written the last one.
struct Copies {
    QByteArray first, older, current;
};

// Made at the store's path.
inline Copies makeCopies()
{
    using namespace memokura::store;
    Copies c;
    QFile fixture(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../data/vault1.ini"));
    if (!fixture.open(QIODevice::ReadOnly))
        return c;
    c.first = fixture.readAll();
    auto bytes = [] {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QFile file(iniPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(c.first) != c.first.size())
        return c;
    file.close();
    if (!openStore(TamperPassword) || !writePosition(2970, 990)) // the place the tests' window has
        return c;
    c.older = bytes();
    if (updateMemo(1, QStringLiteral("メール"), QStringLiteral("新しい本文"), QString()))
        c.current = bytes();
    closeStore();
    return c;
}

// How the program and the tool find the edit.
enum class Found {
    // The list does not fit its check, or its values do not open: named by check. (Where this
    // machine saw a later copy of the file, an earlier record is also an older copy.)
    Misfit,
    DamagedRecord, // the record is refused before any password is asked for
    OlderCopy, // older than this machine has seen: named with both generations
    MissingRecord, // more than a first run's file holds, and no record: refused before any prompt
};

struct Rearranged {
    const char* what;
    void (*edit)(Lines& file, const Copies& copies);
    Found found;
    QStringList problems; // Misfit: what check names
    QStringList titles; // Misfit: what the list shows, "!" for the marker
};

inline void swapValues(Lines& f, const QByteArray& a, const QByteArray& b)
{
    const QByteArray va = f.value(a), vb = f.value(b);
    f.set(a, vb);
    f.set(b, va);
}

inline const Rearranged rearranged[] = {
    // A compaction or an add would take the slot for good.
    {"a middle memo marked deleted",
        [](Lines& f, const Copies&) {
            f.set("Title1", "~~~~~~~~~~");
            f.set("Data1", "");
        },
        Found::Misfit, {"Title1（削除の印に変わっています）"}, {"銀行", "鍵"}},
    // A first run would take the typed password as the record, under the fixed record key.
    {"the list and the record renamed",
        [](Lines& f, const Copies&) {
            for (QByteArray& line : f.lines) {
                if (line.startsWith("[List]"))
                    line = "[Stash]\r";
                else if (line.startsWith("Key="))
                    line.prepend("Stash");
            }
        },
        Found::MissingRecord, {}, {}},
    // The values of the later version open under no earlier record: an upgrade would seal them
    // where they lie.
    {"an earlier record over swapped bodies without the check",
        [](Lines& f, const Copies& c) {
            f.set("Key", Lines(c.first).value("Key"));
            f.remove("Check0");
            swapValues(f, "Data0", "Data1");
        },
        Found::Misfit, {"Title0", "Data0", "Title1", "Data1", "Title2", "Data2"}, {"!", "!", "!"}},
    {"an older copy put back whole", [](Lines& f, const Copies& c) { f = Lines(c.older); }, Found::OlderCopy,
        {}, {}},
    {"an earlier record beside the check",
        [](Lines& f, const Copies& c) { f.set("Key", Lines(c.first).value("Key")); }, Found::DamagedRecord,
        {}, {}},
    {"bodies swapped", [](Lines& f, const Copies&) { swapValues(f, "Data0", "Data1"); }, Found::Misfit,
        {"Data0", "Data1"}, {"銀行", "メール", "鍵"}},
    {"memos swapped",
        [](Lines& f, const Copies&) {
            swapValues(f, "Title0", "Title1");
            swapValues(f, "Data0", "Data1");
        },
        Found::Misfit, {"Title0", "Data0", "Title1", "Data1"}, {"!", "!", "鍵"}},
    {"one memo copied over another",
        [](Lines& f, const Copies&) {
            f.set("Title2", f.value("Title0"));
            f.set("Data2", f.value("Data0"));
        },
        Found::Misfit, {"Title2", "Data2"}, {"銀行", "メール", "!"}},
    {"a memo copied into a new slot past the end",
        [](Lines& f, const Copies&) {
            const qsizetype after = f.find("Title2") + 1;
            f.lines.insert(after, "Title3=" + f.value("Title0") + '\r');
            f.lines.insert(after + 1, "Data3=" + f.value("Data0") + '\r');
        },
        Found::Misfit, {"Title3", "Data3"}, {"銀行", "メール", "鍵", "!"}},
    {"the last memo removed",
        [](Lines& f, const Copies&) {
            f.remove("Title2");
            f.remove("Data2");
        },
        Found::Misfit, {"Title2（一覧から消えています）"}, {"銀行", "メール"}},
    {"the last memo marked deleted",
        [](Lines& f, const Copies&) {
            f.set("Title2", "~~~~~~~~~~");
            f.set("Data2", "");
        },
        Found::Misfit, {"Title2（削除の印に変わっています）"}, {"銀行", "メール"}},
    {"an older body put back",
        [](Lines& f, const Copies& c) { f.set("Data1", Lines(c.older).value("Data1")); }, Found::Misfit,
        {"Data1"}, {"銀行", "メール", "鍵"}},
};

// For its length this process, and what it starts, remember vault files in a folder of their
// own, as on a machine that never saw the file: what the file alone shows is all there is.
class NewMachine {
public:
    NewMachine() : m_before(qgetenv(memokura::platform::StateHomeVariable))
    {
        qputenv(memokura::platform::StateHomeVariable, QFile::encodeName(m_dir.path()));
    }
    ~NewMachine() { qputenv(memokura::platform::StateHomeVariable, m_before); }
    NewMachine(const NewMachine&) = delete;
    NewMachine& operator=(const NewMachine&) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
};

// Whether only this machine's memory finds the edit; otherwise the file alone does.
inline bool foundByThisMachine(Found found) { return found == Found::OlderCopy; }

// The rows whose file the list's check (or the values' own binding) finds.
inline std::vector<Rearranged> misfitRows()
{
    std::vector<Rearranged> out;
    for (const Rearranged& r : rearranged)
        if (r.found == Found::Misfit)
            out.push_back(r);
    return out;
}
