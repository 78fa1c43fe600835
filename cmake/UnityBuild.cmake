# vq_unity_build(target): the target's sources compile in batches of VQ_UNITY_LIBS_BATCH files
# when VQ_UNITY_LIBS is on. The helpers of a file's anonymous namespace (and its static functions
# and macros) are therefore named apart from those of the other files of its library.
function(vq_unity_build target)
  if(VQ_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VQ_UNITY_LIBS_BATCH})
    # A class of a source file with a member of a type of the file's anonymous namespace; gcc
    # warns of that when the file is part of a batch rather than the compiled file itself.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
