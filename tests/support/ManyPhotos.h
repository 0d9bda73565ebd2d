#pragma once

#include <string>

#include "ScratchDir.h"

namespace corvane::testing {

// Ids of the photos ManyPhotosData adds: this prefix and the photo's number
// from 1, zero-padded to six digits.
inline constexpr const char* kManyPhotoIdPrefix = "990000";

// A sandbox data file: the data set at baseDataFile with count public photos
// of owner added, each posted one second after the one before. Written into
// dir; the path returned is for TOptions::DataFile.
std::string WriteManyPhotos(const ScratchDir& dir, const std::string& baseDataFile, int count,
                            const std::string& owner);

}  // namespace corvane::testing
