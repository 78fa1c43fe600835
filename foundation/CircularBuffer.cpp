/*
 * Keeps the newest integers in a fixed array in which head_ and tail_ wrap at capacity_. Until
 * Init succeeds, Push drops its value.
 */
#include "foundation/CircularBuffer.h"

#include <new>

namespace CUtilities {

bool CircularBuffer::Init(int capacity)
{
    Free();
    if (capacity <= 0)
        return false;
    data_.reset(new (std::nothrow) int[static_cast<std::size_t>(capacity)]());
    if (!data_)
        return false;
    capacity_ = capacity;
    return true;
}

void CircularBuffer::Free()
{
    head_ = tail_ = capacity_ = count_ = 0;
    data_.reset();
}

bool CircularBuffer::IsFull() const
{
    // Without storage nothing fits.
    return capacity_ == 0 || (head_ + 1) % capacity_ == tail_;
}

void CircularBuffer::Push(int value)
{
    if (capacity_ == 0)
        return;
    // Must be read before head_ moves. With capacity 4, the fourth push finds head_ 3 and tail_ 0,
    // fills slot 3 and moves them to 0 and 1, so count_ stays 3.
    const bool full = IsFull();
    data_[static_cast<std::size_t>(head_)] = value;
    head_ = (head_ + 1) % capacity_;
    if (full)
        tail_ = (tail_ + 1) % capacity_;
    else
        ++count_;
}

bool CircularBuffer::Get(int i, int& value) const
{
    if (i < 0 || i >= count_)
        return false;
    value = data_[static_cast<std::size_t>((tail_ + i) % capacity_)];
    return true;
}

int CircularBuffer::Sum() const
{
    long long sum = 0;
    for (int i = 0; i < count_; ++i)
        sum += data_[static_cast<std::size_t>((tail_ + i) % capacity_)];
    return static_cast<int>(sum);
}

}  // namespace CUtilities
