add_library(tw_platform STATIC
  vberror.h
)
target_include_directories(tw_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_platform PUBLIC tw_platform_core Qt6::Widgets)
set_target_properties(tw_platform PROPERTIES LINKER_LANGUAGE CXX)
