# The instrumented builds: AddressSanitizer with UndefinedBehaviorSanitizer (the main test
# build), ThreadSanitizer (the threaded suites) and libFuzzer (the fuzz targets, clang only).
# Each applies to every target of its build, libraries included, so that the toolkit calls
# made from our code are checked too. VQ_ASAN is defined where AddressSanitizer is on, for code
# that talks to its runtime (gcc defines __SANITIZE_ADDRESS__ there, clang 14 does not).
set(_count 0)
foreach(opt VQ_SANITIZE VQ_TSAN VQ_FUZZ)
  if(${opt})
    math(EXPR _count "${_count} + 1")
  endif()
endforeach()
if(_count GREATER 1)
  message(FATAL_ERROR "VQ_SANITIZE, VQ_TSAN and VQ_FUZZ are separate builds: choose one")
endif()

if(VQ_SANITIZE)
  set(VQ_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VQ_SAN_FLAGS})
  add_link_options(${VQ_SAN_FLAGS})
  add_compile_definitions(VQ_ASAN=1)
elseif(VQ_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VQ_FUZZ)
  # The libraries get the coverage hooks only; the targets link libFuzzer's main.
  set(VQ_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(-fsanitize=fuzzer-no-link ${VQ_SAN_FLAGS})
  add_link_options(${VQ_SAN_FLAGS})
  add_compile_definitions(VQ_ASAN=1)
endif()
