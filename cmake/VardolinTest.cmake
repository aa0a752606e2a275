# vardolin_add_test(NAME name SOURCES ... LIBS ... [LABEL unit|gui])
# The one way a test is registered: it builds the executable, links the libraries, the test kit
# (tests/support) and GoogleTest (for unit tests) or QtTest and the modal-dialog driver (for gui
# tests), and adds it to CTest with its label. Each GoogleTest case is a CTest entry of its own,
# "name.Suite.Case", run in a process of its own; a QtTest program is one entry.
find_package(GTest REQUIRED)
include(GoogleTest)

# where the public test pictures live (tests/support/Corpora.h): the tests that need them skip
# where the folder is missing, and fail instead when the environment variable CI is set. Beside
# the checkout; for a linked worktree (git worktree add) beside its main checkout when there is
# none beside it.
get_filename_component(_corpora "${PROJECT_SOURCE_DIR}/../shared/corpora" ABSOLUTE)
set(_corpora_beside "${_corpora}")
if(NOT EXISTS "${_corpora}")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --path-format=absolute
                            --git-common-dir
                    OUTPUT_VARIABLE _common OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _git)
    if(_git EQUAL 0 AND EXISTS "${_common}/../../shared/corpora")
      get_filename_component(_corpora "${_common}/../../shared/corpora" ABSOLUTE)
    endif()
  endif()
endif()
# a cache made before the main checkout's folder was looked for holds the missing one beside
if(VARDOLIN_CORPORA STREQUAL _corpora_beside AND NOT EXISTS "${VARDOLIN_CORPORA}")
  unset(VARDOLIN_CORPORA CACHE)
endif()
set(VARDOLIN_CORPORA "${_corpora}" CACHE PATH "The folder of the public test pictures")

function(vardolin_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # tests of the widgets need the window's library
  if(NOT VARDOLIN_BUILD_APP AND (T_LABEL STREQUAL "gui" OR "vardolin_ui" IN_LIST T_LIBS))
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vardolin_testkit)
  if(WIN32)
    target_compile_options(${T_NAME} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/WindowsPosix.h)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    VARDOLIN_CORPORA="${VARDOLIN_CORPORA}")
  if(T_LABEL STREQUAL "gui")
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test vardolin_testkit_gui)
    if(WIN32)
      # QtTest's report goes to a file there: under Wine its console output is lost
      add_test(NAME ${T_NAME} COMMAND ${T_NAME} -o ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-report.txt,txt)
      # one at a time: the windows of every program share one desktop there, where a window that
      # one test shows takes the activation from another's
      set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK desktop)
    else()
      add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    # The cases are listed when CTest runs (again after each build of the program), not at build
    # time: a cross-built program lists them through CMAKE_CROSSCOMPILING_EMULATOR (Wine), which
    # is slow to start the first time.
    gtest_discover_tests(${T_NAME}
      TEST_PREFIX "${T_NAME}."
      NO_PRETTY_VALUES
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
    return()
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
endfunction()
