# SPDX-License-Identifier: GPL-3.0-or-later
# One stereo block through the window's spectrum path. Needs a QApplication,
# so it brings its own main.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/WindowBench.cpp)
pelorin_target(window_bench)
target_link_libraries(window_bench PRIVATE window benchmark::benchmark)

# A long recording on a clock that moves a second per tick (bench/figures recording).
add_executable(recording_soak ${CMAKE_CURRENT_SOURCE_DIR}/RecordingSoak.cpp)
pelorin_target(recording_soak)
target_link_libraries(recording_soak PRIVATE window)

# A real recording on the machine's clocks: how far the rows lie from n·I.
add_executable(window_ticks ${CMAKE_CURRENT_SOURCE_DIR}/WindowTicks.cpp)
pelorin_target(window_ticks)
target_link_libraries(window_ticks PRIVATE window)

# The frames a program draws into its window on an X server (bench/window-live).
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB_DAMAGE REQUIRED IMPORTED_TARGET xcb xcb-damage)
add_executable(window_frames ${CMAKE_CURRENT_SOURCE_DIR}/WindowFrames.cpp ${CMAKE_CURRENT_SOURCE_DIR}/XWindows.cpp)
pelorin_target(window_frames)
target_link_libraries(window_frames PRIVATE PkgConfig::XCB_DAMAGE)

# How soon a program's window shows a step of the sound (bench/figures latency).
find_package(Threads REQUIRED)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
add_executable(window_latency ${CMAKE_CURRENT_SOURCE_DIR}/WindowLatency.cpp ${CMAKE_CURRENT_SOURCE_DIR}/XWindows.cpp)
pelorin_target(window_latency)
target_link_libraries(window_latency PRIVATE PkgConfig::XCB_DAMAGE PkgConfig::PULSE_SIMPLE Threads::Threads)
