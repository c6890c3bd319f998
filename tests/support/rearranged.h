#pragma once
// Edits an attacker with write access to a vault file can make without its key: every value
// left is one that opens under the key, only no longer where it belongs.
#include <QByteArray>
#include <QList>
#include <QStringList>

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

// Each edit leaves every value one that opens under the key; the list's check finds it.
struct Rearranged {
    const char* what;
    void (*edit)(Lines& file, const QByteArray& older);
    QStringList problems; // what check names
    QStringList titles; // what the list of the memos 銀行, ﾒｰﾙ, ~~~~~~~~~ shows, "!" for the marker
};

inline const Rearranged rearranged[] = {
    {"bodies swapped",
        [](Lines& f, const QByteArray&) {
            const QByteArray d0 = f.value("Data0"), d1 = f.value("Data1");
            f.set("Data0", d1);
            f.set("Data1", d0);
        },
        {"Data0", "Data1"}, {"銀行", "ﾒｰﾙ", "~~~~~~~~~"}},
    {"memos swapped",
        [](Lines& f, const QByteArray&) {
            for (const QByteArray part : {"Title", "Data"}) {
                const QByteArray a = f.value(part + "0"), b = f.value(part + "1");
                f.set(part + "0", b);
                f.set(part + "1", a);
            }
        },
        {"Title0", "Data0", "Title1", "Data1"}, {"!", "!", "~~~~~~~~~"}},
    {"one memo copied over another",
        [](Lines& f, const QByteArray&) {
            f.set("Title2", f.value("Title0"));
            f.set("Data2", f.value("Data0"));
        },
        {"Title2", "Data2"}, {"銀行", "ﾒｰﾙ", "!"}},
    {"a memo copied into a new slot past the end",
        [](Lines& f, const QByteArray&) {
            const qsizetype after = f.find("Title2") + 1;
            f.lines.insert(after, "Title3=" + f.value("Title0") + '\r');
            f.lines.insert(after + 1, "Data3=" + f.value("Data0") + '\r');
        },
        {"Title3", "Data3"}, {"銀行", "ﾒｰﾙ", "~~~~~~~~~", "!"}},
    {"the last memo removed",
        [](Lines& f, const QByteArray&) {
            f.remove("Title2");
            f.remove("Data2");
        },
        {"Title2（一覧から消えています）"}, {"銀行", "ﾒｰﾙ"}},
    {"an older body put back",
        [](Lines& f, const QByteArray& older) { f.set("Data1", Lines(older).value("Data1")); }, {"Data1"},
        {"銀行", "ﾒｰﾙ", "~~~~~~~~~"}},
};
