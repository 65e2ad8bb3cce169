#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace larkspan {

// A page of the main window that is built the first time something uses it, not while
// the window starts: it reads like a pointer to the page (->, and a T* where one is
// needed), and any such use builds the page. The window asks Built() where it must
// not build the page, and gives WhenBuilt() what start-up would have done to the page.
template <typename T>
class PageOnDemand {
public:
    explicit PageOnDemand(std::function<T*()> build) : build_(std::move(build)) {}
    PageOnDemand(const PageOnDemand&) = delete;
    PageOnDemand& operator=(const PageOnDemand&) = delete;

    // The page, built now if it has not been. (Const as a pointer member is: the page
    // is made, not changed.)
    T* Get() const {
        if (!page_) {
            page_ = build_();
            for (const std::function<void(T*)>& step : std::exchange(due_, {}))
                step(page_);
        }
        return page_;
    }
    T* operator->() const { return Get(); }
    operator T*() const { return Get(); }

    bool Built() const { return page_ != nullptr; }

    // Runs `step` on the page now if it is built, else as soon as it is.
    void WhenBuilt(std::function<void(T*)> step) {
        if (page_)
            step(page_);
        else
            due_.push_back(std::move(step));
    }

private:
    std::function<T*()> build_;
    mutable T* page_ = nullptr;
    mutable std::vector<std::function<void(T*)>> due_;
};

} // namespace larkspan
