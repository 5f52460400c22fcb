// A named stage of start-up, so that a failure's report shows the way it came.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tk {

// Thrown, with the original failure nested inside, by in_stage.
class StageError : public std::runtime_error {
  public:
    explicit StageError(const char* stage) : std::runtime_error(stage) {}
};

// Marks a stage as running for as long as it lives, so that a failure which cannot unwind (a
// fatal Qt message) can still be reported with the stages it happened in.
class ActiveStage {
  public:
    explicit ActiveStage(const char* stage);
    ~ActiveStage();
    ActiveStage(const ActiveStage&) = delete;
    ActiveStage& operator=(const ActiveStage&) = delete;
};

// The stages running now, outermost first.
const std::vector<const char*>& active_stages();

// Runs `f`; a failure leaving it is passed on with `stage` wrapped around it.
template <class F>
auto in_stage(const char* stage, F&& f) -> decltype(std::forward<F>(f)()) {
    try {
        ActiveStage active(stage);
        return std::forward<F>(f)();
    } catch (...) {
        std::throw_with_nested(StageError(stage));
    }
}

// `failure` wrapped in the currently active stages, as in_stage would have done on unwinding.
std::exception_ptr within_active_stages(std::exception_ptr failure);

}  // namespace tk
