# fifo_cross_linux(<Debian cross triple> <qemu-user program>)
# What both ARM toolchain files share: libraries and headers from Debian's cross tree for the
# triple, build tools from the host, and the qemu-user emulator for running what is built.
# qemu is given the cross tree as its root (-L), where it finds the triple's dynamic loader
# and libraries, so that a dynamically linked build runs its tests as a static one does.
# A missing cross compiler or emulator stops configure with the Debian package to install.
function(fifo_cross_linux triple qemu)
  set(CMAKE_FIND_ROOT_PATH "/usr/${triple}" PARENT_SCOPE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER PARENT_SCOPE)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY PARENT_SCOPE)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY PARENT_SCOPE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY PARENT_SCOPE)

  if(NOT EXISTS "/usr/${triple}/include")
    message(FATAL_ERROR "No ${triple} libraries in /usr/${triple} (Debian: g++-${triple})")
  endif()
  find_program(FIFO_QEMU ${qemu})
  if(NOT FIFO_QEMU)
    message(FATAL_ERROR "${qemu} not found (Debian: qemu-user): nothing built here could run")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${FIFO_QEMU};-L;/usr/${triple}" PARENT_SCOPE)
endfunction()
