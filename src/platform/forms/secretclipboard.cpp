#include "platform/forms/secretclipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace memokura::forms {

namespace {

struct Copied {
    QByteArray digest; // of the last copy: the text itself is not kept for the comparison
    int lifetimeMs = 0;
    QPointer<QTimer> timer;
};

Copied& copied()
{
    static Copied c;
    return c;
}

QByteArray digestOf(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

bool holdsOurCopy()
{
    const QByteArray& digest = copied().digest;
    if (digest.isEmpty() || !qGuiApp)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(SecretHintType) && data->hasText() && digestOf(data->text()) == digest;
}

void startTimer()
{
    Copied& c = copied();
    if (c.lifetimeMs <= 0 || !qGuiApp)
        return;
    if (!c.timer) {
        c.timer = new QTimer(qGuiApp);
        c.timer->setSingleShot(true);
        QObject::connect(c.timer, &QTimer::timeout, [] { forgetSecret(); });
    }
    c.timer->start(c.lifetimeMs);
}

} // namespace

QMimeData* secretMimeData(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(SecretHintType, SecretHintValue);
    data->setData(HiddenHintType, HiddenHintValue);
    copied().digest = digestOf(text);
    startTimer();
    return data;
}

void copySecret(const QString& text)
{
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setMimeData(secretMimeData(text));
}

void setSecretLifetime(int seconds) { copied().lifetimeMs = seconds > 0 ? seconds * 1000 : 0; }

void forgetSecret()
{
    if (copied().lifetimeMs > 0 && holdsOurCopy())
        QGuiApplication::clipboard()->clear();
    copied().digest.clear();
    if (copied().timer)
        copied().timer->stop();
}

} // namespace memokura::forms
