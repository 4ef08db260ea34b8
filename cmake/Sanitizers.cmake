if(VEXOLITE_SANITIZE)
  message(STATUS "Sanitizers: ${VEXOLITE_SANITIZE}")
  set(VEXOLITE_SANITIZE_FLAGS -fsanitize=${VEXOLITE_SANITIZE})
  set(VEXOLITE_NO_RECOVER undefined)
  if(VEXOLITE_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's "undefined" leaves out a float converted to an integer that cannot hold it (clang's
    # holds it).
    list(APPEND VEXOLITE_SANITIZE_FLAGS -fsanitize=float-cast-overflow)
    set(VEXOLITE_NO_RECOVER undefined,float-cast-overflow)
  endif()
  add_compile_options(${VEXOLITE_SANITIZE_FLAGS} -fno-omit-frame-pointer -fno-sanitize-recover=${VEXOLITE_NO_RECOVER})
  add_link_options(${VEXOLITE_SANITIZE_FLAGS})
endif()
