#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace corvane::cli {

// One line of a terminal redrawn in place while a long job runs.
class TProgressBar {
 public:
  explicit TProgressBar(std::ostream& out, int width = 30) : out_(out), width_(width) {}
  ~TProgressBar() { Finish(); }
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  // Redraws only when the picture changes; ends the line once all is sent.
  void Update(std::uint64_t sent, std::uint64_t total);
  // Redraws the line with picture when it changed; done ends the line.
  void Show(const std::string& picture, bool done = false);
  // Ends a line left unfinished, so that the next text starts on its own line.
  void Finish();

  // The bar for sent of total bytes: "[####      ]  40%  4.0 KiB / 10.0 KiB".
  static std::string Render(std::uint64_t sent, std::uint64_t total, int width);
  // The bar alone for share (0 to 1) and its percentage: "[####      ]  40%".
  static std::string Bar(double share, int width);
  // A time left: "1:05" or "1:02:05".
  static std::string Duration(std::chrono::seconds time);

 private:
  std::ostream& out_;
  int width_;
  std::string shown_;
  bool open_ = false;  // a drawn line waits for its end
};

}  // namespace corvane::cli
