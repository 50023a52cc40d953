// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording the frequency against time into the frequency chart and the
// results table. Starting a recording empties the table's data rows, sets
// RecordedRows to 0, writes the start row ("0" and the frequency) when
// "Passer les valeurs au tableau" is ticked, switches Timer1 on, takes
// hrtimer's time zero and empties seriesf. Each tick of Timer1 appends
// (seconds since time zero, what the readouts give to record) to seriesf,
// which the frequency chart draws (window/RecordingChart.h), leaving out a
// frequency there is none of (the chart breaks its line there), and, while
// the box is ticked, writes it into
// the next of the table's 3999 data rows, scrolling so that the newest row
// shows under ten earlier ones; once the last row is written, ticks add
// points only, and the first tick that finds the table full shows
// TableFull, until the table is emptied. Every tick also goes to
// Recorded(), the whole recording with a dash where a tick had no value,
// which the table's ways out take (window/TableOut.h). Stopping switches
// Timer1 off and keeps what was recorded.
// The slider's interval, 1 to 60 s, shows in Label2. Timer1 keeps its
// rhythm on hrtimer's clock, so that row n of a recording reads n
// intervals. While the input is lost, what was heard last is no reading:
// a tick then records no value, no point and a dash in the table.
//
//   TRecording recording(*hrtimer, *Timer1, *seriesf, *seriesfDrawing, *grill, *xlchk, *Label2, *TableFull,
//                        readouts, input);
//   recording.Start();  ...  recording.Tick();  ...  recording.Stop();

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;
class QLineSeries;
class QWidget;
class THighResTimer;
class TInputWatch;
class TReadouts;
class TRecordingChart;
class TStringGrid;
class TTimer;

// The ticks of a recording, in order: each one's time in seconds and its
// frequency as the table shows it. A few bytes of text and a double a
// tick, since a recording may run for days.
class TRecordedTicks {
public:
  void Append(double Time, QStringView Frequency);
  void Clear();
  qsizetype Count() const noexcept { return static_cast<qsizetype>(FTimes.size()); }
  double Time(qsizetype Tick) const { return FTimes[static_cast<std::size_t>(Tick)]; }
  QStringView Frequency(qsizetype Tick) const;

private:
  std::vector<double> FTimes;
  std::vector<qsizetype> FEnds;  // where each tick's text ends in FTexts
  QString FTexts;
};

class TRecording {
public:
  // Every one of them must outlive the recording.
  TRecording(THighResTimer& Clock, TTimer& Ticks, QLineSeries& Chart, TRecordingChart& Drawing, TStringGrid& Table,
             const QCheckBox& ToTable, QLabel& Interval, QWidget& TableFull, const TReadouts& Readouts,
             const TInputWatch& Input);
  ~TRecording();
  TRecording(const TRecording&) = delete;
  TRecording& operator=(const TRecording&) = delete;

  // Row 0 of the table: "t (s)" and "Freq. max (Hz)".
  void WriteHeader();
  void SetInterval(int Seconds);
  void Start();
  void Stop();
  void Tick();
  // Empties the table's data rows; the header stays.
  void EmptyTable();
  const TRecordedTicks& Recorded() const noexcept { return FRecorded; }

private:
  // What the readouts give to record; NaN and a dash while the input is lost.
  double Frequency() const;
  QString FrequencyText() const;

  THighResTimer& FClock;
  TTimer& FTicks;
  QLineSeries& FChart;
  TRecordingChart& FDrawing;
  TStringGrid& FTable;
  const QCheckBox& FToTable;
  QLabel& FInterval;
  QWidget& FTableFull;
  const TReadouts& FReadouts;
  const TInputWatch& FInput;
  TRecordedTicks FRecorded;
};
