#pragma once

#include <corvane/FolderUpload.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "Settings.h"

// The command line as data: the option table, the shape of a command's row,
// and the parser that reads argv against both. Help, man pages and shell
// completion are made from the same rows.
namespace corvane::cli {

// The exit statuses of corvane.
enum TExit { ExitOk = 0, ExitCommandError = 1, ExitUsage = 2, ExitSetup = 3 };

// A command line that cannot run; main prints it with a pointer to --help.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the options of corvane backup set.
struct TBackupFlags {
  std::string User;  // empty: the logged-in user's own account
  int Jobs = 4;
  bool Albums = false;
  bool Full = false;
  bool DryRun = false;
};

// What the options of corvane upload set.
struct TUploadFlags {
  std::optional<TUploadVisibility> Visibility;  // absent: the account's default
  std::string Tags;
  std::string Album;
  bool AlbumPerFolder = false;
  int Jobs = 2;
  bool DryRun = false;
  // One of the options above was given, which takes even a single file
  // through the folder upload.
  bool Given = false;
};

// What the options set.
struct TOptions {
  // The settings the command line gives, over the environment and the file.
  app::TGivenSettings Settings;
  std::optional<std::string> Token;
  std::string Perms = "read";
  bool NoAuth = false;
  bool ForceSandbox = false;
  bool Help = false;
  bool Version = false;
  // Machine-readable output: JSON, or JSON Lines for a listing.
  bool Json = false;
  // `call` walks every page of a listing.
  bool All = false;
  sandbox::TOptions Sandbox;
  TBackupFlags Backup;
  TUploadFlags Upload;
};

// Which commands an option belongs to. The backup and the upload take the
// client's options and their own; Transfer options belong to both.
enum class TScope { Client, Sandbox, Backup, Upload, Transfer, Any };

struct TOption {
  const char* Name;   // "--auth"
  const char* Value;  // placeholder of the value; null for a switch
  TScope Scope;
  const char* Help;
  // The values it takes, when they are a few names; empty for any value.
  std::vector<std::string> Accepted;
  // Raises corvane::Exception or std::invalid_argument for a value it refuses.
  std::function<void(TOptions&, const std::string&)> Set;
  // The commands of its scope that take it; empty for all of them.
  std::vector<std::string> Commands{};
};

// Every option of corvane: the client's, then the sandbox's own, then --help.
const std::vector<TOption>& Options();

// A command runs with the options and its arguments, and returns its exit
// status; a failure it raises is a set-up failure.
using TRun = std::function<int(const TOptions&, const std::vector<std::string>&)>;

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

// Whether an option of scope option applies to a command of scope command.
bool InScope(TScope Option, TScope Command);
// Whether Option applies to Command: its scope, and its list of commands.
bool AppliesTo(const TOption& Option, const TCommand& Command);

struct TInvocation {
  TOptions Options;
  const TCommand* Command = nullptr;  // none for a plain --help
  std::vector<std::string> Args;
};

// Reads argv against the option table and Commands; raises EUsage for a
// command line that cannot run.
TInvocation Parse(int argc, const char* const* argv, std::span<const TCommand> Commands);

}  // namespace corvane::cli
