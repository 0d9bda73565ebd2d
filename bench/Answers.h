#pragma once

#include <string>

namespace corvane::bench {

// A "flickr.photos.search" answer of count photos, as the service writes it:
// tab-indented, UTF-8 titles with entities, and the extras date_upload,
// date_taken, owner_name and license. Without titles, the title attribute is
// left out, as lists that do not carry it answer.
std::string SearchAnswer(int count, bool withTitles = true);

// A "flickr.photos.getInfo" answer of about 3 KB for the photo id: owner,
// title, description, dates, notes, tags and URLs.
std::string InfoAnswer(const std::string& id);

}  // namespace corvane::bench
