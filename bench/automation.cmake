# SPDX-License-Identifier: GPL-3.0-or-later
# A full-table export, 8002 cell writes, to a real headless Calc started on
# a private profile (the tests' office sandbox).
if(TARGET automation_uno)
  pelorin_bench(ExportBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExportBench.cpp
                ${PROJECT_SOURCE_DIR}/tests/platform/automation/OfficeSandbox.cpp
                LIBS calc_server)
endif()
