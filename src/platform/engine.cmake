add_library(tw_dbengine STATIC
  vberror.h
  dbengine.h dbengine_p.h
  dbengine.cpp dbengine_recordset.cpp dbengine_schema.cpp
  dbengine_sqlite_p.h dbengine_sqlite.cpp dbengine_sqlite_schema.cpp dbengine_sqlite_guard.cpp
  dbengine_repair.cpp
  dbengine_pg_p.h dbengine_pg.cpp dbengine_pg_cursor.cpp dbengine_pg_sql.cpp dbengine_pg_schema.cpp
  jetlike.h jetlike.cpp jetlike_utf8.cpp jetlike_automaton_p.h jetlike_automaton.cpp
  presencelock.h presencelock.cpp
  largebuffer.h largebuffer.cpp
  librarysets.h librarysets.cpp
)
target_include_directories(tw_dbengine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tw_dbengine PUBLIC Qt6::Core SQLite::SQLite3 PRIVATE PostgreSQL::PostgreSQL)
tarnwick_add_tests(tests/engine)
