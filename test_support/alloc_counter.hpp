#pragma once

#include <cstddef>

// Counts calls to the global operator new and operator delete in a program that links this
// helper, which replaces their plain, array, sized and nothrow forms, and can make one
// allocation fail. The over-aligned forms (std::align_val_t) are not replaced, so they are
// not counted: nothing tested here has a type aligned beyond what operator new gives.
//
// A window reads the counts since it was opened, so a test can say exactly how many
// allocations and releases one call made:
//
//     AllocationWindow window;
//     queue.enQueue(7);
//     EXPECT_EQ(window.allocations(), 1U);
//
// Windows may be open at once, nested or overlapping, and each keeps its own record.
class AllocationWindow {
public:
    AllocationWindow();
    ~AllocationWindow();

    AllocationWindow(const AllocationWindow&) = delete;
    AllocationWindow& operator=(const AllocationWindow&) = delete;
    AllocationWindow(AllocationWindow&&) = delete;
    AllocationWindow& operator=(AllocationWindow&&) = delete;

    // Calls to any operator new since this window opened; 0 if none.
    [[nodiscard]] std::size_t allocations() const;

    // Calls to any operator delete with a non-null pointer since this window opened; 0 if none.
    [[nodiscard]] std::size_t releases() const;

    // The pointer most recently passed to operator delete since this window opened, or null
    // if none has been released since then, whatever other windows opened meanwhile.
    [[nodiscard]] const void* lastReleased() const;

    // Notes a release in every open window; called by the replaced operator delete.
    static void noteRelease(const void* block);

private:
    std::size_t allocationsAtOpen;
    std::size_t releasesAtOpen;
    const void* lastReleasedPointer = nullptr;
    AllocationWindow* older;  // the window opened before this one and still open, or null
};

// Makes the next call to any operator new fail, as exhausted memory would: the plain and
// array forms throw std::bad_alloc, the nothrow forms return null. Only that one call fails,
// and it still counts as an allocation in every open window; a failure not used by the
// time this object is destroyed is called off.
//
//     const AllocationFailure failure;
//     EXPECT_THROW(queue.enQueue(7), std::bad_alloc);
class AllocationFailure {
public:
    AllocationFailure();
    ~AllocationFailure();

    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
    AllocationFailure(AllocationFailure&&) = delete;
    AllocationFailure& operator=(AllocationFailure&&) = delete;
};
