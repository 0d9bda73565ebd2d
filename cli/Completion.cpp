#include "Completion.h"

#include <corvane/Methods.h>

#include <string>
#include <vector>

namespace corvane::cli {

namespace {

// What differs between the shells: how the words are read and how a list
// of candidates is offered. The logic between is the same script.
struct TShell {
  const char* Head;
  const char* Words;  // sets w (words from index 0, the program) and n (the current index)
  const char* OfferBefore;
  const char* OfferAfter;
  const char* Files;
  const char* Tail;
};

const TShell kBash{
    "# bash completion for corvane; made by corvane --completion bash\n",
    "  local -a w=(\"${COMP_WORDS[@]}\")\n"
    "  local n=$COMP_CWORD\n",
    "COMPREPLY=($(compgen -W '",
    "' -- \"${w[n]}\"))",
    "COMPREPLY=($(compgen -f -- \"${w[n]}\"))",
    "complete -F _corvane corvane\n",
};

const TShell kZsh{
    "#compdef corvane\n# zsh completion for corvane; made by corvane --completion zsh\n",
    "  local -a w\n"
    "  w=(\"${words[@]}\")\n"
    "  local n=$((CURRENT - 1))\n"
    "  setopt localoptions ksharrays\n",
    "compadd -- ",
    "",
    "_files",
    "_corvane \"$@\"\n",
};

// Names and values of the tables are plain words; a space-separated list
// of them goes into a single-quoted shell word.
std::string Words(const std::vector<std::string>& Names) {
  std::string out;
  for (const auto& name : Names) {
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out;
}

std::string Offer(const TShell& Shell, const std::vector<std::string>& Names) {
  return Shell.OfferBefore + Words(Names) + Shell.OfferAfter;
}

// A value that names a file or directory on this machine.
bool NamesFile(const char* Placeholder) {
  const std::string_view value = Placeholder ? Placeholder : "";
  return value == "FILE" || value == "PATH";
}

std::vector<std::string> OptionsOf(const TCommand* Command) {
  std::vector<std::string> names;
  for (const TOption& option : Options()) {
    if (!Command || AppliesTo(option, *Command)) names.emplace_back(option.Name);
  }
  return names;
}

}  // namespace

void PrintCompletion(std::ostream& Out, std::string_view Shell,
                     std::span<const TCommand> Commands) {
  if (Shell != "bash" && Shell != "zsh") {
    throw EUsage("--completion takes bash or zsh, not '" + std::string(Shell) + "'");
  }
  const TShell& shell = Shell == "bash" ? kBash : kZsh;

  std::vector<std::string> valued;
  for (const TOption& option : Options()) {
    if (option.Value) valued.emplace_back(option.Name);
  }
  std::vector<std::string> commands;
  for (const TCommand& command : Commands) commands.emplace_back(command.Name);
  std::vector<std::string> methods;
  for (const TMethodInfo& method : AllMethods()) methods.emplace_back(method.Name);
  auto alternatives = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : "|") + name;
    return out;
  };

  Out << shell.Head << "_corvane() {\n" << shell.Words;
  // The command is the first word that is neither an option nor its value;
  // the method of `call` is the word after it.
  Out << "  local cmd= at=0 i\n"
         "  for ((i = 1; i < n; i++)); do\n"
         "    case ${w[i]} in\n"
         "      "
      << alternatives(valued)
      << ") i=$((i + 1)) ;;\n"
         "      -*) ;;\n"
         "      *) if [[ -z $cmd ]]; then cmd=${w[i]}; at=$i; fi ;;\n"
         "    esac\n"
         "  done\n";
  // An option's value: one of its names, a file, or anything, unoffered.
  std::vector<std::string> files;
  std::vector<std::string> free;
  Out << "  case ${w[n - 1]} in\n";
  for (const TOption& option : Options()) {
    if (!option.Value) continue;
    if (!option.Accepted.empty()) {
      Out << "    " << option.Name << ") " << Offer(shell, option.Accepted) << "; return ;;\n";
    } else {
      (NamesFile(option.Value) ? files : free).emplace_back(option.Name);
    }
  }
  if (!files.empty())
    Out << "    " << alternatives(files) << ") " << shell.Files << "; return ;;\n";
  if (!free.empty()) Out << "    " << alternatives(free) << ") return ;;\n";
  Out << "  esac\n";
  Out << "  if [[ ${w[n]} == -* ]]; then\n"
         "    case $cmd in\n";
  for (const TCommand& command : Commands) {
    Out << "      " << command.Name << ") " << Offer(shell, OptionsOf(&command)) << " ;;\n";
  }
  Out << "      *) " << Offer(shell, OptionsOf(nullptr)) << " ;;\n"
      << "    esac\n"
         "    return\n"
         "  fi\n";
  Out << "  if [[ -z $cmd ]]; then\n"
         "    "
      << Offer(shell, commands)
      << "\n"
         "    return\n"
         "  fi\n";
  Out << "  case $cmd in\n"
         "    call) if ((n == at + 1)); then "
      << Offer(shell, methods) << "; fi ;;\n";
  for (const TCommand& command : Commands) {
    if (NamesFile(command.Args)) Out << "    " << command.Name << ") " << shell.Files << " ;;\n";
  }
  Out << "  esac\n"
         "}\n"
      << shell.Tail;
}

}  // namespace corvane::cli
