#include "QtShell.h"

#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

#include "OverrideCursor.h"
#include "QtText.h"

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

std::string TQtShell::AskVerifier(const std::string& message) {
  const TOverrideCursor Arrow(Qt::ArrowCursor);
  QString Label = FromCp1252(message);
  // Without a browser the user can still authorize by opening the page by hand.
  if (!unopened_.empty()) {
    Label += QStringLiteral("\n\nNo web browser could be started; open this address:\n") +
             QString::fromStdString(unopened_);
  }
  QInputDialog Dialog(parent_);
  Dialog.setObjectName(QStringLiteral("VerifierDialog"));
  Dialog.setWindowTitle(parent_ ? parent_->windowTitle() : QString());
  Dialog.setInputMode(QInputDialog::TextInput);
  Dialog.setLabelText(Label);
  if (Dialog.exec() != QDialog::Accepted) return {};
  return Dialog.textValue().toStdString();
}

}  // namespace corvane::demo
