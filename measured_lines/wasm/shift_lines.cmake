# A copy of queue.cpp with one blank line before its first, for the test that every measured
# line moves down with its text. cmake -DINPUT=queue.cpp -DOUTPUT=copy -P shift_lines.cmake
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}" "\n${text}")
