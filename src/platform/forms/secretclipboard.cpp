#include "platform/forms/secretclipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <array>

namespace memokura::forms {

namespace {

// The digest of its text rides on each of our data, so that a selection or a copy is known as
// ours in whichever of the two the toolkit puts it: a body's selection goes to PRIMARY through
// the same data as a copy to CLIPBOARD.
constexpr char DigestProperty[] = "memokuraSecretDigest";

#ifdef Q_OS_WIN
// Windows' own marks, as registered clipboard formats (the windows plugin registers a format of
// each name after the prefix): no clipboard monitor reads the data, the clipboard history
// keeps none of it and the cloud clipboard sends none of it on (a DWORD 0 each; the first
// takes any data).
QString windowsFormat(const char* name)
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}
const QByteArray DwordZero(4, '\0');
#endif

constexpr std::array<QClipboard::Mode, 2> Modes = {QClipboard::Clipboard, QClipboard::Selection};

// What each of CLIPBOARD and PRIMARY got from us last, and when that is taken off again.
struct Held {
    QByteArray digest; // the text itself is not kept for the comparison
    QPointer<QTimer> timer;
};

struct Copied {
    std::array<Held, 2> held;
    int lifetimeMs = 0;
    bool watching = false;
};

Copied& copied()
{
    static Copied c;
    return c;
}

Held& heldIn(QClipboard::Mode mode) { return copied().held[mode == QClipboard::Selection ? 1 : 0]; }

QByteArray digestOf(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

// Asks only for our own property: data of another program is never fetched for it.
QByteArray ourDigest(QClipboard::Mode mode)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    return data ? data->property(DigestProperty).toByteArray() : QByteArray();
}

bool holdsOurs(QClipboard::Mode mode)
{
    const QByteArray& digest = heldIn(mode).digest;
    return !digest.isEmpty() && qGuiApp && ourDigest(mode) == digest;
}

void takeOff(QClipboard::Mode mode)
{
    Held& h = heldIn(mode);
    if (copied().lifetimeMs > 0 && holdsOurs(mode))
        QGuiApplication::clipboard()->clear(mode);
    h.digest.clear();
    if (h.timer)
        h.timer->stop();
}

// Each of the two counts from the moment our text reached it, so that a later selection
// neither replaces what the clear of a copy compares with nor puts that clear off.
void noteChange(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard && mode != QClipboard::Selection)
        return;
    Copied& c = copied();
    Held& h = heldIn(mode);
    const QByteArray digest = ourDigest(mode);
    if (digest.isEmpty() || digest == h.digest)
        return;
    h.digest = digest;
    if (c.lifetimeMs <= 0)
        return;
    if (!h.timer) {
        h.timer = new QTimer(qGuiApp);
        h.timer->setSingleShot(true);
        QObject::connect(h.timer, &QTimer::timeout, [mode] { takeOff(mode); });
    }
    h.timer->start(c.lifetimeMs);
}

void watchClipboard()
{
    Copied& c = copied();
    if (c.watching || !qGuiApp)
        return;
    c.watching = true;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, qGuiApp, &noteChange);
}

} // namespace

QMimeData* secretMimeData(const QString& text)
{
    watchClipboard();
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(SecretHintType, SecretHintValue);
    data->setData(HiddenHintType, HiddenHintValue);
#ifdef Q_OS_WIN
    for (const char* name : {"ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
             "CanUploadToCloudClipboard"})
        data->setData(windowsFormat(name), DwordZero);
#endif
    data->setProperty(DigestProperty, digestOf(text));
    return data;
}

void copySecret(const QString& text)
{
    if (text.isEmpty())
        return;
    // The same text copied again counts from now.
    heldIn(QClipboard::Clipboard).digest.clear();
    QGuiApplication::clipboard()->setMimeData(secretMimeData(text));
    // Noted here too, where the platform tells of the change only later.
    noteChange(QClipboard::Clipboard);
}

void setSecretLifetime(int seconds) { copied().lifetimeMs = seconds > 0 ? seconds * 1000 : 0; }

void forgetSecret()
{
    for (const QClipboard::Mode mode : Modes)
        takeOff(mode);
}

} // namespace memokura::forms
