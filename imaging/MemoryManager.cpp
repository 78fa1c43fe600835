/*
 * Hands out and takes back pixel buffers under a byte budget, through one process-wide instance.
 * The static calls fetch the instance and pass the work on to it; without one, registration and
 * allocation fail. Allocate may purge first, and the purge calls the frames, which come back
 * through FreeBuffer on the same thread, so lock_ has to allow a thread to enter it again. Pins
 * and the used count sit under that lock too, so a buffer pinned before the purge starts stays out
 * of its reach. Create must run before the first allocation.
 */
#include "imaging/MemoryManager.h"

#include "imaging/ImageFrameMemory.h"
#include "platform/SystemFacts.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace {

// Atomic so that any thread can fetch the pointer without a lock. It does not keep the instance
// alive, so Create and Destroy belong where no other thread is using the manager.
std::atomic<CMemoryManager*> gInstance{nullptr};

class DefaultHeap : public CMemoryManager::Heap {
public:
    std::uint8_t* Allocate(std::size_t size) override { return new (std::nothrow) std::uint8_t[size]; }
    void Release(std::uint8_t* buffer) override { delete[] buffer; }
};

// An attempt's allocation; null when the memory cannot be had.
std::uint8_t* TryAllocate(CMemoryManager::Heap& heap, std::uint64_t size)
{
    // Matters where size_t has 32 bits: the cast below would cut a larger size down and return a
    // buffer that is too small.
    if (size > std::numeric_limits<std::size_t>::max())
        return nullptr;
    // Makes a heap that throws look like one that returns null, so the retry in Allocate handles
    // both.
    try {
        return heap.Allocate(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

std::uint64_t CMemoryManager::ComputeBudget(std::uint64_t available, unsigned percent)
{
    // Dividing first keeps the product from overflowing and loses less than one percent step of
    // 100 bytes. 1,000,000,000 bytes at 80 percent give 800,000,000; 100,000,000 give 80,000,000,
    // which is raised to 128,000,000.
    const std::uint64_t budget = available / 100 * percent;
    return std::clamp(budget, kMinimumBudget, kMaximumBudget);
}

CMemoryManager::CMemoryManager(std::uint64_t budget)
    : budget_(budget), heap_(std::make_unique<DefaultHeap>()), creator_(std::this_thread::get_id())
{}

CMemoryManager::~CMemoryManager() = default;

bool CMemoryManager::Create(unsigned percent, const AvailableMemory& available)
{
    Destroy();
    const std::uint64_t bytes = available ? available() : platform::GetMemoryStatus().availablePhysical;
    gInstance.store(new CMemoryManager(ComputeBudget(bytes, percent)));
    return gInstance.load() != nullptr;
}

void CMemoryManager::Destroy()
{
    // The pointer is cleared before the delete, so a FreeBuffer called from then on takes the path
    // without an instance.
    delete gInstance.exchange(nullptr);
}

CMemoryManager* CMemoryManager::GetInstance()
{
    return gInstance.load();
}

bool CMemoryManager::RegisterFrame(CImageFrameMemory* frame)
{
    CMemoryManager* self = GetInstance();
    if (self == nullptr)
        return false;
    std::lock_guard lock(self->lock_);
    self->frames_.push_back(frame);
    return true;
}

int CMemoryManager::RegistrationCount(const CImageFrameMemory* frame)
{
    CMemoryManager* self = GetInstance();
    if (self == nullptr)
        return 0;
    std::lock_guard lock(self->lock_);
    return static_cast<int>(std::count(self->frames_.begin(), self->frames_.end(), frame));
}

void CMemoryManager::UnregisterFrame(CImageFrameMemory* frame)
{
    CMemoryManager* self = GetInstance();
    if (self == nullptr)
        return;
    std::lock_guard lock(self->lock_);
    const auto it = std::find(self->frames_.begin(), self->frames_.end(), frame);
    if (it != self->frames_.end())
        self->frames_.erase(it);
}

std::uint8_t* CMemoryManager::AllocateBuffer(std::uint64_t& size)
{
    CMemoryManager* self = GetInstance();
    if (self == nullptr) {
        size = 0;
        return nullptr;
    }
    return self->Allocate(size);
}

bool CMemoryManager::FreeBuffer(std::uint8_t*& buffer, std::uint64_t& size)
{
    CMemoryManager* self = GetInstance();
    if (self == nullptr) {
        // After shut-down nothing counts any more; the bytes still go back.
        delete[] buffer;
        buffer = nullptr;
        size = 0;
        return true;
    }
    return self->Free(buffer, size);
}

std::uint64_t CMemoryManager::GetUsed() const
{
    std::lock_guard lock(lock_);
    return used_;
}

bool CMemoryManager::IsPinned(const void* buffer) const
{
    std::lock_guard lock(lock_);
    return pins_.count(buffer) != 0;
}

void CMemoryManager::SetHeap(std::unique_ptr<Heap> heap)
{
    std::lock_guard lock(lock_);
    // Free releases each buffer through the heap set at that moment, so a heap has to be set
    // before the first buffer is handed out. Null brings back the default heap.
    heap_ = heap ? std::move(heap) : std::make_unique<DefaultHeap>();
}

void CMemoryManager::SetPurgeAllowed(PurgeAllowed allowed)
{
    std::lock_guard lock(lock_);
    purgeAllowed_ = std::move(allowed);
}

bool CMemoryManager::MayPurge() const
{
    if (purgeAllowed_)
        return purgeAllowed_();
    // The frames' cleanup takes the view-chain lock, which workers may hold while they
    // allocate: only the GUI thread purges.
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == creator_;
}

std::uint8_t* CMemoryManager::Allocate(std::uint64_t& size)
{
    std::lock_guard lock(lock_);
    if (size > budget_) {
        size = 0;
        return nullptr;
    }
    const bool mayPurge = MayPurge();
    std::uint8_t* buffer = nullptr;
    for (int attempt = 0; attempt < kAttempts && buffer == nullptr; ++attempt) {
        // The first attempt purges only when the count would pass the budget: with a budget of
        // 128,000,000, 100,000,000 used and a request for 40,000,000 it does. The second attempt
        // purges whatever the count says, because the heap has just failed.
        if (mayPurge && (attempt > 0 || used_ + size > budget_))
            PurgeFrames();
        // Headroom beyond the request, capped at the budget, must be there too.
        std::uint8_t* probe = TryAllocate(*heap_, std::min(size + kProbeHeadroom, budget_));
        if (probe == nullptr)
            continue;
        // The probe goes back before the real request, so both are not needed at once.
        heap_->Release(probe);
        buffer = TryAllocate(*heap_, size);
    }
    if (buffer == nullptr)
        size = 0;
    // After a failure size is 0, so the count stays as it was.
    used_ += size;
    return buffer;
}

bool CMemoryManager::Free(std::uint8_t*& buffer, std::uint64_t& size)
{
    std::lock_guard lock(lock_);
    if (buffer == nullptr) {
        size = 0;  // nothing was handed out, so nothing is counted down
        return true;
    }
    if (pins_.count(buffer) != 0)
        return false;
    heap_->Release(buffer);
    buffer = nullptr;
    // The smaller value is taken because an unsigned count would wrap: 150 freed with 100 counted
    // gives 0.
    used_ -= std::min(size, used_);
    size = 0;
    return true;
}

void CMemoryManager::PurgeFrames()
{
    // The frames give their buffers back through FreeBuffer, which takes the lock again on
    // this thread. A copy, so a frame that unregisters meanwhile does not upset the walk.
    const std::vector<CImageFrameMemory*> frames = frames_;
    for (CImageFrameMemory* frame : frames)
        frame->CleanupMemory();
}

void CMemoryManager::AddPin(const void* buffer)
{
    std::lock_guard lock(lock_);
    ++pins_[buffer];
}

void CMemoryManager::RemovePin(const void* buffer)
{
    std::lock_guard lock(lock_);
    const auto it = pins_.find(buffer);
    // The entry goes with its last pin, since IsPinned and Free test only whether an entry exists.
    if (it != pins_.end() && --it->second == 0)
        pins_.erase(it);
}

CMemoryManager::Pin::Pin(std::initializer_list<const void*> buffers)
{
    for (const void* buffer : buffers)
        Add(buffer);
}

CMemoryManager::Pin::~Pin()
{
    if (CMemoryManager* self = GetInstance()) {
        for (const void* buffer : buffers_)
            self->RemovePin(buffer);
    }
}

void CMemoryManager::Pin::Add(const void* buffer)
{
    CMemoryManager* self = GetInstance();
    if (buffer == nullptr || self == nullptr)
        return;
    // Only buffers that were really pinned enter the list, so the destructor removes exactly the
    // pins this object added.
    self->AddPin(buffer);
    buffers_.push_back(buffer);
}
