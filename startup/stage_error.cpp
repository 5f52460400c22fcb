/*
 * Keeps the names of running start-up stages on one shared stack and can wrap an exception in them
 * without unwinding.
 */
#include "startup/stage_error.h"

namespace tk {

namespace {

// Start-up runs on the main thread only; other threads never enter a stage.
std::vector<const char*>& stage_stack() {
    static std::vector<const char*> stack;
    return stack;
}

}  // namespace

ActiveStage::ActiveStage(const char* stage) {
    stage_stack().push_back(stage);
}

ActiveStage::~ActiveStage() {
    stage_stack().pop_back();
}

const std::vector<const char*>& active_stages() {
    return stage_stack();
}

std::exception_ptr within_active_stages(std::exception_ptr failure) {
    const std::vector<const char*>& stages = stage_stack();
    // Innermost first, as each pass wraps the previous result: stages A, B give A(B(failure)).
    for (auto stage = stages.rbegin(); stage != stages.rend(); ++stage) {
        try {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                // Thrown inside the handler because throw_with_nested captures the exception being
                // handled.
                std::throw_with_nested(StageError(*stage));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    return failure;
}

}  // namespace tk
