#pragma once

#include <QApplication>
#include <QCursor>

namespace corvane::demo {

// Shows one cursor over the whole application for as long as it lives: the
// busy cursor while a command runs, the arrow while a box inside it waits for
// the user. Guards nest, the innermost one showing.
class TOverrideCursor {
 public:
  explicit TOverrideCursor(Qt::CursorShape Shape) { QApplication::setOverrideCursor(Shape); }
  ~TOverrideCursor() { QApplication::restoreOverrideCursor(); }
  TOverrideCursor(const TOverrideCursor&) = delete;
  TOverrideCursor& operator=(const TOverrideCursor&) = delete;
};

}  // namespace corvane::demo
