/*
 * Writes corvane's man page through TManPage, reusing the help texts and giving each option scope
 * its own section.
 */
#include "Man.h"

#include <string>

#include "Help.h"
#include "ManPage.h"

namespace corvane::cli {

namespace {

// Only an exact scope match is listed here, unlike help's InScope, so each option appears in
// exactly one section; the local name shadows cli::Options, hence the qualified call.
void Options(sandbox::TManPage& page, TScope scope) {
  for (const TOption& option : cli::Options()) {
    if (option.Scope == scope)
      page.Item(option.Name, option.Value ? option.Value : "", option.Help);
  }
}

}  // namespace

void PrintManPage(std::ostream& Out, std::span<const TCommand> Commands) {
  sandbox::TManPage page(Out, "corvane", CORVANE_VERSION, kSummary);
  page.Section("SYNOPSIS");
  page.Paragraph(std::string(kUsage) + "\n" + kSandboxUsage);
  page.Section("DESCRIPTION");
  page.Paragraph(kDescription);
  page.Section("COMMANDS");
  for (const TCommand& command : Commands) page.Item(command.Name, command.Args, command.Help);
  page.Section("OPTIONS");
  Options(page, TScope::Client);
  // Options of scope Any, such as --version and --help, join the general list.
  Options(page, TScope::Any);
  page.Paragraph(kTokenAdvice);
  // The path is given as a fixed description rather than as the config path of the machine that
  // prints the page.
  page.Paragraph(
      SandboxNote("$XDG_CONFIG_HOME/corvane/corvane.ini (by default "
                  "~/.config/corvane/corvane.ini)"));
  page.Section("OPTIONS OF THE BACKUP COMMAND");
  Options(page, TScope::Backup);
  page.Section("OPTIONS OF THE UPLOAD COMMAND");
  Options(page, TScope::Upload);
  page.Section("OPTIONS OF THE BACKUP AND UPLOAD COMMANDS");
  Options(page, TScope::Transfer);
  page.Section("OPTIONS OF THE SANDBOX COMMAND");
  Options(page, TScope::Sandbox);
  page.Section("EXIT STATUS");
  page.Paragraph(kExitStatus);
  page.Section("SEE ALSO");
  page.Paragraph("corvane-sandbox(1)");
}

}  // namespace corvane::cli
