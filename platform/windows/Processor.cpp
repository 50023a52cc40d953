// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/Processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>

// The compiler's own flag builtins keep the stack (and its red zone) intact,
// which a hand-written push/pop pair would not.
uintptr_t ReadFlags() noexcept { return __readeflags(); }
void WriteFlags(uintptr_t flags) noexcept { __writeeflags(flags); }

void CpuIdentify(uint32_t leaf, uint32_t& eax, uint32_t& ebx, uint32_t& ecx,
                 uint32_t& edx) noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, 0, a, b, c, d);
  eax = a;
  ebx = b;
  ecx = c;
  edx = d;
}

int64_t ReadTimeStamp() noexcept { return static_cast<int64_t>(__rdtsc()); }

#else

uintptr_t ReadFlags() noexcept { return 0; }
void WriteFlags(uintptr_t) noexcept {}

void CpuIdentify(uint32_t, uint32_t& eax, uint32_t& ebx, uint32_t& ecx,
                 uint32_t& edx) noexcept {
  eax = ebx = ecx = edx = 0;
}

int64_t ReadTimeStamp() noexcept { return 0; }

#endif
