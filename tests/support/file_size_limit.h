#pragma once

// Lets the process write files up to a size only, as a full disk would: a write past it
// fails with "File too large" instead of ending the process.

#include <sys/resource.h>

#include <csignal>

namespace larkspan::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        set_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        set_ = set_ && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (set_)
            setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set; the test cannot show anything then.
    bool IsSet() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

} // namespace larkspan::test
