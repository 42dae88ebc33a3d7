# Writes a C++ source that holds files as std::string_views, byte for byte:
#
#   cmake -DOUTPUT=file.cpp -DHEADER=web/page.h -DNAMESPACE=web
#         -DFILES="kName=path;kOther=path" -P embed_files.cmake
#
# Each byte is written as a \xNN escape of a string literal, so any byte
# (a zero, one past 127) comes through as it is.
foreach(required OUTPUT HEADER NAMESPACE FILES)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_files.cmake: ${required} is not set")
  endif()
endforeach()

set(text "// Made by cmake/embed_files.cmake at build time: edit the files it names.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
foreach(entry ${FILES})
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  get_filename_component(shown "${path}" NAME)
  string(APPEND text "\n// ${shown}\nconst std::string_view ${name}(\n")
  set(offset 0)
  while(offset LESS digits)
    string(SUBSTRING "${hex}" ${offset} 64 piece)
    string(REGEX REPLACE "(..)" "\\\\x\\1" piece "${piece}")
    string(APPEND text "    \"${piece}\"\n")
    math(EXPR offset "${offset} + 64")
  endwhile()
  if(size EQUAL 0)
    string(APPEND text "    \"\"\n")
  endif()
  string(APPEND text "    , ${size});\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${text}")
