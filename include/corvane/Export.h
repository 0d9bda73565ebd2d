#pragma once

// CORVANE_API marks what the library exports. The shared library is built
// with hidden visibility, so a class or function without it stays internal.
#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif
