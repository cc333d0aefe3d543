# Build helpers shared by every module, test suite, benchmark and fuzz target.

set(VANTOREL_LAYERS core protocol platform app)
set_property(GLOBAL PROPERTY VANTOREL_LIBRARIES "")

set(VANTOREL_WARNINGS -Wall -Wextra)

# A module sees its own headers and those of the layers below it, nothing above:
# an include of a higher layer fails to compile. Headers are included as "core/X.h".
function(vantorel_layer_includes target layer)
  list(FIND VANTOREL_LAYERS ${layer} last)
  if(last EQUAL -1)
    message(FATAL_ERROR "unknown layer ${layer}")
  endif()
  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  foreach(index RANGE ${last})
    list(GET VANTOREL_LAYERS ${index} visible)
    if(NOT EXISTS ${view}/${visible})
      file(MAKE_DIRECTORY ${view})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${visible} ${view}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${view}>)
endfunction()

# Inside app/ each folder (room) sees only the rooms it names, its own among them: an include
# of any other, such as the controller's from history or devices, fails to compile.
function(vantorel_room_includes target)
  string(MD5 rooms_hash "${ARGN}")
  string(SUBSTRING ${rooms_hash} 0 8 rooms_hash)
  set(view ${CMAKE_BINARY_DIR}/rooms/${target}-${rooms_hash})
  foreach(layer IN LISTS VANTOREL_LAYERS)
    if(NOT layer STREQUAL "app" AND NOT EXISTS ${view}/${layer})
      file(MAKE_DIRECTORY ${view})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer} ${view}/${layer} SYMBOLIC)
    endif()
  endforeach()
  foreach(room IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/app/${room})
      message(FATAL_ERROR "${target}: no room app/${room}")
    endif()
    if(NOT EXISTS ${view}/app/${room})
      get_filename_component(parent ${view}/app/${room} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/app/${room} ${view}/app/${room} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${view}>)
endfunction()

# vantorel_library(NAME LAYER layer [ROOMS rooms...] [SOURCES_DIR dir] [LINK libs...])
# A static library from every .cpp below SOURCES_DIR (default: the current folder). A subfolder
# with a CMakeLists.txt of its own is another library and is left out. ROOMS (app only): the
# app folders it may include; without them it sees the whole of app/.
# Nothing is defined while the folder has no sources yet.
function(vantorel_library name)
  cmake_parse_arguments(ARG "" "LAYER;SOURCES_DIR" "LINK;ROOMS" ${ARGN})
  if(NOT ARG_SOURCES_DIR)
    set(ARG_SOURCES_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_SOURCES_DIR}/*.cpp)
  file(GLOB_RECURSE nested LIST_DIRECTORIES false CONFIGURE_DEPENDS ${ARG_SOURCES_DIR}/*/CMakeLists.txt)
  foreach(lists IN LISTS nested)
    get_filename_component(folder ${lists} DIRECTORY)
    foreach(source IN LISTS sources)
      string(FIND ${source} "${folder}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  if(ARG_ROOMS)
    vantorel_room_includes(${name} ${ARG_ROOMS})
  else()
    vantorel_layer_includes(${name} ${ARG_LAYER})
  endif()
  target_compile_options(${name} PRIVATE ${VANTOREL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  set_property(GLOBAL APPEND PROPERTY VANTOREL_LIBRARIES ${name})
endfunction()

# vantorel_test_suite(NAME [NO_MAIN] [RECURSE] [LINK libs...] [PROPERTIES name value...]): one
# GoogleTest program from every .cpp in the current folder (RECURSE: and its sub-folders), each test registered with CTest as
# NAME.Suite.Test; PROPERTIES go to every test (e.g. RESOURCE_LOCK for tests that share a
# display). NO_MAIN: the folder brings its own main() (e.g. to make a QApplication first).
function(vantorel_test_suite name)
  cmake_parse_arguments(ARG "NO_MAIN;RECURSE" "" "LINK;PROPERTIES" ${ARGN})
  foreach(lib IN LISTS ARG_LINK)
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE ${VANTOREL_WARNINGS})
  if(ARG_NO_MAIN)
    set(gtest GTest::gtest)
  else()
    set(gtest GTest::gtest_main)
  endif()
  target_link_libraries(${name}_tests PRIVATE ${ARG_LINK} vantorel_test_support GTest::gmock ${gtest})
  target_compile_definitions(${name}_tests PRIVATE
    VANTOREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANTOREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}_tests
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${name} ${ARG_PROPERTIES})
endfunction()
