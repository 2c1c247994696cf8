/* The yardstick for a whole run: the bytes of ring_fifo_demo's transcript, written by a
 * plain C program with printf, each line but the last flushed as the demo flushes it. */
#include <stdio.h>

int main(void) {
    printf("Inserting %d\n", 1);
    fflush(stdout);
    printf("Inserting %d\n", 2);
    fflush(stdout);
    printf("Inserting %d\n", 3);
    fflush(stdout);
    printf("The front element is %d\n", 1);
    fflush(stdout);
    printf("Removing %d\n", 1);
    fflush(stdout);
    printf("Inserting %d\n", 4);
    fflush(stdout);
    printf("The queue size is %d\n", 3);
    fflush(stdout);
    printf("Removing %d\n", 2);
    fflush(stdout);
    printf("Removing %d\n", 3);
    fflush(stdout);
    printf("Removing %d\n", 4);
    fflush(stdout);
    printf("The queue is empty\n");
    return 0;
}
