# cmake -DOUT=file.cc -DSYMBOL=name -DFILES="a.sql;b.sql" -P embed_texts.cmake
# Writes a C++ source that holds each file's text under its name without the
# ".sql" ending, in the order given, as an array of EmbeddedText named SYMBOL.
set(body "")
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  string(REGEX REPLACE "\\.sql$" "" name "${name}")
  file(READ "${path}" text)
  string(FIND "${text}" ")kvsql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the text that ends the embedded literal")
  endif()
  string(APPEND body "    {\"${name}\", R\"kvsql(${text})kvsql\"},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated at build time from the routine text files; edit those instead.
#include \"schema/embedded_texts.h\"

namespace kvadoio {

const EmbeddedText ${SYMBOL}[] = {
${body}};
const std::size_t ${SYMBOL}Count = sizeof(${SYMBOL}) / sizeof(${SYMBOL}[0]);

}  // namespace kvadoio
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
