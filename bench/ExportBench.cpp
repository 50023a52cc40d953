// SPDX-License-Identifier: GPL-3.0-or-later
// A full-table export against a real headless Calc, the calls as the window
// makes them (2 header cells, then 2 cells for each of the table's 4000
// rows, 8002 writes), beside its floor measured in the same office in the
// same run: one range write of the same 4000 × 2 values. The export's time
// runs from its first write until every cell is in the sheet (a call after
// the last write sends what the server still holds; in the meter, that goes
// from the event loop a moment after the copy); adding the workbook is not
// counted in the export's time; it is printed beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/automation/OleVariant.h"
#include "tests/platform/automation/OfficeSandbox.h"

static void FullTableExport(benchmark::State& state) {
  TOfficeSandbox office;
  OleVariant app = CreateOleObject("Excel.Application");
  app.OlePropertySet("visible", true);
  // The table as the window holds it: its header row, then 3999 data rows.
  std::vector<std::vector<std::string>> rows = {{"t (s)", "Freq. max (Hz)"}};
  for (int r = 1; r < 4000; ++r) {
    char time[16], frequency[16];
    std::snprintf(time, sizeof time, "%02d,%d", r / 10, r % 10);
    std::snprintf(frequency, sizeof frequency, "%d,%d", 43 * (r % 512), r % 10);
    rows.push_back({time, frequency});
  }
  using Clock = std::chrono::steady_clock;
  double adding = 0, exporting = 0, floor = 0;
  for (auto _ : state) {
    const auto asked = Clock::now();
    OleVariant book = app.OleFunction("Workbooks").OleFunction("Add");
    const auto start = Clock::now();
    adding += std::chrono::duration<double>(start - asked).count();
    app.OlePropertySet("cells", 1, 1, "t(s)");
    app.OlePropertySet("cells", 1, 2, "Fréquence (Hz)");
    for (int32_t r = 0; r < 4000; ++r) {
      app.OlePropertySet("cells", r + 1, 2, rows[r][1]);
      app.OlePropertySet("cells", r + 1, 1, rows[r][0]);
    }
    app.OlePropertySet("visible", true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    exporting += seconds;
    floor += office.TimeOneRangeWrite(rows);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["add_workbook_ms"] = 1000 * adding / n;
  state.counters["floor_ms"] = 1000 * floor / n;
  state.counters["x_floor"] = exporting / floor;
}
BENCHMARK(FullTableExport)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
