#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <exception>
#include <iostream>

#include "MainForm.h"
#include "Startup.h"

namespace {

using corvane::demo::ShowFailure;

// A failure that escapes an event handler is shown and the program goes on.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (const std::exception& Failure) {
      ShowFailure(Failure.what());
    } catch (...) {
      ShowFailure("Unknown failure");
    }
    return false;
  }
};

// For scripts that want a picture of the window: click the named buttons in
// order, save the window to a PNG file and quit.
int RunScript(corvane::demo::TMainForm& MainForm, const QStringList& Clicks,
              const QString& Screenshot) {
  for (const QString& Name : Clicks) {
    auto* Button = MainForm.findChild<QAbstractButton*>(Name);
    if (!Button) {
      std::cerr << "corvane-demo: no button named " << Name.toStdString() << "\n";
      return 2;
    }
    Button->click();
  }
  if (Screenshot.isEmpty()) return -1;
  // Let the pane lay out what the clicks appended before it is painted.
  QApplication::processEvents();
  if (!MainForm.grab().save(Screenshot, "PNG")) {
    std::cerr << "corvane-demo: cannot write " << Screenshot.toStdString() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  QCommandLineParser Options;
  Options.setApplicationDescription(QStringLiteral("The Corvane demo window."));
  Options.addHelpOption();
  const QCommandLineOption Click(
      QStringLiteral("click"), QStringLiteral("Click the button of this object name (repeatable)."),
      QStringLiteral("name"));
  const QCommandLineOption Screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("After the clicks, save the window to this PNG file and quit."),
      QStringLiteral("file"));
  Options.addOption(Click);
  Options.addOption(Screenshot);
  Options.process(App);

  const auto Service = corvane::demo::StartService(std::cerr);
  if (!Service) return 1;
  try {
    corvane::demo::TMainForm MainForm(*Service);
    MainForm.show();
    if (Options.isSet(Click) || Options.isSet(Screenshot)) {
      QTimer::singleShot(0, &MainForm, [&] {
        const int Code = RunScript(MainForm, Options.values(Click), Options.value(Screenshot));
        if (Code >= 0) App.exit(Code);
      });
    }
    return App.exec();
  } catch (const std::exception& Failure) {
    corvane::demo::ReportFailure(std::cerr, Failure.what());
    return 1;
  }
}
