# Common settings of the project's own targets. The project's scripts and CI turn warnings into
# errors (ORVANTA_WERROR=ON); a build someone else configures only shows them, so that a warning
# one compiler raises at one optimisation level cannot stop a packager's build.
option(ORVANTA_WERROR "Treat warnings in the project's own code as errors" OFF)
set(ORVANTA_WARNINGS
  -Wall -Wextra -Wpedantic
  -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual
  -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
if(ORVANTA_WERROR)
  list(APPEND ORVANTA_WARNINGS -Werror)
endif()

function(orvanta_target_defaults target)
  target_compile_options(${target} PRIVATE ${ORVANTA_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
endfunction()

# Sources that parse JSON with rapidjson: its parse stack adds to its still-null start pointer on
# its first push, and clang's undefined-behaviour sanitizer (the fuzzing build) stops there.
function(orvanta_rapidjson_sources)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
  endif()
endfunction()

# orvanta_test(NAME name SOURCES ... LIBS ...): one GoogleTest program, each test a CTest case.
function(orvanta_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_compile_options(${T_NAME} PRIVATE ${ORVANTA_WARNINGS})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
