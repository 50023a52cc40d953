// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The form's stored layout: the window's caption ("Pelorin"), font and
// design size, 800 x 567, centred on the screen's free area (maximised over
// it where it is smaller), and every control of TfmMain made into its field
// at its place, with its captions, ranges, the charts' axes and the event
// of each control bound to its handler through Guarded. Chart2 draws
// Series1 (window/ChartCurve.h), Chart3 what seriesf holds
// (window/RecordingChart.h). Larger than the design, the charts and the
// table grow with the window and the other controls keep their distance to
// their edges (window/GrowingLayout.h); smaller, the controls scroll, unless
// the screen itself has less room than the design, where they fit the
// window. The keys are in window/Keyboard.h.
//
//   TfmMain::TfmMain(...) { LayOut(*this);  ...  FormCreate(this); }

class TfmMain;

void LayOut(TfmMain& Form);
