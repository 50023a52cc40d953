// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Recording.h"

#include <QCheckBox>
#include <QLabel>
#include <QString>
#include <QtCharts/QLineSeries>
#include <cmath>
#include <limits>

#include "timing/HighResTimer.h"
#include "window/Controls.h"
#include "window/FormatFloat.h"
#include "window/InputWatch.h"
#include "window/Main.h"
#include "window/Readouts.h"
#include "window/RecordingChart.h"
#include "window/StringGrid.h"

// Runs a recording from timer ticks: each one reads the clock and the readouts, then passes the
// result to the tick store, the chart and, while its box is ticked, the table. The store keeps all
// texts in one string with their end offsets, so a time, a text and an end are always added
// together. Start comes before the first Tick, since it sets time zero and empties what an earlier
// recording left.
void TRecordedTicks::Append(double Time, QStringView Frequency) {
  FTimes.push_back(Time);
  FTexts.append(Frequency);
  FEnds.push_back(FTexts.size());
}

void TRecordedTicks::Clear() {
  FTimes.clear();
  FEnds.clear();
  FTexts.clear();
}

QStringView TRecordedTicks::Frequency(qsizetype Tick) const {
  // A text begins where the one before ends: after "440.0" and "98.5" the ends are 5 and 9, so
  // tick 1 is four characters from 5. The view points into FTexts, so it must not be kept across
  // Append or Clear.
  const qsizetype begin = Tick == 0 ? 0 : FEnds[static_cast<std::size_t>(Tick - 1)];
  return QStringView(FTexts).sliced(begin, FEnds[static_cast<std::size_t>(Tick)] - begin);
}

TRecording::TRecording(THighResTimer& Clock, TTimer& Ticks, QLineSeries& Chart, TRecordingChart& Drawing,
                       TStringGrid& Table, const QCheckBox& ToTable, QLabel& Interval, QWidget& TableFull,
                       const TReadouts& Readouts, const TInputWatch& Input)
    : FClock(Clock), FTicks(Ticks), FChart(Chart), FDrawing(Drawing), FTable(Table), FToTable(ToTable), FInterval(Interval),
      FTableFull(TableFull), FReadouts(Readouts), FInput(Input) {
  // The ticks keep their rhythm on the clock their times are read from,
  // also while its rate is still being measured.
  Ticks.SetClock(TTimer::TClock::Bind(&Clock, &THighResTimer::Microseconds));
}

TRecording::~TRecording() { FTicks.SetClock({}); }

void TRecording::WriteHeader() {
  FTable.SetCells(0, 0, "t (s)");
  FTable.SetCells(1, 0, "Freq. max (Hz)");
}

void TRecording::SetInterval(int Seconds) {
  FInterval.setText(QString::number(Seconds) + " s");
  FInterval.adjustSize();
  FTicks.SetInterval(Seconds * 1000);
}

void TRecording::Start() {
  EmptyTable();
  RecordedRows = 0;
  if (FToTable.isChecked()) {
    // RecordedRows stays 0 here, so the first tick written to the table replaces this start row.
    FTable.SetCells(0, 1, "0");
    FTable.SetCells(1, 1, FrequencyText());
  }
  FTicks.SetEnabled(true);
  FClock.MarkStart();
  FChart.clear();
  FRecorded.Clear();
}

void TRecording::Stop() { FTicks.SetEnabled(false); }

double TRecording::Frequency() const {
  return FInput.Lost() ? std::numeric_limits<double>::quiet_NaN() : FReadouts.RecordedFrequency();
}

QString TRecording::FrequencyText() const { return FInput.Lost() ? NoNumber : FReadouts.RecordedFrequencyText(); }

void TRecording::Tick() {
  FClock.MarkStop();
  const auto t = static_cast<double>(static_cast<long double>(FClock.ElapsedMicroseconds()) * 1e-6L);
  const double frequency = Frequency();
  const QString text = FrequencyText();
  FRecorded.Append(t, text);
  if (std::isnan(frequency))
    FDrawing.Gap(t);
  else
    FChart.append(t, frequency);
  if (!FToTable.isChecked()) return;
  RecordedRows += 1;
  if (RecordedRows <= TfmMain::TableRows - 1) {
    FTable.SetCells(0, RecordedRows, FormatFloat("#00.0", t));
    FTable.SetCells(1, RecordedRows, text);
  } else {
    FTableFull.show();  // this tick's value is not in the table
  }
  if (RecordedRows > 10) FTable.SetTopRow(RecordedRows - 10);
  // Holds the count at the last row: on a full table 3999 becomes 4000, shows the notice and
  // returns to 3999, so later ticks take the same path.
  if (RecordedRows == TfmMain::TableRows) RecordedRows = TfmMain::TableRows - 1;
}

void TRecording::EmptyTable() {
  FTableFull.hide();
  for (int row = 1; row < TfmMain::TableRows; ++row) {
    FTable.SetCells(0, row, QString());
    FTable.SetCells(1, row, QString());
  }
}
