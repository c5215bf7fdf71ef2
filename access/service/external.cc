/*
 * Decides from the broker's version list whether a kit may log in. CheckVersion fetches the list,
 * finds the entry for the package's OS and platform, and places the package's version against that
 * entry's current and minimum versions with compareVersion. That comparison splits both texts at
 * the dots and weighs the parts as numbers from left to right.
 */
#include "access/service/external.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillon::service {
namespace {

// The parts are views into the given text, which must outlive them. Empty parts are kept: "1..2"
// gives "1", "" and "2", and an empty text gives one empty part.
std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A signed 64-bit decimal number with an optional sign, or 0 for anything else (out of range
// included).
int64_t PartNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // The largest magnitude allowed; the negative side reaches one further than the positive.
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so value never passes the limit. With 922337203685477580 read so
    // far and no minus sign, a next digit 7 still fits and 8 returns 0.
    if (value > (limit - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(value);
  // The lowest value is returned by name, since its magnitude has no positive int64_t to negate.
  return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(value);
}

}  // namespace

int compareVersion(std::string_view a, std::string_view b) {
  const auto partsA = SplitDots(a);
  const auto partsB = SplitDots(b);
  const size_t n = std::max(partsA.size(), partsB.size());
  // The first differing part decides: "1.10" is above "1.9", and "1.2" equals "1.2.0".
  for (size_t i = 0; i < n; ++i) {
    const int64_t x = i < partsA.size() ? PartNumber(partsA[i]) : 0;
    const int64_t y = i < partsB.size() ? PartNumber(partsB[i]) : 0;
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

Result<std::optional<model::CheckVersionResult>> ExternalService::CheckVersion(
    const std::string& daemonType, const std::string& brokerID,
    const model::CheckVersionPackage& package) {
  auto [status, list, err] = ExternalRepository.GetVersion(daemonType, brokerID);
  if (status < 100) return {std::nullopt, err};
  if (err) return {model::CheckVersionResult{false, status, false, *err}, std::nullopt};

  for (const model::ResponseVersion& entry : *list) {
    // The first matching entry settles the answer, as each path below returns. With current 2.1.0
    // and minimum 1.8.0, version 2.1.0 passes silently, 1.9.0 passes with a warning and 1.7.9 is
    // refused.
    if (entry.Key.OS != package.OS || entry.Key.Platform != package.Platform) continue;
    if (compareVersion(package.APPVersion, entry.CurrentVersion) >= 0) {
      return {model::CheckVersionResult{true, status, false, ""}, std::nullopt};
    }
    if (compareVersion(package.APPVersion, entry.MinimumVersion) >= 0) {
      return {model::CheckVersionResult{true, status, true,
                                        "Please update your sdk version " + package.APPVersion +
                                            " to " + entry.CurrentVersion + "."},
              std::nullopt};
    }
    return {model::CheckVersionResult{false, status, false,
                                      "Your sdk version [" + package.APPVersion +
                                          "] is obsolete. Please update your sdk version to " +
                                          entry.CurrentVersion + "."},
            std::nullopt};
  }
  // Reached when no entry matches, an empty list included.
  return {model::CheckVersionResult{false, status, false, "Not allow sdk version."}, std::nullopt};
}

}  // namespace quillon::service
