# Writes the bytes of a file into a C++ source as a function that returns them as a
# std::string_view, exactly as the file holds them (a byte array: no escaping, no line-end changes).
# Run as a script at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAMESPACE=<namespace> -DFUNCTION=<name> -P embed_text.cmake
foreach(variable INPUT OUTPUT NAMESPACE FUNCTION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_text.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line, each as a character literal ('\x28').
set(lines "")
set(at 0)
while(at LESS digits)
  string(SUBSTRING "${hex}" ${at} 32 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " chunk "${chunk}")
  string(REGEX REPLACE " $" "" chunk "${chunk}")
  string(APPEND lines "    ${chunk}\n")
  math(EXPR at "${at} + 32")
endwhile()

get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Generated at build time from ${name}; edit that file instead.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "  static constexpr char kBytes[${size} + 1] = {\n"
  "${lines}"
  "    '\\0'};\n"
  "  return {kBytes, ${size}};\n"
  "}\n\n"
  "}  // namespace ${NAMESPACE}\n")
