// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system performance counter: a free-running count of the monotonic
// clock, which never jumps with the wall clock, and its rate in counts per
// second. Both return false and store 0 when the clock cannot be read.
//
//   int64_t f, q; QueryPerformanceFrequency(&f); QueryPerformanceCounter(&q);

#include <cstdint>

bool QueryPerformanceCounter(int64_t* count) noexcept;
bool QueryPerformanceFrequency(int64_t* frequency) noexcept;
