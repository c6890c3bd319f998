// The INI engine over arbitrary file bytes. Input: the file, optionally followed by
// "\0#names\0" and lines "section\tkey" of names to read; the last line, when it has a third
// field, is "section\tkey\tvalue" to write. Checks that reading never breaks, that an
// unchanged file is rebuilt byte for byte, and that after a write and a re-parse the written
// key reads back what was written while every other name reads as before. Also that the
// early lookup over the file's start answers as the whole parse does, and that values moved
// between keys as views of the file's own bytes, or written over in place, give the file
// that plain copies give.
#include "platform/core/inifile.h"

#include <QList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using memokura::platform::IniFile;

namespace {

struct Name {
    QByteArray section, key;
};

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "inifile: %s\n", what);
    abort();
}

// Names matched as the engine promises: ends trimmed of blanks, ASCII case ignored.
QByteArray folded(const QByteArray& name)
{
    QByteArray t = name;
    while (!t.isEmpty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove(0, 1);
    while (!t.isEmpty() && (t.back() == ' ' || t.back() == '\t'))
        t.chop(1);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return t;
}

bool sameName(const Name& a, const Name& b)
{
    return folded(a.section) == folded(b.section) && folded(a.key) == folded(b.key);
}

// What a read hands back for a stored value: ends trimmed of spaces, one pair of outer
// quotes removed, cut to the longest value a read returns.
QByteArray readBackOf(QByteArray v)
{
    while (!v.isEmpty() && v.front() == ' ')
        v.remove(0, 1);
    while (!v.isEmpty() && v.back() == ' ')
        v.chop(1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v.left(memokura::platform::MaxValueBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray marker("\0#names\0", 8);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype at = input.indexOf(marker);
    const QByteArray file = at < 0 ? input : input.left(at);

    QList<Name> names;
    Name write{"List", "Title0"};
    QByteArray value = "q7W#";
    if (at >= 0) {
        const QList<QByteArray> lines = input.mid(at + marker.size()).split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() >= 2)
                names.push_back({f[0], f[1]});
            if (f.size() >= 3) {
                write = {f[0], f[1]};
                value = f[2];
            }
        }
    } else {
        names = {{"Memokura", "Key"}, {"List", "Title0"}, {"List", "Data0"}, {"Location", "Left"}};
    }
    if (names.size() > 64)
        names.resize(64);

    IniFile doc(file);
    if (doc.bytes() != file)
        fail("an unchanged file is not rebuilt byte for byte");
    QList<QByteArray> before;
    for (const Name& n : names) {
        const QByteArray v = doc.value(n.section, n.key);
        if (v.size() > memokura::platform::MaxValueBytes)
            fail("a read is longer than the longest value");
        if (!v.isEmpty() && !doc.contains(n.section, n.key))
            fail("a value is read for a key the file does not contain");
        before.push_back(v);
        for (const qsizetype head : {file.size(), file.size() / 2}) {
            QByteArrayView early;
            const auto found = IniFile::lookupIn(
                QByteArrayView(file).first(head), head == file.size(), n.section, n.key, &early);
            if (found == IniFile::Lookup::NeedMore    ? head == file.size()
                    : found == IniFile::Lookup::Found ? !doc.contains(n.section, n.key) || early != v
                                                      : doc.contains(n.section, n.key))
                fail("the early lookup differs from the whole parse");
        }
    }

    // Each name takes the value of the next, handed over as a view, then a value as long as
    // its own: in a file that owns its bytes, against one given plain copies.
    IniFile own(QByteArray(file.constData(), file.size())), copies(file);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Name& to = names[i];
        const Name& from = names[(i + 1) % names.size()];
        if (!IniFile::isValidSectionName(to.section) || !IniFile::isValidKeyName(to.key))
            continue;
        const QByteArrayView moved = own.valueView(from.section, from.key);
        if (!IniFile::isValidValue(moved))
            continue;
        copies.setValue(to.section, to.key, moved.toByteArray());
        own.setValue(to.section, to.key, moved);
        const QByteArray same(own.valueView(to.section, to.key).size(), 'z');
        copies.setValue(to.section, to.key, QByteArray(same));
        own.setValue(to.section, to.key, QByteArray(same));
        if (own.bytes() != copies.bytes())
            fail("moved or overwritten values differ from copies");
    }

    if (!IniFile::isValidSectionName(write.section) || !IniFile::isValidKeyName(write.key)
        || !IniFile::isValidValue(value))
        return 0;
    doc.setValue(write.section, write.key, value);
    const QByteArray expected = readBackOf(value);
    if (doc.value(write.section, write.key) != expected)
        fail("the written value does not read back before the file is rebuilt");

    const QByteArray rebuilt = doc.bytes();
    IniFile again(rebuilt);
    if (again.value(write.section, write.key) != expected)
        fail("the written value does not read back from the rebuilt file");
    if (again.bytes() != rebuilt)
        fail("the rebuilt file is not rebuilt byte for byte");
    QByteArray joined;
    for (QByteArrayView piece : doc.pieces())
        joined += piece;
    if (joined != rebuilt || !doc.holds(rebuilt))
        fail("the pieces a save writes are not the rebuilt file");
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (sameName(names[i], write))
            continue;
        if (again.value(names[i].section, names[i].key) != before[i])
            fail("a write changed another key");
    }
    return 0;
}
