# Compacting and repairing the library. Pure: no widgets; it asks the user through the
# Prompts interface (a declaration only: the caller brings the implementation).
set(_dir ${PROJECT_SOURCE_DIR}/src/store)
add_library(tw_store_compact STATIC ${_dir}/compactrepair.h ${_dir}/compactrepair.cpp)
target_include_directories(tw_store_compact PUBLIC ${_dir})
target_link_libraries(tw_store_compact PUBLIC tw_store tw_dbengine)
add_subdirectory(${_dir}/tests/compactrepair ${PROJECT_BINARY_DIR}/src/store/tests/compactrepair)
