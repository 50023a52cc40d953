#include "dsp/dspFFT.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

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

// The signal buffers and the window table each start at a place of their
// own within a 4 KB page. The transform reads rows 4 KB or more apart, all of
// which a cache set holds alike; rows of five blocks starting alike in the
// page would crowd into one set and outnumber its ways.
TdspBlock<float> TakeSignalBlock(std::size_t count, int place) {
  constexpr std::size_t Page = 4096;
  const std::size_t start = static_cast<std::size_t>(place) * 832;  // 13 lines apart
  void* block = ::operator new(sizeof(float) * count + Page, std::nothrow);
  if (!block) throw EOutOfMemory();
  const std::size_t offset = (start - reinterpret_cast<std::uintptr_t>(block)) % Page;
  return TdspBlock<float>(reinterpret_cast<float*>(static_cast<char*>(block) + offset),
                          TdspReleaseBlock{offset});
}

}  // namespace

// What a size needs that no block changes. Filled once under the cache's
// lock and published by Ready; read without a lock from then on.
struct TdspFFTTables {
  std::atomic<bool> Ready{false};
  TdspBlock<int32_t> BitReverse;
  TdspBlock<float> Sin;
  TdspBlock<float> Cos;
  TdspBlock<double> Twiddles;
};

namespace {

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

// The tables of every size in use, for the rest of the run (about 1.3 MB if
// all fourteen sizes are used). A size whose tables cannot be built keeps
// none, and the next request tries again.
class TTableCache {
public:
  const TdspFFTTables& Of(int32_t power) {
    TdspFFTTables& tables = FTables[power];
    if (!tables.Ready.load(std::memory_order_acquire)) {
      const std::lock_guard lock(FLock);
      if (!tables.Ready.load(std::memory_order_relaxed)) Build(tables, power);
    }
    return tables;
  }

private:
  static void Build(TdspFFTTables& tables, int32_t power) {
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
    tables.Ready.store(true, std::memory_order_release);
  }

  std::mutex FLock;
  TdspFFTTables FTables[MaxPower + 1];
};

TTableCache& SharedTables() {
  static TTableCache cache;
  return cache;
}

}  // namespace

TdspCustomFFT::TdspCustomFFT(TComponent* AOwner) : TComponent(AOwner) { SetPower(9); }

TdspCustomFFT::~TdspCustomFFT() = default;

const float* TdspCustomFFT::CosTable() const noexcept {
  return FTables ? FTables->Cos.get() : nullptr;
}

const float* TdspCustomFFT::SinTable() const noexcept {
  return FTables ? FTables->Sin.get() : nullptr;
}

const int32_t* TdspCustomFFT::BitReverseTable() const noexcept {
  return FTables ? FTables->BitReverse.get() : nullptr;
}

void TdspCustomFFT::SetPower(TdspFFTPower Value) {
  const TdspFFTPower p = std::clamp<TdspFFTPower>(Value, 2, MaxPower);
  if (p == FPower) return;
  FPower = p;
  FBufferSize = int32_t(1) << p;
  FHalfSize = FBufferSize / 2;
  FInvHalfSize = 1.0f / static_cast<float>(FHalfSize);
  FreeBuffers();
  FTables = nullptr;
  const auto n = static_cast<std::size_t>(FBufferSize);
  FRealIn = TakeSignalBlock(n, 0);
  FImagIn = TakeSignalBlock(n, 1);
  FRealOut = TakeSignalBlock(n, 2);
  FImagOut = TakeSignalBlock(n, 3);
  FWindowTable = TakeSignalBlock(n, 4);
  ClearBuffers();
  FTables = &SharedTables().Of(p);
  SetWindow(FWindow);
}

void TdspCustomFFT::SetBufferSize(int32_t Value) {
  if (Value == FBufferSize) return;
  if (Value < 4) {
    SetPower(2);
  } else {
    const auto log2 = static_cast<int>(std::bit_width(static_cast<uint32_t>(Value))) - 1;
    SetPower(static_cast<TdspFFTPower>(std::min(MaxPower, log2)));
  }
}

void TdspCustomFFT::SetWindow(TdspWindow Value) {
  FWindow = Value;
  FillWindowTable(FWindow, FWindowTable.get(), FBufferSize);
}

void TdspCustomFFT::ClearBuffers() {
  for (float* buffer : {RealIn(), ImagIn(), RealOut(), ImagOut()})
    std::fill_n(buffer, FBufferSize, 0.0f);
}

void TdspCustomFFT::FreeBuffers() {
  FRealIn.reset();
  FImagIn.reset();
  FRealOut.reset();
  FImagOut.reset();
  FWindowTable.reset();
}

void TdspCustomFFT::Transform() {
  FFTKernels().front().Transform(RealIn(), ImagIn(), FTables->BitReverse.get(),
                                 FTables->Twiddles.get(), FPower, RealOut(), ImagOut());
}

void TdspCustomFFT::ApplyWindow() {
  for (int32_t i = 0; i < FBufferSize; ++i) FRealIn[i] *= FWindowTable[i];
}

void TdspCustomFFT::Process() {
  if (FWindow != fwNone) ApplyWindow();
  Transform();
}

void TdspCustomFFT::ComputeMagnitudes() {
  FFTKernels().front().Magnitudes(RealOut(), ImagOut(), FHalfSize, FInvHalfSize);
}
