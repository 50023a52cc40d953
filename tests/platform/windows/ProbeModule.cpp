// SPDX-License-Identifier: GPL-3.0-or-later
// A module for the library loader's tests.
extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return 42; }
