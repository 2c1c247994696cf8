/*
 * Replaces the global operator new and operator delete with versions that count each call and then
 * use malloc and free. The replaced forms all end in allocate or release, which raise two running
 * totals that are never reset; a window copies the totals when it opens and subtracts them later,
 * so windows do not disturb each other. Open windows form a linked list, which release walks to
 * give each one the pointer it is about to free.
 */
#include "alloc_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

// Plain counters: the test programs are single-threaded.
std::size_t allocationCount = 0;
std::size_t releaseCount = 0;
AllocationWindow* newestWindow = nullptr;  // the open windows, newest first, through older
std::size_t failingAllocation = 0;         // the count at which an allocation fails; 0: none

void* allocate(std::size_t bytes) {
    ++allocationCount;
    // The count has already gone up, so the failed call is counted too. Disarming before the throw
    // lets the next allocation succeed.
    if (allocationCount == failingAllocation) {
        failingAllocation = 0;
        throw std::bad_alloc();
    }
    // malloc(0) may return null; operator new must not.
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
        return block;
    }
    throw std::bad_alloc();
}

void release(void* block) noexcept {
    if (block != nullptr) {
        ++releaseCount;
        AllocationWindow::noteRelease(block);
        std::free(block);
    }
}

}  // namespace

AllocationWindow::AllocationWindow()
    : allocationsAtOpen(allocationCount), releasesAtOpen(releaseCount), older(newestWindow) {
    newestWindow = this;
}

AllocationWindow::~AllocationWindow() {
    // Walks the links, not the windows, so the newest and a middle one are unlinked alike: with C,
    // B and A open, closing B points C's older at A.
    for (AllocationWindow** link = &newestWindow; *link != nullptr; link = &(*link)->older) {
        if (*link == this) {
            *link = older;
            return;
        }
    }
}

void AllocationWindow::noteRelease(const void* block) {
    for (AllocationWindow* window = newestWindow; window != nullptr; window = window->older) {
        window->lastReleasedPointer = block;
    }
}

std::size_t AllocationWindow::allocations() const { return allocationCount - allocationsAtOpen; }

std::size_t AllocationWindow::releases() const { return releaseCount - releasesAtOpen; }

const void* AllocationWindow::lastReleased() const { return lastReleasedPointer; }

// After 5 allocations this arms 6: the next call raises the count to 6 and fails.
AllocationFailure::AllocationFailure() { failingAllocation = allocationCount + 1; }

AllocationFailure::~AllocationFailure() { failingAllocation = 0; }

// The replaceable global allocation functions. The nothrow forms turn bad_alloc into null.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
    return operator new(bytes, tag);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t /*bytes*/) noexcept { release(block); }
void operator delete[](void* block, std::size_t /*bytes*/) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept { release(block); }
