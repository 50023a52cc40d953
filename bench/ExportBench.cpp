// The calls of a full-table export (2 header cells, then 2 cells for each of
// 4000 table rows) against a real headless Calc; one workbook per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/automation/OleVariant.h"
#include "tests/platform/automation/OfficeSandbox.h"

static void FullTableExport(benchmark::State& state) {
  TOfficeSandbox office;
  OleVariant app = CreateOleObject("Excel.Application");
  app.OlePropertySet("visible", true);
  // The table as the window holds it: its header row, then 3999 data rows.
  std::string rows[4000][2] = {{"t (s)", "Freq. max (Hz)"}};
  for (int r = 1; r < 4000; ++r) {
    char time[16], frequency[16];
    std::snprintf(time, sizeof time, "%02d,%d", r / 10, r % 10);
    std::snprintf(frequency, sizeof frequency, "%d,%d", 43 * (r % 512), r % 10);
    rows[r][0] = time;
    rows[r][1] = frequency;
  }
  for (auto _ : state) {
    OleVariant book = app.OleFunction("Workbooks").OleFunction("Add");
    app.OlePropertySet("cells", 1, 1, "t(s)");
    app.OlePropertySet("cells", 1, 2, "Fréquence (Hz)");
    for (int32_t r = 0; r < 4000; ++r) {
      app.OlePropertySet("cells", r + 1, 2, rows[r][1]);
      app.OlePropertySet("cells", r + 1, 1, rows[r][0]);
    }
  }
  state.counters["per_write"] = benchmark::Counter(
      8002.0 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FullTableExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
