#pragma once

#include <corvane/Export.h>
#include <corvane/Flickr.h>
#include <corvane/Tree.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One page of a paged method, as the walk hands it over.
struct TWalkPage {
  // The answer's own numbers ("page", "pages", "perpage" or "per_page",
  // "total"); -1 where the answer leaves one out.
  std::int64_t Page = -1;
  std::int64_t Pages = -1;
  std::int64_t PerPage = -1;
  std::int64_t Total = -1;
  // The paged element (the first element inside <rsp>) with all its
  // attributes; its children are the items.
  const TElement& List;
  const std::vector<TElement>& Items;
  // The answer as the service sent it.
  std::string_view Answer;
};

// Called once for every page that holds items, in order. Returning false
// ends the walk after this page.
using TWalkCallback = std::function<bool(const TWalkPage& Page)>;

// How a walk ended.
enum class TWalkEnd : std::uint8_t {
  LastPage,      // the page said it was the last one (page >= pages)
  EmptyPage,     // a page came without items
  RepeatedPage,  // a page repeated the one before (its number or first item)
  Stopped,       // the callback returned false
};

struct TWalkResult {
  TWalkEnd End = TWalkEnd::LastPage;
  std::int64_t Calls = 0;   // requests made
  std::int64_t Items = 0;   // items handed to the callback
  std::int64_t Total = -1;  // "total" of the last answer read; -1 when none said
};

struct TWalkOptions {
  // Sent as "per_page" unless the parameters carry one.
  int PerPage = 500;
  // CallMethod's access level; by default what the method table says
  // (AccessFor), faOptional for a method it does not know.
  std::optional<TFlickrAccess> Access;
};

// Calls a paged method page after page, from 1, and hands each page's items
// to OnPage. The walk owns "page": one in Params is replaced. It stops after
// the last page (page >= pages; an answer without "pages" is its own last
// page unless it says has_next_page="1"), on a page without items, and on a
// page that repeats the one before: its number not above the previous one,
// or its first item the same as the previous page's first (compared by "id"
// where both have one, else whole), so a service that keeps answering the
// same page cannot hold it in a loop. A failure answer raises EFlickrError (Flickr.LastError
// filled), anything else CallMethod or ReadTree raise passes through.
CORVANE_API TWalkResult WalkPages(TFlickr& Flickr, const std::string& Method,
                                  const TFlickrParamArray& Params, const TWalkCallback& OnPage,
                                  const TWalkOptions& Options = {});

}  // namespace corvane
