#pragma once

#include <corvane/FolderUpload.h>

#include <string>
#include <vector>

// What a folder upload says, the same in the window and the command-line tool.
namespace corvane::app {

// The line for one file done with: "Uploaded PATH as photo ID", "Skipped
// PATH: already on the service as photo ID", "Skipped PATH: not a photo or
// video", "Error: PATH: MESSAGE"; a dry run's "Would upload PATH" and "Would
// skip PATH: ...". Texts are UTF-8.
std::string UploadFileLine(const TFolderUploadProgress& Progress, bool DryRun);

// Whether the line of this file is one the user sees even beside a progress
// bar: a file left out as no photo, a failure, and every line of a dry run.
bool UploadLineAlwaysShown(const TFolderUploadProgress& Progress, bool DryRun);

// The closing lines: a line when the run was stopped, then "Uploaded N,
// skipped M already on the service, failed K", or for a dry run "Would
// upload N, skip M already on the service; nothing was sent".
std::vector<std::string> UploadReportLines(const TFolderUploadResult& Result, bool DryRun);

// --json: the object for one file done with, {"path", "outcome" (uploaded,
// skipped, not_media or failed), "photo_id" when there is one, "message" for
// a failure or a skip that is not already on the service}, and the closing
// object {"uploaded", "skipped", "failed", "stopped", "dry_run"}.
std::string UploadFileJson(const TFolderUploadProgress& Progress);
std::string UploadReportJson(const TFolderUploadResult& Result, bool DryRun);

// Whether every file made it: none failed and the run was not stopped.
bool UploadComplete(const TFolderUploadResult& Result);

}  // namespace corvane::app
