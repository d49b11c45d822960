# Platform code sits in files named for the system it runs on: *_posix.cpp on Linux and other
# POSIX systems, *_win32.cpp on Windows. velmora_platform_sources(VAR) drops the other system's
# files from the list of sources in VAR.
function(velmora_platform_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
