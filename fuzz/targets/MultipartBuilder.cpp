// The upload's body builder, read back by the sandbox's strict parser: every
// field and the file part must come out as they went in.
#include <Multipart.h>
#include <corvane/MsMultiPartFormData.h>

#include <array>
#include <string>
#include <vector>

#include "FuzzInput.h"

namespace {

using corvane::fuzz::Check;

// The boundary as the builder makes it: 27 hyphens and a time stamp.
const std::string kBoundary = std::string(27, '-') + "061524103015123";

// What the header lines cannot carry; the upload escapes these in file names.
bool HeaderSafe(std::string_view text) {
  return text.find_first_of("\"\r\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::TFuzzInput input(data, size);
  struct TField {
    std::string Name;
    std::string Value;
  };
  std::vector<TField> fields;
  const int fieldCount = input.Byte() % 12;
  for (int i = 0; i < fieldCount; ++i) {
    std::string name(input.Text());
    fields.push_back({std::move(name), std::string(input.Text())});
  }
  const std::string fileName(input.Text());
  const std::string mediaType(input.Text());
  const std::string content(input.Rest());

  corvane::TMsMultiPartFormDataStream body(kBoundary);
  for (const auto& field : fields) body.AddField(field.Name, field.Value);
  corvane::TMemoryStream source;
  source.WriteText(content);
  body.AddFilePart("photo", fileName, mediaType, source);
  body.Finish();
  Check(body.Position() == 0, "Finish did not rewind");
  Check(body.View().ends_with("\r\n--" + kBoundary + "--\r\n"), "no closing delimiter at the end");

  // Only a body whose parts cannot be told apart from the delimiter or break a
  // header line is beyond any parser; every other one must round-trip.
  const std::string delimiter = "\r\n--" + kBoundary;
  bool clean =
      HeaderSafe(fileName) && HeaderSafe(mediaType) && content.find(delimiter) == std::string::npos;
  for (const auto& field : fields) {
    clean = clean && HeaderSafe(field.Name) && field.Value.find(delimiter) == std::string::npos;
  }
  if (!clean) return 0;

  const auto form = corvane::sandbox::ParseMultipart(body.FormContentType(), body.View());
  Check(form.Parts.size() == fields.size() + 1, "a part lost or added");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Check(form.Parts[i].Name == fields[i].Name, "a field's name changed");
    Check(form.Parts[i].Body == fields[i].Value, "a field's value changed");
    Check(!form.Parts[i].FileName, "a field read as a file");
  }
  const auto& file = form.Parts.back();
  Check(file.Name == "photo" && file.FileName == fileName, "the file part's names changed");
  Check(file.Body == content, "the file's bytes changed");
  return 0;
}
