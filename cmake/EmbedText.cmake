# Writes a C++ source that holds the text of INPUT as `std::string_view FUNCTION()` in namespace
# NAMESPACE, as a raw string literal. Run as a script: cmake -DINPUT=... -DOUTPUT=...
#   -DNAMESPACE=... -DFUNCTION=... -DHEADER=... -P EmbedText.cmake
set(delimiter "vellico_text")
file(READ "${INPUT}" text)
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

std::string_view ${FUNCTION}() {
  return R\"${delimiter}(${text})${delimiter}\";
}

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
