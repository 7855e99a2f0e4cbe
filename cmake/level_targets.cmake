# The targets that the console program and the browser page share, included
# by both builds:
#   tqmformat  the level format: bytes in, a 1.23 level or a Status out.
#              Pure: no operating-system header, no file, no output.
#   tqmreport  what the program says about a level and how outputs are
#              named: the outcome table, output names, suffix rules, and
#              paths as the program compares them (separators, letter
#              case, name order).
# Needs TQM_SOURCE_ROOT (the project's folder) and a ZLIB::ZLIB target.
add_library(tqmformat STATIC
  ${TQM_SOURCE_ROOT}/level/level_check.cpp
  ${TQM_SOURCE_ROOT}/level/level_file.cpp
  ${TQM_SOURCE_ROOT}/level/level_info.cpp
  ${TQM_SOURCE_ROOT}/level/level_summary.cpp
  ${TQM_SOURCE_ROOT}/level/status.cpp
  ${TQM_SOURCE_ROOT}/level/stream_cursor.cpp
  ${TQM_SOURCE_ROOT}/level/tile_block_table.cpp
  ${TQM_SOURCE_ROOT}/level/version_conversion.cpp
  ${TQM_SOURCE_ROOT}/level/zlib_stream.cpp)
target_include_directories(tqmformat PUBLIC ${TQM_SOURCE_ROOT})
target_link_libraries(tqmformat PUBLIC ZLIB::ZLIB)

add_library(tqmreport STATIC
  ${TQM_SOURCE_ROOT}/report/level_report.cpp
  ${TQM_SOURCE_ROOT}/report/paths.cpp
  ${TQM_SOURCE_ROOT}/report/output_names.cpp
  ${TQM_SOURCE_ROOT}/report/suffix_rules.cpp
  ${TQM_SOURCE_ROOT}/report/tile_map.cpp)
target_link_libraries(tqmreport PUBLIC tqmformat)

foreach(shared_target tqmformat tqmreport)
  # Linked into the shared library too.
  set_target_properties(${shared_target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(TARGET tqm_warnings)
    target_link_libraries(${shared_target} PRIVATE tqm_warnings)
  else()
    target_compile_options(${shared_target} PRIVATE -Wall -Wextra -Wpedantic)
  endif()
endforeach()
