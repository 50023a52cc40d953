# SPDX-License-Identifier: GPL-3.0-or-later
# The capture path on the real module, run on a private sound server
# (bench/figures capture): stream construction with its format probe, Start
# to the first delivery, and a stretch of capture for measuring its CPU.
pelorin_bench(DirectSoundBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/DirectSoundBench.cpp LIBS capture)
set_target_properties(DirectSoundBench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PELORIN_RUNTIME_DIR})
add_dependencies(DirectSoundBench dsound)
