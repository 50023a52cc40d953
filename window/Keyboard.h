// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's keyboard. Tab goes through every control in the reading
// order of their places (rows from the top, each from the left, a panel's
// controls where the panel stands); the buttons and check boxes of
// "Mesures" take the focus from Tab only, not from a click, so that a click
// does not change what Espace does, and the charts take none. Keys:
//   Espace   "Figer" / "Redémarrer", unless the control with the focus takes
//            it (a button or a check box, as everywhere on the desktop); held
//            down, it toggles once
//   Ctrl+E   the export, as "Passer les valeurs à XL (et arrêt des mesures)"
//   Ctrl+Q   closes the window, which ends the program
//   F1       the "À propos" box (window/Application.h)
//
//   LayOut(fmMain) ends with BindKeys(fmMain);

class TfmMain;

void BindKeys(TfmMain& Form);
