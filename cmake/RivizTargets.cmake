# Build helpers: one function per kind of target, so every target gets the same flags.

set(RIVIZ_WARNINGS -Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wformat=2
    -Wno-unused-parameter)

function(riviz_apply_flags target)
  target_compile_options(${target} PRIVATE ${RIVIZ_WARNINGS})
  if(RIVIZ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # RIVIZ_SANITIZE=thread builds with ThreadSanitizer instead of the default pair.
  if(RIVIZ_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  elseif(RIVIZ_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# riviz_library(NAME [SHARED] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Libraries build with hidden symbols; a shared library exports only what its
# sources mark with an export attribute.
function(riviz_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                        C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  riviz_apply_flags(${name})
endfunction()

# riviz_executable(NAME SOURCES ... [DEPS ...])
function(riviz_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  riviz_apply_flags(${name})
endfunction()

# riviz_test(NAME SOURCES ... [DEPS ...] [LDAP_MODEL [LDAP_EXCLUDE filter]]): one GoogleTest
# executable, each test registered with CTest. Discovery runs before the tests, not at build
# time, so a sanitizer build never runs test code while linking. LDAP_MODEL: with
# RIVIZ_LDAP_MODEL_TESTS on, the tests are registered a second time as "ldap.<name>", run with
# RIVIZ_TEST_BACKEND=ldap so their tree lives on a server of their own
# (tests/support/model_tree.h); LDAP_EXCLUDE names, as a --gtest_filter pattern list, the
# suites that make no tree and so have nothing to show there.
function(riviz_test name)
  cmake_parse_arguments(ARG "LDAP_MODEL" "LDAP_EXCLUDE" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} riviz_test_support GTest::gtest GTest::gmock)
  riviz_apply_flags(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "RIVIZ_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if(ARG_LDAP_MODEL AND RIVIZ_LDAP_MODEL_TESTS)
    set(filter "*")
    if(ARG_LDAP_EXCLUDE)
      set(filter "*-${ARG_LDAP_EXCLUDE}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "ldap." TEST_LIST ${name}_LDAP_TESTS TEST_FILTER "${filter}"
                         PROPERTIES ENVIRONMENT "RIVIZ_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
                                    ENVIRONMENT_MODIFICATION "RIVIZ_TEST_BACKEND=set:ldap"
                                    LABELS ldap)
  endif()
endfunction()

# riviz_benchmark(NAME SOURCES ... [DEPS ...])
function(riviz_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  riviz_apply_flags(${name})
endfunction()

# riviz_version_record(TARGET VERSION a.b.c.d [PRODUCT a.b.c.d])
# Gives a library or program the fixed file information record that
# platform/version_info.h reads back from the file: 13 little-endian 32-bit
# words in the ELF section ".riviz_version", signature first.
function(riviz_version_record target)
  cmake_parse_arguments(ARG "" "VERSION;PRODUCT" "" ${ARGN})
  if(NOT ARG_PRODUCT)
    set(ARG_PRODUCT ${ARG_VERSION})
  endif()
  string(REPLACE "." ";" fv "${ARG_VERSION}")
  string(REPLACE "." ";" pv "${ARG_PRODUCT}")
  list(GET fv 0 f0)
  list(GET fv 1 f1)
  list(GET fv 2 f2)
  list(GET fv 3 f3)
  list(GET pv 0 p0)
  list(GET pv 1 p1)
  list(GET pv 2 p2)
  list(GET pv 3 p3)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_record.c.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
