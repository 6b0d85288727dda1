# Opening and closing the library for the main window.
set(_dir ${PROJECT_SOURCE_DIR}/src/store)
add_library(tw_store_window STATIC ${_dir}/openclose.h ${_dir}/openclose.cpp)
target_include_directories(tw_store_window PUBLIC ${_dir})
target_link_libraries(tw_store_window PUBLIC tw_store tw_frame)
