# Part of `make docs` (cmake -DHEADERS=a.h|b.h -P ...): Doxygen describes the names of a header
# only when the header itself is documented, and says nothing about the names of one that is
# not; so every public header must carry a @file comment.
string(REPLACE "|" ";" headers "${HEADERS}")
set(missing)
foreach(header ${headers})
  file(STRINGS ${header} lines REGEX "^/// @file")
  if(NOT lines)
    list(APPEND missing ${header})
  endif()
endforeach()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "public headers without a /// @file comment:\n  ${missing}")
endif()
