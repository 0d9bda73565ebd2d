/*
 * Turns a finished or stopped backup's TBackupResult into the texts shown at its end: readable
 * lines from BackupReportLines, one JSON object from BackupReportJson, and the yes/no of
 * BackupComplete. The line builder and the JSON builder each read the result's fields on their
 * own, so a field added to one has to be added to the other by hand. FormatSize is used by both
 * the stopped and the saved summaries.
 */
#include "BackupReport.h"

#include <cstdio>
#include <filesystem>

#include "JsonLines.h"

namespace corvane::app {

namespace {

// The singular is used only when count is exactly 1: Plural(0, "photo", "photos") gives "0 photos"
// and Plural(1, ...) gives "1 photo".
std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string FormatSize(std::uint64_t Bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(Bytes);
  std::size_t unit = 0;
  // Divides by 1024 until the value is under 1024 or the largest unit is reached, so a TiB value
  // can exceed 1024. For example, 5,000,000 bytes becomes 4882.8 KiB and then 4.77 MiB, which
  // prints as "4.8 MiB".
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Plain bytes print from the integer rather than the double, so a count under 1024 shows exactly
  // and with no fraction, as in "512 B".
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(Bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

std::vector<std::string> BackupReportLines(const TBackupResult& Result, const std::string& Folder,
                                           bool DryRun) {
  std::vector<std::string> lines;
  // Failures come first, in the result's order, with one Error line each.
  for (const TBackupFailure& failure : Result.Failures) {
    lines.push_back("Error: photo " + failure.PhotoId + ": " + failure.Message);
  }
  if (Result.ManualDownloads > 0) {
    // The manual list's path is joined with std::filesystem, so its separator matches the
    // platform.
    lines.push_back("Error: " + Plural(Result.ManualDownloads, "video has", "videos have") +
                    " no original to download; see " +
                    (std::filesystem::path(Folder) / "manual-downloads.txt").string());
  }
  // A negative ServiceCount means the service gave no count, and a stopped run is left out here.
  // The mismatch line therefore appears only when a count exists, differs from the listing and the
  // run was not cancelled.
  if (Result.ServiceCount >= 0 && Result.ServiceCount != Result.Listed && !Result.Cancelled) {
    lines.push_back("The service counts " + Plural(Result.ServiceCount, "photo", "photos") +
                    "; the listing holds " + std::to_string(Result.Listed));
  }
  if (!Result.Gone.empty()) {
    lines.push_back(
        Plural(static_cast<std::int64_t>(Result.Gone.size()), "photo is", "photos are") +
        " no longer on the service; kept");
  }
  // Exactly one summary line is written. Cancelled takes precedence over DryRun, so a stopped dry
  // run reports how far it got rather than what it would save.
  if (Result.Cancelled) {
    lines.push_back("Stopped after " +
                    std::to_string(Result.PhotosSaved + Result.VideosSaved + Result.Unchanged +
                                   Result.MetadataUpdated) +
                    " of " + std::to_string(Result.Listed) + " photos (" +
                    FormatSize(Result.BytesSaved) + " saved); run the same command again to go on");
  } else if (DryRun) {
    // The dry-run line reports calls spent listing and calls still to spend, in place of bytes
    // saved.
    lines.push_back("Would save " + Plural(Result.PhotosSaved, "photo", "photos") + " and " +
                    Plural(Result.VideosSaved, "video", "videos") + " in " + Folder + "; " +
                    std::to_string(Result.MetadataUpdated) + " with new metadata; " +
                    std::to_string(Result.Unchanged) + " unchanged; " +
                    Plural(Result.Calls, "call", "calls") + " spent listing, " +
                    std::to_string(Result.CallsToSpend) + " more to save");
  } else {
    // The completed line always states the manual-download count, even when it is 0.
    lines.push_back("Saved " + Plural(Result.PhotosSaved, "photo", "photos") + " and " +
                    Plural(Result.VideosSaved, "video", "videos") + " (" +
                    FormatSize(Result.BytesSaved) + ") in " + Folder + "; " +
                    std::to_string(Result.Unchanged) + " unchanged; " +
                    std::to_string(Result.ManualDownloads) + " need a manual download");
  }
  return lines;
}

std::string BackupReportJson(const TBackupResult& Result, const std::string& Folder, bool DryRun) {
  // The gone and failed arrays are built as text first and then handed to AddJson as ready-made
  // JSON.
  std::string gone = "[";
  for (const std::string& id : Result.Gone) {
    // The text holds only "[" until the first element is added, so a size above 1 means a comma is
    // due; this keeps a comma from coming first.
    if (gone.size() > 1) gone += ',';
    AppendJsonString(gone, id);
  }
  gone += ']';
  std::string failed = "[";
  for (const TBackupFailure& failure : Result.Failures) {
    if (failed.size() > 1) failed += ',';
    // Each failure becomes one nested object, built with a fresh TJsonObject and taken as text.
    failed += TJsonObject().Add("photo_id", failure.PhotoId).Add("message", failure.Message).Text();
  }
  failed += ']';
  TJsonObject report;
  report.Add("folder", Folder)
      .AddNumber("photos_saved", Result.PhotosSaved)
      .AddNumber("videos_saved", Result.VideosSaved)
      .AddNumber("bytes_saved", static_cast<std::int64_t>(Result.BytesSaved))
      .AddNumber("unchanged", Result.Unchanged)
      .AddNumber("metadata_updated", Result.MetadataUpdated)
      .AddNumber("manual_downloads", Result.ManualDownloads)
      .AddNumber("listed", Result.Listed);
  // A negative ServiceCount is written as null, the same rule the lines use for a count that is
  // missing.
  if (Result.ServiceCount >= 0) {
    report.AddNumber("service_count", Result.ServiceCount);
  } else {
    report.AddNull("service_count");
  }
  return report.AddJson("gone", gone)
      .AddJson("failed", failed)
      .AddNumber("calls", Result.Calls)
      .AddNumber("calls_to_spend", Result.CallsToSpend)
      .AddBool("stopped", Result.Cancelled)
      .AddBool("dry_run", DryRun)
      .Text();
}

// DryRun is not consulted, so a dry run with no failures, no manual downloads and no stop counts
// as complete.
bool BackupComplete(const TBackupResult& Result) {
  return Result.Failures.empty() && Result.ManualDownloads == 0 && !Result.Cancelled;
}

}  // namespace corvane::app
