#include "queue.hpp"

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>

namespace {

// The notice carries its own line ends and no flush: std::exit flushes standard output.
[[noreturn]] void endRun(const char* notice) {
    std::cout << notice;
    std::exit(1);
}

constexpr const char* overflowNotice = "Overflow\nProgram Terminated\n";
constexpr const char* underflowNotice = "Underflow\nProgram Terminated\n";

// The largest slot count whose array size in bytes fits std::size_t: SIZE_MAX / 4. On a
// 32-bit platform that is below INT_MAX, so some positive capacities cannot be allocated.
constexpr std::size_t maxSlots = std::numeric_limits<std::size_t>::max() / sizeof(int);

// g++ rejects a negative or oversized array length with std::bad_array_new_length, but
// clang++ passes SIZE_MAX to operator new[] and gets std::bad_alloc; checking here gives
// the same exception from either compiler, before anything is allocated.
int* allocateSlots(int count) {
    if (count < 0 || static_cast<std::size_t>(count) > maxSlots) {
        throw std::bad_array_new_length();
    }
    return new int[static_cast<std::size_t>(count)];
}

}  // namespace

Queue::Queue(int slotCount) : arr(allocateSlots(slotCount)), capacity(slotCount) {}

Queue::~Queue() { delete[] arr; }

void Queue::enqueue(int value) {
    if (isFull()) {
        endRun(overflowNotice);
    }
    std::cout << "Inserting " << value << std::endl;
    rear = (rear + 1) % capacity;
    arr[rear] = value;
    ++itemCount;
}

int Queue::dequeue() {
    if (isEmpty()) {
        endRun(underflowNotice);
    }
    const int value = arr[front];
    std::cout << "Removing " << value << std::endl;
    front = (front + 1) % capacity;
    --itemCount;
    return value;
}

int Queue::peek() {
    if (isEmpty()) {
        endRun(underflowNotice);
    }
    return arr[front];
}

int Queue::size() { return itemCount; }

bool Queue::isEmpty() { return size() == 0; }

bool Queue::isFull() { return size() == capacity; }
