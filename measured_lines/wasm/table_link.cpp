// The program whose -O0 -g link gives the table: queue.cpp's instrumented object, linked
// whole, with the coverage callbacks. It is never run; write_table.mjs reads its code and
// line table.
int main() { return 0; }
