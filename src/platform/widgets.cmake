# The widget stand-ins: tree, image lists, toolbar, status bar, prompts, OLE container and the
# IDE object model. The package format itself is a pure library, usable without widgets.
add_library(tw_olepackage STATIC
  olepackage.h olepackage.cpp
)
target_include_directories(tw_olepackage PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_olepackage PUBLIC Qt6::Core)

add_library(tw_platform STATIC
  vberror.h
  vbinput.h
  imagelists.h imagelists.cpp
  treeview.h treeview_p.h treeview.cpp treeview_lazy.cpp treenode.cpp
  keyedtoolbar.h keyedtoolbar.cpp
  statusbar.h statusbar.cpp
  prompts.h prompts.cpp
  olecontainer.h olecontainer.cpp
  vbide.h vbide.cpp
)
target_include_directories(tw_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_platform PUBLIC tw_platform_core tw_olepackage Qt6::Widgets)

tarnwick_add_tests(tests/widgets)
