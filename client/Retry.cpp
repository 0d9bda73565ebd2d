/*
 * Sends requests with retries and call pacing. SendWithRetries paces each try, sends it, and
 * decides from the answer or the exception whether another try is worth making. It then waits
 * either the server's Retry-After or a jittered exponential backoff. TCallPacer books call start
 * times within a sliding hour, and ProcessPacer hands out one pacer for the whole process. The
 * policy hooks Wait, Now and Jitter, when set, replace sleeping, the clock and the random draw.
 */
#include <corvane/FlickrXml.h>
#include <corvane/Http.h>
#include <corvane/Retry.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <random>
#include <thread>

#include "SendWithRetries.h"
#include "RetryRules.h"

namespace corvane {

namespace {

using std::chrono::milliseconds;
constexpr auto kHour = std::chrono::hours(1);

// Why a try failed, worth another one.
struct TRetryCause {
  std::string Why;
  std::optional<milliseconds> RetryAfter;  // as the answer asked, when it did
};

// Only a failure answer with code "105" is worth another try; any other answer, failed or not,
// goes back to the caller as it is.
std::optional<TRetryCause> UnavailableAnswer(const std::string& answer) {
  if (answer.find(R"(<rsp stat="fail">)") == std::string::npos) return std::nullopt;
  TFlickrXml reader;
  const TFlickrError error = reader.ReadRestError(answer);
  if (error.Code != "105") return std::nullopt;
  return TRetryCause{"105 " + error.Msg, std::nullopt};
}

double DefaultJitter() {
  // Each thread seeds its own engine, so draws share no generator and need no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

void Wait(const TRetryPolicy& policy, milliseconds time, const std::string& why) {
  if (policy.Wait) {
    policy.Wait(time, why);
  } else {
    std::this_thread::sleep_for(time);
  }
}

void Pace(const TRetryPolicy& policy) {
  // A limit of zero or below, or no pacer, turns pacing off.
  if (policy.CallsPerHour <= 0 || !policy.Pacer) return;
  const auto now = policy.Now ? policy.Now() : TRetryClock::now();
  const milliseconds wait = policy.Pacer->Book(policy.CallsPerHour, now);
  if (wait > milliseconds::zero()) {
    Wait(policy, wait,
         "waiting " + Seconds(wait) + ": at most " + std::to_string(policy.CallsPerHour) +
             (policy.CallsPerHour == 1 ? " call" : " calls") + " per hour");
  }
}

}  // namespace

std::string Seconds(std::chrono::milliseconds time) {
  // Rounds up, so 1500 ms reads "2 s" and 1 ms reads "1 s".
  return std::to_string(std::chrono::ceil<std::chrono::seconds>(time).count()) + " s";
}

bool IsRetryableStatus(int status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(const std::string& value) {
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // "120" gives 120 s, while "120s", a date and an empty value leave characters unread or read
  // none, and give no wait.
  if (value.empty() || end != value.data() + value.size()) return std::nullopt;
  // Too large to count is longer than any wait worth taking.
  if (error != std::errc() || seconds > 365ull * 24 * 3600) return milliseconds::max();
  return std::chrono::seconds(seconds);
}

std::string StatusOf(const EIdHTTPProtocolException& error) {
  const std::string line = error.what();
  const auto space = line.find(' ');
  // "HTTP/1.1 503 Service Unavailable" becomes "503 Service Unavailable"; a message not starting
  // with "HTTP" is kept whole.
  return line.starts_with("HTTP") && space != std::string::npos ? line.substr(space + 1) : line;
}

std::chrono::milliseconds TCallPacer::Book(int CallsPerHour, TRetryClock::time_point Now) {
  // Expiry and booking happen under one lock, so concurrent callers get distinct start times in
  // order.
  std::lock_guard lock(mutex_);
  while (!starts_.empty() && starts_.front() + kHour <= Now) starts_.pop_front();
  auto start = Now;
  // No call overtakes one booked before it.
  if (!starts_.empty()) start = std::max(start, starts_.back());
  const auto limit = static_cast<std::size_t>(std::max(CallsPerHour, 1));
  // The hour before the start holds at most limit - 1 other calls.
  if (starts_.size() >= limit) start = std::max(start, starts_[starts_.size() - limit] + kHour);
  // The start is recorded before the caller waits, so a later caller already queues behind it.
  starts_.push_back(start);
  // Rounding up keeps a wait from ending before the booked start.
  return std::chrono::ceil<milliseconds>(start - Now);
}

std::shared_ptr<TCallPacer> ProcessPacer() {
  static const auto pacer = std::make_shared<TCallPacer>();
  return pacer;
}

// The ceiling doubles from Backoff for each retry, up to MaxWait, and the wait falls between half
// the ceiling and the ceiling. For example, Backoff 1 s, MaxWait 60 s and Retry 3 give a 4 s
// ceiling, and jitter 0.5 gives 2 s + 1 s = 3 s.
std::chrono::milliseconds TRetryPolicy::BackoffBefore(int Retry) const {
  auto ceiling = Backoff;
  for (int i = 1; i < Retry && ceiling < MaxWait; ++i) ceiling *= 2;
  ceiling = std::min(ceiling, MaxWait);
  const double jitter = std::clamp(Jitter ? Jitter() : DefaultJitter(), 0.0, 1.0);
  const auto half = ceiling / 2;
  return half + milliseconds(static_cast<milliseconds::rep>(
                    static_cast<double>((ceiling - half).count()) * jitter));
}

std::string SendWithRetries(TFlickr& Client, bool Upload,
                            const std::function<std::string()>& Send) {
  const TRetryPolicy& policy = Client.RetryPolicy;
  // retry counts from 1 and tries remain while retry <= MaxRetries, so MaxRetries 3 allows up to
  // four sends.
  for (int retry = 1;; ++retry) {
    Pace(policy);
    const bool triesLeft = retry <= policy.MaxRetries;
    // Once the body went out, even in part, the service may have stored it.
    const auto bodyUnsent = [&] { return !Upload || Client.Http->BodyBytesSent() == 0; };
    std::optional<TRetryCause> cause;
    try {
      std::string answer = Send();
      // An answer is checked for a retryable failure only while another try is allowed; otherwise
      // it is returned as received.
      if (triesLeft && bodyUnsent()) cause = UnavailableAnswer(answer);
      if (!cause) return answer;
    } catch (const EIdSocketError& error) {
      if (!triesLeft || error.Kind() == EIdSocketError::skOther || !bodyUnsent()) throw;
      cause = TRetryCause{error.what(), std::nullopt};
    } catch (const EIdHTTPProtocolException& error) {
      if (!triesLeft || !IsRetryableStatus(error.ErrorCode()) || !bodyUnsent()) throw;
      cause = TRetryCause{StatusOf(error), ParseRetryAfter(error.RetryAfter())};
      // A server asking for more than MaxWait ends the retries rather than stalling that long.
      if (cause->RetryAfter && *cause->RetryAfter > policy.MaxWait) throw;
    }
    // A wait the server asked for takes the place of the backoff.
    const milliseconds wait = cause->RetryAfter.value_or(policy.BackoffBefore(retry));
    Wait(policy, wait, "retrying in " + Seconds(wait) + ": " + cause->Why);
  }
}

}  // namespace corvane
