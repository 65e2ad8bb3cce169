#pragma once

#include <functional>
#include <utility>

namespace larkspan {

// A page of the main window that is built the first time something uses it, not while
// the window starts: it reads like a pointer to the page (->, and a T* where one is
// needed), and any such use builds the page. The window asks Built() where it must
// not build the page, e.g. to hide a tab that was never shown.
template <typename T>
class PageOnDemand {
public:
    explicit PageOnDemand(std::function<T*()> build) : build_(std::move(build)) {}
    PageOnDemand(const PageOnDemand&) = delete;
    PageOnDemand& operator=(const PageOnDemand&) = delete;

    // The page, built now if it has not been. (Const as a pointer member is: the page
    // is made, not changed.)
    T* Get() const {
        if (!page_)
            page_ = build_();
        return page_;
    }
    T* operator->() const { return Get(); }
    operator T*() const { return Get(); }

    bool Built() const { return page_ != nullptr; }

private:
    std::function<T*()> build_;
    mutable T* page_ = nullptr;
};

} // namespace larkspan
