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
      CCACHE_DEPEND=1 ${GLIMSORA_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
