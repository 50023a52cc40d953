# The FFT component beside two reference libraries on the same input; only
# this program links them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
pelorin_bench(dspFFTBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dspFFTBench.cpp
              LIBS dsp PkgConfig::FFTW3F PkgConfig::KISSFFT)
