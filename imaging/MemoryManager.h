#pragma once
// The one allocator of decoded pixels, sharpened copies, converted colour buffers and
// display buffers: a byte budget from the machine's available memory, a count of the bytes
// handed out, and, when a request would pass the budget, a purge that asks every image
// frame to give back the pixel memory of its images. The budget is soft: after the purge
// the allocation goes ahead even when the count stays above it; a single request above
// the whole budget is refused.
//
// A purge runs only on the GUI thread (the frames take the view-chain lock inside it); an
// allocation on another thread goes ahead without one. An operation that reads a buffer
// while it allocates (loading, colour conversion, sharpening, a display buffer) pins that
// buffer for its length, and a purge cannot free a pinned buffer.

#include "foundation/VostCriticalSection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

class CImageFrameMemory;

class CMemoryManager {
public:
    static constexpr unsigned kDefaultPercent = 80;
    static constexpr std::uint64_t kMinimumBudget = 128'000'000;  // decimal bytes
    static constexpr std::uint64_t kMaximumBudget = 1'800'000'000;
    static constexpr std::uint64_t kProbeHeadroom = 4'194'304;  // probed beyond a request
    static constexpr int kAttempts = 2;

    // Available physical memory in bytes (the platform's memory status by default).
    using AvailableMemory = std::function<std::uint64_t()>;
    // Whether the calling thread may purge (the GUI thread by default).
    using PurgeAllowed = std::function<bool()>;

    // Where the bytes come from; tests put in one that runs out.
    class Heap {
    public:
        virtual ~Heap() = default;
        // Null when the memory cannot be had.
        virtual std::uint8_t* Allocate(std::size_t size) = 0;
        virtual void Release(std::uint8_t* buffer) = 0;
    };

    // (available / 100) x percent, clamped to kMinimumBudget..kMaximumBudget.
    static std::uint64_t ComputeBudget(std::uint64_t available, unsigned percent);

    // Replaces any instance by one with the budget from the available memory and the
    // percentage, nothing used and no frames. True when the instance exists.
    static bool Create(unsigned percent, const AvailableMemory& available = {});
    // Deletes the instance; buffers still handed out are not touched.
    static void Destroy();
    static CMemoryManager* GetInstance();

    // Registration order is purge order; a frame may be registered twice. False without an
    // instance.
    static bool RegisterFrame(CImageFrameMemory* frame);
    // Removes the first registration of the frame; nothing without an instance.
    static void UnregisterFrame(CImageFrameMemory* frame);
    // How often the frame is registered (0 without an instance).
    static int RegistrationCount(const CImageFrameMemory* frame);

    // A buffer of exactly `size` bytes, or null with `size` set to 0. Requires the instance.
    static std::uint8_t* AllocateBuffer(std::uint64_t& size);
    // Frees the buffer, lowers the used count by `size`, clears both (a null buffer counts
    // nothing down). A pinned buffer is not freed: false, and both stay as they are.
    static bool FreeBuffer(std::uint8_t*& buffer, std::uint64_t& size);

    // Pins buffers for its lifetime (pins nest). Null buffers are ignored.
    class Pin {
    public:
        Pin(std::initializer_list<const void*> buffers);
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        void Add(const void* buffer);

    private:
        std::vector<const void*> buffers_;
    };

    std::uint64_t GetBudget() const { return budget_; }
    std::uint64_t GetUsed() const;
    bool IsPinned(const void* buffer) const;

    void SetHeap(std::unique_ptr<Heap> heap);
    void SetPurgeAllowed(PurgeAllowed allowed);

    ~CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

private:
    explicit CMemoryManager(std::uint64_t budget);

    std::uint8_t* Allocate(std::uint64_t& size);
    bool Free(std::uint8_t*& buffer, std::uint64_t& size);
    void PurgeFrames();
    bool MayPurge() const;
    void AddPin(const void* buffer);
    void RemovePin(const void* buffer);

    mutable CUtilities::CVostCriticalSection lock_;  // guards everything below
    std::vector<CImageFrameMemory*> frames_;
    const std::uint64_t budget_;
    std::uint64_t used_ = 0;
    std::unordered_map<const void*, int> pins_;
    std::unique_ptr<Heap> heap_;
    PurgeAllowed purgeAllowed_;
    const std::thread::id creator_;
};
