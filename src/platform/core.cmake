add_library(tw_platform_core STATIC
  settingsstore.h settingsstore.cpp
  appfolder.h appfolder.cpp
  registry.h registry.cpp
)
target_include_directories(tw_platform_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_platform_core PUBLIC Qt6::Core)

# The data control: one query's rows and the controls bound to its current record.
add_library(tw_datacontrol STATIC datacontrol.h datacontrol.cpp)
target_include_directories(tw_datacontrol PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_datacontrol PUBLIC tw_dbengine)
tarnwick_add_tests(tests/core)
target_sources(tw_platform_core PRIVATE jetsignature.h jetsignature.cpp)

# Database files of the old engine read through libmdb (no writing, no widgets).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBMDB REQUIRED IMPORTED_TARGET libmdb)
add_library(tw_jetreader STATIC jetreader.h jetreader.cpp jetoleobject.h jetoleobject.cpp)
target_include_directories(tw_jetreader PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_jetreader PUBLIC tw_platform_core tw_olepackage Qt6::Core PRIVATE PkgConfig::LIBMDB)
