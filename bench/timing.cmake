# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of a timed interval and the accuracy of the calibrated rate.
pelorin_bench(HighResTimerBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/HighResTimerBench.cpp LIBS timing)
