# Warnings for Tamblewick's own targets; third-party headers come in as system includes.
function(tamblewick_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(TAMBLEWICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
