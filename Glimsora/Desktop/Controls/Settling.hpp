#pragma once

#include <QObject>
#include <QWidget>

#include <chrono>

namespace glimsora {

// Whether an animation under `root` runs: a fade, a slide. Every animation of the windows is a
// child of the object it moves; one that never ends would not count.
bool isAnimating(const QObject& root);

// Runs the event loop until nothing in `widget`'s window animates any more and its layout has
// settled, for a picture of the window as it rests. False when `timeout` passed first.
bool waitUntilSettled(QWidget& widget, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace glimsora
