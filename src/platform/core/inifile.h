#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <functional>
#include <vector>

namespace memokura::platform {

// The longest value a read returns; longer values are cut, as the Windows profile reader does.
constexpr qsizetype MaxValueBytes = 80'999;

// One INI file held in memory, read and changed the way hand-edited Windows profiles expect:
// names are trimmed and matched without regard to ASCII case, the first matching section and
// key win, only lines starting with ";" are comments, a value is everything after the first
// "=" trimmed of spaces, with one pair of outer quotes removed. Changes are kept beside the
// original bytes; bytes() rebuilds the file with every untouched line exactly as it was.
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(QByteArray bytes) { reset(std::move(bytes)); }

    // Starts over from the given file contents, dropping every change.
    void reset(QByteArray bytes);

    // The value as the profile reader returns it, at most MaxValueBytes long; it may hold a
    // NUL when the file does. Empty when the section or key is missing.
    QByteArray value(QByteArrayView section, QByteArrayView key) const;
    // The same without a copy; valid until the next change or reset.
    QByteArrayView valueView(QByteArrayView section, QByteArrayView key) const;
    bool contains(QByteArrayView section, QByteArrayView key) const;

    // For walks over thousands of keys, which a table of names would visit at random: a key's
    // number, for the calls ending in At, which act as the calls by name do on the key it
    // names (name is the key's name as the caller spells it). -1 for a missing key. Numbers
    // hold until the next reset; keys added meanwhile get numbers from keyCount() up.
    int keyIndex(QByteArrayView section, QByteArrayView key) const;
    int keyCount() const { return int(m_keys.size()); }
    // fn(number, name) for every key of the section that the calls by name find, in the order
    // of their numbers from `from` up: one pass for a caller that keeps names and numbers side
    // by side, and then one over the keys added since.
    void forEachKeyIn(
        QByteArrayView section, int from, const std::function<void(int, QByteArrayView)>& fn) const;
    QByteArrayView valueViewAt(int key) const;
    // For rewriting a value over itself: where the bytes of valueViewAt lie in the file, as an
    // offset, when a value as long can be written over them in place (-1 otherwise). A const
    // look, so threads can make many side by side; the calling thread then gets the bytes
    // with writableBytesAt.
    qsizetype writableOffsetAt(int key, QByteArrayView name) const;
    char* writableBytesAt(qsizetype offset) { return m_src.data() + offset; }
    void setValueAt(int key, QByteArrayView name, QByteArrayView value);
    void setValueAt(int key, QByteArrayView name, QByteArray&& value);

    // What value() of the whole file would give, decided from its first bytes where they
    // suffice: the first matching section and key win, so a scan can stop at them. head is
    // the file's start, all of it when whole; NeedMore asks for a longer head.
    enum class Lookup { Found, Missing, NeedMore };
    static Lookup lookupIn(
        QByteArrayView head, bool whole, QByteArrayView section, QByteArrayView key, QByteArrayView* value);

    // Sets key in section; creates the key after the section's last key line, or the section
    // at the end of the file. Names and value must hold no line break (see isValidName).
    // Writing a key back exactly as its line already reads leaves the line as it is.
    // A value that is a view of this file's own bytes (from valueView) is kept as that view,
    // not copied; a value as long as the key's present one is written over it in place.
    void setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value);
    void setValue(QByteArrayView section, QByteArrayView key, QByteArray&& value);
    // For rewriting a value over itself (writableBytesAt): nothing changes until its bytes
    // are written, which this records; what they hold is the key's value from then on. plain
    // says that they are ASCII without a NUL (isPlainAt).
    void noteWrittenInPlace(bool plain)
    {
        m_modified = true;
        m_srcPlain = m_srcPlain && plain;
    }
    // Whether the key's value is known to be ASCII without a NUL, as every value of a file read
    // so is, until bytes of another kind are written over it: a walk over thousands of values
    // need not look at each of them again.
    bool isPlainAt(int key) const;

    // Whether anything was set since the contents were given or last saved.
    bool isModified() const { return m_modified; }
    // The file now holds bytes(): the changes stay where they are, for reads and the next save.
    void markSaved() { m_modified = false; }

    // The file with the changes applied; untouched lines keep their bytes and line ends.
    QByteArray bytes() const;
    // bytes() as the pieces it is made of, in order, without copying them; valid until the
    // next change or reset. A save writes them as they are.
    std::vector<QByteArrayView> pieces() const;
    // Whether data is exactly bytes().
    bool holds(QByteArrayView data) const;
    // Whether every line of the file as read is blank, a section header, or a key line that
    // allowed(section, key, value) takes, names trimmed and the value as a read gives it. A
    // comment or a line the reader ignores is content too: a later edit could make it count.
    bool holdsOnly(
        const std::function<bool(QByteArrayView section, QByteArrayView key, QByteArrayView value)>& allowed)
        const;

    // Whether a name can be written without breaking the file's layout.
    static bool isValidSectionName(QByteArrayView name);
    static bool isValidKeyName(QByteArrayView name);
    static bool isValidValue(QByteArrayView value);
    // What the key table files a trimmed key name under, the same for every ASCII case of it;
    // names that share one are told apart by the names themselves.
    static quint32 keyHash(QByteArrayView trimmed);

private:
    struct Line {
        qsizetype start; // first byte of the text
        qsizetype length; // text without the line end
        qsizetype end; // first byte of the next line
    };
    struct Key {
        int line = -1; // line in the original file; -1 for a key added since
        int section = -1;
        int change = -1; // in m_changes, for changed and added keys; -1 while unchanged
        qsizetype nameStart = 0; // the name in its line, for keys of the original file
        qsizetype nameLength = 0;
    };
    // Kept apart from the keys: most of tens of thousands of keys never change.
    struct Change {
        QByteArray name; // as written
        QByteArray value; // as written, unless it borrows
        qsizetype borrowStart = -1; // or the value is these bytes of m_src
        qsizetype borrowLength = 0;
    };
    struct Section {
        QByteArray name; // as written, for a section added since
        int headerLine = -1; // -1 for a section added since
        int lastKeyLine = -1; // where added keys go: after this line
        std::vector<int> added; // keys added since, in order
        QByteArray lower; // the name trimmed and lower-cased, as names are matched
        // Keys in m_keys by a hash of their names trimmed and lower-cased. The table keeps no
        // copy of the names, which tens of thousands of keys would double: a lookup compares
        // with the name where the key keeps it. A name whose hash another name holds already
        // (as good as never) is kept by its lower-cased copy in clashes.
        QHash<quint32, int> keys;
        QHash<QByteArray, int> clashes;
    };

    void index();
    int findSection(QByteArrayView trimmed) const;
    int findKey(QByteArrayView section, QByteArrayView key) const;
    int findKeyIn(const Section& section, QByteArrayView trimmed) const;
    void addKeyTo(Section& section, QByteArrayView trimmed, int key);
    QByteArrayView keyName(const Key& key) const;
    QByteArrayView lineText(int line) const;
    QByteArrayView storedValue(const Key& key) const;
    QByteArrayView writtenValue(const Key& key) const;
    int lineAt(qsizetype offset) const;
    void release(const Key& key);
    void assign(Key& key, QByteArrayView value);
    void assign(Key& key, QByteArray&& value);
    struct Place {
        qsizetype at = -1;
        bool reclaim = false; // the key's own line, which its change had left
    };
    qsizetype valueSlotIn(int line, QByteArrayView name, qsizetype size) const;
    Place placeFor(const Key& key, QByteArrayView name, qsizetype size) const;
    bool overwrite(Key& key, QByteArrayView name, QByteArrayView value);
    bool readsAs(const Key& key, QByteArrayView name, QByteArrayView value) const;
    template <class Value>
    void set(QByteArrayView section, QByteArrayView key, Value&& value);
    template <class Value>
    void setAt(int key, QByteArrayView trimmedName, Value&& value);
    // Hands the pieces of bytes() to put, in order.
    template <class Sink>
    void forEachPiece(Sink&& put) const;

    QByteArray m_src;
    bool m_srcPlain = false; // every byte of m_src is ASCII and none is a NUL
    qsizetype m_bomLength = 0;
    std::vector<Line> m_lines;
    std::vector<Key> m_keys;
    std::vector<Change> m_changes;
    Change& changeOf(const Key& key) { return m_changes[size_t(key.change)]; }
    const Change& changeOf(const Key& key) const { return m_changes[size_t(key.change)]; }
    std::vector<Section> m_sections;
    // Per line: how many keys read their value from its bytes (its own unchanged key, and
    // keys that borrowed from it); a line only one key reads may be written over in place.
    std::vector<int> m_lineUsers;
    QHash<QByteArray, int> m_sectionIndex; // lower-cased section -> m_sections
    mutable int m_lastSection = -1; // where the last lookup found its section
    bool m_modified = false;
    bool m_changed = false; // some key changed or added since reset
};

} // namespace memokura::platform
