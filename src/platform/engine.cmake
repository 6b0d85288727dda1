add_library(tw_dbengine STATIC
  vberror.h
  dbengine.h
)
target_include_directories(tw_dbengine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_dbengine PUBLIC Qt6::Core SQLite::SQLite3)
set_target_properties(tw_dbengine PROPERTIES LINKER_LANGUAGE CXX)
