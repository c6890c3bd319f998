#include "platform/forms/controls.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QWidget>

#include "platform/forms/geometry.h"

namespace memokura::forms {

namespace {

class PasswordStyle : public QProxyStyle {
public:
    PasswordStyle() : QProxyStyle(QApplication::style()->name()) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

void nameForm(QWidget* form, const QString& name)
{
    form->setObjectName(name);
    form->setWindowRole(name);
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption, int left, int top,
              int width, int height)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
    return label;
}

void setPasswordChar(QLineEdit* box)
{
    static PasswordStyle* style = new PasswordStyle;
    box->setStyle(style);
    box->setEchoMode(QLineEdit::Password);
}

QIcon programIcon()
{
    static const QIcon icon(QFile::exists(QStringLiteral(":/memokura.ico"))
                                ? QStringLiteral(":/memokura.ico")
                                : QStringLiteral(":/memokura.png"));
    return icon;
}

} // namespace memokura::forms
