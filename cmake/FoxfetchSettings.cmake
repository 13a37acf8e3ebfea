# One target carries the compiler settings every Foxfetch target shares.
add_library(foxfetch_settings INTERFACE)
target_compile_options(foxfetch_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough)
option(FOXFETCH_WERROR "Treat warnings as errors" OFF)
if(FOXFETCH_WERROR)
  target_compile_options(foxfetch_settings INTERFACE -Werror)
endif()
if(FOXFETCH_SANITIZE)
  target_compile_options(foxfetch_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(foxfetch_settings INTERFACE -fsanitize=address,undefined)
endif()
