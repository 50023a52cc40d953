// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A handler's exceptions go to the application's exception report
// (platform/classes/ErrorReport.h), whose reporter the running meter sets to
// its error box (window/Application.h) and tests to a collector: a handler
// that fails ends there, and the event loop goes on.
//
//   connect(button, &QPushButton::clicked, [this] { Guarded([this] { Button1Click(button); }); });

#include <utility>

// Inside a catch block: reports the exception being handled.
void HandleException() noexcept;

// Runs a handler; an exception that leaves it is reported, not propagated.
template <class F>
void Guarded(F&& Handler) noexcept {
  try {
    std::forward<F>(Handler)();
  } catch (...) {
    HandleException();
  }
}
