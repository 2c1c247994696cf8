# A test that stands for one whose tool is missing, and fails naming its package:
#   cmake -DTEST=... -DPACKAGE=... -P missing_tool.cmake
message(FATAL_ERROR "${TEST} needs ${PACKAGE} (Debian: apt-get install ${PACKAGE})")
