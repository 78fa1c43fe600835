# Subsystems 1 to 11 form one library: they call each other in both directions.
# Sources are picked up from the subsystem folders; headers sit beside them.
set(VQ_SUBSYSTEM_DIRS foundation imaging config model display imageframe cache net app browser frames)
set(VQ_CORE_SOURCES)
foreach(dir IN LISTS VQ_SUBSYSTEM_DIRS)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER _src EXCLUDE REGEX "/app/main\\.cpp$")
  list(APPEND VQ_CORE_SOURCES ${_src})
endforeach()

if(NOT VQ_CORE_SOURCES)
  file(WRITE ${CMAKE_BINARY_DIR}/viewer_core_empty.cpp "")
  set(VQ_CORE_SOURCES ${CMAKE_BINARY_DIR}/viewer_core_empty.cpp)
endif()
add_library(viewer_core STATIC ${VQ_CORE_SOURCES})
target_include_directories(viewer_core PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(viewer_core PUBLIC VQ_DCMTK_DICT="${VQ_DCMTK_DICT}")
target_link_libraries(viewer_core
  PUBLIC platform DCMTK::DCMTK PkgConfig::OPENJPEG PkgConfig::ZLIB PkgConfig::JPEG
         PkgConfig::JSONCPP PkgConfig::SQLITE3 PkgConfig::CURL
         Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Threads::Threads OpenSSL::Crypto OpenSSL::SSL
  PRIVATE vq_warnings)
vq_unity_build(viewer_core)
# The image toolbar's picture strip (scripts/make-toolbar-strip.py draws it).
set_target_properties(viewer_core PROPERTIES AUTORCC ON)
target_sources(viewer_core PRIVATE ${CMAKE_SOURCE_DIR}/imageframe/resources/imageframe.qrc)
# The standard, Qt and DCMTK headers that most of the library's sources reach through our own
# headers, precompiled in the clang builds (the sanitizer builds): the library then compiles in
# about two thirds of the time. gcc gains a tenth only, and its optimised build then sees false
# array-bounds warnings inside the standard strings, so its builds compile the headers as before.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  vq_precompile(viewer_core <algorithm> <atomic> <filesystem> <functional> <map> <memory> <mutex> <set> <string> <vector>
                <QFont> <QImage> <QObject> <QPainter> <QPoint> <QRect> <QWidget>
                <dcmtk/config/osconfig.h> <dcmtk/dcmdata/dcitem.h> <dcmtk/dcmdata/dcfilefo.h> <dcmtk/dcmdata/dcdeftag.h>)
endif()

# The viewer program (its main is the composition root) and, beside it, the INI templates that
# its first start copies into the configuration folder.
add_executable(VostQuil ${CMAKE_SOURCE_DIR}/program/main.cpp)
# The updater's library gives the viewer the recovery of an interrupted update, its first step.
target_link_libraries(VostQuil PRIVATE viewer_core updater_lib vq_warnings)
add_custom_command(TARGET VostQuil POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/app/resources/VostQuil.ini
          ${CMAKE_SOURCE_DIR}/app/resources/Favorites.ini $<TARGET_FILE_DIR:VostQuil>
  VERBATIM)
