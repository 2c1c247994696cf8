# Stops a configure started from a program's folder, which is one part of the project and
# knows none of its helpers, with a message that says where to start instead.
get_filename_component(fifo_folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
message(FATAL_ERROR "${fifo_folder}/ is one folder of the project. Run every command from "
  "the top of the clone, one folder up, for example: cmake -B build/demos")
