#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Commands.h"

// The window's commands as JSON Lines (corvane --json): one JSON object a
// line, taken from the service's answers as they are, so that the members
// bear the service's own attribute and element names (see ElementJson), and
// their texts are UTF-8. What the plain lines fetch beyond a listing is
// filled in the same way: a photo's title or a group's name that the
// listing left out becomes the attribute the listing gives other items.
namespace corvane::app {

// GetFlickr for output in JSON lines: its plain lines are left out, and a
// failure, or a login that gave no token, writes its error line to Host
// before it passes on. The session must read UTF-8 (tmUtf8); Exception
// otherwise.
std::unique_ptr<TFlickr> GetFlickrJson(TSession& Session, TCommandHost& Host);

// The frame of the JSON commands: GetFlickrJson, whose plain lines are left out,
// then Body, which writes its lines to Host. Any failure, and a login that
// gave no token, becomes the line {"error":{"code":N,"message":"..."}} (see
// JsonError); a failure of GetFlickr then passes on to the caller, as the
// plain frame lets it. The session must read UTF-8 (tmUtf8), so that Host
// takes the lines as they are; Exception otherwise. True when no error line
// was written.
bool RunJsonCommand(TSession& Session, TCommandHost& Host,
                    const std::function<void(TFlickr& Flickr)>& Body);

// The user's profile (flickr.people.getInfo's person).
bool FindUserByEmailJson(TSession& Session, TCommandHost& Host, const std::string& Email);
// A line per public contact, tag, or photo of the first page.
bool ShowUserContactsJson(TSession& Session, TCommandHost& Host, const std::string& Email);
bool ShowUserTagsJson(TSession& Session, TCommandHost& Host, const std::string& Email);
bool ShowUserPhotosJson(TSession& Session, TCommandHost& Host, const std::string& Email);
// A line per photoset, with its photos as the array "photo".
bool ShowUserPhotosetsJson(TSession& Session, TCommandHost& Host, const std::string& Email);
// One line: the category with the arrays "subcat" and "group".
bool BrowseCategoryJson(TSession& Session, TCommandHost& Host, const std::string& CatId);
// The uploaded photo (flickr.photos.getInfo's photo).
bool UploadPhotoJson(TSession& Session, TCommandHost& Host, const std::string& Path);

}  // namespace corvane::app
