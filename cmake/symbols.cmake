# Writes the shared library's version script (cmake -DHEADERS=a.h|b.h -DOUT=file -P ...): the
# names the public headers declare stay global, every other symbol becomes local. The headers'
# visibility regions already hide the library's internals; this also keeps out what the
# compiler makes visible on its own (standard-library templates instantiated with one of our
# types, the dispatchers of functions built for several processors).
# A global function's symbol is _Z, the length of its name, the name and its parameter types;
# a global variable's is its bare name.
string(REPLACE "|" ";" headers "${HEADERS}")
set(names)
foreach(header ${headers})
  file(READ ${header} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${text}")
  list(APPEND names ${words})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(script "{\n  global:\n")
foreach(name ${names})
  string(LENGTH ${name} length)
  string(APPEND script "    ${name};\n    _Z${length}${name}*;\n")
endforeach()
string(APPEND script "  local:\n    *;\n};\n")
file(WRITE ${OUT} "${script}")
