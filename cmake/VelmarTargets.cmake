# Settings every target of ours gets: strict warnings, treated as errors.
function(velmar_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wconversion -Wno-sign-conversion -Werror)
endfunction()

# A gtest binary with its tests registered in ctest, one ctest entry per test.
# velmar_add_gtest(NAME SOURCES ... LIBS ... [QT])
# QT: the binary uses the shared main that makes a QApplication on the offscreen
# platform; otherwise gtest's own main.
function(velmar_add_gtest name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  velmar_defaults(${name})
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
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;VELMAR_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests"
      TIMEOUT 120)
endfunction()

# One of the maker's libraries: a versioned shared library whose one public header sits
# in its folder, exporting only what the header marks with <NAME>_API.
function(velmar_add_maker_library name)
  add_library(${name} SHARED ${ARGN})
  velmar_defaults(${name})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1)
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_BUILDING)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
