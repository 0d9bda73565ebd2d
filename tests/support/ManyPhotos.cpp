/*
 * Builds a larger sandbox data set by parsing a JSON file, appending count generated photo entries
 * to its "photos" array and writing the result into the scratch folder.
 */
#include "ManyPhotos.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

std::string WriteManyPhotos(const ScratchDir& dir, const std::string& baseDataFile, int count,
                            const std::string& owner) {
  std::ifstream in(baseDataFile, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + baseDataFile);
  std::ostringstream text;
  text << in.rdbuf();
  auto data = nlohmann::json::parse(text.str());
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    // Pads to six digits: 42 becomes "000042" and the id "990000000042"; numbers of seven or more
    // digits get no padding.
    number.insert(0, 6 - std::min<std::size_t>(number.size(), 6), '0');
    // Posted is 1500000000 plus the number, so each photo is posted one second after the one
    // before.
    data["photos"].push_back({{"id", kManyPhotoIdPrefix + number},
                              {"owner", owner},
                              {"secret", "0123456789"},
                              {"server", "1"},
                              {"title", "Photo " + std::to_string(i)},
                              {"ispublic", "1"},
                              {"dates", {{"posted", std::to_string(1500000000 + i)}}}});
  }
  return dir.Write("many-photos.json", data.dump());
}

}  // namespace corvane::testing
