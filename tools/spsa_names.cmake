# The names params/spsa.txt lists, as the list the options module compiles in: one
# NAMED("<name>") a line. The file holds a parameter's name (all its values) or a value's
# name (<Param>_<i>) a line; `#` starts a comment, blank lines are passed over. A name that is
# no parameter fails the compilation of src/paramoptions.cpp, naming it; one with characters
# that no name has fails here, naming its line.
#   cmake -DIN=<names file> -DOUT=<list> -P tools/spsa_names.cmake
# returns (in script mode: prints) the number of names in `count`.
function(spsa_names in out count)
  # Read whole and split at line feeds, so that the line numbers count blank lines too; the
  # characters that would split or escape a CMake list are no name's anyway.
  file(READ "${in}" content)
  string(REGEX REPLACE "[;\\\\]" "?" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(text "")
  set(n 0)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "#.*" "" name "${line}")
    string(STRIP "${name}" name)
    # A byte-order mark, as some editors write at the start of a file.
    string(SUBSTRING "${name}" 0 3 head)
    string(HEX "${head}" head)
    if(head STREQUAL "efbbbf")
      string(SUBSTRING "${name}" 3 -1 name)
      string(STRIP "${name}" name)
    endif()
    if(name STREQUAL "")
      continue()
    endif()
    if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9]*(_[0-9]+)?$")
      message(FATAL_ERROR "${in} line ${number}: '${name}' is not a parameter name (letters and digits, with _<index> for one value)")
    endif()
    string(APPEND text "NAMED(\"${name}\")\n")
    math(EXPR n "${n} + 1")
  endforeach()
  # Rewritten only when it changes, so that a reconfiguration does not rebuild the module.
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
  set(${count} ${n} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  spsa_names("${IN}" "${OUT}" n)
  message("${n} names")
endif()
