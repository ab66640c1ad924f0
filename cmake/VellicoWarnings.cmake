# Project-wide compile flags: warnings and sanitizers.
add_library(vellico_flags INTERFACE)
# Designated initializers rely on default member values, so missing fields are intended.
target_compile_options(vellico_flags INTERFACE -Wall -Wextra -Wshadow -Wconversion
                       -Wno-missing-field-initializers)
if(VELLICO_WARNINGS_AS_ERRORS)
  target_compile_options(vellico_flags INTERFACE -Werror)
endif()
if(VELLICO_SANITIZE)
  add_compile_options(-fsanitize=${VELLICO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${VELLICO_SANITIZE})
endif()
if(VELLICO_FUZZ)
  # Coverage feedback from the libraries under test, not only from the harness file.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# vellico_add_library(<name> <namespace-folder> SOURCES ... DEPS ...)
# One static library per layer; includes start at src/.
function(vellico_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE vellico_flags)
endfunction()
