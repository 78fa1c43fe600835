# LLVM's linker when it is installed (the Debian package 'lld'): it links the test executables
# two to three times faster than the default one, and a build ends on its links. VQ_LLD=OFF
# keeps the toolchain's default linker.
option(VQ_LLD "Link with LLVM's lld when it is installed" ON)
if(VQ_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" VQ_HAVE_LLD)
  if(VQ_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
