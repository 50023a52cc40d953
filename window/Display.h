// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens the display the meter's windows show on. Where Qt finds none to
// open, it would abort: instead one line says so on stderr and the process
// ends with status 1. Qt's other start-up messages pass on as usual.
//
//   const std::unique_ptr<QApplication> qt = OpenDisplay(argc, argv);

#include <memory>

class QApplication;

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv);
