/*
 * Trims spaces, counts characters and wipes strings that held secrets.
 */
#include "platform/core/text.h"

#include "platform/core/process.h"

namespace memokura::platform {

namespace {

// Only the bounds move and the result views the caller's data. Five units, a space, "a b" and a
// space, give first 1 and last 4, so 3 units; all spaces give an empty view.
template <class View>
View trimmed(View s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && s[first] == typename View::value_type(' '))
        ++first;
    while (last > first && s[last - 1] == typename View::value_type(' '))
        --last;
    return s.sliced(first, last - first);
}

} // namespace

QString trimSpaces(const QString& text) { return trimmed(QStringView(text)).toString(); }

QByteArrayView trimSpaces(QByteArrayView bytes) { return trimmed(bytes); }

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate without its partner counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

void wipe(QString& text)
{
    // Tested first because data() on a shared string detaches, and only the new copy would be
    // erased.
    if (text.isDetached()) {
        eraseMemory(text.data(), size_t(text.size()) * sizeof(QChar));
        text.resize(0); // keeps the zeroed buffer until the string itself goes
    } else {
        text.clear();
    }
}

} // namespace memokura::platform
