# SPDX-License-Identifier: GPL-3.0-or-later
# ConvertBlock on scripted deliveries: the scripted capture module of the
# tests sits beside the program, where the library cache looks for it.
add_library(bench_scripted_dsound MODULE ${PROJECT_SOURCE_DIR}/tests/capture/ScriptedCapture.cpp)
pelorin_target(bench_scripted_dsound)
set_target_properties(bench_scripted_dsound PROPERTIES
  OUTPUT_NAME dsound
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/capture
  CXX_VISIBILITY_PRESET hidden)
pelorin_bench(ConvertBlockBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConvertBlockBench.cpp LIBS capture)
set_target_properties(ConvertBlockBench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/capture)
add_dependencies(ConvertBlockBench bench_scripted_dsound)
