/*
 * Builds one terminal status line that is redrawn in place. Bar and Duration make text pieces, and
 * Render joins a bar with byte sizes. Update and Show write to the stream only when the picture
 * differs from the last one, and open_ records whether a newline is still owed, so Finish (also
 * run by the destructor) ends the line once.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>

#include "BackupReport.h"

namespace corvane::cli {

std::string TProgressBar::Bar(double share, int width) {
  share = std::clamp(share, 0.0, 1.0);
  // Both counts truncate: a share of 0.999 at width 20 fills 19 cells and prints 99%, so only a
  // full share reaches 100%.
  const int filled = static_cast<int>(share * width);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(share * 100));
  return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " + percent;
}

std::string TProgressBar::Duration(std::chrono::seconds time) {
  const long long total = time.count();
  char text[32];
  if (total >= 3600) {
    // 3725 seconds gives 1:02:05; under an hour the minutes are unpadded, so 65 seconds gives
    // 1:05.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string TProgressBar::Render(std::uint64_t sent, std::uint64_t total, int width) {
  sent = std::min(sent, total);
  // An empty total counts as complete, so there is no division by zero.
  const double share = total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
  return Bar(share, width) + "  " + app::FormatSize(sent) + " / " + app::FormatSize(total);
}

void TProgressBar::Update(std::uint64_t sent, std::uint64_t total) {
  // Nothing is drawn for an empty total, so no line is opened that would need ending.
  if (total == 0) return;
  Show(Render(sent, total, width_), sent >= total);
}

void TProgressBar::Show(const std::string& picture, bool done) {
  if (picture == shown_) return;
  shown_ = picture;
  // Carriage return and erase-to-end redraw the same terminal line.
  out_ << '\r' << picture << "\x1b[K";
  open_ = true;
  // Finish writes its newline before the flush below, so a completed bar leaves the cursor at the
  // start of a fresh line.
  if (done) Finish();
  out_.flush();
}

void TProgressBar::Finish() {
  if (!open_) return;
  out_ << '\n';
  out_.flush();
  open_ = false;
}

}  // namespace corvane::cli
