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
