# Sanitizer builds: QUILLON_SANITIZE=address,undefined or thread.
if(QUILLON_SANITIZE)
  set(_san_flags "-fsanitize=${QUILLON_SANITIZE}" -fno-omit-frame-pointer -g)
  if(QUILLON_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(-fsanitize=${QUILLON_SANITIZE})
endif()

# libFuzzer targets (QUILLON_FUZZ, clang): every library gives the fuzzers
# its coverage, or they mutate blind.
if(QUILLON_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
