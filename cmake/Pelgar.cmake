# Shared build settings and the helpers every component and test folder uses.

find_program(PELGAR_CCACHE ccache)
if(PELGAR_CCACHE)
  # Base dir and no directory hashing let a clone in another folder reuse this cache.
  set(_pelgar_launcher
      ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
      ${PELGAR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_pelgar_launcher})
endif()

# The logger needs file, line and function of every message in every build type.
add_compile_definitions(QT_MESSAGELOGCONTEXT)
add_compile_options(-Wall -Wextra -Wshadow)
# Probe every page of a large stack frame, so that an overflow by one frame of hundreds of KiB
# hits the guard page (and becomes a stack-overflow report) instead of landing in other memory.
add_compile_options(-fstack-clash-protection)
# CI turns every warning into an error; developers may leave it off while they work.
option(PELGAR_WERROR "Treat compiler warnings as errors" OFF)
if(PELGAR_WERROR)
  add_compile_options(-Werror)
endif()

# Qt modules found so far; a component asks for more through pelgar_component(QT ...).
find_package(Qt6 REQUIRED COMPONENTS Core)

# A misspelt or retired keyword would otherwise be dropped without a word.
function(_pelgar_refuse_unparsed name unparsed)
  if(unparsed)
    message(FATAL_ERROR "${name}: unknown arguments: ${unparsed}")
  endif()
endfunction()

macro(pelgar_add_components)
  foreach(_dir ${ARGN})
    add_subdirectory(${_dir})
  endforeach()
endmacro()

# Every component folder is on the include path of the components after it, so a header name
# that exists twice would be found in whichever folder comes first. Names are kept unique instead.
function(pelgar_require_unique_header_names)
  foreach(_root ${ARGN})
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_root}/*.h)
    foreach(_h ${_headers})
      get_filename_component(_name ${_h} NAME)
      string(MAKE_C_IDENTIFIER "${_name}" _key)
      if(DEFINED _where_${_key})
        message(FATAL_ERROR "Header name ${_name} exists twice: ${_where_${_key}} and ${_h}")
      endif()
      set(_where_${_key} ${_h})
    endforeach()
  endforeach()
endfunction()

function(_pelgar_find_qt modules)
  foreach(_m ${modules})
    if(NOT TARGET Qt6::${_m})
      find_package(Qt6 REQUIRED COMPONENTS ${_m})
    endif()
  endforeach()
endfunction()

# pelgar_component(<name> [QT <module>...] [DEPS <target>...] [LIBS <lib>...] [DIRS <subdir>...])
# A library of every source in this folder (and the listed subfolders).
function(pelgar_component name)
  cmake_parse_arguments(A "" "" "QT;DEPS;LIBS;DIRS" ${ARGN})
  _pelgar_refuse_unparsed(${name} "${A_UNPARSED_ARGUMENTS}")
  set(_globs *.cpp *.h *.qrc)
  set(_patterns)
  foreach(_d . ${A_DIRS})
    foreach(_g ${_globs})
      list(APPEND _patterns ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/${_g})
    endforeach()
  endforeach()
  file(GLOB _srcs CONFIGURE_DEPENDS ${_patterns})
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  _pelgar_find_qt("Core;${A_QT}")
  set(_qt Qt6::Core)
  foreach(_m ${A_QT})
    list(APPEND _qt Qt6::${_m})
  endforeach()
  target_link_libraries(${name} PUBLIC ${_qt} ${A_DEPS} ${A_LIBS})
endfunction()

# pelgar_test(<name> [QT <module>...] [DEPS <target>...])
# One test executable of every source in this folder, registered with CTest.
function(pelgar_test name)
  cmake_parse_arguments(A "" "" "QT;DEPS" ${ARGN})
  _pelgar_refuse_unparsed(${name} "${A_UNPARSED_ARGUMENTS}")
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_executable(${name} ${_srcs})
  _pelgar_find_qt("Core;${A_QT}")
  set(_qt)
  foreach(_m ${A_QT})
    list(APPEND _qt Qt6::${_m})
  endforeach()
  target_link_libraries(${name} PRIVATE pelgar_test_support ${A_DEPS} ${_qt})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# pelgar_benchmark(<name> <source> [DEPS <target>...])
function(pelgar_benchmark name source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source} ${CMAKE_SOURCE_DIR}/bench/BenchHome.cpp)
  # Its own unit: a static of the process, never merged into another source.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/bench/BenchHome.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
endfunction()

# A benchmark that starts the real executable and talks to it through the tests' raw protocol
# client.
function(pelgar_server_benchmark name source)
  pelgar_benchmark(${name} ${source} ${ARGN})
  set(clients ${CMAKE_SOURCE_DIR}/tests/pelgar_server/pelgar_server_app)
  target_sources(${name} PRIVATE ${clients}/RawProtocolClient.cpp ${clients}/FloodingClient.cpp)
  target_include_directories(${name} PRIVATE ${clients} ${CMAKE_SOURCE_DIR}/tests/test_support)
  target_compile_definitions(${name} PRIVATE PELGAR_SERVER_EXECUTABLE="$<TARGET_FILE:pelgar_server>")
  add_dependencies(${name} pelgar_server)
endfunction()
