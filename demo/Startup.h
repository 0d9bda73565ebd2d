#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "Service.h"

// What the program does before and around its window.
namespace corvane::demo {

// An error box over the active window, titled as the window; Message is the
// app's own text, UTF-8.
void ShowFailure(std::string_view Message);

// Writes "corvane-demo: MESSAGE" on Err and shows MESSAGE in an error box.
void ReportFailure(std::ostream& Err, std::string_view Message);

// The service that the config file and the environment choose. A failure is
// reported as ReportFailure does and gives none.
std::unique_ptr<app::TService> StartService(std::ostream& Err);

}  // namespace corvane::demo
