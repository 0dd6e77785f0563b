// Runs a release when the scope ends, so a take cannot lose its release on
// an early return.
#pragma once

#include <utility>

namespace ferrodex::host {

template <class Release>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Release release) : release_(std::move(release)) {}
    ~ScopeExit() {
        if (armed_) {
            release_();
        }
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    // The release is no longer this scope's to run.
    void Dismiss() { armed_ = false; }

private:
    Release release_;
    bool armed_ = true;
};

}  // namespace ferrodex::host
