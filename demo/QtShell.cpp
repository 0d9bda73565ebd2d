#include "QtShell.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "Cp1252.h"
#include "OverrideCursor.h"

namespace corvane::demo {

void TQtShell::OpenUrl(const std::string& url) {
  // The URL is already percent-encoded; parsing it again would alter it.
  const bool opened = QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
  unopened_ = opened ? std::string() : url;
}

void TQtShell::WaitForUser(const std::string& message) {
  // The box waits for the user, so it must not wear the busy cursor of the
  // command that is waiting for it.
  const TOverrideCursor Arrow(Qt::ArrowCursor);
  QMessageBox Box(QMessageBox::Information, parent_ ? parent_->windowTitle() : QString(),
                  FromCp1252(message), QMessageBox::Ok, parent_);
  // Without a browser the user can still log in by opening the page by hand.
  if (!unopened_.empty()) {
    Box.setInformativeText(QStringLiteral("No web browser could be started; open this address:"));
    Box.setDetailedText(QString::fromStdString(unopened_));
  }
  Box.exec();
}

}  // namespace corvane::demo
