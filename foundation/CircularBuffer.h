#pragma once
// A ring of integers: the image windows keep their last frame times in one to pace cine.
// A buffer of capacity C holds the last C - 1 values pushed. Used on one thread only.

#include <memory>

namespace CUtilities {

class CircularBuffer {
public:
    CircularBuffer() = default;
    virtual ~CircularBuffer() = default;
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // Allocates `capacity` zeros and starts empty; false when the capacity is not positive or
    // the memory cannot be had.
    bool Init(int capacity);
    void Free();
    bool IsFull() const;
    // Stores the value; when full, the oldest value is dropped.
    void Push(int value);
    // The value i places after the oldest; false when i is not in 0..count-1.
    bool Get(int i, int& value) const;
    bool GetFirst(int& value) const { return Get(0, value); }
    bool GetLast(int& value) const { return Get(count_ - 1, value); }
    int Sum() const;
    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }

private:
    int head_ = 0;  // next write position
    int tail_ = 0;  // position of the oldest value
    int capacity_ = 0;
    int count_ = 0;
    std::unique_ptr<int[]> data_;
};

}  // namespace CUtilities
