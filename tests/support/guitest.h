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
#include <memory>
#include <utility>
#include <vector>

#include "platform/forms/forms.h"

// Answers every message box and records it, and catches the end of the program, so a test
// sees what a user would have seen.
struct ShownBox {
    QString text;
    memokura::forms::Buttons buttons;
    memokura::forms::Icon icon;
};

// A watcher of whenShown: what it waits for, and how it ended. The fixture checks every
// watcher of a test when the test ends, since ctest runs each test in a process of its own
// and a timeout that would fire later never fires at all.
struct Watcher {
    const char* what = "";
    QTimer* timer = nullptr; // owned; deleted when the watcher fires or the test ends
    bool fired = false;
    bool closedItself = false; // the action left the window open and the watcher closed it
};

inline std::vector<std::shared_ptr<Watcher>>& watchers()
{
    static std::vector<std::shared_ptr<Watcher>> all;
    return all;
}

// Fails the test for every watcher whose window never appeared or that had to close the
// window itself, and stops the ones still waiting, so that none runs into the next test
// with the locals of this one.
inline void settleWatchers()
{
    for (const std::shared_ptr<Watcher>& w : watchers()) {
        if (!w->fired)
            ADD_FAILURE() << "no " << w->what << " appeared";
        else if (w->closedItself)
            ADD_FAILURE() << "the " << w->what << " was still open after the test's action; "
                          << "the watcher had to close it";
        delete w->timer;
        w->timer = nullptr;
    }
    watchers().clear();
}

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
        settleWatchers();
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
// The action is meant to close the window; one still showing after it is closed, so a failing
// check cannot hang the test, and the test fails when it ends. So does a test whose window
// never appeared. A test that checks that a window stays open closes it in its action once
// it has checked.
template <class W>
void whenShown(std::function<W*()> find, std::function<void(W*)> action, const char* what, int timeoutMs)
{
    auto watcher = std::make_shared<Watcher>();
    watcher->what = what;
    watcher->timer = new QTimer;
    watchers().push_back(watcher);
    QElapsedTimer clock;
    clock.start();
    watcher->timer->setInterval(5);
    QObject::connect(watcher->timer, &QTimer::timeout, watcher->timer,
        [w = watcher.get(), clock, find, action, timeoutMs] {
            W* window = find();
            if (!window && clock.elapsed() < timeoutMs)
                return;
            w->timer->stop();
            w->timer->deleteLater();
            w->timer = nullptr;
            if (!window)
                return; // reported when the test ends
            w->fired = true;
            QPointer<W> alive(window);
            action(window);
            QApplication::processEvents();
            if (alive && alive->isVisible()) {
                w->closedItself = true;
                alive->close();
            }
        });
    watcher->timer->start();
}

// The first modal dialog that appears, once it is the active window: the platform hands it
// the keyboard a moment after it shows, and actions check where the keyboard is. One that
// is never activated is still handed over after a second, so its checks report that.
inline void whenModal(std::function<void(QWidget*)> action, int timeoutMs = 5000)
{
    auto seen = std::make_shared<QElapsedTimer>();
    whenShown<QWidget>(
        [seen]() -> QWidget* {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return nullptr;
            if (!seen->isValid())
                seen->start();
            return QApplication::activeWindow() == modal || seen->elapsed() > 1000 ? modal : nullptr;
        },
        std::move(action), "modal dialog", timeoutMs);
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

// Types into the password prompt and confirms with Enter, or presses Esc when typed is null;
// then runs next, if any, once the prompt has gone.
inline void answerPrompt(const QString& typed, std::function<void()> next = {})
{
    whenModal([typed, next](QWidget* modal) {
        ASSERT_EQ(modal->objectName(), QStringLiteral("Form3"));
        EXPECT_EQ(
            modal->windowTitle(), QStringLiteral("Memokura：ﾊﾟｽﾜｰﾄﾞを入力して下さい。Enter:確定 ESC:ｷｬﾝｾﾙ"));
        auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"));
        ASSERT_NE(box, nullptr);
        if (typed.isNull()) {
            pressKey(box, Qt::Key_Escape);
        } else {
            typeText(box, typed);
            pressKey(box, Qt::Key_Return);
        }
        if (next)
            QTimer::singleShot(0, next);
    });
}

// Types password into every prompt that opens, for as long as it lives, and counts them; a
// start that asks for none is no failure of its own.
class PromptAnswer {
public:
    explicit PromptAnswer(QString password) : m_password(std::move(password))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            ++prompts;
            if (auto* box = modal->findChild<QLineEdit*>(QStringLiteral("Text1"))) {
                typeText(box, m_password);
                pressKey(box, Qt::Key_Return);
            } else {
                modal->close();
            }
        });
        m_timer.start();
    }
    int prompts = 0;

private:
    QString m_password;
    QTimer m_timer;
};
