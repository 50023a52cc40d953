# One stereo block through the window's spectrum path. Needs a QApplication,
# so it brings its own main.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/WindowBench.cpp)
pelorin_target(window_bench)
target_link_libraries(window_bench PRIVATE window benchmark::benchmark)
