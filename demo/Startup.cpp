/*
 * Starts the service from the loaded settings and reports a start-up failure twice: on the given
 * error stream and in an error box over the active window. This way the failure reaches both a
 * console user and a desktop user.
 */
#include "Startup.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "QtText.h"
#include "Settings.h"

namespace corvane::demo {

void ShowFailure(std::string_view Message) {
  QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Corvane demo"),
                        FromAppText(Message));
}

void ReportFailure(std::ostream& Err, std::string_view Message) {
  Err << "corvane-demo: " << Message << "\n";
  ShowFailure(Message);
}

std::unique_ptr<app::TService> StartService(std::ostream& Err) {
  try {
    return std::make_unique<app::TService>(app::LoadSettings());
  } catch (const std::exception& Failure) {
    ReportFailure(Err, Failure.what());
    return nullptr;
  }
}

}  // namespace corvane::demo
