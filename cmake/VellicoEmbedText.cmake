# vellico_embed_text(OUT_VAR DIR dir NAMESPACE ns HEADER header FILES name=file.js ...)
# Adds one generated source per file that defines `std::string_view name()` in `ns` (declared
# in `header`), and appends the sources to OUT_VAR.
function(vellico_embed_text out_var)
  cmake_parse_arguments(ARG "" "DIR;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(sources)
  foreach(entry IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 function)
    list(GET parts 1 file)
    set(input "${ARG_DIR}/${file}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${input}")
    set(output "${PROJECT_BINARY_DIR}/embedded/${rel}.cc")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${ARG_NAMESPACE}
              -DFUNCTION=${function} -DHEADER=${ARG_HEADER}
              -P "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
      DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake"
      COMMENT "Embedding ${rel}")
    list(APPEND sources "${output}")
  endforeach()
  set(${out_var} ${${out_var}} ${sources} PARENT_SCOPE)
endfunction()
