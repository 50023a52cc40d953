# SPDX-License-Identifier: GPL-3.0-or-later
# The FFT component beside two reference libraries on the same input; only
# this program links them. It sets its figures against theirs at the end, so
# it brings its own main.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
add_executable(dspFFTBench ${CMAKE_CURRENT_LIST_DIR}/dspFFTBench.cpp)
pelorin_target(dspFFTBench)
target_link_libraries(dspFFTBench PRIVATE dsp PkgConfig::FFTW3F PkgConfig::KISSFFT
                      benchmark::benchmark)
