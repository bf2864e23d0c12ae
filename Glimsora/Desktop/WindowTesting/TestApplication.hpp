#pragma once

#include <QApplication>

#include <chrono>
#include <functional>

namespace glimsora::testing {

// The one QApplication of a test program, created on first use.
QApplication& testApplication();

// Processes events until `condition` holds or `timeout` passes; returns the last answer.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace glimsora::testing
