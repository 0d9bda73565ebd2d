#include "QtShell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "Cp1252.h"

namespace corvane::demo {

namespace {

// The box waits for the user, so it must not wear the busy cursor of the
// command that is waiting for it.
class TArrowCursor {
 public:
  TArrowCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~TArrowCursor() { QApplication::restoreOverrideCursor(); }
  TArrowCursor(const TArrowCursor&) = delete;
  TArrowCursor& operator=(const TArrowCursor&) = delete;
};

}  // namespace

void TQtShell::OpenUrl(const std::string& url) {
  // The URL is already percent-encoded; parsing it again would alter it.
  QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
}

void TQtShell::WaitForUser(const std::string& message) {
  const TArrowCursor Arrow;
  QMessageBox::information(parent_, parent_ ? parent_->windowTitle() : QString(),
                           FromCp1252(message), QMessageBox::Ok);
}

}  // namespace corvane::demo
