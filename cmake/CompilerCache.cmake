# Compiles through ccache when it is installed. Paths are hashed relative to the folder that
# holds the checkout, so every checkout and build tree on the machine shares one cache.
# GLIMSORA_CCACHE=OFF (or a launcher of your own) turns it off.
option(GLIMSORA_CCACHE "Compile through ccache when it is installed" ON)
find_program(GLIMSORA_CCACHE_PROGRAM ccache)
if(GLIMSORA_CCACHE AND GLIMSORA_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  get_filename_component(checkouts_folder ${PROJECT_SOURCE_DIR} DIRECTORY)
  # Depend mode takes the headers from the compiler's dependency file instead of running the
  # preprocessor, which keeps a cold cache nearly free.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${checkouts_folder} CCACHE_NOHASHDIR=1
      CCACHE_DEPEND=1)
  # ccache caches what a precompiled header compiles only when the header's time stamp and
  # macros may be left out of the hash; clang is told not to write the time stamp at all.
  if(GLIMSORA_PRECOMPILE_HEADERS)
    list(APPEND launcher CCACHE_SLOPPINESS=pch_defines,time_macros)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
  list(APPEND launcher ${GLIMSORA_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
