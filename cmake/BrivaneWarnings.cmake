# Strict warnings and optional sanitizers for Brivane's own targets only.
function(brivane_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(BRIVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${BRIVANE_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${BRIVANE_SANITIZE})
  endif()
endfunction()

if(BRIVANE_SANITIZE)
  # Libraries linked into sanitized executables must be instrumented alike.
  add_link_options(-fsanitize=${BRIVANE_SANITIZE})
endif()
