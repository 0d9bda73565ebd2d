/*
 * Turns the progress of each file in a folder upload, and the result of the whole run, into the
 * user's text lines and one-line JSON objects. The per-file functions read only a progress's
 * outcome, path, photo id and message. The closing functions read the sizes of the result's
 * Uploaded, Skipped and Failed lists and its Cancelled flag. A dry run changes the wording, not
 * which outcome is reported.
 */
#include "UploadReport.h"

#include <string_view>

#include "JsonLines.h"

namespace corvane::app {

std::string UploadFileLine(const TFolderUploadProgress& Progress, bool DryRun) {
  using TOutcome = TFolderUploadProgress::TOutcome;
  // Both skip cases share this prefix, so a dry run says "Would skip" for either.
  const std::string skip = DryRun ? "Would skip " : "Skipped ";
  switch (Progress.Outcome) {
    case TOutcome::Uploaded:
      return DryRun ? "Would upload " + Progress.Path
                    : "Uploaded " + Progress.Path + " as photo " + Progress.PhotoId;
    case TOutcome::Skipped:
      // A skip with a photo id is one the service already holds; without an id, the progress
      // message gives the reason.
      return skip + Progress.Path + ": " +
             (Progress.PhotoId.empty() ? Progress.Message
                                       : "already on the service as photo " + Progress.PhotoId);
    case TOutcome::NotMedia:
      return skip + Progress.Path + ": not a photo or video";
    case TOutcome::Failed:
      // Failed leaves the switch to reach the error line below, as any outcome value the cases do
      // not list would.
      break;
  }
  return "Error: " + Progress.Path + ": " + Progress.Message;
}

std::string UploadFileJson(const TFolderUploadProgress& Progress) {
  using TOutcome = TFolderUploadProgress::TOutcome;
  std::string_view outcome = "failed";
  switch (Progress.Outcome) {
    case TOutcome::Uploaded:
      outcome = "uploaded";
      break;
    case TOutcome::Skipped:
      outcome = "skipped";
      break;
    case TOutcome::NotMedia:
      outcome = "not_media";
      break;
    case TOutcome::Failed:
      break;
  }
  TJsonObject line;
  line.Add("path", Progress.Path).Add("outcome", outcome);
  if (!Progress.PhotoId.empty()) line.Add("photo_id", Progress.PhotoId);
  // The message is dropped whenever a photo id is present, so an already-present skip carries
  // photo_id alone.
  if (Progress.PhotoId.empty() && !Progress.Message.empty()) line.Add("message", Progress.Message);
  return line.Text();
}

std::string UploadReportJson(const TFolderUploadResult& Result, bool DryRun) {
  return TJsonObject()
      .AddNumber("uploaded", static_cast<std::int64_t>(Result.Uploaded.size()))
      .AddNumber("skipped", static_cast<std::int64_t>(Result.Skipped.size()))
      .AddNumber("failed", static_cast<std::int64_t>(Result.Failed.size()))
      .AddBool("stopped", Result.Cancelled)
      .AddBool("dry_run", DryRun)
      .Text();
}

bool UploadLineAlwaysShown(const TFolderUploadProgress& Progress, bool DryRun) {
  using TOutcome = TFolderUploadProgress::TOutcome;
  return DryRun || Progress.Outcome == TOutcome::NotMedia || Progress.Outcome == TOutcome::Failed;
}

std::vector<std::string> UploadReportLines(const TFolderUploadResult& Result, bool DryRun) {
  std::vector<std::string> lines;
  // The stop note comes before the counts. For example, 3 uploaded, 1 skipped and 0 failed in a
  // real run gives "Uploaded 3, skipped 1 already on the service, failed 0"; a dry run's line has
  // no failed count.
  if (Result.Cancelled) lines.emplace_back("Stopped; a new run sends the rest");
  const std::string uploaded = std::to_string(Result.Uploaded.size());
  const std::string skipped = std::to_string(Result.Skipped.size());
  if (DryRun) {
    lines.push_back("Would upload " + uploaded + ", skip " + skipped +
                    " already on the service; nothing was sent");
  } else {
    lines.push_back("Uploaded " + uploaded + ", skipped " + skipped +
                    " already on the service, failed " + std::to_string(Result.Failed.size()));
  }
  return lines;
}

bool UploadComplete(const TFolderUploadResult& Result) {
  return Result.Failed.empty() && !Result.Cancelled;
}

}  // namespace corvane::app
