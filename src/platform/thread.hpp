#pragma once
// Threads with a stack of a chosen size, for work that needs more stack than a new thread gets.

#include <cstddef>
#include <functional>

#include "common/result.hpp"

namespace vornak {

// Runs `work` on a new thread named `name` (the system keeps the first 15 bytes) with a stack of
// `stack_bytes`, and waits for it to end. Fails with the system's text ("Resource temporarily
// unavailable") when the thread cannot be created; `work` has not run then.
Result<void> run_on_big_stack_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace vornak
