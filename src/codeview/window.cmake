# The main window's side of the code view.
set(_dir ${PROJECT_SOURCE_DIR}/src/codeview)
add_library(tw_codeview_window STATIC ${_dir}/window.cpp)
target_link_libraries(tw_codeview_window PUBLIC tw_codeview tw_frame)
