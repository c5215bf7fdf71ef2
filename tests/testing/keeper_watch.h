// Watching a session keeper from a test: refresh timers that fire when the test says, and the
// events that the keeper's event thread takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "access/repository/daemon_common.h"

namespace quillon::testing {

// Install with repository::SetRefreshTimerWait(gate.Wait()). Keep it for the whole process
// (ProcessLifetime): a keeper may still be arming a timer through it when the test ends.
struct TimerGate {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::chrono::seconds> delays;
  std::vector<std::shared_ptr<repository::refreshTimer>> timers;

  repository::RefreshTimerWait Wait() {
    return [this](std::shared_ptr<repository::refreshTimer> timer) {
      std::lock_guard lock(mu);
      delays.push_back(timer->Delay());
      timers.push_back(std::move(timer));
      cv.notify_all();
    };
  }
  // Fires every timer armed so far; those cancelled meanwhile stay quiet.
  void FireAll() {
    std::vector<std::shared_ptr<repository::refreshTimer>> armed;
    {
      std::lock_guard lock(mu);
      armed = timers;
    }
    for (const auto& timer : armed) timer->Fire();
  }
  // The delays of the timers armed so far, once there are at least n (or what there is after
  // 10 s).
  std::vector<std::chrono::seconds> Armed(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return delays.size() >= n; });
    return delays;
  }
};

// Install with runner.SetObserver(watch.Observer()); keep it for the whole process.
struct EventWatch {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> errors;
  std::vector<std::string> sets;
  std::vector<std::string> refreshes;

  std::function<void(const repository::Event&)> Observer() {
    return [this](const repository::Event& e) {
      std::lock_guard lock(mu);
      if (const auto* err = std::get_if<repository::errorEvent>(&e)) errors.push_back(err->Message);
      if (const auto* set = std::get_if<repository::onSetContextEvent>(&e)) {
        sets.push_back(set->channelID);
      }
      if (const auto* r = std::get_if<repository::onTokenRefreshEvent>(&e)) {
        refreshes.push_back(r->channelID);
      }
      cv.notify_all();
    };
  }
  // What the list holds once it has at least n entries (or after 10 s).
  std::vector<std::string> Wait(std::vector<std::string> EventWatch::*list, size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return (this->*list).size() >= n; });
    return this->*list;
  }
  std::vector<std::string> Errors(size_t n) { return Wait(&EventWatch::errors, n); }
  std::vector<std::string> Refreshes(size_t n) { return Wait(&EventWatch::refreshes, n); }
};

}  // namespace quillon::testing
