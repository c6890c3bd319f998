#pragma once
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/core/text.h"

namespace memokura {

using platform::characterCount;

// The first `count` characters of text, never splitting a surrogate pair.
QString leftCharacters(const QString& text, qsizetype count);

// A single-line text box whose maximum length counts characters as the user sees them;
// QLineEdit's own maximum counts UTF-16 units, so an emoji would cost two. What is typed
// or pasted beyond the room left is dropped, as the platform's text boxes do, and so is a
// pasted text from its first line break on.
class LimitedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LimitedLineEdit(QWidget* parent = nullptr);
    void setMaxLength(int characters);
    int maxLength() const { return m_max; }

protected:
    // Ctrl+V reads the clipboard through the same guarded read as the body box; a copy or a
    // cut, by key or from the menu, is marked as a secret.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void pasteFrom(QClipboard::Mode mode);
    void copySelection(bool cut);

    int m_max = 32767;
};

// A multi-line text box holding its line breaks as CR LF, whatever the toolkit uses inside,
// with a maximum length in characters as the text is stored (a line break, stored as CR LF,
// counts two); QPlainTextEdit has no maximum of its own. Typing, input-method commits,
// pasting and dropping all respect it.
class MemoTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoTextBox(QWidget* parent = nullptr);

    // The text with CR LF line breaks; setText takes CR LF, CR or LF.
    QString text() const;
    void setText(const QString& text);

    void setMaxLength(int characters) { m_max = characters; }
    int maxLength() const { return m_max; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    // What a copy, a cut or a drag takes: the plain text, marked as a secret.
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Stored characters the box can still take if the selection is replaced.
    qsizetype room() const;
    qsizetype storedLength() const;

    int m_max = 32767;
};

} // namespace memokura
