#pragma once

#include <corvane/Export.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace corvane {

using TRetryClock = std::chrono::steady_clock;

// The start times of paced calls, shared by every client object that holds
// it, so that a limit of calls per hour holds across them.
class CORVANE_API TCallPacer {
 public:
  // Books the start of one call under a limit of CallsPerHour calls in any
  // hour and returns how long the caller waits before it starts. Calls start
  // in the order they were booked.
  std::chrono::milliseconds Book(int CallsPerHour, TRetryClock::time_point Now);

 private:
  std::mutex mutex_;
  std::deque<TRetryClock::time_point> starts_;  // oldest first
};

// The pacer that every client object uses unless told otherwise.
CORVANE_API std::shared_ptr<TCallPacer> ProcessPacer();

// When a client object tries a call again, and how it paces its calls. The
// defaults send every call once, unpaced.
//
// A call is tried again after a refused or reset connection, an HTTP status
// 429, 500, 502, 503 or 504, or the service's failure answer 105. Any other
// failure ends the call at once, and so does an upload once a byte of its body
// went out, so that a photo is never stored twice.
struct CORVANE_API TRetryPolicy {
  // Tries after the first; 0 sends every call once.
  int MaxRetries = 0;
  // The wait before the first retry lies between half of this and all of it;
  // it doubles with each retry, up to MaxWait.
  std::chrono::milliseconds Backoff{2000};
  // A Retry-After up to this long is waited for instead of the backoff; a
  // longer one ends the call.
  std::chrono::milliseconds MaxWait{std::chrono::seconds(60)};
  // At most this many calls start in any hour; 0 for no limit.
  int CallsPerHour = 0;
  std::shared_ptr<TCallPacer> Pacer = ProcessPacer();

  // The seams a test replaces so that it never sleeps. Wait is told how long
  // and why, as a line for the user ("retrying in 2 s: 503 Service
  // Unavailable"); by default it sleeps and says nothing. Jitter gives a
  // number in [0, 1).
  std::function<void(std::chrono::milliseconds Time, const std::string& Why)> Wait;
  std::function<TRetryClock::time_point()> Now;
  std::function<double()> Jitter;

  // The backoff before retry number Retry (1 for the first), jitter applied.
  std::chrono::milliseconds BackoffBefore(int Retry) const;
};

}  // namespace corvane
