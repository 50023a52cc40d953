// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The processor's own facilities: the flags register (whose bit 21 tells
// whether the identification instruction exists), the identification
// instruction and the free-running time-stamp counter. On a processor that
// has none of them the flags read 0, writing them does nothing, the
// identification answers 0 in every register and the counter reads 0.
//
//   uint32_t a, b, c, d; CpuIdentify(1, a, b, c, d); bool tsc = d & (1u << 4);

#include <cstdint>

// Bit 21 of the flags register: a processor that lets it change has the
// identification instruction.
inline constexpr uintptr_t FLAGS_ID = uintptr_t{1} << 21;

uintptr_t ReadFlags() noexcept;
void WriteFlags(uintptr_t flags) noexcept;

// Runs the identification instruction with EAX = leaf (ECX = 0).
void CpuIdentify(uint32_t leaf, uint32_t& eax, uint32_t& ebx, uint32_t& ecx,
                 uint32_t& edx) noexcept;

// The time-stamp counter: high half from EDX, low half from EAX.
int64_t ReadTimeStamp() noexcept;
