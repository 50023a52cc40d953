# The pitch methods compared on the same sounds, each with FFTW's transforms.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PITCH_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_executable(pitchMethods ${CMAKE_CURRENT_LIST_DIR}/pitchMethods.cpp)
pelorin_target(pitchMethods)
target_link_libraries(pitchMethods PRIVATE PkgConfig::PITCH_FFTW3F)
