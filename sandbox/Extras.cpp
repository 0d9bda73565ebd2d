/*
 * Builds the attributes of one photo entry in a list answer. ListAttrs gives the fixed base set.
 * TExtras parses the comma-separated extras a call asked for, and Write adds each requested
 * extra's attributes after the caller's. Write then emits either an empty photo element, or one
 * with a description child when "description" is asked for.
 */
#include "Extras.h"

#include <algorithm>

#include "MachineTag.h"
#include "Media.h"
#include "Service.h"

namespace corvane::sandbox {

namespace {

// Cleaned tag texts joined by single spaces. With machineOnly set, only tags that MachineTagOf
// accepts are kept.
std::string JoinTags(const TPhoto& photo, bool machineOnly) {
  std::string out;
  for (const auto& tag : photo.Tags) {
    if (machineOnly && !MachineTagOf(tag.Text)) continue;
    if (!out.empty()) out += ' ';
    out += tag.Text;
  }
  return out;
}

}  // namespace

TAttrs ListAttrs(const TPhoto& Photo) {
  TAttrs attrs{
      {"id", Photo.Id}, {"owner", Photo.Owner}, {"secret", Photo.Secret}, {"server", Photo.Server}};
  if (Photo.TitleInLists) attrs.emplace_back("title", Photo.Title);
  attrs.emplace_back("ispublic", Photo.IsPublic);
  attrs.emplace_back("isfriend", Photo.IsFriend);
  attrs.emplace_back("isfamily", Photo.IsFamily);
  return attrs;
}

// Splits on commas, trims spaces, lowercases ASCII letters and drops empty pieces, so "License,
// ,URL_O" gives license and url_o. The loop also runs at start == size so the last piece is read.
// A missing comma is clamped from npos to the size.
TExtras::TExtras(std::string_view List) {
  std::size_t start = 0;
  while (start <= List.size()) {
    const auto comma = std::min(List.find(',', start), List.size());
    std::string extra(List.substr(start, comma - start));
    extra.erase(0, extra.find_first_not_of(' '));
    extra.erase(extra.find_last_not_of(' ') + 1);
    for (auto& c : extra) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!extra.empty()) wanted_.push_back(std::move(extra));
    start = comma + 1;
  }
}

bool TExtras::Wants(std::string_view Extra) const {
  return std::find(wanted_.begin(), wanted_.end(), Extra) != wanted_.end();
}

void TExtras::Write(TXmlAnswer& Answer, const TService& Service, const TPhoto& Photo,
                    TAttrs Attrs) const {
  // An attribute already in Attrs is kept and the extra's value dropped, so the caller's
  // attributes win and no name appears twice.
  const auto add = [&](const char* name, std::string value) {
    const bool held = std::any_of(Attrs.begin(), Attrs.end(),
                                  [&](const auto& attr) { return attr.first == name; });
    if (!held) Attrs.emplace_back(name, std::move(value));
  };
  // The owner is looked up for every photo, even when no owner extras are asked for.
  const TUser& owner = Service.NeedUser(Photo.Owner);
  const TOriginal original = OriginalOf(Photo);
  if (Wants("license")) add("license", Photo.License);
  if (Wants("o_dims")) {
    add("o_width", std::to_string(original.Width));
    add("o_height", std::to_string(original.Height));
  }
  if (Wants("date_upload")) add("dateupload", Photo.Posted);
  if (Wants("last_update")) add("lastupdate", Photo.LastUpdate);
  if (Wants("date_taken")) add("datetaken", Photo.Taken);
  if (Wants("owner_name")) add("ownername", owner.UserName);
  if (Wants("icon_server")) add("iconserver", owner.IconServer);
  if (Wants("views")) add("views", std::to_string(Photo.Views));
  if (Wants("tags")) add("tags", JoinTags(Photo, false));
  if (Wants("machine_tags")) add("machine_tags", JoinTags(Photo, true));
  if (Wants("original_format")) {
    add("originalsecret", original.Secret);
    add("originalformat", original.Format);
  }
  if (Wants("geo")) {
    const bool placed = !Photo.Latitude.empty();
    // A photo with no latitude gets zeros for all three place values rather than omitting them.
    add("latitude", placed ? Photo.Latitude : "0");
    add("longitude", placed ? Photo.Longitude : "0");
    add("accuracy", placed ? Photo.Accuracy : "0");
    add("context", "0");
  }
  if (Wants("media")) {
    add("media", Photo.Media);
    add("media_status", "ready");
  }
  if (Wants("url_o")) {
    add("url_o", Service.BaseUrl() + OriginalPath(Photo));
    add("height_o", std::to_string(original.Height));
    add("width_o", std::to_string(original.Width));
  }
  if (Wants("count_faves")) add("count_faves", std::to_string(Photo.Faves));
  if (Wants("count_comments")) add("count_comments", std::to_string(Photo.Comments));
  // The description is the only extra written as a child element, so its presence decides between
  // an empty and an open element.
  if (!Wants("description")) {
    Answer.Empty("photo", Attrs);
    return;
  }
  Answer.Open("photo", Attrs).Text("description", Photo.Description).Close();
}

}  // namespace corvane::sandbox
