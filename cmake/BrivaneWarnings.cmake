# Strict warnings and optional sanitizers for Brivane's own targets only.
function(brivane_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 at -O3 reports overlapping copies inside std::string that cannot happen (GCC bug
  # 105651); the Release build stays possible, the warning is still shown.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
  if(BRIVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${BRIVANE_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${BRIVANE_SANITIZE})
  endif()
endfunction()

if(BRIVANE_SANITIZE)
  # Libraries linked into sanitized executables must be instrumented alike.
  add_link_options(-fsanitize=${BRIVANE_SANITIZE})
endif()
