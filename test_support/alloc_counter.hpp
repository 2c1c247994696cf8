#pragma once

#include <cstddef>

// Counts calls to the global operator new and operator delete (all their plain, array,
// sized and nothrow forms) in a program that links this helper, which replaces them, and
// can make one allocation fail.
//
// A window reads the counts since it was opened, so a test can say exactly how many
// allocations and releases one call made:
//
//     AllocationWindow window;
//     queue.enQueue(7);
//     EXPECT_EQ(window.allocations(), 1U);
class AllocationWindow {
public:
    AllocationWindow();

    // Calls to any operator new since this window opened; 0 if none.
    [[nodiscard]] std::size_t allocations() const;

    // Calls to any operator delete with a non-null pointer since this window opened; 0 if none.
    [[nodiscard]] std::size_t releases() const;

    // The pointer most recently passed to operator delete in the program, or null if none
    // has been released since this window opened.
    [[nodiscard]] const void* lastReleased() const;

private:
    std::size_t allocationsAtOpen;
    std::size_t releasesAtOpen;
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

    // Whether the failing allocation has been made; false until then.
    [[nodiscard]] bool happened() const;
};
