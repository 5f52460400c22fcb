// Sets or clears environment variables for one test and puts them back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tk::test {

// Saves a variable's state before changing it, and the destructor writes the saved states back to
// the process environment.
class ScopedEnv {
  public:
    void set(const char* name, const char* value) {
        remember(name);
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    void remember(const char* name) {
        // Only the first state is kept: a variable at 1, set to 2 and then 3, returns to 1.
        for (const auto& saved : saved_) {
            if (saved.first == name) return;
        }
        const char* value = std::getenv(name);
        // Copied, as the setenv that follows may invalidate getenv's pointer; nullopt marks unset,
        // distinct from empty.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tk::test
