// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/dspFFTTables.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

#include "dsp/dspFFTKernels.h"
#include "platform/classes/SysUtils.h"

namespace {

constexpr int32_t MaxPower = 15;

template <class T>
TdspBlock<T> TakeBlock(std::size_t count) {
  void* block = ::operator new(sizeof(T) * count, std::nothrow);
  if (!block) throw EOutOfMemory();
  return TdspBlock<T>(static_cast<T*>(block));
}

// Entry i = i with its log2 n low bits reversed, by the mirrored counter.
void BuildBitReverseTable(int32_t* table, int32_t n) {
  for (int32_t i = 0; i < n; ++i) table[i] = i;
  int32_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (j > i) std::swap(table[i], table[j]);
    int32_t m = n / 2;
    while (m > 0 && j >= m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
}

void BuildTwiddleTables(float* cosTable, float* sinTable, int32_t power) {
  constexpr long double Pi = std::numbers::pi_v<long double>;
  long double a = 1.0L;
  for (int32_t k = 0; k < power; ++k) {
    cosTable[k] = static_cast<float>(std::cos(Pi / a));
    sinTable[k] = static_cast<float>(std::sin(Pi / a));
    a *= 2.0L;
  }
}

// Each block is taken before any is kept, so a failure leaves none.
void Build(TdspFFTTables& tables, int32_t power) {
  const int32_t n = int32_t(1) << power;
  TdspBlock<int32_t> reverse = TakeBlock<int32_t>(static_cast<std::size_t>(n));
  BuildBitReverseTable(reverse.get(), n);
  TdspBlock<float> sinTable = TakeBlock<float>(static_cast<std::size_t>(power));
  TdspBlock<float> cosTable = TakeBlock<float>(static_cast<std::size_t>(power));
  BuildTwiddleTables(cosTable.get(), sinTable.get(), power);
  TdspBlock<double> twiddles = TakeBlock<double>(FFTTwiddleCount(power));
  FillFFTTwiddles(twiddles.get(), cosTable.get(), sinTable.get(), power);
  tables.BitReverse = std::move(reverse);
  tables.Sin = std::move(sinTable);
  tables.Cos = std::move(cosTable);
  tables.Twiddles = std::move(twiddles);
}

void Build(TdspRealFFTTables& tables, int32_t power) {
  TdspBlock<int32_t> groups = TakeBlock<int32_t>(RealFFTGroupCount(power));
  TdspBlock<float> twiddles = TakeBlock<float>(RealFFTTwiddleCount(power));
  FillRealFFTTables(groups.get(), twiddles.get(), power);
  tables.Groups = std::move(groups);
  tables.Twiddles = std::move(twiddles);
}

// The tables of one kind for every size in use, for the rest of the run
// (about 1.3 MB for the described transform's if all fourteen sizes are
// used). Filled once under the lock and published by Ready; read without a
// lock from then on.
template <class Tables>
class TTableCache {
public:
  const Tables& Of(int32_t power) {
    if (!FReady[power].load(std::memory_order_acquire)) {
      const std::lock_guard lock(FLock);
      if (!FReady[power].load(std::memory_order_relaxed)) {
        Build(FTables[power], power);
        FReady[power].store(true, std::memory_order_release);
      }
    }
    return FTables[power];
  }

private:
  std::mutex FLock;
  std::atomic<bool> FReady[MaxPower + 1] = {};
  Tables FTables[MaxPower + 1];
};

}  // namespace

const TdspFFTTables& FFTTables(int32_t power) {
  static TTableCache<TdspFFTTables> cache;
  return cache.Of(power);
}

const TdspRealFFTTables& RealFFTTables(int32_t power) {
  static TTableCache<TdspRealFFTTables> cache;
  return cache.Of(power);
}
