#pragma once

#include <corvane/Shell.h>

#include <QPointer>
#include <QWidget>
#include <string>

namespace corvane::demo {

// The browser login on the desktop: the page opens through Qt's desktop
// services and the wait is a modal message box over the window.
class TQtShell : public TDesktopShell {
 public:
  explicit TQtShell(QWidget* Parent = nullptr) : parent_(Parent) {}

  void OpenUrl(const std::string& url) override;
  void WaitForUser(const std::string& message) override;
  // An input box over the window; empty when the user cancels.
  std::string AskVerifier(const std::string& message) override;

 private:
  QPointer<QWidget> parent_;
  // The login page's address when no browser could be asked to open it.
  std::string unopened_;
};

}  // namespace corvane::demo
