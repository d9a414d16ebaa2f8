# Strict warnings and optional sanitizers for Brivane's own targets only.
function(brivane_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports overlapping copies inside std::string that cannot happen (its bug
    # 105329); -O2 builds are unaffected, so the check stays on there.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  if(BRIVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${BRIVANE_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${BRIVANE_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # The instrumentation hides initialisations from GCC's flow analysis, which then reports
      # uninitialised reads that cannot happen (e.g. inside std::optional); the plain builds keep
      # the check.
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()

if(BRIVANE_SANITIZE)
  # Libraries linked into sanitized executables must be instrumented alike.
  add_link_options(-fsanitize=${BRIVANE_SANITIZE})
endif()
