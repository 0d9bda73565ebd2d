#pragma once

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Interrupt.h"
#include "JsonLines.h"
#include "TerminalHost.h"

namespace corvane::cli {

// Runs a long job's engine under the Ctrl-C guard and ends its meter. A
// failure of kind EFolder (the folder cannot serve) passes on, after its JSON
// line under --json; any other failure becomes one line on standard output,
// "Error: ..." or its JSON, and no result.
template <class EFolder, class TMeter, class F>
auto RunEngine(F&& Run, TMeter& Meter, bool Json, const std::string& Token)
    -> std::optional<decltype(Run())> {
  const TInterruptGuard guard;
  try {
    auto result = Run();
    Meter.Finish();
    return result;
  } catch (const EFolder& failure) {
    Meter.Finish();
    if (Json) std::cout << ConcealToken(app::JsonError(failure), Token) << '\n';
    throw;
  } catch (const std::exception& failure) {
    Meter.Finish();
    std::cout << ConcealToken(
                     Json ? app::JsonError(failure) : std::string("Error: ") + failure.what(),
                     Token)
              << '\n';
    return std::nullopt;
  }
}

// The closing lines of a run, the token never shown.
inline void WriteLines(const std::vector<std::string>& Lines, const std::string& Token) {
  for (const std::string& line : Lines) std::cout << ConcealToken(line, Token) << '\n';
  std::cout.flush();
}

}  // namespace corvane::cli
