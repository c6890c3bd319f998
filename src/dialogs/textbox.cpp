#include "dialogs/textbox.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QValidator>

#include "platform/forms/secretclipboard.h"
#include "store/memorules.h"

namespace memokura {

QString leftCharacters(const QString& text, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < count && i < text.size(); ++taken) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++i;
    }
    return text.left(i);
}

namespace {

// UTF-16 units taken by the `count` characters just before pos, not splitting a pair.
qsizetype unitsBefore(const QString& text, qsizetype pos, qsizetype count)
{
    qsizetype i = pos;
    for (qsizetype taken = 0; taken < count && i > 0; ++taken) {
        --i;
        if (text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())
            --i;
    }
    return pos - i;
}

// A title is one line: of a text pasted before the cursor only what comes before its first
// line break stays; a break after the cursor is dropped alone.
void keepOneLine(QString& input, int& pos)
{
    for (qsizetype b = 0; b < input.size();) {
        if (!store::isLineBreak(input.at(b))) {
            ++b;
            continue;
        }
        if (pos > b) {
            input.remove(b, pos - b);
            pos = int(b);
        } else {
            input.remove(b, 1);
        }
    }
}

// The line control hands every change (typing, input method, paste, drop, middle-click)
// to its validator with the cursor just after what was inserted; cutting the excess
// before the cursor keeps the start of what came in.
class CharacterLimit : public QValidator {
public:
    CharacterLimit(const LimitedLineEdit* box) : QValidator(const_cast<LimitedLineEdit*>(box)), m_box(box) { }

    State validate(QString& input, int& pos) const override
    {
        keepOneLine(input, pos);
        const qsizetype excess = characterCount(input) - m_box->maxLength();
        if (excess <= 0)
            return Acceptable;
        qsizetype cut = unitsBefore(input, pos, excess);
        input.remove(pos - cut, cut);
        pos -= int(cut);
        const qsizetype still = characterCount(input) - m_box->maxLength();
        if (still > 0)
            input = leftCharacters(input, m_box->maxLength());
        pos = qMin(pos, int(input.size()));
        return Acceptable;
    }

private:
    const LimitedLineEdit* m_box;
};

bool isLineBreakKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Whether the key would put its text into the box rather than run a shortcut.
bool typesText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    const QChar first = text.at(0);
    return first.isPrint() || first.isHighSurrogate();
}

// The box holds each line break as one LF, of whichever kind the store takes it.
QString withLineFeeds(const QString& text)
{
    return store::bodyWithCrLf(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The longest start of text that stores as at most `room` characters, splitting neither a
// surrogate pair nor a line break.
QString leftStored(const QString& text, qsizetype room)
{
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            units = 2;
        const qsizetype cost = store::storedBodyLength(text.mid(i, units));
        if (cost > room)
            break;
        room -= cost;
        i += units;
    }
    return text.left(i);
}

// The text of pasted data, asked for once. The owner of the clipboard may quit
// while it is read, and the toolkit then deletes the data under us: once it is gone, nothing
// more is asked of it, and what arrived is all there is.
QString textOf(const QMimeData* source)
{
    const QPointer<const QMimeData> data(source);
    if (!data || !data->hasText() || !data)
        return QString();
    return data->text();
}

} // namespace

LimitedLineEdit::LimitedLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new CharacterLimit(this));
}

void LimitedLineEdit::pasteFrom(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    // A paste that brings nothing leaves the selection as it is, as the body box does.
    const QString text = textOf(QGuiApplication::clipboard()->mimeData(mode));
    if (!text.isEmpty())
        insert(text);
}

void LimitedLineEdit::copySelection(bool cut)
{
    // A password box offers nothing to copy, as the toolkit's own copy does not.
    if (!hasSelectedText() || echoMode() != QLineEdit::Normal)
        return;
    forms::copySecret(selectedText());
    if (cut && !isReadOnly())
        del();
}

void LimitedLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        const bool cut = action->objectName() == QLatin1String("edit-cut");
        if (cut || action->objectName() == QLatin1String("edit-copy")) {
            action->disconnect(this);
            connect(action, &QAction::triggered, this, [this, cut] { copySelection(cut); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LimitedLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy || event == QKeySequence::Cut) {
        copySelection(event == QKeySequence::Cut);
        event->accept();
        return;
    }
    if (event == QKeySequence::Paste) {
        pasteFrom(QClipboard::Clipboard);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LimitedLineEdit::setMaxLength(int characters)
{
    m_max = characters;
    // Reapplies the limit to the text already there.
    setText(text());
}

MemoTextBox::MemoTextBox(QWidget* parent) : QPlainTextEdit(parent) { setTabChangesFocus(true); }

QString MemoTextBox::text() const
{
    // The toolkit ends each paragraph with U+2029, a soft break with U+2028.
    return store::bodyWithCrLf(document()->toRawText());
}

void MemoTextBox::setText(const QString& text) { setPlainText(withLineFeeds(text)); }

qsizetype MemoTextBox::storedLength() const { return store::storedBodyLength(document()->toRawText()); }

qsizetype MemoTextBox::room() const
{
    const qsizetype selected = store::storedBodyLength(textCursor().selectedText());
    return qMax<qsizetype>(0, m_max - (storedLength() - selected));
}

void MemoTextBox::keyPressEvent(QKeyEvent* event)
{
    if (isLineBreakKey(event)) {
        if (room() >= 2) {
            // Shift+Enter would insert a soft line separator; every Enter is one plain break.
            QKeyEvent plain(event->type(), event->key(), Qt::NoModifier, event->text());
            QPlainTextEdit::keyPressEvent(&plain);
        }
        event->accept();
        return;
    }
    if (typesText(event)) {
        const qsizetype left = room();
        const QString text = event->text();
        if (store::storedBodyLength(text) > left) {
            if (left > 0)
                insertPlainText(leftStored(text, left));
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MemoTextBox::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const qsizetype left = room();
    if (store::storedBodyLength(commit) <= left) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(leftStored(commit, left), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
}

void MemoTextBox::insertFromMimeData(const QMimeData* source)
{
    // Only a copy of what arrived is handed on: the source may be gone by then.
    const QString text = leftStored(withLineFeeds(textOf(source)), room());
    if (text.isEmpty())
        return;
    QMimeData copy;
    copy.setText(text);
    QPlainTextEdit::insertFromMimeData(&copy);
}

QMimeData* MemoTextBox::createMimeDataFromSelection() const
{
    return forms::secretMimeData(textCursor().selection().toPlainText());
}

bool MemoTextBox::canInsertFromMimeData(const QMimeData* source) const
{
    const QPointer<const QMimeData> data(source);
    return data && data->hasText();
}

} // namespace memokura
