add_library(tw_platform_core STATIC
  settingsstore.h settingsstore.cpp
  appfolder.h appfolder.cpp
)
target_include_directories(tw_platform_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_platform_core PUBLIC Qt6::Core)
