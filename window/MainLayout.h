#pragma once
// The form's stored layout: the window's caption ("Pelorin"), font and
// design size, 800 x 567, centred on the screen's free area (maximised over
// it where it is smaller, the controls then scrolling), and every control
// of TfmMain made into its field at its place, with its captions, ranges,
// the charts' axes and the event of each control bound to its handler
// through Guarded. Chart2 draws Series1 (window/ChartCurve.h), Chart3 what
// seriesf holds (window/RecordingChart.h). Controls keep their places when
// the window is resized.
//
//   TfmMain::TfmMain(...) { LayOut(*this);  ...  FormCreate(this); }

class TfmMain;

void LayOut(TfmMain& Form);
