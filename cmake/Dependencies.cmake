# Every dependency is a Debian package; a missing one stops the configuration
# with the name of the package to install (scripts/install-deps installs them all).
find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  message(FATAL_ERROR "pkg-config not found: install the Debian package 'pkg-config'")
endif()

macro(vq_require_pkg var module package)
  pkg_check_modules(${var} QUIET IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "${module} not found: install the Debian package '${package}'")
  endif()
endmacro()

find_package(Threads REQUIRED)
# The stored password digests (foundation/PasswordHash) use the system's libcrypto, the feedback
# mail's STARTTLS its libssl.
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)

find_package(DCMTK CONFIG QUIET)
if(NOT DCMTK_FOUND)
  message(FATAL_ERROR "DCMTK not found: install the Debian package 'libdcmtk-dev'")
endif()

vq_require_pkg(OPENJPEG libopenjp2 libopenjp2-7-dev)
vq_require_pkg(ZLIB zlib zlib1g-dev)
vq_require_pkg(JPEG libjpeg libjpeg62-turbo-dev)
vq_require_pkg(JSONCPP jsoncpp libjsoncpp-dev)
vq_require_pkg(SQLITE3 sqlite3 libsqlite3-dev)
vq_require_pkg(CURL libcurl libcurl4-openssl-dev)

# Network: the local socket of the single-instance check.
find_package(Qt6 QUIET COMPONENTS Core Gui Widgets PrintSupport Network)
if(NOT Qt6_FOUND)
  message(FATAL_ERROR "Qt 6 Widgets not found: install the Debian package 'qt6-base-dev'")
endif()

if(VQ_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: install the Debian packages 'libgtest-dev' and 'libgmock-dev'")
  endif()
  include(GoogleTest)
endif()
if(VQ_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Google Benchmark not found: install the Debian package 'libbenchmark-dev'")
  endif()
endif()

# DCMTK reads its data dictionary at run time; without it every tag lookup
# fails quietly, so refuse to configure when the packaged dictionary is absent.
file(GLOB VQ_DCMTK_DICT /usr/share/libdcmtk*/dicom.dic)
if(NOT VQ_DCMTK_DICT)
  message(FATAL_ERROR "DCMTK data dictionary (dicom.dic) not found under /usr/share/libdcmtk*: "
                      "reinstall the Debian package 'libdcmtk17' (pulled in by 'libdcmtk-dev')")
endif()
list(GET VQ_DCMTK_DICT 0 VQ_DCMTK_DICT)
message(STATUS "DCMTK data dictionary: ${VQ_DCMTK_DICT}")
