// Every answer reader through ParseResponse, as an answer from the network
// reaches it: the answer check first, then the failure forms and the reader.
#include <corvane/Auth.h>
#include <corvane/Flickr.h>
#include <corvane/Groups.h>
#include <corvane/People.h>
#include <corvane/Photos.h>
#include <corvane/Photosets.h>
#include <corvane/Tags.h>

#include <string>

#include "FuzzInput.h"
#include "ServiceAnswer.h"

namespace {

using corvane::fuzz::Check;

// Builds reader T over the client and parses the answer into the client's LastError. A return
// without a throw must leave LastError.Response empty. An EFlickrError's what() must equal
// LastError's Code, "=" and Msg. Any other exception passes out to the fuzzer.
template <class T>
void Read(corvane::TFlickr& client, const std::string& answer) {
  T reader(&client);
  try {
    reader.ParseResponse(answer, client.LastError);
    Check(client.LastError.Response.empty(), "a normal answer left an error behind");
  } catch (const corvane::EFlickrError& error) {
    Check(error.what() == client.LastError.Code + "=" + client.LastError.Msg,
          "a failure message that is not Code=Msg");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::TFuzzInput input(data, size);
  // The first byte picks the reader, and every later byte is the answer.
  const std::uint8_t which = input.Byte();
  const std::string answer(input.Rest());

  // The answer check runs on its own first. Whatever message it raises must hold only printable
  // ASCII bytes, 0x20 to 0x7E. The readers still get the same answer afterwards.
  try {
    corvane::CheckServiceAnswer(answer);
  } catch (const corvane::Exception& error) {
    const std::string message = error.what();
    for (const char c : message) {
      const auto b = static_cast<unsigned char>(c);
      Check(b >= 0x20 && b < 0x7F, "a control byte in the answer check's message");
    }
  }

  // A fresh client for each input, so no earlier input's LastError reaches Read's checks.
  corvane::TFlickr client("key", "secret");
  // 0 to 11 pick a case and 12 falls to default: a first byte of 13 gives 0 (TFlickrPeople), and
  // 25 gives 12 (the upload reader).
  switch (which % 13) {
    case 0:
      Read<corvane::TFlickrPeople>(client, answer);
      break;
    case 1:
      Read<corvane::TFlickrPeopleList>(client, answer);
      break;
    case 2:
      Read<corvane::TFlickrTagList>(client, answer);
      break;
    case 3:
      Read<corvane::TFlickrUrlList>(client, answer);
      break;
    case 4:
      Read<corvane::TFlickrPhoto>(client, answer);
      break;
    case 5:
      Read<corvane::TFlickrPhotoList>(client, answer);
      break;
    case 6:
      Read<corvane::TFlickrPhotoset>(client, answer);
      break;
    case 7:
      Read<corvane::TFlickrPhotosetList>(client, answer);
      break;
    case 8:
      Read<corvane::TFlickrGroup>(client, answer);
      break;
    case 9:
      Read<corvane::TFlickrGroupList>(client, answer);
      break;
    case 10:
      Read<corvane::TFlickrAuth>(client, answer);
      break;
    case 11:
      // The client object reads nothing itself but still checks the answer.
      try {
        client.ParseResponse(answer, client.LastError);
      } catch (const corvane::EFlickrError&) {
      }
      break;
    default:
      // The upload's plain check and its photo id reader.
      corvane::TFlickrXml reader;
      try {
        reader.ParseResponse(answer, client.LastError);
      } catch (const corvane::EFlickrError&) {
      }
      // Runs even when ParseResponse threw, and outside any try, so whatever it throws reaches the
      // fuzzer.
      reader.ReadUploadPhotoId(answer);
      break;
  }
  return 0;
}
