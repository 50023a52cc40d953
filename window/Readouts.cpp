#include "window/Readouts.h"

#include <QCheckBox>
#include <QLabel>
#include <cmath>

#include "window/FormatFloat.h"
#include "window/Main.h"

namespace {

// Shown, and recorded, in place of a precise frequency when there is no tone.
const QString NoTone = QStringLiteral("—");

}  // namespace

TReadouts::TReadouts(QLabel& Label, const QCheckBox& Precise)
    : FLabel(Label), FPrecise(Precise), FTone(TfmMain::SampleRate, TfmMain::FullScale) {
  ShowPreciseFrequency();
}

void TReadouts::Listen(const float* Samples, int32_t Count) {
  FTone.Process(Samples, Count);
  ShowPreciseFrequency();
}

void TReadouts::InputLost() {
  FTone.Reset();
  ShowPreciseFrequency();
}

void TReadouts::CaptureRestarted() { FTone.Reset(); }

// Formats only when the hundredths shown change.
void TReadouts::ShowPreciseFrequency() {
  const double frequency = PreciseFrequency();
  const long double hundredths = std::isnan(frequency) ? -1.0L : std::roundl(frequency * 100.0L);
  if (hundredths == FShownHundredths) return;
  FShownHundredths = hundredths;
  FLabel.setText(QStringLiteral("Fréquence précise: ") +
                 (std::isnan(frequency) ? NoTone : FormatFloat("#0.00", frequency) + QStringLiteral(" Hz")));
}

double TReadouts::RecordedFrequency() const { return FPrecise.isChecked() ? PreciseFrequency() : MainFrequency; }

QString TReadouts::RecordedFrequencyText() const {
  if (!FPrecise.isChecked()) return FormatFloat("#00.0", MainFrequency);
  const double frequency = PreciseFrequency();
  return std::isnan(frequency) ? NoTone : FormatFloat("#00.00", frequency);
}
