# SPDX-License-Identifier: GPL-3.0-or-later
# The pitch methods compared on the same sounds, each with FFTW's transforms.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PITCH_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_executable(pitchMethods ${CMAKE_CURRENT_LIST_DIR}/pitchMethods.cpp)
pelorin_target(pitchMethods)
target_link_libraries(pitchMethods PRIVATE PkgConfig::PITCH_FFTW3F)

# The pitch estimator against its goals, and its time beside the tone
# estimator's and the spectrum job's; it reports before the timings, so it
# brings its own main.
add_executable(dspPitchBench ${CMAKE_CURRENT_LIST_DIR}/dspPitchBench.cpp)
pelorin_target(dspPitchBench)
target_link_libraries(dspPitchBench PRIVATE dsp benchmark::benchmark)
