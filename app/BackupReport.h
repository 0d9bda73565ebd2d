#pragma once

#include <corvane/Backup.h>

#include <cstdint>
#include <string>
#include <vector>

// What a backup's end says, the same in the window and the command-line tool.
namespace corvane::app {

// "512 B", "4.0 KiB", "1.2 GiB".
std::string FormatSize(std::uint64_t Bytes);

// The lines of a finished (or stopped) run: an "Error: " line for each photo
// not saved, a line each for a count the service disagrees with and for
// photos gone from it, then the summary: "Saved N photos and M videos (SIZE)
// in DIR; K unchanged; J need a manual download", what a dry run would do,
// or how far a stopped run got. Texts are UTF-8.
std::vector<std::string> BackupReportLines(const TBackupResult& Result, const std::string& Folder,
                                           bool DryRun);

// --json: the same as one object: {"folder", "photos_saved", "videos_saved",
// "bytes_saved", "unchanged", "metadata_updated", "manual_downloads",
// "listed", "service_count" (null when the service gave none), "gone" (ids),
// "failed" ([{"photo_id", "message"}]), "calls", "calls_to_spend", "stopped",
// "dry_run"}.
std::string BackupReportJson(const TBackupResult& Result, const std::string& Folder, bool DryRun);

// Whether the run saved everything: no failure, no manual download, not stopped.
bool BackupComplete(const TBackupResult& Result);

}  // namespace corvane::app
