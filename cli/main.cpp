/*
 * The entry point of corvane. It first handles the two build-time outputs, --man and --completion,
 * and only then parses argv against the option table and the command table. It answers --help and
 * --version, and otherwise runs the chosen command's TRun. Every path that writes standard output
 * ends in CheckedOutput, which turns a lost write into a failure status. A usage error exits with
 * 2, and any other exception exits with 3 after the token is masked in its message. The command
 * table is built once and shared by parsing, help, the man page and completion.
 */
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "Account.h"
#include "Backup.h"
#include "Call.h"
#include "ClientSetup.h"
#include "Completion.h"
#include "Foreground.h"
#include "Help.h"
#include "JsonCommands.h"
#include "Man.h"
#include "Options.h"
#include "Upload.h"

namespace {

using namespace corvane;
using namespace corvane::cli;

int RunSandbox(const TOptions& options, const std::vector<std::string>&) {
  // Returns only once RunInForeground returns; an exception from it reaches main and becomes a
  // set-up failure.
  sandbox::RunInForeground(options.Sandbox, std::cout, std::cerr, "corvane: sandbox with ");
  return ExitOk;
}

// Every command of corvane, in the order that --help lists them.
const std::vector<TCommand>& Commands() {
  // A function-local static, built on the first call and then kept. Each row gives the name, usage
  // text, minimum and maximum argument counts, scope, summary, help and the function to run.
  // SIZE_MAX as a maximum lets upload and call take any number of paths or parameters.
  static const std::vector<TCommand> commands = {
      {"find-user", "EMAIL", 1, 1, TScope::Client, "find a user by e-mail address",
       "Writes the user's id, user name, real name and location; --json: the profile as "
       "flickr.people.getInfo gives it.",
       WindowCommand(app::FindUserByEmail, app::FindUserByEmailJson)},
      {"contacts", "EMAIL", 1, 1, TScope::Client, "list the user's public contacts",
       "Writes the public contacts of the user with this e-mail address, one per line; --json: "
       "each contact as flickr.contacts.getPublicList gives it.",
       WindowCommand(app::ShowUserContacts, app::ShowUserContactsJson)},
      {"tags", "EMAIL", 1, 1, TScope::Client, "list the user's tags",
       "Writes the tags of the user with this e-mail address, one per line; --json: each tag "
       "as flickr.tags.getListUser gives it, its text as \"_content\".",
       WindowCommand(app::ShowUserTags, app::ShowUserTagsJson)},
      {"photos", "EMAIL", 1, 1, TScope::Client, "list the user's photos",
       "Writes the first page of the user's photos: the paging numbers, then id and title of "
       "each photo; --json: each photo as flickr.photos.search gives it.",
       WindowCommand(app::ShowUserPhotos, app::ShowUserPhotosJson)},
      {"photosets", "EMAIL", 1, 1, TScope::Client, "list the user's photosets and their photos",
       "Writes each photoset of the user with its title and number of photos, then its photos; "
       "--json: each set as flickr.photosets.getList gives it, with its photos as the array "
       "\"photo\".",
       WindowCommand(app::ShowUserPhotosets, app::ShowUserPhotosetsJson)},
      {"browse", "[CAT_ID]", 0, 1, TScope::Client, "browse a group category",
       "Writes the sub-categories and groups of the group category CAT_ID, or of the top level "
       "without it. Needs authentication at any level. --json: one line, the category as "
       "flickr.groups.browse gives it, with the arrays \"subcat\" and \"group\".",
       WindowCommand(app::BrowseCategory, app::BrowseCategoryJson)},
      {"upload", "PATH...", 1, SIZE_MAX, TScope::Upload, "upload photo files and folders",
       "One file alone, without the options of upload: uploads it without title, description "
       "or tags, then writes the title the service gave it, with a progress bar on standard "
       "error when that is a terminal.\n"
       "Folders (walked recursively, hidden files left out), several paths or any option of "
       "upload: uploads every photo and video once and never twice. Each file carries its MD5 "
       "as the machine tag checksum:md5=HEX; files already on the service are skipped "
       "(one walk of your photos before the first upload finds them, whatever their names), "
       "and an upload whose answer was lost is looked up before it is sent again. Other files "
       "are skipped with a line. Needs a login at write level. Progress goes to standard "
       "error (a bar on a terminal, else a line per file); standard output gets a line for "
       "each file skipped as no photo or failed, and ends with \"Uploaded N, skipped M "
       "already on the service, failed K\". A cache of checksums lives in "
       "$XDG_STATE_HOME/corvane/ (by default ~/.local/state/corvane/).",
       RunUpload},
      {"login", "", 0, 0, TScope::Client, "log in and keep the token",
       "OAuth (the default): checks the saved token pair at the level of --perms; when it is "
       "missing, rejected or too low, opens the authorize page with $BROWSER (else the "
       "desktop's opener), asks for the code that the page shows, saves the pair to the "
       "credentials file (mode 0600) and writes \"Logged in as USERNAME (NSID), LEVEL\" on "
       "standard error. CORVANE_OAUTH_TOKEN and CORVANE_OAUTH_TOKEN_SECRET override the file. "
       "Without an API key the embedded sandbox's page is authorized automatically.\n"
       "--auth legacy: checks the token from --token or CORVANE_TOKEN; when it is missing, "
       "rejected or too low, opens the login page and waits for Enter once the login in the "
       "browser is done. Prints the token alone on standard output:\n"
       "  export CORVANE_TOKEN=$(corvane --auth legacy --perms write login)",
       RunLogin},
      {"backup", "DIR", 1, 1, TScope::Backup, "save the account's originals and metadata",
       "Saves every photo and video of your account (private ones too; needs a login at read "
       "level), or with --user another user's public ones, into DIR as the service's data "
       "export lays it out: SLUG_ID_o.EXT beside photo_ID.json, albums.json, "
       "account_profile.json, and manual-downloads.txt for videos without an original to "
       "download. A later run fetches only what changed, and goes on where a stopped or "
       "killed run ended; photos gone from the service are kept. Progress goes to standard "
       "error; standard output gets an \"Error: \" line for each photo not saved and ends "
       "with \"Saved N photos and M videos (SIZE) in DIR; K unchanged; J need a manual "
       "download\".",
       RunBackup},
      {"logout", "", 0, 0, TScope::Client, "forget the saved token pair",
       "Deletes the credentials file of corvane login.", RunLogout},
      {"whoami", "", 0, 0, TScope::Client, "show the logged-in user and level",
       "Asks the service about the held token (flickr.auth.oauth.checkToken, or "
       "flickr.auth.checkToken under --auth legacy) and prints \"USERNAME (NSID), LEVEL\". "
       "Starts no login. --json: nsid, username, fullname and perms.",
       RunWhoami},
      {"call", "METHOD [NAME=VALUE ...]", 1, SIZE_MAX, TScope::Client,
       "call any method of the service",
       "Calls the method with the parameters given, each NAME=VALUE sent byte for byte (a value "
       "may hold \"=\"), and prints the answer as the service sent it. Logs in at the level "
       "the method needs, by the library's table of methods; a call that the held level cannot "
       "make is refused before it is sent, and a method missing from the table goes out as "
       "asked. A failure answer prints \"Error: CODE=MESSAGE\".\n"
       "--json asks for the service's JSON form; --all walks every page of a listing and "
       "prints each item as one JSON object a line, ready for jq:\n"
       "  corvane call flickr.photos.search user_id=me --all | jq -r .title",
       RunCallCommand},
      {"sandbox", "[--port N] [--data FILE]", 0, 0, TScope::Sandbox,
       "run the local sandbox in the foreground",
       "Serves the service's REST endpoint, login page and upload endpoint on 127.0.0.1 until "
       "SIGINT or SIGTERM, prints their three URLs, and names the demo application's "
       "credentials on standard error.",
       RunSandbox},
  };
  return commands;
}

// A pipe whose reader left early, as `corvane photos | head` does, polls as
// an error; unlike a full disk, that is nothing to tell the user about.
bool OutputReaderGone() {
  // A timeout of 0 makes poll report the current state of standard output without blocking.
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  // poll returns 1 when its one descriptor has an event, and of those events only an error counts
  // as a reader that left.
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// Lines or a token that never reached their reader are no success.
int CheckedOutput(int code) {
  // Flushing first makes a failed buffered write show up in the stream's state before that state
  // is tested.
  std::cout.flush();
  if (std::cout) return code;
  if (!OutputReaderGone()) std::cerr << "corvane: cannot write standard output\n";
  // Lost output turns success into failure but keeps a failure status already given: 0 becomes 1,
  // while 2 stays 2.
  return code == ExitOk ? ExitCommandError : code;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe then fails the write instead of ending the process, with
  // or without the embedded sandbox, whose server ignores SIGPIPE anyway.
  ::signal(SIGPIPE, SIG_IGN);
  // The build's own generator of the manual page; no option of the table.
  if (argc == 2 && argv[1] == std::string_view("--man")) {
    // Reached only when --man is the sole argument; with more arguments the line goes to Parse
    // like any other.
    PrintManPage(std::cout, Commands());
    return CheckedOutput(ExitOk);
  }
  // Shared by every usage failure, so each prints the same hint on standard error and exits with
  // 2.
  const auto usage = [](const EUsage& error) {
    std::cerr << "corvane: " << error.what() << "\nRun 'corvane --help' for usage.\n";
    return ExitUsage;
  };
  // The build's own generator of the shell completion; no option either.
  if (argc == 3 && argv[1] == std::string_view("--completion")) {
    try {
      // The argument after --completion goes to PrintCompletion as given; an EUsage it raises is
      // reported like any other usage error.
      PrintCompletion(std::cout, argv[2], Commands());
    } catch (const EUsage& error) {
      return usage(error);
    }
    return CheckedOutput(ExitOk);
  }
  TInvocation call;
  try {
    // Parse runs only after the two build-time outputs have been handled, so --man and
    // --completion never reach the option table.
    call = Parse(argc, argv, Commands());
  } catch (const EUsage& error) {
    return usage(error);
  }
  // Help is tested before Version, so a line with both prints help. With a command named, only
  // that command's help is printed.
  if (call.Options.Help) {
    if (call.Command) {
      PrintCommandHelp(std::cout, *call.Command);
    } else {
      PrintHelp(std::cout, Commands());
    }
    return CheckedOutput(ExitOk);
  }
  if (call.Options.Version) {
    // CORVANE_VERSION must expand to a string literal, because it is joined to its neighbours by
    // literal concatenation.
    std::cout << "corvane " CORVANE_VERSION "\n";
    return CheckedOutput(ExitOk);
  }
  try {
    // The command's own status passes through CheckedOutput, so a 0 can still become 1 when the
    // command's output was lost.
    return CheckedOutput(call.Command->Run(call.Options, call.Args));
  } catch (const EUsage& error) {
    return usage(error);
  } catch (const std::exception& error) {
    // Every message is UTF-8 here: a command passes the library's on in it.
    std::cerr << "corvane: " << ConcealToken(error.what(), GivenToken(call.Options)) << '\n';
    // A failure that a command raises, rather than returns, is treated as a set-up failure and
    // exits with 3.
    return ExitSetup;
  }
}
