#include "platform/forms/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProxyStyle>
#include <QWidget>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/forms/geometry.h"

namespace memokura::forms {

namespace {

// The desktop's own style, with some of its hints answered otherwise.
class HintStyle : public QProxyStyle {
public:
    explicit HintStyle(std::initializer_list<std::pair<StyleHint, int>> hints)
        : QProxyStyle(QApplication::style()->name()), m_hints(hints)
    {
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* ret) const override
    {
        for (const auto& [changed, value] : m_hints)
            if (changed == hint)
                return value;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

private:
    std::vector<std::pair<StyleHint, int>> m_hints;
};

} // namespace

void makeDropDownList(QComboBox* box)
{
    static auto* style = new HintStyle({{QStyle::SH_ComboBox_Popup, 0}});
    box->setStyle(style);
    box->setEditable(false);
    box->setMaxVisibleItems(10);
    // Its size is set by the form; asking the entries for one would measure every title.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto* list = qobject_cast<QListView*>(box->view()))
        list->setUniformItemSizes(true);
    // A title too long for the list keeps its start, as the box above it shows it.
    box->view()->setTextElideMode(Qt::ElideRight);
}

void nameForm(QWidget* form, const QString& name)
{
    form->setObjectName(name);
    form->setWindowRole(name);
}

QLabel* label(
    QWidget* parent, const QString& name, const QString& caption, int left, int top, int width, int height)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
    return label;
}

namespace {

// An empty text with room for the box's longest one, which the box then types into in place.
void giveRoom(QLineEdit* box)
{
    QString room;
    room.reserve(box->maxLength());
    box->setText(room);
}

} // namespace

void setPasswordChar(QLineEdit* box)
{
    static auto* style = new HintStyle(
        {{QStyle::SH_LineEdit_PasswordCharacter, '*'}, {QStyle::SH_LineEdit_PasswordMaskDelay, 0}});
    box->setStyle(style);
    box->setEchoMode(QLineEdit::Password);
    giveRoom(box);
}

QString secretText(const QLineEdit* box)
{
    const QString text = box->text();
    return QString(text.constData(), text.size());
}

void wipeBox(QLineEdit* box)
{
    {
        // text() shares the box's own buffer: writing through it overwrites the box's text.
        QString text = box->text();
        if (text.data_ptr().isMutable() && !text.isEmpty())
            std::fill_n(const_cast<QChar*>(text.constData()), text.size(), QChar(0));
    }
    giveRoom(box);
}

QIcon programIcon()
{
    static const QIcon icon(QFile::exists(QStringLiteral(":/memokura.ico"))
            ? QStringLiteral(":/memokura.ico")
            : QStringLiteral(":/memokura.png"));
    return icon;
}

} // namespace memokura::forms
