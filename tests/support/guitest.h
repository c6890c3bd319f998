#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "platform/forms/forms.h"

// Answers every message box and records it, and catches the end of the program, so a test
// sees what a user would have seen.
struct ShownBox {
    QString text;
    memokura::forms::Buttons buttons;
    memokura::forms::Icon icon;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace forms = memokura::forms;
        forms::setResponder([this](const QString& text, forms::Buttons b, forms::Icon i) {
            boxes.push_back({text, b, i});
            if (b == forms::Buttons::YesNo)
                return nextYesNo;
            return forms::Answer::Ok;
        });
        forms::setEndProgramHandler([this] { ++ends; });
    }
    void TearDown() override
    {
        memokura::forms::setResponder({});
        memokura::forms::setEndProgramHandler({});
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::vector<ShownBox> boxes;
    memokura::forms::Answer nextYesNo = memokura::forms::Answer::Yes;
    int ends = 0;
};

// Polls for a window that find() returns and runs action on it from inside its event loop.
// A window still showing after the action is closed, so a failing check cannot hang the test.
template <class W>
void whenShown(std::function<W*()> find, std::function<void(W*)> action, const char* what,
               int timeoutMs)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, find, action, what, timeoutMs] {
        W* window = find();
        if (!window && clock->elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (!window) {
            ADD_FAILURE() << "no " << what << " appeared";
            return;
        }
        QPointer<W> alive(window);
        action(window);
        QApplication::processEvents();
        if (alive && alive->isVisible())
            alive->close();
    });
    timer->start();
}

// The first modal dialog that appears.
inline void whenModal(std::function<void(QWidget*)> action, int timeoutMs = 5000)
{
    whenShown<QWidget>([] { return QApplication::activeModalWidget(); }, std::move(action),
                       "modal dialog", timeoutMs);
}

// Types text as an input method would commit it, so that any character can be typed.
inline void typeText(QWidget* target, const QString& text)
{
    for (const QChar* p = text.constBegin(); p != text.constEnd(); ++p) {
        QString unit(*p);
        if (p->isHighSurrogate() && p + 1 != text.constEnd())
            unit += *++p;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, unit);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, unit);
        QApplication::sendEvent(target, &release);
    }
}

inline void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(target, key, mods);
}
