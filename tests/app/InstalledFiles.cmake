# What `cmake --install` puts into a prefix of the user's: the two programs, the desktop entry
# (valid for desktop-file-validate, opening files and offered for the three picture types) and
# the manual pages, which man renders without a warning.
# cmake -DBUILD=<build folder> -DPREFIX=<empty folder to install into> -P InstalledFiles.cmake
# Where a tool it needs is missing it says "SKIPPED:" (the test's skip), and fails instead with CI
# set in the environment.
cmake_minimum_required(VERSION 3.25)

# says that `tool` is missing: fatal under CI, else the skip (the caller then returns)
function(missing tool)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${tool} is missing (scripts/install-deps.sh installs it)")
  endif()
  message("SKIPPED: ${tool} is not installed")
endfunction()

# runs the command; its standard output in `out`, a failure (a status, or anything on standard
# error) fatal
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${ARGN}: status ${status}\n${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
run(ignored "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}")
foreach(file bin/vardolin bin/vardolin-slice share/applications/vardolin.desktop
        share/bash-completion/completions/vardolin-slice)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(version "${PREFIX}/bin/vardolin" --version)
if(NOT version STREQUAL "vardolin 1.1\n")
  message(FATAL_ERROR "the installed vardolin --version said: ${version}")
endif()

set(entry "${PREFIX}/share/applications/vardolin.desktop")
file(STRINGS "${entry}" lines)
foreach(line "Exec=vardolin %F" "MimeType=image/png;image/jpeg;image/bmp;")
  if(NOT line IN_LIST lines)
    message(FATAL_ERROR "the desktop entry lacks the line ${line}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
find_program(MAN man)
if(NOT VALIDATE)
  missing(desktop-file-validate)
  return()
endif()
run(ignored "${VALIDATE}" "${entry}")
if(NOT MAN)
  missing(man)
  return()
endif()
foreach(page vardolin vardolin-slice)
  file(GLOB found "${PREFIX}/share/man/man1/${page}.1*")
  if(NOT found)
    message(FATAL_ERROR "no manual page ${page}(1)")
  endif()
  # man finds the page through PATH, as a user's shell finds the program
  set(ENV{PATH} "${PREFIX}/bin:$ENV{PATH}")
  set(ENV{MANWIDTH} 80)
  set(ENV{MANPAGER} cat)
  set(ENV{LC_ALL} C.UTF-8)
  run(where "${MAN}" -w ${page})
  string(STRIP "${where}" where)
  if(NOT where STREQUAL found)
    message(FATAL_ERROR "man -w ${page} found ${where}, not ${found}")
  endif()
  run(text "${MAN}" --warnings ${page})
  string(TOUPPER "${page}(1)" heading)
  string(FIND "${text}" "${heading}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "man ${page} rendered:\n${text}")
  endif()
endforeach()
