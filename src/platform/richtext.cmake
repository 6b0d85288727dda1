add_library(tw_richtext STATIC
  vberror.h
  richtextbox.h richtextbox.cpp richtextbox_layout.h richtextbox_layout.cpp
)
target_include_directories(tw_richtext PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_richtext PUBLIC Qt6::Widgets)
tarnwick_add_tests(tests/richtext)
