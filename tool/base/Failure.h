// The one error type of the tool: its message is the single line the user
// sees, and its kind decides the exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace dravelin::tool {

enum class FailureKind {
    kRuntime = 1,  // a file, the library, the effect or ffmpeg failed
    kUsage = 2,    // the command line was wrong
};

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, FailureKind kind = FailureKind::kRuntime)
        : std::runtime_error(message), kind_(kind) {}
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

inline Failure UsageError(const std::string& message) {
    return Failure(message, FailureKind::kUsage);
}

}  // namespace dravelin::tool
