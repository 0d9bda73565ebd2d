// flickr.photos.getSizes: the sizes of a photo or video on the media host.
#include "Service.h"

namespace corvane::sandbox {

namespace {

void GetSizes(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TPhoto& photo = service.VisiblePhoto(call, false);
  // Blogging and printing are the owner's to allow; downloads are on.
  const char* own = call.Caller && call.Caller->Nsid == photo.Owner ? "1" : "0";
  answer.Open("sizes", {{"canblog", own}, {"canprint", own}, {"candownload", "1"}});
  for (const auto& size : RenditionsOf(photo, service.NeedUser(photo.Owner))) {
    const std::string source = service.BaseUrl() + size.Path;
    answer.Empty("size", {{"label", size.Label},
                          {"width", std::to_string(size.Width)},
                          {"height", std::to_string(size.Height)},
                          {"source", source},
                          {"url", size.PageUrl.empty() ? source : size.PageUrl},
                          {"media", size.Media}});
  }
  answer.Close();
}

}  // namespace

std::vector<TMethod> MediaMethods() {
  return {
      {"flickr.photos.getSizes", TLevel::None, false, GetSizes},
  };
}

}  // namespace corvane::sandbox
