# Settings every target of ours gets: strict warnings (errors with VELMAR_WERROR).
# GCC 12 at -O3 (the optimized build) warns of overlapping copies inside libstdc++'s own
# std::string code, and of std::optional's value as maybe uninitialized where it is set,
# once those are inlined into ours: both are its known false alarms, so they are off there.
# The Debug builds (GCC and Clang) keep every warning.
function(velmar_defaults target)
  set(gcc12 $<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wconversion -Wno-sign-conversion
                         $<$<AND:${gcc12},$<NOT:$<CONFIG:Debug>>>:-Wno-restrict -Wno-maybe-uninitialized>)
endfunction()

# A libFuzzer target (built with clang by scripts/fuzz) under AddressSanitizer and
# UndefinedBehaviorSanitizer, neither of which recovers: the first fault ends the run and leaves
# its input behind. The program lands in the build's fuzz/ folder.
function(velmar_fuzzer target)
  set(sanitizers -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_compile_options(${target} PRIVATE ${sanitizers})
  target_link_options(${target} PRIVATE ${sanitizers})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# The sanitizers' settings for every test, as ctest environment entries: our leak
# suppressions, and no tracking of the thread-local blocks that __tls_get_addr hands out. That
# tracking crashes the leak check's tracer at exit ("Tracer caught signal 11") in a process
# that loaded the driver, whose thread-local status text is such a block, with dlopen (GCC
# 12's sanitizer run-time). The tests gtest_discover_tests registers get only the first entry of
# a list-valued property (their generated file passes the list on as separate words), so
# scripts/common.sh exports the same settings for the whole run as well.
set(VELMAR_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    CACHE INTERNAL "")

# A gtest binary with its tests registered in ctest, one ctest entry per test.
# velmar_add_gtest(NAME SOURCES ... LIBS ... [QT])
# QT: the binary uses the shared main that makes a QApplication on the offscreen
# platform; otherwise gtest's own main.
function(velmar_add_gtest name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  velmar_defaults(${name})
  # GoogleTest's assertions are if-else statements of their own.
  target_compile_options(${name} PRIVATE -Wno-dangling-else)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE velmar_qt_gtest_main ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main ${ARG_LIBS})
  endif()
  target_link_libraries(${name} PRIVATE velmar_testsupport)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;${VELMAR_SANITIZER_ENVIRONMENT};VELMAR_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests"
      TIMEOUT 120)
endfunction()

# One of the maker's libraries: a versioned shared library whose one public header sits
# in its folder, exporting only what the header marks with <NAME>_API.
function(velmar_add_maker_library name)
  add_library(${name} SHARED ${ARGN})
  velmar_defaults(${name})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${VELMAR_SOVERSION})
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILDING)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# A command utility: its main window as a library (for its tests) and its program, with
# the libraries it binds at run time built beside it.
function(velmar_add_command_utility name)
  add_library(${name}_core STATIC main_form.cpp main_form.h)
  velmar_defaults(${name}_core)
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC velmar_common PRIVATE velmarnrd_api)

  add_executable(${name} main.cpp)
  velmar_defaults(${name})
  target_link_libraries(${name} PRIVATE ${name}_core)
  add_dependencies(${name} velmarnrd velmarerr)
  velmar_install_programs(${name})

  if(VELMAR_TESTS)
    velmar_add_gtest(${name}_tests QT
      SOURCES tests/main_form_test.cpp
      LIBS ${name}_core Qt6::Test)
    add_dependencies(${name}_tests velmarnrd velmarerr velmarbrain recording_velmarnrd)
  endif()
endfunction()
