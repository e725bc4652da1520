# Copies SRC to DST only when DST does not exist: DST holds user data.
if(NOT EXISTS "${DST}")
  if(EXISTS "${SRC}")
    file(COPY_FILE "${SRC}" "${DST}")
    message(STATUS "Placed ${DST}")
  endif()
endif()
