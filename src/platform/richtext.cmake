add_library(tw_richtext STATIC
  vberror.h
)
target_include_directories(tw_richtext PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_richtext PUBLIC Qt6::Widgets)
set_target_properties(tw_richtext PROPERTIES LINKER_LANGUAGE CXX)
