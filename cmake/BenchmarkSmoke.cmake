# Every benchmark program runs once, briefly, as a test of the build that has the benchmarks
# (the release build), so that a benchmark that crashes or fails fails CI. Its figures are
# not looked at there.
file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src IN LISTS _benches)
  get_filename_component(name ${src} NAME_WE)
  if(TARGET bench_${name})
    add_test(NAME bench_${name} COMMAND bench_${name} --benchmark_min_time=0.01 --benchmark_repetitions=1)
    set_tests_properties(bench_${name} PROPERTIES LABELS bench TIMEOUT 300
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VQ_BENCH_BRIEF=1")
  endif()
endforeach()
