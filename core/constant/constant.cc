#include "core/constant/constant.h"

#include <mutex>

namespace quillon::constant {
namespace {

// Never destroyed: refresh timers may still write it while the process exits.
struct ChannelIDHolder {
  std::mutex mu;
  std::string value;
};
ChannelIDHolder& Holder() {
  static auto* holder = new ChannelIDHolder;
  return *holder;
}

}  // namespace

std::string ChannelID() {
  auto& h = Holder();
  std::lock_guard lock(h.mu);
  return h.value;
}

void SetChannelID(std::string channelID) {
  auto& h = Holder();
  std::lock_guard lock(h.mu);
  h.value = std::move(channelID);
}

}  // namespace quillon::constant
