#pragma once
#include <array>
#include <cstdint>

#include <QRect>
#include <QWidget>

#include "mainwin/skinregion.h"

class QLabel;

namespace memokura {

class frmMain;

// Where the skin picture draws the title list's text: the white field of its drop-down box
// (x 42-264, y 8-26 with its frame; the button right of it ends a row higher), inset.
inline constexpr QRect SkinListText{46, 10, 217, 15};

// Skin 0 is the only skin; record 1 stays zero.
extern std::array<RgnRecord, 2> RgnData;

void SetRgnData();
void SetRgnSize(int index, QWidget* window);
// Cuts the window to the record's outline; on failure shows the message and ends the
// program, returning false.
bool SetRgnShape(int index, QWidget* window);
void SetRgnPicture(int index, frmMain* window);

// The hidden form that holds the skin pictures; it is never shown.
class frm_RGN_Picture : public QWidget {
public:
    frm_RGN_Picture();
    // Element index of the image array, or null when there is no such element.
    QLabel* pPicture(int index) const;

private:
    std::array<QLabel*, 1> images_{};
};

// The loaded holder form, or null when it is not loaded.
frm_RGN_Picture* rgnPictureForm();
// Unloads the holder form at shutdown; nothing when it is not loaded.
void unloadRgnPictureForm();

} // namespace memokura
