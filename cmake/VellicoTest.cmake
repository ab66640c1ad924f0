# vellico_add_gtest(<name> LABEL <label> SOURCES ... DEPS ...)
# One GoogleTest executable, its tests registered with CTest under <label>. In the Windows cross
# build the executable is listed and run under wine (CMAKE_CROSSCOMPILING_EMULATOR).
function(vellico_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main vellico_flags)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE VELLICO_TESTDATA_DIR="${VELLICO_TESTDATA_DIR}")
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 120)
endfunction()
