# ccache when it is installed (CCACHE_DISABLE=1 in the environment turns it off for a run).
# Precompiled headers are cacheable only with the sloppiness ccache documents for them.
# Depend mode: ccache takes the headers a source read from the compiler's dependency file
# instead of running the preprocessor first, which on a miss (every source of a fresh machine)
# cost a third more than the compile itself for the sources with precompiled headers.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_DEPEND=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
