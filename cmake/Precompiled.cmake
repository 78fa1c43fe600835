# Precompiled headers for the targets whose sources are heavy on Qt, DCMTK and GoogleTest
# headers: vq_precompile(target header...) when VQ_PCH is on. Nothing else changes: every
# source still includes what it uses.
function(vq_precompile target)
  if(VQ_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# The test executables: GoogleTest, gmock and the Qt widgets every suite's main starts. Not when
# the suites compile in batches (VQ_UNITY_TESTS): a batch reads those headers once, and making
# the precompiled header then costs more than it saves (about 15 % more for the suites' build).
function(vq_precompile_tests target)
  if(NOT VQ_UNITY_TESTS)
    vq_precompile(${target} <gtest/gtest.h> <gmock/gmock.h> <QApplication>)
  endif()
endfunction()
