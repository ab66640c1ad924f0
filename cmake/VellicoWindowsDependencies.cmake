# Third-party libraries of the Windows cross build. Debian ships no mingw-w64 builds of ICU,
# PCRE2, libpsl, libcurl, libsodium or libzip, so this build holds only the libraries that need
# none of them (README, "Windows build"). What it does use comes from Debian packages too:
# {fmt} and nlohmann-json as headers (libfmt-dev, nlohmann-json3-dev) and GoogleTest built from
# the sources the googletest package installs.
find_package(Threads REQUIRED)

# The host's /usr/include must not be on a cross compiler's path (glibc headers would shadow the
# target's), so the two header-only libraries are seen through a folder of links to them alone.
set(_host_headers "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_host_headers}")
foreach(dir fmt nlohmann)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${_host_headers}/${dir}" SYMBOLIC)
endforeach()

add_library(vellico_fmt_headers INTERFACE)
target_include_directories(vellico_fmt_headers SYSTEM INTERFACE "${_host_headers}")
target_compile_definitions(vellico_fmt_headers INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS vellico_fmt_headers)

add_library(vellico_json_headers INTERFACE)
target_include_directories(vellico_json_headers SYSTEM INTERFACE "${_host_headers}")
add_library(nlohmann_json::nlohmann_json ALIAS vellico_json_headers)

if(VELLICO_BUILD_TESTS)
  set(_gtest_source "/usr/src/googletest")
  if(NOT EXISTS "${_gtest_source}/CMakeLists.txt")
    message(FATAL_ERROR "${_gtest_source} is missing: install the googletest package")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Defines GTest::gtest, GTest::gmock and GTest::gtest_main as find_package(GTest) does.
  add_subdirectory("${_gtest_source}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
endif()
