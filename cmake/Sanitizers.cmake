# Sanitizer builds: QUILLON_SANITIZE=address,undefined or thread.
if(QUILLON_SANITIZE)
  set(_san_flags "-fsanitize=${QUILLON_SANITIZE}" -fno-omit-frame-pointer -g)
  if(QUILLON_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(-fsanitize=${QUILLON_SANITIZE})
endif()
