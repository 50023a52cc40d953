# SPDX-License-Identifier: GPL-3.0-or-later
# The tone estimator's accuracy and time, beside FFTW's real transform; it
# reports its accuracy before the timings, so it brings its own main.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TONE_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_executable(dspToneBench ${CMAKE_CURRENT_LIST_DIR}/dspToneBench.cpp)
pelorin_target(dspToneBench)
target_link_libraries(dspToneBench PRIVATE dsp PkgConfig::TONE_FFTW3F benchmark::benchmark)
