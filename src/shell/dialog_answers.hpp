#pragma once
// Answers queued for the next dialog calls (the automation build's window.__vornakTest fills it;
// the dialog plugin takes the front answer, when there is one, instead of showing a dialog). In the
// shipped program nothing fills it, so every dialog is shown.

#include <deque>
#include <mutex>
#include <optional>

#include "common/json.hpp"

namespace vornak::shell {

class DialogAnswers {
 public:
  // null (the user cancelled), a path text, or an array of path texts.
  void push(json::Value answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::optional<json::Value> pop() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return std::nullopt;
    json::Value front = std::move(answers_.front());
    answers_.pop_front();
    return front;
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return answers_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<json::Value> answers_;
};

}  // namespace vornak::shell
