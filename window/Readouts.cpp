// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Readouts.h"

#include <QCheckBox>
#include <QLabel>
#include <cmath>

#include "window/FormatFloat.h"
#include "window/Main.h"

namespace {

// Shown, and recorded, in place of a reading when there is none.
const QString& NoReading = NoNumber;

constexpr double La3 = 440.0;  // Hz
constexpr int La3Key = 69;     // keys counted by semitones, Do-2 = 0, so that La3 is 69
const char* const NoteNames[12] = {"Do", "Do♯", "Ré", "Mi♭", "Mi", "Fa", "Fa♯", "Sol", "Sol♯", "La", "Si♭", "Si"};

// The quotient rounded down, also for negative a; b > 0.
long long FloorDivide(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Tenths of a cent from La3, the deviation rounded before the note is
// picked, so that the note and its cents always agree: 49.96 cents above La
// is Si♭ -50,0 c, not La +50,0 c.
long long TenthsOfCentFromLa3(double Frequency) { return std::llround(12000.0 * std::log2(Frequency / La3)); }

long double Hundredths(double Frequency) {
  return std::isnan(Frequency) ? -1.0L : std::roundl(Frequency * 100.0L);
}

TNote NoteOf(long long Tenths) {
  const long long semitones = FloorDivide(Tenths + 500, 1000);
  const long long key = La3Key + semitones;
  return {NoteNames[key - 12 * FloorDivide(key, 12)], FloorDivide(key, 12) - 2, Tenths - 1000 * semitones};
}

QString PitchText(double Frequency, long long Tenths) {
  const QString caption = QStringLiteral("Hauteur: ");
  if (std::isnan(Frequency)) return caption + NoReading;
  const TNote note = NoteOf(Tenths);
  return caption + FormatFloat("#0.00", Frequency) + QStringLiteral(" Hz — ") + QString::fromUtf8(note.Name) +
         QString::number(note.Octave) + (note.Tenths >= 0 ? QStringLiteral(" +") : QStringLiteral(" ")) +
         FormatFloat("#0.0", note.Tenths / 10.0L) + QStringLiteral(" c");
}

}  // namespace

TNote NearestNote(double Frequency) { return NoteOf(TenthsOfCentFromLa3(Frequency)); }

QString PitchText(double Frequency) {
  return PitchText(Frequency, std::isnan(Frequency) ? 0 : TenthsOfCentFromLa3(Frequency));
}

TReadouts::TReadouts()
    : FTone(TfmMain::SampleRate, TfmMain::FullScale), FPitch(TfmMain::SampleRate, TfmMain::FullScale) {}

TReadouts::TReadouts(QLabel& PreciseLabel, QLabel& PitchLabel, QCheckBox& Precise, QCheckBox& Pitch) : TReadouts() {
  FPreciseLabel = &PreciseLabel;
  FPitchLabel = &PitchLabel;
  FPrecise = &Precise;
  FPitchBox = &Pitch;
  // Recording takes one reading: the strongest bin when neither box is ticked.
  QObject::connect(&Precise, &QCheckBox::toggled, &Pitch, [&Pitch](bool on) {
    if (on) Pitch.setChecked(false);
  });
  QObject::connect(&Pitch, &QCheckBox::toggled, &Precise, [&Precise](bool on) {
    if (on) Precise.setChecked(false);
  });
  ShowPreciseFrequency();
  ShowPitch();
}

void TReadouts::Listen(const float* Samples, int32_t Count) {
  FFrames.Process(Samples, Count);
  Estimate();
}

void TReadouts::InputLost() {
  FFrames.Reset();
  Estimate();
}

void TReadouts::CaptureRestarted() { FFrames.Reset(); }

void TReadouts::Estimate() {
  FTone.Estimate(FFrames);
  FPitch.Estimate(FFrames);
  ShowPreciseFrequency();
  ShowPitch();
}

// Formats only when the hundredths shown change.
void TReadouts::ShowPreciseFrequency() {
  if (!FPreciseLabel) return;
  const double frequency = PreciseFrequency();
  const long double hundredths = Hundredths(frequency);
  if (hundredths == FShownHundredths) return;
  FShownHundredths = hundredths;
  FPreciseLabel->setText(QStringLiteral("Fréquence précise: ") +
                        (std::isnan(frequency) ? NoReading : FormatFloat("#0.00", frequency) + QStringLiteral(" Hz")));
}

// Formats only when the hundredths or the note and its tenths of a cent change.
void TReadouts::ShowPitch() {
  if (!FPitchLabel) return;
  const double frequency = Pitch();
  const TPitchShown shown{Hundredths(frequency), std::isnan(frequency) ? 0 : TenthsOfCentFromLa3(frequency)};
  if (shown == FShownPitch) return;
  FShownPitch = shown;
  FPitchLabel->setText(PitchText(frequency, shown.Tenths));
}

bool TReadouts::Ticked(const QCheckBox* Box) { return Box && Box->isChecked(); }

double TReadouts::RecordedFrequency() const {
  if (Ticked(FPrecise)) return PreciseFrequency();
  if (Ticked(FPitchBox)) return Pitch();
  return MainFrequency;
}

QString TReadouts::RecordedFrequencyText() const {
  if (!Ticked(FPrecise) && !Ticked(FPitchBox)) return FormatFloat("#00.0", MainFrequency);
  const double frequency = RecordedFrequency();
  return std::isnan(frequency) ? NoReading : FormatFloat("#00.00", frequency);
}
