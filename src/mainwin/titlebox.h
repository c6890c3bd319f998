#pragma once
#include <QComboBox>

namespace memokura {

// The title list Combo1 as the skin draws it. The window is cut to the skin's outline, which
// holds the drawn box one row shorter under its button; a toolkit frame around the list's
// rectangle loses its right and bottom edges to that cut. So the list shows the box the skin
// picture draws beneath it, and the selected title inside the box's white field.
class TitleBox : public QComboBox {
public:
    explicit TitleBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace memokura
