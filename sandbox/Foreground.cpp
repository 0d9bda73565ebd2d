/*
 * Builds the command-line options that foreground runs share, parses their numbers, and serves a
 * sandbox until a stop signal comes. ForegroundOptions returns one static table whose Set
 * callbacks write into a TOptions, checking numbers through ParseCount and ParsePort, which throw
 * std::invalid_argument with a message naming the option. RunInForeground then builds a TSandbox
 * from those options. It writes the CA certificate file if asked, prints the endpoint URLs on Out
 * and the credentials on Err, and blocks in sigwait.
 */
#include "Foreground.h"

#include <signal.h>

#include <charconv>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace corvane::sandbox {

const std::vector<TForegroundOption>& ForegroundOptions() {
  // A function-local static, so the table is built once on first call, and that first
  // initialization is thread-safe. A value an entry refuses reaches the caller only as the
  // exception's message.
  static const std::vector<TForegroundOption> options = {
      {"--port", "N", "the port to listen on; 0 (default) picks a free one",
       [](TOptions& o, const std::string& v) { o.Port = ParsePort(v); }},
      {"--data", "FILE", "the data set to serve instead of the built-in one",
       [](TOptions& o, const std::string& v) { o.DataFile = v; }},
      {"--host", "H", "the address to listen on, 127.0.0.1 by default",
       [](TOptions& o, const std::string& v) { o.Host = v; }},
      {"--login-as", "NSID", "the user whom the login page signs in (default: the first user)",
       [](TOptions& o, const std::string& v) { o.LoginAs = v; }},
      {"--allow-remote", nullptr, "allow a --host other than loopback",
       [](TOptions& o, const std::string&) { o.AllowRemote = true; }},
      {"--tls", nullptr,
       "serve https with a certificate from a test CA made for this run; the CA's certificate "
       "goes to standard error unless --tls-ca-out names a file",
       [](TOptions& o, const std::string&) { o.Tls = true; }},
      {"--tls-ca-out", "FILE",
       "write the test CA's certificate (PEM) to FILE, for the client's --ca-file; implies --tls",
       [](TOptions& o, const std::string& v) {
         // An empty name is refused because RunInForeground reads an empty TlsCaOut as "print the
         // CA to standard error" rather than as a file to write.
         if (v.empty()) throw std::invalid_argument("--tls-ca-out needs a file name");
         // Setting Tls here is what makes --tls-ca-out imply --tls; neither option clears the
         // other, so their order on the command line does not matter.
         o.Tls = true;
         o.TlsCaOut = v;
       }},
      {"--photos", "N",
       "add an account of N photos (up to 1000000) to the first user: some videos, some "
       "private, several albums",
       [](TOptions& o, const std::string& v) {
         // The cast cannot overflow int because ParseCount caps the value at 1000000.
         o.Photos = static_cast<int>(ParseCount("--photos", v, 1000000));
       }},
      {"--videos", "N", "how many of the --photos are videos (default: one in ten)",
       [](TOptions& o, const std::string& v) {
         o.Videos = static_cast<int>(ParseCount("--videos", v, 1000000));
       }},
      {"--photo-bytes", "B", "the size of each generated photo's original (default: a few KB)",
       [](TOptions& o, const std::string& v) {
         // A Min of 1 makes "--photo-bytes 0" an error rather than a zero-byte original.
         o.PhotoBytes = ParseCount("--photo-bytes", v, kMaxMediaBytes, 1);
       }},
      {"--video-bytes", "B", "the size of each generated video's original (default: a few KB)",
       [](TOptions& o, const std::string& v) {
         o.VideoBytes = ParseCount("--video-bytes", v, kMaxMediaBytes, 1);
       }},
  };
  return options;
}

// std::from_chars into an unsigned type takes no sign, space or '+', and fails on values past
// 2^64-1; the end check also refuses trailing text. For example, ParseCount("--photos", "1000001",
// 1000000) throws "--photos takes a number from 0 to 1000000, not '1000001'", and "12x" or ""
// throw the same kind of message.
std::uint64_t ParseCount(const std::string& Option, const std::string& Text, std::uint64_t Max,
                         std::uint64_t Min) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
  if (error != std::errc() || end != Text.data() + Text.size() || value < Min || value > Max) {
    throw std::invalid_argument(Option + " takes a number from " + std::to_string(Min) + " to " +
                                std::to_string(Max) + ", not '" + Text + "'");
  }
  return value;
}

// For an int, from_chars accepts a leading '-', so "-1" parses to -1 and the range check refuses
// it; "65536" is refused the same way. 0 passes and, per the option's help, picks a free port.
int ParsePort(const std::string& Text) {
  int port = -1;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), port);
  if (error != std::errc() || end != Text.data() + Text.size() || port < 0 || port > 65535) {
    throw std::invalid_argument("--port takes a number from 0 to 65535, not '" + Text + "'");
  }
  return port;
}

void RunInForeground(const TOptions& Options, std::ostream& Out, std::ostream& Err,
                     std::string_view Prefix) {
  // Blocked before the server's threads start, so that they inherit the mask
  // and the signals wait for sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // The previous mask is not saved, so SIGINT and SIGTERM stay blocked in this thread after the
  // function returns.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // The sandbox lives until this function returns, so its destructor runs only after sigwait has
  // taken a signal.
  TSandbox sandbox(Options);
  // Written before the URLs, so that a script that waits for them finds the file.
  if (!Options.TlsCaOut.empty()) {
    // trunc overwrites any earlier file, and binary mode writes the PEM's line endings unchanged.
    std::ofstream ca(Options.TlsCaOut, std::ios::binary | std::ios::trunc);
    ca << sandbox.TlsCaPem();
    ca.close();
    // The stream is checked after close, so a failure to open, a failed write or a failed final
    // flush all raise this error.
    if (!ca) throw std::runtime_error("cannot write the CA certificate to " + Options.TlsCaOut);
  }
  // std::endl flushes the stream, so a script reading the three lines through a pipe gets them at
  // once rather than when the buffer fills.
  Out << sandbox.RestUrl() << '\n' << sandbox.AuthUrl() << '\n' << sandbox.UploadUrl() << std::endl;
  Err << Prefix << "API key " << sandbox.ApiKey() << ", shared secret " << sandbox.SharedSecret()
      << ", sample e-mail " << sandbox.SampleEmail() << "; serving until SIGINT or SIGTERM"
      << std::endl;
  // With --tls and no file, the whole PEM goes to Err; with a file, only its path is named.
  // Without --tls, neither branch prints anything.
  if (Options.Tls && Options.TlsCaOut.empty()) {
    Err << Prefix << "trust this test CA (save it and pass it with --ca-file):\n"
        << sandbox.TlsCaPem() << std::flush;
  } else if (Options.Tls) {
    Err << Prefix << "test CA certificate in " << Options.TlsCaOut
        << "; pass it to the client with --ca-file" << std::endl;
  }
  int received = 0;
  // Blocks until SIGINT or SIGTERM is pending and takes the signal instead of letting its default
  // action end the process, so the function returns normally.
  sigwait(&stop, &received);
}

}  // namespace corvane::sandbox
