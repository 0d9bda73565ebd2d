/*
 * Defines the option table and parses the command line. Each table entry pairs a name, value
 * placeholder, scope, help text and accepted values with a setter lambda that writes into
 * TOptions. The sandbox's foreground options are spliced in before the first option of scope Any.
 * Parse resolves each option, runs its setter and turns refusals into EUsage. It then picks the
 * command from the first positional word and checks that every given option applies to it and that
 * the argument count fits. InScope and AppliesTo decide which options a command takes.
 */
#include "Options.h"

#include <algorithm>
#include <string_view>

#include "Choices.h"
#include "Foreground.h"

namespace corvane::cli {

namespace {

using namespace std::string_view_literals;

// The sandbox's own options, the same as corvane-sandbox takes, before the
// first option of any command.
std::vector<TOption> WithSandboxOptions(std::vector<TOption> options) {
  // Insertion starts at the first Any-scope option, or at the end if there is none. Stepping past
  // each inserted element keeps the sandbox options in their own order.
  auto at = std::find_if(options.begin(), options.end(),
                         [](const TOption& o) { return o.Scope == TScope::Any; });
  for (const auto& option : sandbox::ForegroundOptions()) {
    // This adapts the sandbox's setter, which writes a sandbox settings struct, to write
    // o.Sandbox; the init-capture copies that setter into the lambda.
    auto set = [set = option.Set](TOptions& o, const std::string& v) { set(o.Sandbox, v); };
    at = std::next(options.insert(
        at, {option.Name, option.Value, TScope::Sandbox, option.Help, {}, std::move(set)}));
  }
  return options;
}

// A setting of the command line that takes any text.
TOption Text(const char* name, const char* value, const char* help,
             std::optional<std::string> app::TGivenSettings::*field) {
  // field is a member pointer into TGivenSettings, so one helper serves every text setting; the
  // value is stored as given, without checks.
  return {name, value, TScope::Client,
          help, {},    [field](TOptions& o, const std::string& v) { o.Settings.*field = v; }};
}

// A setting of the command line that takes one of choices.
template <class E>
TOption Choice(const char* name, const char* value, const char* help,
               const app::TChoices<E>& choices, std::optional<E> app::TGivenSettings::*field) {
  // The accepted names feed help and completion; Parse turns a name the choices refuse into a
  // usage error.
  return {name,
          value,
          TScope::Client,
          help,
          choices.Names().List(),
          [name, &choices, field](TOptions& o, const std::string& v) {
            o.Settings.*field = choices.Parse(name, v);
          }};
}

// ParseCount validates the number; Parse converts what it throws into EUsage.
TOption Count(const char* name, const char* help, std::optional<int> app::TGivenSettings::*field) {
  return {name, "N", TScope::Client, help, {}, [name, field](TOptions& o, const std::string& v) {
            o.Settings.*field = app::ParseCount(name, v);
          }};
}

// A null value placeholder makes Parse reject "--name=..." and never read a following argument;
// the setter ignores its value.
TOption Switch(const char* name, TScope scope, const char* help, bool TOptions::*field) {
  return {name, nullptr, scope,
          help, {},      [field](TOptions& o, const std::string&) { o.*field = true; }};
}

// BackupSwitch is like Switch, but sets one of the backup flags in o.Backup and has scope Backup.
TOption BackupSwitch(const char* name, const char* help, bool TBackupFlags::*field) {
  return {name, nullptr, TScope::Backup,
          help, {},      [field](TOptions& o, const std::string&) {
            o.Backup.*field = true; }};
}

}  // namespace

const std::vector<TOption>& Options() {
  using G = app::TGivenSettings;
  // This function-local static is built once, on the first call, so the option pointers Parse
  // keeps stay valid. A non-empty command list at an entry's end, as for --json and --all, narrows
  // it to those commands.
  static const std::vector<TOption> options = WithSandboxOptions({
      Text("--api-key", "K",
           "the application's API key; else CORVANE_API_KEY, else the config file", &G::ApiKey),
      Text("--shared-secret", "S",
           "its shared secret; else CORVANE_SHARED_SECRET, else the config file", &G::SharedSecret),
      {"--token",
       "T",
       TScope::Client,
       "the token of an earlier --auth legacy login; prefer the variable CORVANE_TOKEN, since "
       "other users can see command lines",
       {},
       [](TOptions& o, const std::string& v) { o.Token = v; }},
      {"--perms", "LEVEL", TScope::Client,
       "the permission level to authenticate at: read (default), write or delete",
       app::PermsNames().List(),
       [](TOptions& o, const std::string& v) {
         // IndexOf is called only for its check: an unknown level throws before anything is
         // stored.
         app::PermsNames().IndexOf("--perms", v);
         o.Perms = v;
       }},
      Choice("--auth", "oauth|legacy",
             "how to log in and sign: oauth (default) or legacy, the frob login; else "
             "CORVANE_AUTH, else the config file's auth",
             app::AuthChoices(), &G::Signing),
      Choice("--text", "cp1252|utf-8",
             "how the service's texts are printed: utf-8 (default), as the service sends them, "
             "or cp1252, the library's Windows-1252, in which a character it lacks shows as "
             "\"¿\"; else CORVANE_TEXT, else the config file's text",
             app::TextChoices(), &G::TextMode),
      Switch("--no-auth", TScope::Client,
             "do not authenticate: calls go unsigned and without a token", &TOptions::NoAuth),
      Text("--rest-url", "U", "the REST endpoint; else the config file, else Flickr's",
           &G::RestBaseUrl),
      Text("--auth-url", "U", "the login page; else the config file, else Flickr's",
           &G::AuthBaseUrl),
      Text("--upload-url", "U", "the upload endpoint; else the config file, else Flickr's",
           &G::UploadUrl),
      Text("--ca-file", "FILE",
           "the CA certificates (PEM) that the service's certificate must chain to; else the "
           "config file's ca_file, else CURL_CA_BUNDLE, else the system's",
           &G::CaFile),
      Count("--retries",
            "tries after the first when a call meets a refused or reset connection, HTTP 429, "
            "500, 502, 503 or 504, or the service's code 105, with a growing wait that stderr "
            "names; 0 turns retrying off; else the config file's retries, else 2",
            &G::Retries),
      Count("--calls-per-hour",
            "start at most N calls to the service in any hour, waiting when needed; else the "
            "config file's calls_per_hour, else no limit",
            &G::CallsPerHour),
      {"--json",
       nullptr,
       TScope::Client,
       "print JSON. find-user, contacts, tags, photos, photosets, browse, upload, whoami: one "
       "object a line (JSON Lines) with the service's own names, texts in UTF-8 whatever "
       "--text says, and a failure as {\"error\":{\"code\":N,\"message\":\"...\"}} at the "
       "same exit status (code 0 for a failure that is no answer of the service). upload of "
       "folders or several files: an object for each file (path, outcome, photo_id or "
       "message), then the counts. backup: one object of the counts, gone photos and "
       "failures. call: the service's JSON form (format=json, nojsoncallback=1)",
       {},
       [](TOptions& o, const std::string&) { o.Json = true; },
       {"call", "find-user", "contacts", "tags", "photos", "photosets", "browse", "upload",
        "whoami", "backup"}},
      {"--all",
       nullptr,
       TScope::Client,
       "call: walk every page of a listing (per_page 500 unless given) and print each item as "
       "one JSON object a line",
       {},
       [](TOptions& o, const std::string&) { o.All = true; },
       {"call"}},
      Switch("--sandbox", TScope::Client,
             "use the embedded sandbox even when an API key is configured",
             &TOptions::ForceSandbox),
      Switch("--version", TScope::Any, "show the version", &TOptions::Version),
      {"--user",
       "EMAIL|NSID",
       TScope::Backup,
       "save this user's public photos instead of your own account's",
       {},
       [](TOptions& o, const std::string& v) { o.Backup.User = v; }},
      {"--jobs",
       "N",
       TScope::Transfer,
       "downloads (backup, default 4) or uploads (upload, default 2) at once, 1 to 16",
       {},
       [](TOptions& o, const std::string& v) {
         // The number is parsed first, then its range is checked: "0" gives "--jobs takes 1 to 16,
         // not 0". Scope Transfer means one value serves both backup and upload.
         const int jobs = app::ParseCount("--jobs", v);
         if (jobs < 1 || jobs > 16) throw EUsage("--jobs takes 1 to 16, not " + v);
         o.Backup.Jobs = jobs;
         o.Upload.Jobs = jobs;
         o.Upload.Given = true;
       }},
      BackupSwitch("--albums",
                   "also DIR/albums/TITLE/ per album, holding hard links (else symbolic links) "
                   "to its photos",
                   &TBackupFlags::Albums),
      BackupSwitch("--full",
                   "for new and changed photos also their notes and tag authors, comments, "
                   "EXIF, albums and groups: four calls more per photo",
                   &TBackupFlags::Full),
      {"--dry-run",
       nullptr,
       TScope::Transfer,
       "backup: say what would be fetched and how many calls it would spend; write nothing. "
       "upload: say what would be sent and what skipped; send nothing",
       {},
       [](TOptions& o, const std::string&) {
         // Both commands take --dry-run, so both sets are marked; Given records that an upload
         // option was used.
         o.Backup.DryRun = true;
         o.Upload.DryRun = true;
         o.Upload.Given = true;
       }},
      {"--visibility",
       "WHO",
       TScope::Upload,
       "who may see the uploaded photos: public, private, friends, family or friends-family; "
       "else the account's default",
       {"public", "private", "friends", "family", "friends-family"},
       [](TOptions& o, const std::string& v) {
         using V = TUploadVisibility;
         // This list of names must match the accepted values given just above for help and
         // completion.
         static const std::pair<const char*, V> kNames[] = {{"public", V::Public},
                                                            {"private", V::Private},
                                                            {"friends", V::Friends},
                                                            {"family", V::Family},
                                                            {"friends-family", V::FriendsFamily}};
         const auto found = std::find_if(std::begin(kNames), std::end(kNames),
                                         [&](const auto& name) { return v == name.first; });
         // An unknown name is refused here directly as EUsage, not through a choices table.
         if (found == std::end(kNames)) {
           throw EUsage(
               "--visibility takes public, private, friends, family or "
               "friends-family, not '" +
               v + "'");
         }
         o.Upload.Visibility = found->second;
         o.Upload.Given = true;
       }},
      {"--tags",
       "\"A B\"",
       TScope::Upload,
       "tags for every uploaded file, blank-separated; \"two words\" in quotes make one tag",
       {},
       [](TOptions& o, const std::string& v) {
         // Each upload setter marks Given besides storing its value.
         o.Upload.Tags = v;
         o.Upload.Given = true;
       }},
      {"--album",
       "NAME",
       TScope::Upload,
       "put the uploaded files in this album, made when missing with the first one as cover",
       {},
       [](TOptions& o, const std::string& v) {
         o.Upload.Album = v;
         o.Upload.Given = true;
       }},
      {"--album-per-folder",
       nullptr,
       TScope::Upload,
       "put each folder's files in an album named after the folder",
       {},
       [](TOptions& o, const std::string&) {
         // Like --album, it only stores its value and marks Given; the album name comes from each
         // folder at upload time.
         o.Upload.AlbumPerFolder = true;
         o.Upload.Given = true;
       }},
      Switch("--help", TScope::Any, "show this help", &TOptions::Help),
  });
  return options;
}

// Scope Any fits every command, and an exact match always fits. Client and Transfer options also
// fit backup and upload, so --jobs (Transfer) is accepted by backup but not by a plain client
// command. Sandbox options fit only sandbox-scope commands.
bool InScope(TScope Option, TScope Command) {
  const bool transfer = Command == TScope::Backup || Command == TScope::Upload;
  return Option == TScope::Any || Option == Command ||
         ((Option == TScope::Client || Option == TScope::Transfer) && transfer);
}

// An empty command list means every command in scope; otherwise the command's name must appear in
// it.
bool AppliesTo(const TOption& Option, const TCommand& Command) {
  return InScope(Option.Scope, Command.Scope) &&
         (Option.Commands.empty() || std::find(Option.Commands.begin(), Option.Commands.end(),
                                               Command.Name) != Option.Commands.end());
}

TInvocation Parse(int argc, const char* const* argv, std::span<const TCommand> Commands) {
  TInvocation call;
  std::vector<std::string> positional;
  std::vector<const TOption*> given;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-", any word not starting with a dash, and everything after "--" are positional;
    // options may come before or after the command.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const auto equals = arg.find('=');
    // "-h" is the only short alias. The name ends at the first "=", so "-h=x" becomes --help with
    // a value and is refused.
    const std::string name = arg == "-h" ? "--help" : arg.substr(0, equals);
    const auto option = std::find_if(Options().begin(), Options().end(),
                                     [&](const TOption& o) { return name == o.Name; });
    if (option == Options().end()) throw EUsage("unknown option '" + arg + "'");
    std::string value;
    // A value comes after "=", or else from the next argument, which is consumed even when it
    // begins with a dash.
    if (!option->Value) {
      if (equals != std::string::npos) throw EUsage(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw EUsage(name + " needs a value");
    }
    // Refusals from setters, including bad numbers, become usage errors.
    try {
      option->Set(call.Options, value);
    } catch (const Exception& refused) {
      throw EUsage(refused.what());
    } catch (const std::invalid_argument& refused) {
      throw EUsage(refused.what());
    }
    // Applicability is checked only once the command is known, after all arguments have been read.
    given.push_back(&*option);
  }

  if (positional.empty()) {
    // Without a command, only --help or --version may stand alone.
    if (call.Options.Help || call.Options.Version) return call;
    throw EUsage("no command given");
  }
  const auto command = std::find_if(Commands.begin(), Commands.end(),
                                    [&](const TCommand& c) { return positional[0] == c.Name; });
  if (command == Commands.end()) throw EUsage("unknown command '" + positional[0] + "'");
  call.Command = &*command;
  for (const TOption* option : given) {
    if (!AppliesTo(*option, *command)) {
      throw EUsage(std::string(option->Name) + " does not apply to " + command->Name);
    }
  }
  // The login is the authentication, which cannot be switched off.
  if (call.Options.NoAuth && command->Name == "login"sv) {
    throw EUsage("--no-auth does not apply to login");
  }
  call.Args.assign(positional.begin() + 1, positional.end());
  // Help returns before the count checks, so "corvane backup --help" works without a folder.
  if (call.Options.Help) return call;
  // The usage message names the expected arguments from the command's Args text.
  if (call.Args.size() < command->MinArgs) {
    throw EUsage(std::string(command->Name) + " needs " + command->Args);
  }
  if (call.Args.size() > command->MaxArgs) {
    throw EUsage("too many arguments for " + std::string(command->Name));
  }
  return call;
}

}  // namespace corvane::cli
