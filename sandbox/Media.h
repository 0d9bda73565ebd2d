#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DataSet.h"

// The service's media host, as the sandbox serves it under /media/: every
// size of a photo and every file of a video, with bytes made up from the
// photo's id and secrets, so that they are the same in every run and change
// with a replaced original.
namespace corvane::sandbox {

// Hexadecimal digits that depend on Seed alone.
std::string DerivedHex(std::string_view Seed, int Digits);

// A photo's original, what the data leaves out made up from the id.
struct TOriginal {
  std::string Secret;
  std::string Format;  // "jpg", "png", ...; a video's poster frame is a "jpg"
  int Width = 0;
  int Height = 0;
};
TOriginal OriginalOf(const TPhoto& Photo);

// One file of the media host.
struct TMediaFile {
  std::string Seed;  // the bytes derive from it
  std::uint64_t Size = 0;
  std::string Format;       // the file's extension
  std::string ContentType;  // "image/jpeg", "video/mp4", ...
  std::string FileName;     // Content-Disposition's name, for videos; empty: none
  std::string ETag;         // quoted
};

// Count bytes of File from Offset, into Out: a header of the format's own
// (a JPEG's start and end marks, a PNG's or an MP4's signature), the rest
// bytes that look random.
void FillMedia(const TMediaFile& File, std::uint64_t Offset, std::size_t Count, char* Out);

// One size of photos.getSizes, and the file behind it.
struct TRendition {
  std::string Label;  // "Square", ..., "Original", "Site MP4", ..., "Video Original"
  int Width = 0;
  int Height = 0;
  std::string Path;     // on the media host: "/media/..."
  std::string PageUrl;  // the service's page of the size; empty: Path's URL
  std::string Media;    // "photo" or "video"
  TMediaFile File;
};

// Every size the service offers of Photo, smallest first, a video's after
// its poster frame's; "Video Original" only when the owner is Pro and the
// service keeps the original.
std::vector<TRendition> RenditionsOf(const TPhoto& Photo, const TUser& Owner);

// The photo's page on the service, ending in "/".
std::string PhotoPage(const TPhoto& Photo);

// The path of the original (a video's poster frame): url_o without the host.
std::string OriginalPath(const TPhoto& Photo);

// The file at a media host path, or none.
std::optional<TMediaFile> MediaAt(const TDataSet& Data, std::string_view Path);

}  // namespace corvane::sandbox
