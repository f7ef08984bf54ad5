# Sanitizer builds of the whole tree (libraries, programs and tests alike).
if(ZELPRA_TSAN AND ZELPRA_ASAN)
  message(FATAL_ERROR "ZELPRA_TSAN and ZELPRA_ASAN cannot be combined")
endif()
if(ZELPRA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ZELPRA_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
