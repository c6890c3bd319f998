/*
 * Paints the closed title list as the piece of the skin picture beneath it, with the current title
 * or placeholder drawn on top.
 */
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
    // geometry() is in the parent's coordinates, so it picks the right piece only while the
    // picture lies unscaled at the form's origin.
    painter.drawPixmap(QPoint(0, 0), form->picture, geometry());
    // From picture to box coordinates: with the box at (42, 8), text starts at (4, 2).
    const QRect text = SkinListText.translated(-pos());
    // With nothing selected the field says why, as the toolkit's own box does ("ロック中").
    const bool placeholder = currentIndex() < 0 && !placeholderText().isEmpty();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
        placeholder ? QPalette::PlaceholderText : QPalette::Text));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        fontMetrics().elidedText(
            placeholder ? placeholderText() : currentText(), Qt::ElideRight, text.width()));
}

} // namespace memokura
