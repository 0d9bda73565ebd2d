// flickr.groups.browse and flickr.groups.getInfo.
#include "Service.h"

namespace corvane::sandbox {

namespace {

void Browse(TService& service, const TCall& call, TXmlAnswer& answer) {
  const std::string id = call.Param("cat_id");
  const TDataSet& data = service.Data();
  // An empty cat_id browses the root category "0".
  const TCategory* category = data.FindCategory(id.empty() ? "0" : id);
  if (!category) throw TServiceError(1, "Category not found");

  std::string path, pathIds;
  // Bounded, so that a data file whose categories form a loop cannot hang it.
  std::size_t steps = data.Categories.size();
  // Walks up to, but not including, the root, prepending at each step so the path reads from the
  // top down. For example, a category b under a under 0 gives "/a/b".
  for (const TCategory* step = category; step && step->Id != "0" && steps-- > 0;
       step = data.ParentOf(step->Id)) {
    path = "/" + step->Name + path;
    pathIds = "/" + step->Id + pathIds;
  }
  // Both names are set up as lists before the loops, so each is declared whether its loop below
  // adds entries or not.
  answer.Open("category", {{"name", category->Name}, {"path", path}, {"pathids", pathIds}})
      .ListOf("subcat")
      .ListOf("group");
  for (const auto& subId : category->SubCats) {
    const TCategory* sub = data.FindCategory(subId);
    answer.Empty(
        "subcat",
        {{"id", sub->Id}, {"name", sub->Name}, {"count", std::to_string(sub->Groups.size())}});
  }
  for (const auto& groupId : category->Groups) {
    const TGroup* group = data.FindGroup(groupId);
    TAttrs attrs{{"nsid", group->Nsid}};
    // The name attribute is added only for groups with NameInBrowse set.
    if (group->NameInBrowse) attrs.emplace_back("name", group->Name);
    attrs.emplace_back("members", std::to_string(group->Members));
    attrs.emplace_back("online", std::to_string(group->Online));
    attrs.emplace_back("chatnsid", group->ChatNsid);
    attrs.emplace_back("inchat", std::to_string(group->InChat));
    answer.Empty("group", attrs);
  }
  answer.Close();
}

void GetInfo(TService& service, const TCall& call, TXmlAnswer& answer) {
  // A missing or unknown group_id gives error 1.
  const TGroup* group = service.Data().FindGroup(call.Param("group_id"));
  if (!group) throw TServiceError(1, "Group not found");
  answer.Open("group", {{"id", group->Nsid}})
      .Text("name", group->Name)
      .Text("description", group->Description)
      .Text("members", std::to_string(group->Members))
      .Text("online", std::to_string(group->Online))
      .Text("privacy", group->Privacy)
      .Text("chatid", group->ChatNsid)
      .Text("chatcount", std::to_string(group->InChat))
      .Close();
}

}  // namespace

// browse requires the Read level and getInfo requires none.
std::vector<TMethod> GroupMethods() {
  return {
      {"flickr.groups.browse", TLevel::Read, true, Browse},
      {"flickr.groups.getInfo", TLevel::None, false, GetInfo},
  };
}

}  // namespace corvane::sandbox
