# Run by the layering_* tests (cmake -P): preprocesses one include at a time
# with the include directories a library compiles with, and fails when an
# include it must see does not resolve or one it must not see does.
#   CXX       the C++ compiler
#   DIRS      the library's include directories, separated by "|"
#   SRC       the source folder (src/)
#   WORK      a folder for the probe files
#   SEES      folders of src/ it includes from, separated by "|"
#   REFUSES   folders of src/, or library headers in angle brackets such as
#             <QWidget>, it must not include, separated by "|"
# A folder is probed through its first header; a folder without headers has
# nothing to include and is passed over.

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" dirs "${DIRS}")
string(REPLACE "|" ";" sees "${SEES}")
string(REPLACE "|" ";" refuses "${REFUSES}")
set(flags "")
foreach(d ${dirs})
  list(APPEND flags "-I${d}")
endforeach()
file(MAKE_DIRECTORY ${WORK})

# The include line and the header's name for an item: a folder's first header
# in quotes, or a library header as given.
function(probe_line item line_var header_var)
  if(item MATCHES "^<(.*)>$")
    set(${line_var} "#include ${item}" PARENT_SCOPE)
    set(${header_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    return()
  endif()
  if(NOT IS_DIRECTORY ${SRC}/${item})
    message(FATAL_ERROR "No folder ${SRC}/${item}")
  endif()
  file(GLOB headers RELATIVE ${SRC} ${SRC}/${item}/*.h)
  list(SORT headers)
  if(headers)
    list(GET headers 0 first)
    set(${line_var} "#include \"${first}\"" PARENT_SCOPE)
    set(${header_var} "${first}" PARENT_SCOPE)
  else()
    set(${line_var} "" PARENT_SCOPE)
  endif()
endfunction()

set(problems "")
set(n 0)
foreach(kind sees refuses)
  foreach(item ${${kind}})
    probe_line(${item} line header)
    if(NOT line)
      message(STATUS "${item}: no header to include")
      continue()
    endif()
    math(EXPR n "${n} + 1")
    set(probe ${WORK}/probe${n}.cpp)
    file(WRITE ${probe} "${line}\n")
    execute_process(COMMAND ${CXX} -std=c++20 -fPIC -E -o /dev/null ${flags} ${probe}
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    string(REPLACE "." "\\." pattern "${header}")
    # GCC: "x.h: No such file or directory"; clang: "'x.h' file not found".
    set(missing FALSE)
    if(err MATCHES "${pattern}'?:? (No such file or directory|file not found)")
      set(missing TRUE)
    endif()
    if(kind STREQUAL "sees" AND NOT rc EQUAL 0)
      string(APPEND problems "  ${header} should be found:\n${err}\n")
    elseif(kind STREQUAL "refuses" AND NOT missing)
      string(APPEND problems "  ${header} is within reach but must not be\n")
    else()
      message(STATUS "${header}: ${kind}")
    endif()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "Includes against the layering:\n${problems}")
endif()
