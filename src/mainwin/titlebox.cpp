#include "mainwin/titlebox.h"

#include <QPainter>

#include "mainwin/frmmain.h"
#include "mainwin/skin.h"
#include "platform/forms/forms.h"

namespace memokura {

TitleBox::TitleBox(QWidget* parent) : QComboBox(parent) { forms::makeDropDownList(this); }

void TitleBox::paintEvent(QPaintEvent* event)
{
    const auto* form = qobject_cast<const frmMain*>(parentWidget());
    if (!form || form->picture.isNull()) {
        QComboBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), form->picture, geometry());
    const QRect text = SkinListText.translated(-pos());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(currentText(), Qt::ElideRight, text.width()));
}

} // namespace memokura
