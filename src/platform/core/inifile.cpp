#include "platform/core/inifile.h"

#include "platform/core/oncores.h"
#include "platform/core/scan.h"
#include "platform/core/text.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace memokura::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimName(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

void appendLower(QByteArray& out, QByteArrayView s)
{
    const qsizetype at = out.size();
    out.append(s.data(), s.size());
    char* p = out.data() + at;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = char(p[i] + ('a' - 'A'));
}

QByteArray lowerName(QByteArrayView s)
{
    QByteArray out;
    appendLower(out, trimName(s));
    return out;
}

// What the profile reader hands back for the text after a line's "=".
QByteArrayView profileValue(QByteArrayView raw)
{
    QByteArrayView v = trimSpaces(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    if (v.size() > MaxValueBytes)
        v = v.first(MaxValueBytes);
    return v;
}

bool hasLineBreakOrNul(QByteArrayView s)
{
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    return false;
}

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool sameIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lowerChar(a[i]) != lowerChar(b[i]))
            return false;
    return true;
}

} // namespace

quint32 IniFile::keyHash(QByteArrayView trimmed)
{
    QVarLengthArray<char, 64> lower(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i)
        lower[i] = lowerChar(trimmed[i]);
    return quint32(qHashBits(lower.data(), size_t(lower.size()), QHashSeed::globalSeed()));
}

namespace {

bool equalsLower(QByteArrayView lower, QByteArrayView name)
{
    if (lower.size() != name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (lower[i] != lowerChar(name[i]))
            return false;
    return true;
}

// What a line is to the parse: a section header with its name, a key line with its name and
// the place of its "=", or anything else (blank, comment, text without "=").
struct LineKind {
    enum Type { Other, Section, Key } type = Other;
    QByteArrayView name;
    qsizetype eq = -1;
};

LineKind classify(QByteArrayView text)
{
    qsizetype p = 0;
    while (p < text.size() && isBlank(text[p]))
        ++p;
    if (p == text.size() || text[p] == ';')
        return {};
    if (text[p] == '[') {
        const QByteArrayView rest = text.sliced(p + 1);
        const qsizetype close = rest.lastIndexOf(']');
        if (close >= 0)
            return {LineKind::Section, rest.first(close)};
    }
    const qsizetype eq = text.indexOf('=', p);
    if (eq < 0)
        return {};
    return {LineKind::Key, trimName(text.sliced(p, eq - p)), eq};
}

qsizetype bomLength(QByteArrayView d)
{
    return (d.size() >= 3 && memcmp(d.data(), "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
}

// Length of the line end at eol: CRLF, LF or a lone CR.
qsizetype lineEndLength(const char* eol, const char* end)
{
    return (*eol == '\r' && eol + 1 < end && eol[1] == '\n') ? 2 : 1;
}

} // namespace

bool IniFile::isValidSectionName(QByteArrayView name)
{
    return !trimName(name).isEmpty() && !hasLineBreakOrNul(name) && !name.contains(']');
}

bool IniFile::isValidKeyName(QByteArrayView name)
{
    const QByteArrayView t = trimName(name);
    return !t.isEmpty() && !hasLineBreakOrNul(name) && !name.contains('=') && t.front() != ';'
        && t.front() != '[';
}

bool IniFile::isValidValue(QByteArrayView value) { return !hasLineBreakOrNul(value); }

void IniFile::reset(QByteArray bytes)
{
    m_src = std::move(bytes);
    m_modified = false;
    m_changed = false;
    index();
}

QByteArrayView IniFile::keyName(const Key& key) const
{
    if (key.line < 0)
        return changeOf(key).name;
    return QByteArrayView(
        m_src.constData() + m_lines[size_t(key.line)].start + key.nameStart, key.nameLength);
}

int IniFile::findSection(QByteArrayView trimmed) const
{
    // The list's keys are all in one section: tens of thousands of lookups name it in turn.
    if (m_lastSection >= 0 && equalsLower(m_sections[size_t(m_lastSection)].lower, trimmed))
        return m_lastSection;
    QByteArray lower;
    appendLower(lower, trimmed);
    const auto it = m_sectionIndex.constFind(lower);
    if (it == m_sectionIndex.cend())
        return -1;
    m_lastSection = *it;
    return *it;
}

int IniFile::findKey(QByteArrayView section, QByteArrayView key) const
{
    const int s = findSection(trimName(section));
    if (s < 0)
        return -1;
    return findKeyIn(m_sections[size_t(s)], trimName(key));
}

int IniFile::findKeyIn(const Section& section, QByteArrayView trimmed) const
{
    const auto it = section.keys.constFind(keyHash(trimmed));
    if (it == section.keys.cend())
        return -1;
    if (sameIgnoringCase(keyName(m_keys[size_t(*it)]), trimmed))
        return *it;
    return section.clashes.isEmpty() ? -1 : section.clashes.value(lowerName(trimmed), -1);
}

void IniFile::addKeyTo(Section& section, QByteArrayView trimmed, int key)
{
    const quint32 hash = keyHash(trimmed);
    if (section.keys.contains(hash))
        section.clashes.insert(lowerName(trimmed), key);
    else
        section.keys.insert(hash, key);
}

QByteArrayView IniFile::lineText(int line) const
{
    const Line& l = m_lines[size_t(line)];
    return QByteArrayView(m_src.constData() + l.start, l.length);
}

void IniFile::index()
{
    m_lines.clear();
    m_keys.clear();
    m_sections.clear();
    m_changes.clear();
    m_sectionIndex.clear();
    m_lastSection = -1;
    m_lineUsers.clear();

    const char* d = m_src.constData();
    const qsizetype n = m_src.size();
    m_bomLength = bomLength(m_src);

    // Lines end at CRLF, LF or a lone CR. Every CR and LF is found first, in pieces on the
    // processor's cores, since a file of memos is tens of megabytes with few line breaks;
    // the lines are then made from them in order.
    const char* const end = d + n;
    constexpr qsizetype PieceSize = qsizetype(4) << 20;
    struct Piece {
        const char* start;
        const char* stop;
        std::vector<qsizetype> breaks;
        bool plain = false; // looked at while the piece is still in the cache
    };
    std::vector<Piece> pieces;
    for (qsizetype from = 0; from < n; from += PieceSize)
        pieces.push_back({d + from, d + std::min(n, from + PieceSize), {}});
    forEachOnCores(pieces, [d](Piece& piece) {
        for (const char* p = piece.start; (p = findLineBreak(p, piece.stop)) != piece.stop;)
            piece.breaks.push_back(p++ - d);
        piece.plain = bytesAreAscii(piece.start, piece.stop - piece.start, true);
    });
    m_srcPlain = std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.plain; });
    qsizetype pos = m_bomLength;
    for (const Piece& piece : pieces)
        for (const qsizetype eolPos : piece.breaks) {
            if (eolPos < pos)
                continue; // the LF of a CRLF, or a break inside the byte order mark
            const qsizetype term = lineEndLength(d + eolPos, end);
            m_lines.push_back({pos, eolPos - pos, eolPos + term});
            pos = eolPos + term;
        }
    if (pos < n)
        m_lines.push_back({pos, n - pos, n});

    int current = -1; // section whose keys count; -1 before any section and in duplicates
    QByteArray currentName;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const LineKind line = classify(lineText(i));
        if (line.type == LineKind::Section) {
            currentName = lowerName(line.name);
            if (m_sectionIndex.contains(currentName)) {
                current = -1; // a later copy of a section is never read or written
            } else {
                current = int(m_sections.size());
                m_sections.push_back({QByteArray(), i, i, {}, currentName, {}});
                m_sectionIndex.insert(currentName, current);
            }
            continue;
        }
        if (line.type != LineKind::Key || current < 0)
            continue;
        m_sections[size_t(current)].lastKeyLine = i;
        // Only the first copy of a key is read and written.
        Section& section = m_sections[size_t(current)];
        if (findKeyIn(section, line.name) < 0) {
            const qsizetype at = line.name.data() - (m_src.constData() + m_lines[size_t(i)].start);
            m_keys.push_back({i, current, -1, at, line.name.size()});
            addKeyTo(section, line.name, int(m_keys.size()) - 1);
        }
    }
    m_lines.shrink_to_fit();
    m_lineUsers.assign(m_lines.size(), 0);
    for (const Key& k : m_keys)
        m_lineUsers[size_t(k.line)] = 1;
}

IniFile::Lookup IniFile::lookupIn(
    QByteArrayView head, bool whole, QByteArrayView section, QByteArrayView key, QByteArrayView* value)
{
    const QByteArray wantSection = lowerName(section), wantKey = lowerName(key);
    const char* const d = head.data();
    const char* const end = d + head.size();
    bool inSection = false;
    for (qsizetype pos = bomLength(head); pos < head.size();) {
        const char* eol = findLineBreak(d + pos, end);
        if (eol == end && !whole)
            return Lookup::NeedMore; // the line may go on
        const QByteArrayView text(d + pos, eol - (d + pos));
        const LineKind line = classify(text);
        if (line.type == LineKind::Section) {
            // Only the first copy of a section is read: once it ends, the key is missing.
            if (inSection)
                return Lookup::Missing;
            inSection = lowerName(line.name) == wantSection;
        } else if (line.type == LineKind::Key && inSection && lowerName(line.name) == wantKey) {
            *value = profileValue(text.sliced(line.eq + 1));
            return Lookup::Found;
        }
        if (eol == end)
            break;
        pos = (eol - d) + lineEndLength(eol, end);
    }
    return whole ? Lookup::Missing : Lookup::NeedMore;
}

QByteArrayView IniFile::writtenValue(const Key& key) const
{
    const Change& c = changeOf(key);
    if (c.borrowStart >= 0)
        return QByteArrayView(m_src.constData() + c.borrowStart, c.borrowLength);
    return c.value;
}

int IniFile::lineAt(qsizetype offset) const
{
    const auto it = std::upper_bound(
        m_lines.begin(), m_lines.end(), offset, [](qsizetype o, const Line& l) { return o < l.start; });
    return int(it - m_lines.begin()) - 1;
}

// The key no longer reads its value where it did.
void IniFile::release(const Key& key)
{
    if (key.change < 0 && key.line >= 0)
        --m_lineUsers[size_t(key.line)];
    else if (key.change >= 0 && changeOf(key).borrowStart >= 0)
        --m_lineUsers[size_t(lineAt(changeOf(key).borrowStart))];
}

void IniFile::assign(Key& key, QByteArrayView value)
{
    const auto at = reinterpret_cast<quintptr>(value.data());
    const auto src = reinterpret_cast<quintptr>(m_src.constData());
    // Moving memos hands over tens of megabytes of the file's own values: borrow them.
    if (!value.isEmpty() && at >= src && at + quintptr(value.size()) <= src + quintptr(m_src.size())) {
        Change& c = changeOf(key);
        c.value.clear();
        c.borrowStart = qsizetype(at - src);
        c.borrowLength = value.size();
        ++m_lineUsers[size_t(lineAt(c.borrowStart))];
        return;
    }
    QByteArray copy = value.toByteArray();
    Change& c = changeOf(key);
    c.borrowStart = -1;
    c.value = std::move(copy);
}

void IniFile::assign(Key& key, QByteArray&& value)
{
    Change& c = changeOf(key);
    c.borrowStart = -1;
    c.value = std::move(value);
}

// Whether the line is name=value CRLF with a value of size bytes; where its value starts.
qsizetype IniFile::valueSlotIn(int line, QByteArrayView name, qsizetype size) const
{
    const Line& l = m_lines[size_t(line)];
    const char* p = m_src.constData() + l.start;
    if (l.length != name.size() + 1 + size || l.end - l.start != l.length + 2 || p[l.length] != '\r'
        || p[l.length + 1] != '\n' || p[name.size()] != '='
        || (!name.isEmpty() && memcmp(p, name.data(), size_t(name.size())) != 0))
        return -1;
    return l.start + name.size() + 1;
}

// Where a value of size bytes can be written over bytes of the file, so that the line reads
// name=value CRLF, the line a save would write anyway: the key's present bytes when they are
// as long and no other key reads them, or else its own line, when a change moved the key
// away from it and no key reads it any more (as a list being packed moves every value down
// one slot). at is -1 when there is no such place.
IniFile::Place IniFile::placeFor(const Key& key, QByteArrayView name, qsizetype size) const
{
    // A shared buffer would be copied by the write, and every view of it left behind.
    if (size == 0 || !m_src.isDetached())
        return {};
    if (key.change < 0) {
        const qsizetype at = valueSlotIn(key.line, name, size);
        return at >= 0 && m_lineUsers[size_t(key.line)] == 1 ? Place{at, false} : Place{};
    }
    const Change& c = changeOf(key);
    if (c.borrowStart >= 0 && c.borrowLength == size && c.name == name
        && m_lineUsers[size_t(lineAt(c.borrowStart))] == 1)
        return {c.borrowStart, false};
    if (key.line >= 0 && m_lineUsers[size_t(key.line)] == 0) {
        const qsizetype at = valueSlotIn(key.line, name, size);
        if (at >= 0)
            return {at, true};
    }
    return {};
}

bool IniFile::overwrite(Key& key, QByteArrayView name, QByteArrayView value)
{
    const Place place = placeFor(key, name, value.size());
    if (place.at < 0)
        return false;
    const auto at = reinterpret_cast<quintptr>(value.data());
    const auto src = reinterpret_cast<quintptr>(m_src.constData());
    const bool fromSrc = at >= src && at + quintptr(value.size()) <= src + quintptr(m_src.size());
    if (m_srcPlain && !fromSrc && !bytesAreAscii(value.data(), value.size(), true))
        m_srcPlain = false;
    // Before the change lets go of its value, which value may be a view of.
    memmove(m_src.data() + place.at, value.data(), size_t(value.size()));
    if (place.reclaim) {
        // The key reads its own line again; its change is left empty, never to be written.
        release(key);
        Change& c = changeOf(key);
        c = Change();
        key.change = -1;
        ++m_lineUsers[size_t(key.line)];
    }
    return true;
}

qsizetype IniFile::writableOffsetAt(int key, QByteArrayView name) const
{
    const Key& k = m_keys[size_t(key)];
    const QByteArrayView value = storedValue(k);
    const Place place = placeFor(k, trimName(name), value.size());
    return place.at >= 0 && !place.reclaim && value.data() == m_src.constData() + place.at ? place.at : -1;
}

QByteArrayView IniFile::storedValue(const Key& key) const
{
    if (key.change >= 0)
        return profileValue(writtenValue(key));
    const QByteArrayView text = lineText(key.line);
    const qsizetype eq = text.indexOf('=');
    return profileValue(text.sliced(eq + 1));
}

QByteArray IniFile::value(QByteArrayView section, QByteArrayView key) const
{
    return valueView(section, key).toByteArray();
}

QByteArrayView IniFile::valueView(QByteArrayView section, QByteArrayView key) const
{
    const int k = findKey(section, key);
    return k < 0 ? QByteArrayView() : storedValue(m_keys[size_t(k)]);
}

bool IniFile::contains(QByteArrayView section, QByteArrayView key) const
{
    return findKey(section, key) >= 0;
}

// Whether the key's line, as bytes() writes it now, is already name=value with a CRLF.
bool IniFile::readsAs(const Key& key, QByteArrayView name, QByteArrayView value) const
{
    if (key.change >= 0)
        return changeOf(key).name == name && writtenValue(key) == value;
    const Line& l = m_lines[size_t(key.line)];
    if (l.length != name.size() + 1 + value.size() || l.end - l.start != l.length + 2)
        return false;
    const char* p = m_src.constData() + l.start;
    // An empty view may have no data at all, which memcmp must never be handed.
    auto same = [](const char* at, QByteArrayView v) {
        return v.isEmpty() || memcmp(at, v.data(), size_t(v.size())) == 0;
    };
    return p[l.length] == '\r' && p[l.length + 1] == '\n' && same(p, name) && p[name.size()] == '='
        && same(p + name.size() + 1, value);
}

void IniFile::setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    set(section, key, value);
}

void IniFile::setValue(QByteArrayView section, QByteArrayView key, QByteArray&& value)
{
    set(section, key, std::move(value));
}

int IniFile::keyIndex(QByteArrayView section, QByteArrayView key) const { return findKey(section, key); }

void IniFile::forEachKeyIn(
    QByteArrayView section, int from, const std::function<void(int, QByteArrayView)>& fn) const
{
    const int s = findSection(trimName(section));
    if (s < 0)
        return;
    for (int k = std::max(from, 0); k < int(m_keys.size()); ++k)
        if (m_keys[size_t(k)].section == s)
            fn(k, keyName(m_keys[size_t(k)]));
}

QByteArrayView IniFile::valueViewAt(int key) const { return storedValue(m_keys[size_t(key)]); }

bool IniFile::isPlainAt(int key) const
{
    const Key& k = m_keys[size_t(key)];
    if (k.change < 0)
        return k.line >= 0 && m_srcPlain;
    return changeOf(k).borrowStart >= 0 && m_srcPlain;
}

void IniFile::setValueAt(int key, QByteArrayView name, QByteArrayView value)
{
    setAt(key, trimName(name), value);
}

void IniFile::setValueAt(int key, QByteArrayView name, QByteArray&& value)
{
    setAt(key, trimName(name), std::move(value));
}

template <class Value>
void IniFile::setAt(int found, QByteArrayView name, Value&& value)
{
    m_modified = true;
    Key& k = m_keys[size_t(found)];
    // A move of memos rewrites many keys with what they already hold.
    if (readsAs(k, name, QByteArrayView(value)))
        return;
    if (overwrite(k, name, QByteArrayView(value)))
        return;
    release(k);
    if (k.change < 0) {
        k.change = int(m_changes.size());
        m_changes.emplace_back();
    }
    m_changed = true;
    changeOf(k).name = name.toByteArray();
    assign(k, std::forward<Value>(value));
}

template <class Value>
void IniFile::set(QByteArrayView section, QByteArrayView key, Value&& value)
{
    m_modified = true;
    const int found = findKey(section, key);
    const QByteArrayView name = trimName(key);
    if (found >= 0) {
        setAt(found, name, std::forward<Value>(value));
        return;
    }
    const QByteArray secLookup = lowerName(section);
    int s;
    const auto sit = m_sectionIndex.constFind(secLookup);
    if (sit != m_sectionIndex.cend()) {
        s = *sit;
    } else {
        s = int(m_sections.size());
        m_sections.push_back({trimName(section).toByteArray(), -1, -1, {}, secLookup, {}});
        m_sectionIndex.insert(secLookup, s);
    }
    m_changed = true;
    const int k = int(m_keys.size());
    m_keys.push_back({-1, s, int(m_changes.size())});
    m_changes.push_back({name.toByteArray(), {}});
    assign(m_keys.back(), std::forward<Value>(value));
    m_sections[size_t(s)].added.push_back(k);
    addKeyTo(m_sections[size_t(s)], name, k);
}

template <class Sink>
void IniFile::forEachPiece(Sink&& put) const
{
    bool any = false;
    char last = 0;
    auto out = [&](QByteArrayView piece) {
        if (piece.isEmpty())
            return;
        put(piece);
        any = true;
        last = piece.back();
    };
    auto endsWithLineBreak = [&] { return any && (last == '\n' || last == '\r'); };
    const QByteArrayView lineEnd("\r\n", 2);
    auto keyLine = [&](const Key& key) {
        out(changeOf(key).name);
        out(QByteArrayView("=", 1));
        out(writtenValue(key));
        out(lineEnd);
    };
    auto span = [&](qsizetype from, qsizetype to) {
        if (to > from)
            out(QByteArrayView(m_src.constData() + from, to - from));
    };

    // Changes in file order: a changed key line is replaced, keys added to an existing
    // section follow its last key line. Everything between goes out in one piece.
    struct Edit {
        int line;
        int order; // 0: replace the line, 1: insert after it
        int item; // key for a replace, section for an insert
    };
    std::vector<Edit> edits;
    for (int k = 0; k < int(m_keys.size()); ++k) {
        const Key& key = m_keys[size_t(k)];
        if (key.change >= 0 && key.line >= 0)
            edits.push_back({key.line, 0, k});
    }
    for (int s = 0; s < int(m_sections.size()); ++s) {
        const Section& sec = m_sections[size_t(s)];
        if (sec.headerLine >= 0 && !sec.added.empty())
            edits.push_back({sec.lastKeyLine, 1, s});
    }
    std::sort(edits.begin(), edits.end(),
        [](const Edit& a, const Edit& b) { return a.line != b.line ? a.line < b.line : a.order < b.order; });

    qsizetype pos = 0;
    for (const Edit& e : edits) {
        const Line& l = m_lines[size_t(e.line)];
        if (e.order == 0) {
            span(pos, l.start);
            keyLine(m_keys[size_t(e.item)]);
        } else {
            span(pos, l.end);
            if (!endsWithLineBreak())
                out(lineEnd);
            for (int k : m_sections[size_t(e.item)].added)
                keyLine(m_keys[size_t(k)]);
        }
        pos = std::max(pos, l.end);
    }
    span(pos, m_src.size());

    for (const Section& sec : m_sections) {
        if (sec.headerLine >= 0)
            continue;
        if (any && !endsWithLineBreak())
            out(lineEnd);
        out(QByteArrayView("[", 1));
        out(sec.name);
        out(QByteArrayView("]\r\n", 3));
        for (int k : sec.added)
            keyLine(m_keys[size_t(k)]);
    }
}

QByteArray IniFile::bytes() const
{
    if (!m_changed)
        return m_src;
    QByteArray out;
    qsizetype size = 0;
    forEachPiece([&](QByteArrayView piece) { size += piece.size(); });
    out.reserve(size);
    forEachPiece([&](QByteArrayView piece) { out.append(piece); });
    return out;
}

std::vector<QByteArrayView> IniFile::pieces() const
{
    std::vector<QByteArrayView> out;
    if (!m_changed) {
        out.push_back(m_src);
        return out;
    }
    forEachPiece([&](QByteArrayView piece) { out.push_back(piece); });
    return out;
}

bool IniFile::holds(QByteArrayView data) const
{
    qsizetype at = 0;
    bool same = true;
    forEachPiece([&](QByteArrayView piece) {
        if (!same)
            return;
        same = piece.size() <= data.size() - at
            && (piece.isEmpty() || memcmp(piece.data(), data.data() + at, size_t(piece.size())) == 0);
        at += piece.size();
    });
    return same && at == data.size();
}

bool IniFile::holdsOnly(
    const std::function<bool(QByteArrayView section, QByteArrayView key, QByteArrayView value)>& allowed)
    const
{
    QByteArrayView section;
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const QByteArrayView text = lineText(i);
        const LineKind line = classify(text);
        if (line.type == LineKind::Section)
            section = trimName(line.name);
        else if (line.type == LineKind::Key) {
            if (!allowed(section, line.name, profileValue(text.sliced(line.eq + 1))))
                return false;
        } else if (!trimName(text).isEmpty()) {
            return false;
        }
    }
    return true;
}

} // namespace memokura::platform
