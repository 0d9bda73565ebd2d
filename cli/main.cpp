#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Credentials.h"
#include "Foreground.h"
#include "Sandbox.h"
#include "Settings.h"
#include "TerminalHost.h"

namespace {

using namespace corvane;
using namespace std::string_view_literals;

enum TExit { ExitOk = 0, ExitCommandError = 1, ExitUsage = 2, ExitSetup = 3 };

class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOptions {
  std::optional<std::string> ApiKey;
  std::optional<std::string> SharedSecret;
  std::optional<std::string> Token;
  std::optional<std::string> RestUrl;
  std::optional<std::string> AuthUrl;
  std::optional<std::string> UploadUrl;
  std::optional<std::string> Auth;
  std::optional<std::string> CaFile;
  std::optional<std::string> Text;
  std::optional<int> Retries;
  std::optional<int> CallsPerHour;
  std::string Perms = "read";
  bool NoAuth = false;
  bool ForceSandbox = false;
  bool Help = false;
  sandbox::TOptions Sandbox;
};

// Which commands an option belongs to.
enum class TScope { Client, Sandbox, Any };

struct TOption {
  const char* Name;
  const char* Value;  // placeholder of the value; null for a switch
  TScope Scope;
  const char* Help;
  std::function<void(TOptions&, const std::string&)> Set;
};

// The sandbox's own options, the same as corvane-sandbox takes, before the
// first option of any command.
std::vector<TOption> WithSandboxOptions(std::vector<TOption> options) {
  auto at = std::find_if(options.begin(), options.end(),
                         [](const TOption& o) { return o.Scope == TScope::Any; });
  for (const auto& option : sandbox::ForegroundOptions()) {
    auto set = [set = option.Set](TOptions& o, const std::string& v) {
      try {
        set(o.Sandbox, v);
      } catch (const std::invalid_argument& e) {
        throw EUsage(e.what());
      }
    };
    at = std::next(
        options.insert(at, {option.Name, option.Value, TScope::Sandbox, option.Help, set}));
  }
  return options;
}

int Count(const char* name, const std::string& value) {
  try {
    return app::ParseCount(name, value);
  } catch (const Exception& e) {
    throw EUsage(e.what());
  }
}

// A setter that takes one of the listed values into field; any other value
// is a usage failure that names them all.
template <class F>
std::function<void(TOptions&, const std::string&)> OneOf(std::string option,
                                                         std::vector<std::string> values,
                                                         F TOptions::*field) {
  return [option = std::move(option), values = std::move(values), field](TOptions& o,
                                                                         const std::string& v) {
    if (std::find(values.begin(), values.end(), v) == values.end()) {
      std::string taken;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) taken += i + 1 == values.size() ? " or " : ", ";
        taken += values[i];
      }
      throw EUsage(option + " takes " + taken + ", not '" + v + "'");
    }
    o.*field = v;
  };
}

const std::vector<TOption>& Options() {
  static const std::vector<TOption> options = WithSandboxOptions({
      {"--api-key", "K", TScope::Client,
       "the application's API key; else CORVANE_API_KEY, else the config file",
       [](TOptions& o, const std::string& v) { o.ApiKey = v; }},
      {"--shared-secret", "S", TScope::Client,
       "its shared secret; else CORVANE_SHARED_SECRET, else the config file",
       [](TOptions& o, const std::string& v) { o.SharedSecret = v; }},
      {"--token", "T", TScope::Client,
       "the token of an earlier --auth legacy login; prefer the variable CORVANE_TOKEN, since "
       "other users can see command lines",
       [](TOptions& o, const std::string& v) { o.Token = v; }},
      {"--perms", "LEVEL", TScope::Client,
       "the permission level to authenticate at: read (default), write or delete",
       OneOf("--perms", {"read", "write", "delete"}, &TOptions::Perms)},
      {"--auth", "oauth|legacy", TScope::Client,
       "how to log in and sign: oauth (default) or legacy, the frob login; else CORVANE_AUTH, "
       "else the config file's auth",
       OneOf("--auth", {"oauth", "legacy"}, &TOptions::Auth)},
      {"--text", "cp1252|utf-8", TScope::Client,
       "how the service's texts are printed: utf-8 (default), as the service sends them, or "
       "cp1252, the library's Windows-1252, in which a character it lacks shows as \"¿\"; "
       "else CORVANE_TEXT, else the config file's text",
       OneOf("--text", {"utf-8", "cp1252"}, &TOptions::Text)},
      {"--no-auth", nullptr, TScope::Client,
       "do not authenticate: calls go unsigned and without a token",
       [](TOptions& o, const std::string&) { o.NoAuth = true; }},
      {"--rest-url", "U", TScope::Client, "the REST endpoint; else the config file, else Flickr's",
       [](TOptions& o, const std::string& v) { o.RestUrl = v; }},
      {"--auth-url", "U", TScope::Client, "the login page; else the config file, else Flickr's",
       [](TOptions& o, const std::string& v) { o.AuthUrl = v; }},
      {"--upload-url", "U", TScope::Client,
       "the upload endpoint; else the config file, else Flickr's",
       [](TOptions& o, const std::string& v) { o.UploadUrl = v; }},
      {"--ca-file", "FILE", TScope::Client,
       "the CA certificates (PEM) that the service's certificate must chain to; else the "
       "config file's ca_file, else CURL_CA_BUNDLE, else the system's",
       [](TOptions& o, const std::string& v) { o.CaFile = v; }},
      {"--retries", "N", TScope::Client,
       "tries after the first when a call meets a refused or reset connection, HTTP 429, 500, "
       "502, 503 or 504, or the service's code 105, with a growing wait that stderr names; 0 "
       "turns retrying off; else the config file's retries, else 2",
       [](TOptions& o, const std::string& v) { o.Retries = Count("--retries", v); }},
      {"--calls-per-hour", "N", TScope::Client,
       "start at most N calls to the service in any hour, waiting when needed; else the config "
       "file's calls_per_hour, else no limit",
       [](TOptions& o, const std::string& v) { o.CallsPerHour = Count("--calls-per-hour", v); }},
      {"--sandbox", nullptr, TScope::Client,
       "use the embedded sandbox even when an API key is configured",
       [](TOptions& o, const std::string&) { o.ForceSandbox = true; }},
      {"--help", nullptr, TScope::Any, "show this help",
       [](TOptions& o, const std::string&) { o.Help = true; }},
  });
  return options;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The text mode of the library's failure messages: the session's, once a
// client set-up has chosen it; before that, messages are our own UTF-8.
TTextMode failureTextMode = tmUtf8;

std::string GivenToken(const TOptions& options) {
  if (options.Token) return *options.Token;
  return Env("CORVANE_TOKEN");
}

// The set-up that every client command shares: settings from the command
// line over the environment and the config file, and the service they choose.
class TClientSetup {
 public:
  explicit TClientSetup(const TOptions& options)
      : service_(Settings(options), options.ForceSandbox), session_(service_.NewSession()) {
    // Given endpoints win even over the embedded sandbox's.
    if (options.RestUrl) session_.RestBaseUrl = *options.RestUrl;
    if (options.AuthUrl) session_.AuthBaseUrl = *options.AuthUrl;
    if (options.UploadUrl) session_.UploadUrl = *options.UploadUrl;
    session_.Token = GivenToken(options);
    session_.UseAuthentication = !options.NoAuth;
    session_.AuthLevel = options.Perms;
    failureTextMode = session_.TextMode;
    if (OAuth() && options.Token) {
      // Silently dropping it would run the command as someone else, or as no one.
      throw Exception(
          "--token takes a token of the legacy login; under OAuth run 'corvane login' or set "
          "CORVANE_OAUTH_TOKEN and CORVANE_OAUTH_TOKEN_SECRET, or add --auth legacy");
    }
    if (OAuth()) LoadPair();
  }

  app::TSession& Session() { return session_; }
  bool OAuth() const { return session_.Signing == fsOAuth; }
  // The embedded sandbox's tokens die with it, so none is saved or loaded.
  bool OnEmbeddedSandbox() const { return service_.IsSandbox(); }

  // On the embedded sandbox, and only there, the OAuth login needs no user.
  void Prepare(cli::TTerminalHost& host) const {
    if (!OAuth()) return;
    host.QuietBrowser();
    const std::string origin = service_.SandboxOrigin();
    if (!origin.empty() && session_.AuthBaseUrl.starts_with(origin + "/")) {
      host.AuthorizeOnSandbox(origin);
    }
  }

 private:
  // CORVANE_OAUTH_TOKEN and CORVANE_OAUTH_TOKEN_SECRET over the saved pair.
  void LoadPair() {
    session_.Token = Env("CORVANE_OAUTH_TOKEN");
    session_.TokenSecret = Env("CORVANE_OAUTH_TOKEN_SECRET");
    if (!session_.Token.empty() || !session_.TokenSecret.empty() || OnEmbeddedSandbox()) return;
    if (const auto saved = app::LoadCredentials(app::CredentialsFilePath())) {
      session_.Token = saved->Token;
      session_.TokenSecret = saved->TokenSecret;
    }
  }

  static app::TSettings Settings(const TOptions& options) {
    app::TSettings settings = app::LoadSettings();
    if (options.Auth) settings.Auth = *options.Auth;
    if (options.Text) settings.Text = *options.Text;
    if (options.ApiKey) settings.ApiKey = *options.ApiKey;
    if (options.SharedSecret) settings.SharedSecret = *options.SharedSecret;
    if (options.RestUrl) settings.RestBaseUrl = *options.RestUrl;
    if (options.AuthUrl) settings.AuthBaseUrl = *options.AuthUrl;
    if (options.UploadUrl) settings.UploadUrl = *options.UploadUrl;
    if (options.CaFile) settings.CaFile = *options.CaFile;
    if (options.Retries) settings.Retries = *options.Retries;
    if (options.CallsPerHour) settings.CallsPerHour = *options.CallsPerHour;
    return settings;
  }

  app::TService service_;
  app::TSession session_;
};

using TDemoCommand = bool (*)(app::TSession&, app::TCommandHost&, const std::string&);
using TRun = std::function<int(const TOptions&, const std::vector<std::string>&)>;

TRun ClientCommand(TDemoCommand command) {
  return [command](const TOptions& options, const std::vector<std::string>& args) {
    TClientSetup setup(options);
    cli::TTerminalHost host(std::cout, setup.Session().Token, setup.Session().TextMode);
    setup.Prepare(host);
    const bool ok = command(setup.Session(), host, args.empty() ? std::string() : args[0]);
    return ok ? ExitOk : ExitCommandError;
  };
}

// The token goes to standard output alone; the set-up lines go to standard
// error, where they cannot spoil `$(corvane login)`.
int RunLogin(const TOptions& options, const std::vector<std::string>&) {
  TClientSetup setup(options);
  app::TSession& session = setup.Session();
  session.UseAuthentication = true;
  cli::TTerminalHost host(std::cerr, session.Token, session.TextMode);
  setup.Prepare(host);
  const auto flickr = app::GetFlickr(session, host);
  if (!flickr) return ExitCommandError;
  if (!setup.OAuth()) {
    std::cout << session.Token << std::endl;
    return ExitOk;
  }
  if (setup.OnEmbeddedSandbox()) {
    std::cerr << "corvane: the embedded sandbox ends with this run, so nothing is saved\n";
  } else {
    app::SaveCredentials(app::CredentialsFilePath(),
                         {flickr->Token, flickr->TokenSecret, flickr->Perms, flickr->UserNsid,
                          flickr->UserName, flickr->UserFullName});
  }
  std::cerr << "Logged in as " << cli::TerminalText(flickr->UserName, session.TextMode) << " ("
            << cli::TerminalText(flickr->UserNsid, session.TextMode) << "), " << flickr->Perms
            << std::endl;
  return ExitOk;
}

int RunLogout(const TOptions&, const std::vector<std::string>&) {
  const auto path = app::CredentialsFilePath();
  if (app::DeleteCredentials(path)) {
    std::cerr << "Logged out: removed " << path.string() << '\n';
  } else {
    std::cerr << "Not logged in: there is no " << path.string() << '\n';
  }
  return ExitOk;
}

// Asks the service about the held token; starts no login.
int RunWhoami(const TOptions& options, const std::vector<std::string>&) {
  TClientSetup setup(options);
  app::TSession& session = setup.Session();
  if (session.Token.empty()) {
    std::cerr << "corvane: not logged in; run corvane login\n";
    return ExitCommandError;
  }
  session.UseAuthentication = false;
  cli::TTerminalHost host(std::cerr, session.Token, session.TextMode);
  const auto flickr = app::GetFlickr(session, host);
  if (setup.OAuth()) {
    flickr->Token = session.Token;
    flickr->TokenSecret = session.TokenSecret;
    flickr->OAuthCheckToken();
  } else {
    flickr->Authenticate(session.Token, "read");
  }
  std::cout << cli::TerminalText(flickr->UserName, session.TextMode) << " ("
            << cli::TerminalText(flickr->UserNsid, session.TextMode) << "), " << flickr->Perms
            << std::endl;
  return ExitOk;
}

int RunSandbox(const TOptions& options, const std::vector<std::string>&) {
  sandbox::RunInForeground(options.Sandbox, std::cout, std::cerr, "corvane: sandbox with ");
  return ExitOk;
}

struct TCommand {
  const char* Name;
  const char* Args;  // as shown in the usage line
  std::size_t MinArgs;
  std::size_t MaxArgs;
  TScope Scope;
  const char* Summary;
  const char* Help;
  TRun Run;
};

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"find-user", "EMAIL", 1, 1, TScope::Client, "find a user by e-mail address",
       "Writes the user's id, user name, real name and location.",
       ClientCommand(app::FindUserByEmail)},
      {"contacts", "EMAIL", 1, 1, TScope::Client, "list the user's public contacts",
       "Writes the public contacts of the user with this e-mail address, one per line.",
       ClientCommand(app::ShowUserContacts)},
      {"tags", "EMAIL", 1, 1, TScope::Client, "list the user's tags",
       "Writes the tags of the user with this e-mail address, one per line.",
       ClientCommand(app::ShowUserTags)},
      {"photos", "EMAIL", 1, 1, TScope::Client, "list the user's photos",
       "Writes the first page of the user's photos: the paging numbers, then id and title of "
       "each photo.",
       ClientCommand(app::ShowUserPhotos)},
      {"photosets", "EMAIL", 1, 1, TScope::Client, "list the user's photosets and their photos",
       "Writes each photoset of the user with its title and number of photos, then its photos.",
       ClientCommand(app::ShowUserPhotosets)},
      {"browse", "[CAT_ID]", 0, 1, TScope::Client, "browse a group category",
       "Writes the sub-categories and groups of the group category CAT_ID, or of the top level "
       "without it. Needs authentication at any level.",
       ClientCommand(app::BrowseCategory)},
      {"upload", "PATH", 1, 1, TScope::Client, "upload a photo file",
       "Uploads the file without title, description or tags, then writes the title the service "
       "gave it. Shows a progress bar on standard error when that is a terminal.",
       ClientCommand(app::UploadPhoto)},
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
      {"logout", "", 0, 0, TScope::Client, "forget the saved token pair",
       "Deletes the credentials file of corvane login.", RunLogout},
      {"whoami", "", 0, 0, TScope::Client, "show the logged-in user and level",
       "Asks the service about the held token (flickr.auth.oauth.checkToken, or "
       "flickr.auth.checkToken under --auth legacy) and prints \"USERNAME (NSID), LEVEL\". "
       "Starts no login.",
       RunWhoami},
      {"sandbox", "[--port N] [--data FILE]", 0, 0, TScope::Sandbox,
       "run the local sandbox in the foreground",
       "Serves the service's REST endpoint, login page and upload endpoint on 127.0.0.1 until "
       "SIGINT or SIGTERM, prints their three URLs, and names the demo application's "
       "credentials on standard error.",
       RunSandbox},
  };
  return commands;
}

bool InScope(TScope option, TScope command) {
  return option == TScope::Any || option == command;
}

// Writes text from column on, broken at spaces before column 80; every line
// after the first, also after a line feed in text, starts at column.
void PrintWrapped(std::ostream& out, std::string_view text, std::size_t column) {
  constexpr std::size_t kWidth = 79;
  const std::string indent(column, ' ');
  std::size_t at = column;
  bool lineStart = true;
  const auto newLine = [&] {
    out << '\n' << indent;
    at = column;
    lineStart = true;
  };
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    if (!lineStart && at + 1 + word.size() > kWidth) newLine();
    if (!lineStart) {
      out << ' ';
      ++at;
    }
    out << word;
    at += word.size();
    lineStart = false;
    if (end < text.size() && text[end] == '\n') newLine();
    start = end + 1;
  }
  out << '\n';
}

void PrintTwoColumns(std::ostream& out, std::string left, std::string_view right) {
  constexpr std::size_t kColumn = 22;
  out << "  " << left;
  if (left.size() + 3 > kColumn) {
    out << '\n' << std::string(kColumn, ' ');
  } else {
    out << std::string(kColumn - 2 - left.size(), ' ');
  }
  PrintWrapped(out, right, kColumn);
}

void PrintOptions(std::ostream& out, TScope scope) {
  for (const TOption& option : Options()) {
    if (!InScope(option.Scope, scope)) continue;
    std::string left = option.Name;
    if (option.Value) left += std::string(" ") + option.Value;
    PrintTwoColumns(out, left, option.Help);
  }
}

void PrintHelp(std::ostream& out) {
  out << "Usage: corvane [options] COMMAND [ARGUMENT]\n"
         "       corvane sandbox [--port N] [--data FILE]\n\n";
  PrintWrapped(out,
               "Runs the commands of the Corvane demo window against the Flickr service, or a "
               "local sandbox of it, and prints the lines that the window shows, in UTF-8.",
               0);
  out << "\nCommands:\n";
  for (const TCommand& command : Commands()) {
    PrintTwoColumns(out, std::string(command.Name) + " " + command.Args, command.Summary);
  }
  out << "\nOptions:\n";
  PrintOptions(out, TScope::Client);
  out << '\n';
  PrintWrapped(out,
               "Keep the token in CORVANE_TOKEN rather than passing --token: other users can "
               "see a command line, but not the environment.",
               0);
  PrintWrapped(out,
               "Without an API key from the options, the environment or " +
                   app::ConfigFilePath().string() +
                   ", each command talks to a sandbox started for it alone.",
               0);
  out << '\n';
  PrintWrapped(out,
               "Exit status: 0 done; 1 the command wrote an \"Error: \" line, or its output "
               "could not be written; 2 usage error; 3 set-up failure, with the message on "
               "standard error.",
               0);
  out << "\nRun 'corvane COMMAND --help' for a command's details.\n";
}

void PrintCommandHelp(std::ostream& out, const TCommand& command) {
  out << "Usage: corvane " << (command.Scope == TScope::Client ? "[options] " : "") << command.Name;
  if (*command.Args) out << ' ' << command.Args;
  out << "\n\n";
  PrintWrapped(out, command.Help, 0);
  out << "\nOptions:\n";
  PrintOptions(out, command.Scope);
}

struct TInvocation {
  TOptions Options;
  const TCommand* Command = nullptr;
  std::vector<std::string> Args;
};

TInvocation Parse(int argc, char** argv) {
  TInvocation call;
  std::vector<std::string> positional;
  std::vector<const TOption*> given;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const auto equals = arg.find('=');
    const std::string name = arg == "-h" ? "--help" : arg.substr(0, equals);
    const auto option = std::find_if(Options().begin(), Options().end(),
                                     [&](const TOption& o) { return name == o.Name; });
    if (option == Options().end()) throw EUsage("unknown option '" + arg + "'");
    std::string value;
    if (!option->Value) {
      if (equals != std::string::npos) throw EUsage(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw EUsage(name + " needs a value");
    }
    option->Set(call.Options, value);
    given.push_back(&*option);
  }

  if (positional.empty()) {
    if (call.Options.Help) return call;
    throw EUsage("no command given");
  }
  const auto command = std::find_if(Commands().begin(), Commands().end(),
                                    [&](const TCommand& c) { return positional[0] == c.Name; });
  if (command == Commands().end()) throw EUsage("unknown command '" + positional[0] + "'");
  call.Command = &*command;
  for (const TOption* option : given) {
    if (!InScope(option->Scope, command->Scope)) {
      throw EUsage(std::string(option->Name) + " does not apply to " + command->Name);
    }
  }
  // The login is the authentication, which cannot be switched off.
  if (call.Options.NoAuth && command->Name == "login"sv) {
    throw EUsage("--no-auth does not apply to login");
  }
  call.Args.assign(positional.begin() + 1, positional.end());
  if (call.Options.Help) return call;
  if (call.Args.size() < command->MinArgs) {
    throw EUsage(std::string(command->Name) + " needs " + command->Args);
  }
  if (call.Args.size() > command->MaxArgs) {
    throw EUsage("too many arguments for " + std::string(command->Name));
  }
  return call;
}

}  // namespace

// A pipe whose reader left early, as `corvane photos | head` does, polls as
// an error; unlike a full disk, that is nothing to tell the user about.
bool OutputReaderGone() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// Lines or a token that never reached their reader are no success.
int CheckedOutput(int code) {
  std::cout.flush();
  if (std::cout) return code;
  if (!OutputReaderGone()) std::cerr << "corvane: cannot write standard output\n";
  return code == ExitOk ? ExitCommandError : code;
}

int main(int argc, char** argv) {
  // A closed pipe then fails the write instead of ending the process, with
  // or without the embedded sandbox, whose server ignores SIGPIPE anyway.
  ::signal(SIGPIPE, SIG_IGN);
  TInvocation call;
  try {
    call = Parse(argc, argv);
  } catch (const EUsage& error) {
    std::cerr << "corvane: " << error.what() << "\nRun 'corvane --help' for usage.\n";
    return ExitUsage;
  }
  if (call.Options.Help) {
    if (call.Command) {
      PrintCommandHelp(std::cout, *call.Command);
    } else {
      PrintHelp(std::cout);
    }
    return CheckedOutput(ExitOk);
  }
  try {
    return CheckedOutput(call.Command->Run(call.Options, call.Args));
  } catch (const std::exception& error) {
    std::cerr << "corvane: "
              << cli::ConcealToken(cli::TerminalText(error.what(), failureTextMode),
                                   GivenToken(call.Options))
              << '\n';
    return ExitSetup;
  }
}
