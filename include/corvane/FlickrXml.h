#pragma once

#include <corvane/Exception.h>
#include <corvane/Export.h>
#include <corvane/TextMode.h>
#include <corvane/XmlParser.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

// The three texts of a failure answer of the service.
struct TFlickrError {
  std::string Response;
  std::string Code;
  std::string Msg;
};

// A failure answer of the service; the message is Code + "=" + Msg. The
// whole answer stays in the client object's LastError.
class CORVANE_API EFlickrError : public Exception {
 public:
  EFlickrError(std::string Code, std::string Msg);

  // The service's error code, such as "1" or "98", and its message.
  const std::string& Code() const { return code_; }
  const std::string& Msg() const { return msg_; }

 private:
  std::string code_;
  std::string msg_;
};

// The string a result object's text field holds while its value is not read.
inline constexpr std::string_view NotLoaded = "\x01\x02\x03\x04\x05";

// Reads a number the way attribute readers do: decimal with leading blanks and
// a sign, or "$"/"0x" hexadecimal; anything else, or a value outside 32 bits,
// gives -1.
CORVANE_API std::int32_t ReadInt(std::string_view text);

// Base of every answer reader: checks an answer for the service's failure forms
// and walks the rest with a pull parser.
class CORVANE_API TFlickrXml {
 public:
  TFlickrXml() = default;
  virtual ~TFlickrXml();
  TFlickrXml(const TFlickrXml&) = delete;
  TFlickrXml& operator=(const TFlickrXml&) = delete;

  std::string XmlText;
  // Exists only while a reading runs; reads XmlText where it lies.
  std::unique_ptr<TXmlParser> Parser;
  // How the texts of the answer reach the fields: Windows-1252 (the default)
  // or UTF-8 as the service sends it. The client object hands its own to
  // every reader it runs.
  TTextMode TextMode = tmCp1252;

  // Raises EFlickrError for a failure answer (Err describes it), otherwise
  // runs ReadResponse over Text. Err is emptied first. Text is taken by value
  // so that an answer moved in is held once, in XmlText.
  void ParseResponse(std::string Text, TFlickrError& Err);
  virtual void ReadResponse();

  void OpenParser(const std::string& Text);
  void CloseParser();

  // Attribute of the current tag: found, the value is read into Value (-1 when
  // not a number); not found, Value keeps what it held.
  void IntAttr(std::string_view Name, std::int32_t& Value) const;
  void StrAttr(std::string_view Name, std::string& Value) const;

  TFlickrError ReadRestError(const std::string& Text);
  TFlickrError ReadUploadError(const std::string& Text);
  std::string ReadUploadPhotoId(const std::string& Text);

 protected:
  // Helpers for the readers' part loops, inline: they run for every part, and
  // seeing the literal names lets the compiler compare them without a call.
  // A start or empty tag of that name:
  bool AtTag(std::string_view name) const {
    const TPartKind kind = Parser->PartKind();
    return (kind == StartTagPart || kind == EmptyTagPart) && Parser->PartNameView() == name;
  }
  // ... carrying an attribute:
  bool AtTagWithAttrs(std::string_view name) const {
    return AtTag(name) && Parser->PartAttrs().Count() > 0;
  }
  // A text or CDATA part:
  bool AtText() const {
    const TPartKind kind = Parser->PartKind();
    return kind == TextPart || kind == CDataPart;
  }
  // ... after a tag of that name:
  bool AtText(std::string_view name) const { return AtText() && Parser->PartNameView() == name; }

 private:
  // Opens the parser for one reading and closes it on every path.
  class Reading;
};

}  // namespace corvane
