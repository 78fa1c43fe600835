#include "imaging/MemoryManager.h"

#include "imaging/ImageFrameMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kBudget = CMemoryManager::kMinimumBudget;
constexpr std::size_t kLarge = 16u << 20;  // larger requests get a token byte, never touched

// A heap that records what is asked of it and can run out for a number of requests.
class TestHeap : public CMemoryManager::Heap {
public:
    std::uint8_t* Allocate(std::size_t size) override
    {
        requests.push_back(size);
        const bool fail = !failing.empty() && failing.front();
        if (!failing.empty())
            failing.erase(failing.begin());
        if (fail)
            return nullptr;
        return new std::uint8_t[size <= kLarge ? size : 1];
    }
    void Release(std::uint8_t* buffer) override { delete[] buffer; }

    std::vector<std::size_t> requests;
    std::vector<bool> failing;  // the next requests, in order: true fails one
};

// An image as the frame knows it: its buffers and their sizes.
struct FakeImage {
    std::uint8_t* pixels = nullptr;
    std::uint64_t pixelSize = 0;
    std::uint8_t* sharpened = nullptr;
    std::uint64_t sharpenedSize = 0;
};

// A frame that gives back every buffer of every image it shows.
class FakeFrame : public CImageFrameMemory {
public:
    void CleanupMemory() override
    {
        ++cleanups;
        for (FakeImage* image : images) {
            CMemoryManager::FreeBuffer(image->pixels, image->pixelSize);
            CMemoryManager::FreeBuffer(image->sharpened, image->sharpenedSize);
        }
    }
    std::vector<FakeImage*> images;
    int cleanups = 0;
};

class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CMemoryManager::Create(80, [] { return std::uint64_t{1'000'000}; }));
        auto heap = std::make_unique<TestHeap>();
        heap_ = heap.get();
        CMemoryManager::GetInstance()->SetHeap(std::move(heap));
    }
    void TearDown() override
    {
        if (ballast_ != nullptr)
            CMemoryManager::FreeBuffer(ballast_, ballastSize_);
        CMemoryManager::Destroy();
    }
    CMemoryManager& manager() { return *CMemoryManager::GetInstance(); }

    // Fills the budget but for `room` bytes with an untouched buffer.
    void FillBudgetBut(std::uint64_t room)
    {
        ballastSize_ = kBudget - room;
        ballast_ = CMemoryManager::AllocateBuffer(ballastSize_);
        ASSERT_NE(ballast_, nullptr);
    }

    std::uint8_t* Allocate(std::uint64_t size, FakeImage& image)
    {
        image.pixelSize = size;
        image.pixels = CMemoryManager::AllocateBuffer(image.pixelSize);
        return image.pixels;
    }

    TestHeap* heap_ = nullptr;
    std::uint8_t* ballast_ = nullptr;
    std::uint64_t ballastSize_ = 0;
};

TEST(MemoryBudgetTest, BudgetFromAvailableMemory)
{
    struct Case {
        std::uint64_t available;
        unsigned percent;
        std::uint64_t budget;
    };
    const Case cases[] = {
        {3'000'000'000, 80, 1'800'000'000},  // 2,400,000,000 clamped
        {150'000'000, 80, 128'000'000},      // 120,000,000 raised
        {1'000'000'000, 80, 800'000'000},
        {1'000'000'099, 50, 500'000'000},     // the division comes first
        {64'000'000'000, 80, 1'800'000'000},  // far beyond 32 bits
        {0, 80, 128'000'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMemoryManager::ComputeBudget(c.available, c.percent), c.budget) << c.available;
    ASSERT_TRUE(CMemoryManager::Create(80, [] { return std::uint64_t{3'000'000'000}; }));
    EXPECT_EQ(CMemoryManager::GetInstance()->GetBudget(), 1'800'000'000u);
    CMemoryManager::Destroy();
    EXPECT_EQ(CMemoryManager::GetInstance(), nullptr);
    std::uint64_t size = 10;
    EXPECT_EQ(CMemoryManager::AllocateBuffer(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(CMemoryManager::RegisterFrame(nullptr));
}

TEST_F(MemoryManagerTest, RequestsAgainstTheWholeBudget)
{
    FakeFrame frame;
    CMemoryManager::RegisterFrame(&frame);
    std::uint64_t size = kBudget + 1;
    EXPECT_EQ(CMemoryManager::AllocateBuffer(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(frame.cleanups, 0);
    EXPECT_TRUE(heap_->requests.empty());

    size = kBudget;
    std::uint8_t* whole = CMemoryManager::AllocateBuffer(size);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(size, kBudget);
    // The probe is capped at the budget, then the buffer itself.
    EXPECT_EQ(heap_->requests, (std::vector<std::size_t>{kBudget, kBudget}));
    EXPECT_EQ(frame.cleanups, 0);
    EXPECT_EQ(manager().GetUsed(), kBudget);
    CMemoryManager::FreeBuffer(whole, size);
    EXPECT_EQ(manager().GetUsed(), 0u);
}

TEST_F(MemoryManagerTest, OverTheBudgetEveryFramePurgesOnceAndTheAllocationGoesAhead)
{
    FakeFrame first, second;
    CMemoryManager::RegisterFrame(&first);
    CMemoryManager::RegisterFrame(&second);
    FillBudgetBut(1000);
    heap_->requests.clear();
    FakeImage image;
    ASSERT_NE(Allocate(4096, image), nullptr);
    EXPECT_EQ(first.cleanups, 1);
    EXPECT_EQ(second.cleanups, 1);
    EXPECT_EQ(heap_->requests, (std::vector<std::size_t>{4096 + CMemoryManager::kProbeHeadroom, 4096}));
    EXPECT_GT(manager().GetUsed(), kBudget);  // soft
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);

    // Within the budget nobody is asked.
    ASSERT_NE(Allocate(500, image), nullptr);
    EXPECT_EQ(first.cleanups, 1);
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);
}

TEST_F(MemoryManagerTest, SecondAttemptPurgesAgain)
{
    FakeFrame frame;
    CMemoryManager::RegisterFrame(&frame);
    FakeImage image;
    heap_->failing = {true};  // the first probe
    ASSERT_NE(Allocate(4096, image), nullptr);
    EXPECT_EQ(frame.cleanups, 1);  // within the budget: only before the second attempt
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);

    FillBudgetBut(1000);
    heap_->failing = {false, true};  // the first attempt's buffer after its probe
    ASSERT_NE(Allocate(4096, image), nullptr);
    EXPECT_EQ(frame.cleanups, 3);
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);

    heap_->failing = {true, true};
    const std::uint64_t used = manager().GetUsed();
    EXPECT_EQ(Allocate(4096, image), nullptr);
    EXPECT_EQ(image.pixelSize, 0u);
    EXPECT_EQ(manager().GetUsed(), used);
    EXPECT_EQ(frame.cleanups, 5);
}

TEST_F(MemoryManagerTest, FreeingLowersTheCountAndClearsTheCallersValues)
{
    FakeImage image;
    ASSERT_NE(Allocate(10'000'000, image), nullptr);
    EXPECT_EQ(manager().GetUsed(), 10'000'000u);
    EXPECT_TRUE(CMemoryManager::FreeBuffer(image.pixels, image.pixelSize));
    EXPECT_EQ(manager().GetUsed(), 0u);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.pixelSize, 0u);

    // No buffer: nothing is counted down, whatever size comes with it.
    ASSERT_NE(Allocate(1000, image), nullptr);
    std::uint8_t* none = nullptr;
    std::uint64_t size = 500;
    EXPECT_TRUE(CMemoryManager::FreeBuffer(none, size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(manager().GetUsed(), 1000u);
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);
}

TEST_F(MemoryManagerTest, UnregisteringATwiceRegisteredFrameRemovesOneEntry)
{
    FakeFrame frame;
    CMemoryManager::RegisterFrame(&frame);
    CMemoryManager::RegisterFrame(&frame);
    CMemoryManager::UnregisterFrame(&frame);
    FillBudgetBut(1000);
    FakeImage image;
    ASSERT_NE(Allocate(4096, image), nullptr);
    EXPECT_EQ(frame.cleanups, 1);
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);
    CMemoryManager::UnregisterFrame(&frame);
    CMemoryManager::UnregisterFrame(&frame);  // not registered any more: nothing
    ASSERT_NE(Allocate(4096, image), nullptr);
    EXPECT_EQ(frame.cleanups, 1);
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);
}

TEST_F(MemoryManagerTest, AllocationsOffTheGuiThreadNeverPurge)
{
    FakeFrame frame;
    CMemoryManager::RegisterFrame(&frame);
    FillBudgetBut(1000);
    FakeImage image;
    bool allocated = false;
    std::thread worker([&] {
        heap_->failing = {true};  // even a failed first attempt does not purge there
        allocated = Allocate(4096, image) != nullptr;
    });
    worker.join();
    EXPECT_TRUE(allocated);
    EXPECT_EQ(frame.cleanups, 0);
    EXPECT_EQ(heap_->requests.size(), 2u + 3u);  // ballast, failed probe, probe, buffer
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);

    // The thread that created the budget (the GUI thread here) does purge.
    ASSERT_NE(Allocate(4096, image), nullptr);
    EXPECT_EQ(frame.cleanups, 1);
    CMemoryManager::FreeBuffer(image.pixels, image.pixelSize);
}

// The three operations that read an image's buffer while they allocate another, as the
// image does them: the source is pinned for the whole operation, the new buffer comes from
// a full budget (so the frames purge), and the source is read afterwards. AddressSanitizer
// reports any read of a freed source.
TEST_F(MemoryManagerTest, PinnedBuffersOutliveAPurge)
{
    FakeFrame frame;
    FakeImage image;
    frame.images.push_back(&image);
    CMemoryManager::RegisterFrame(&frame);
    const unsigned width = 61;
    const unsigned height = 7;
    FillBudgetBut(500);
    ASSERT_NE(Allocate(width * height, image), nullptr);
    for (unsigned i = 0; i < width * height; ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 3);
    EXPECT_EQ(frame.cleanups, 0);

    {
        SCOPED_TRACE("palette conversion");
        CMemoryManager::Pin pin{image.pixels};
        std::uint64_t size = std::uint64_t{width} * height * 3;
        std::uint8_t* rgb = CMemoryManager::AllocateBuffer(size);
        ASSERT_NE(rgb, nullptr);
        ASSERT_NE(image.pixels, nullptr);  // the frame could not free it
        for (unsigned i = 0; i < width * height; ++i)
            std::memset(rgb + 3 * i, 255 - image.pixels[i], 3);
        EXPECT_EQ(rgb[3 * 10], 255 - 30);
        CMemoryManager::FreeBuffer(rgb, size);
    }
    {
        SCOPED_TRACE("sharpened copy");
        CMemoryManager::Pin pin{image.pixels};
        // The request goes through a local: the purge clears the image's own fields.
        std::uint64_t sharpenedSize = image.pixelSize;
        std::uint8_t* sharpened = CMemoryManager::AllocateBuffer(sharpenedSize);
        ASSERT_NE(sharpened, nullptr);
        ASSERT_NE(image.pixels, nullptr);
        for (unsigned i = 0; i < width * height; ++i) {
            const int left = i > 0 ? image.pixels[i - 1] : 0;
            sharpened[i] = static_cast<std::uint8_t>(std::clamp(2 * image.pixels[i] - left, 0, 255));
        }
        image.sharpened = sharpened;
        image.sharpenedSize = sharpenedSize;
    }
    {
        SCOPED_TRACE("display buffer");
        CMemoryManager::Pin pin{image.pixels, image.sharpened};
        const unsigned stride = (width * 3 + 3) / 4 * 4;
        std::uint64_t size = std::uint64_t{stride} * height;
        std::uint8_t* display = CMemoryManager::AllocateBuffer(size);
        ASSERT_NE(display, nullptr);
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_NE(image.sharpened, nullptr);
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x)
                std::memset(display + y * stride + 3 * x, image.sharpened[y * width + x], 3);
        }
        CMemoryManager::FreeBuffer(display, size);
    }
    EXPECT_EQ(frame.cleanups, 3);
    EXPECT_FALSE(manager().IsPinned(image.pixels));

    // Unpinned, the next purge takes them.
    std::uint64_t size = 64;
    std::uint8_t* next = CMemoryManager::AllocateBuffer(size);
    EXPECT_EQ(frame.cleanups, 4);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.sharpened, nullptr);
    CMemoryManager::FreeBuffer(next, size);
}

TEST_F(MemoryManagerTest, PinsNest)
{
    FakeImage image;
    ASSERT_NE(Allocate(100, image), nullptr);
    {
        CMemoryManager::Pin outer{image.pixels};
        {
            CMemoryManager::Pin inner{image.pixels, nullptr};
        }
        EXPECT_TRUE(manager().IsPinned(image.pixels));
        EXPECT_FALSE(CMemoryManager::FreeBuffer(image.pixels, image.pixelSize));
        EXPECT_EQ(image.pixelSize, 100u);
    }
    EXPECT_TRUE(CMemoryManager::FreeBuffer(image.pixels, image.pixelSize));
}

}  // namespace
