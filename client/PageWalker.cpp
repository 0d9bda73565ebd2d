/*
 * Walks a paged list method page by page. Each request repeats the caller's parameters without any
 * "page", adds per_page unless it was given, and sets page to 1, 2, 3 in turn. The first child of
 * each answer's root is taken as the list and handed to OnPage. The walk ends on an empty page, on
 * a repeated page, on a false from OnPage, or when the list reports no further page; the result
 * counts calls and items and records the last total and the reason for stopping.
 */
#include <corvane/Methods.h>
#include <corvane/PageWalker.h>

#include <charconv>
#include <optional>

namespace corvane {

namespace {

// Gives -1 for a missing attribute or one that is not wholly an integer: "12" gives 12, while
// "12x" and "" give -1.
std::int64_t NumberAttr(const TElement& element, std::string_view name) {
  const std::string* value = element.Attr(name);
  std::int64_t number = -1;
  if (!value) return number;
  const char* end = value->data() + value->size();
  if (std::from_chars(value->data(), end, number).ptr != end) return -1;
  return number;
}

// Compares by "id" when both elements have one, otherwise by whole-element equality.
bool SameItem(const TElement& a, const TElement& b) {
  const std::string* idA = a.Attr("id");
  const std::string* idB = b.Attr("id");
  if (idA && idB) return *idA == *idB;
  return a == b;
}

}  // namespace

TWalkResult WalkPages(TFlickr& Flickr, const std::string& Method, const TFlickrParamArray& Params,
                      const TWalkCallback& OnPage, const TWalkOptions& Options) {
  TFlickrParamArray base;
  bool perPageGiven = false;
  for (const TFlickrParam& param : Params) {
    // The caller's page is dropped because the loop sets its own; a caller's per_page is kept.
    if (param.Name == "page") continue;
    perPageGiven = perPageGiven || param.Name == "per_page";
    base.push_back(param);
  }
  if (!perPageGiven) base.push_back({"per_page", std::to_string(Options.PerPage)});
  const TFlickrAccess access = Options.Access.value_or(AccessFor(Method));

  TWalkResult result;
  std::optional<std::int64_t> previousPage;
  std::optional<TElement> previousFirst;
  for (std::int64_t requested = 1;; ++requested) {
    TFlickrParamArray params = base;
    params.push_back({"page", std::to_string(requested)});
    const std::string answer = Flickr.CallMethod(Method, params, access);
    ++result.Calls;
    const TElement root = ReadTree(answer, Flickr.LastError);
    // An empty element used when the answer's root has no child, so every number reads -1, Items
    // is empty and the walk ends as EmptyPage.
    static const TElement kNoList;
    const TElement& list = root.Children.empty() ? kNoList : root.Children.front();
    const TWalkPage page{
        NumberAttr(list, "page"),
        NumberAttr(list, "pages"),
        list.Attr("perpage") ? NumberAttr(list, "perpage") : NumberAttr(list, "per_page"),
        NumberAttr(list, "total"),
        list,
        list.Children,
        answer};
    // Only a parseable total overwrites the result, so a later page without total keeps the
    // earlier value.
    if (page.Total >= 0) result.Total = page.Total;
    if (page.Items.empty()) {
      result.End = TWalkEnd::EmptyPage;
      return result;
    }
    // Without a page attribute, the requested number counts, e.g. the third request counts as page
    // 3.
    const std::int64_t number = page.Page >= 0 ? page.Page : requested;
    // A number not above the previous one, or the same first item, marks a repeat; that page is
    // neither counted nor passed to OnPage.
    if ((previousPage && number <= *previousPage) ||
        (previousFirst && SameItem(*previousFirst, page.Items.front()))) {
      result.End = TWalkEnd::RepeatedPage;
      return result;
    }
    // Items are counted before OnPage runs, so a page that stops the walk is included.
    result.Items += static_cast<std::int64_t>(page.Items.size());
    if (!OnPage(page)) {
      result.End = TWalkEnd::Stopped;
      return result;
    }
    // With pages known, the walk goes on while number < pages, so page 3 of 3 ends it; otherwise
    // only has_next_page equal to "1" continues.
    const bool more = page.Pages >= 0
                          ? number < page.Pages
                          : list.Attr("has_next_page") && *list.Attr("has_next_page") == "1";
    if (!more) {
      result.End = TWalkEnd::LastPage;
      return result;
    }
    previousPage = number;
    previousFirst = page.Items.front();
  }
}

}  // namespace corvane
