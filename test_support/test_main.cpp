#include <gtest/gtest.h>

#include <cstdio>

// The main of every GoogleTest program here. Standard output is made fully buffered before
// anything is written, as it is when it is a file or a pipe. A terminal would make it line
// buffered, and every line end would then flush it, so the tests that check that the queue
// flushes its own lines would pass whether it did or not.
int main(int argc, char** argv) {
    if (std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ) != 0) {
        std::perror("setvbuf");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
