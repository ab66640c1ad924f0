# vellico_add_module(NAME SOURCES src... [PAGE_SCRIPT file.js] [DEPS dep...])
# One bridge module, described in its own folder: the library `vellico_module_NAME` of SOURCES,
# and with PAGE_SCRIPT the page-script template embedded as `std::string_view
# NAME_page_script()` in namespace vellico::services, declared in the folder's NAME_module.h.
# Every module library is collected in the global property VELLICO_MODULE_LIBRARIES, which the
# `vellico_services` target links; start-up's module list is the only other place that names it.
include(VellicoEmbedText)

function(vellico_add_module name)
  cmake_parse_arguments(ARG "" "PAGE_SCRIPT" "SOURCES;DEPS" ${ARGN})
  set(module_sources ${ARG_SOURCES})
  if(ARG_PAGE_SCRIPT)
    file(RELATIVE_PATH header_dir "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
    vellico_embed_text(module_sources
      DIR "${CMAKE_CURRENT_SOURCE_DIR}"
      NAMESPACE vellico::services
      HEADER "${header_dir}/${name}_module.h"
      FILES ${name}_page_script=${ARG_PAGE_SCRIPT})
  endif()
  vellico_add_library(vellico_module_${name} SOURCES ${module_sources} DEPS vellico_bridge ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELLICO_MODULE_LIBRARIES vellico_module_${name})
endfunction()
