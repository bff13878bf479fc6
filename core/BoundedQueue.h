// A queue between two threads that holds a bounded weight of items (their
// bytes, say): the producer waits while it is full, the consumer while it is
// empty, and either side can stop both.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace tarvolin {

template <class T> class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits until the item's weight fits (an item alone always does); false,
    // leaving item as it is, once the queue was aborted.
    bool Push(T& item, std::size_t weight = 1) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock,
                      [&] { return items_.empty() || weight_ + weight <= capacity_ || aborted_; });
        if (aborted_)
            return false;
        items_.push_back({std::move(item), weight});
        weight_ += weight;
        lock.unlock();
        notEmpty_.notify_one();
        return true;
    }

    // Waits for an item; false once the queue is closed and empty, or aborted.
    bool Pop(T& item) {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [this] { return !items_.empty() || closed_ || aborted_; });
        return TakeFront(lock, item);
    }

    // An item if one is there, without waiting.
    bool TryPop(T& item) {
        std::unique_lock lock(mutex_);
        return TakeFront(lock, item);
    }

    std::size_t Size() {
        const std::lock_guard lock(mutex_);
        return items_.size();
    }

    // No more items come: Pop drains what is left, then returns false.
    void Close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        notEmpty_.notify_all();
    }

    // Both sides stop waiting and fail from now on.
    void Abort() {
        {
            const std::lock_guard lock(mutex_);
            aborted_ = true;
        }
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

private:
    bool TakeFront(std::unique_lock<std::mutex>& lock, T& item) {
        if (aborted_ || items_.empty())
            return false;
        item = std::move(items_.front().item);
        weight_ -= items_.front().weight;
        items_.pop_front();
        // A waiting producer is woken once the queue is down to half, not at
        // every item: it then fills it again in one go, where waking for each
        // item would cost both threads a sleep and a wake-up per item.
        const bool roomForMany = weight_ <= capacity_ / 2;
        lock.unlock();
        if (roomForMany)
            notFull_.notify_one();
        return true;
    }

    struct Weighed {
        T item;
        std::size_t weight;
    };
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<Weighed> items_;
    std::size_t weight_ = 0;
    const std::size_t capacity_;
    bool closed_ = false;
    bool aborted_ = false;
};

} // namespace tarvolin
