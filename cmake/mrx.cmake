# Helpers shared by the folders.
#
# Conventions:
#   NAME.cpp            part of the folder's library
#   NAME_test.cpp       a GoogleTest executable of its own (host builds with
#                       BUILD_TESTING only)
#   NAME_posix.cpp, NAME_udev.cpp   host (non-Windows) backends only
#   NAME_win32.cpp      Windows backends only
#   main.cpp, *_main.cpp, *_fuzz.cpp   programs, never in the library

# mrx_library(<target> [DEPS <targets>...] [EXCLUDE <regex>])
#   EXCLUDE leaves the matching sources to a target of their own.
function(mrx_library target)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_main|/main)\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_(posix|udev)\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# mrx_tests([LIBS <targets>...]): one test executable per NAME_test.cpp.
function(mrx_tests)
  if(NOT MRX_HOST_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
      MRX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      MRX_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    # Port claims in the build's own lock folder, never the system's.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300
      ENVIRONMENT "MRX_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
      ENVIRONMENT_MODIFICATION "MRX5_LOCK_DIR=set:${MRX_TEST_LOCK_DIR}")
  endforeach()
endfunction()

# mrx_wine_test(<name> COMMAND <command>... [TIMEOUT <seconds>])
#   A test that runs Windows programs under wine: it needs the cross-build
#   (fixture windows_build) and the booted template prefix (fixture
#   wine_prefix, in MRX_WINE_TEMPLATE) that wine_test_begin copies. Each test
#   has its own prefix and X server, so wine tests run in parallel.
function(mrx_wine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED "windows_build;wine_prefix"
    ENVIRONMENT "MRX_WINE_TEMPLATE=${MRX_WINE_TEMPLATE}"
    # A wine test keeps a wineserver, an X server and a Windows program busy:
    # counted as three jobs, so that ctest -j runs fewer of them side by side
    # and their waits for windows and boxes hold on a loaded machine.
    PROCESSORS 3
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# mrx_private_locks(): every test added so far in the calling directory keeps
# its port claims in MRX_TEST_LOCK_DIR, not in the system's lock folder.
function(mrx_private_locks)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "MRX5_LOCK_DIR=${MRX_TEST_LOCK_DIR}")
  endforeach()
endfunction()
