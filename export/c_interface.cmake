# The C interface: the deliverable QuillonInterfacePY.so, its installed header, the Windows
# definition file generated from the `i` wrapper list, the C example, and the checks that keep
# header, list and library in step. Included at the end of the top-level CMakeLists.txt.

# The exports as objects of their own, so that the C++ tests can link them beside the core.
file(GLOB_RECURSE QUILLON_EXPORT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/export/*.cc)
add_library(quillon_cinterface OBJECT ${QUILLON_EXPORT_SOURCES})
set_target_properties(quillon_cinterface PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
quillon_warnings(quillon_cinterface -Wno-unused-parameter)
target_link_libraries(quillon_cinterface PUBLIC quillon_core)

# The deliverable: exactly "QuillonInterfacePY.so", SONAME the same, C symbols only.
add_library(QuillonInterfacePY SHARED $<TARGET_OBJECTS:quillon_cinterface>)
set_target_properties(QuillonInterfacePY PROPERTIES
  PREFIX "" SUFFIX ".so" OUTPUT_NAME QuillonInterfacePY
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(QuillonInterfacePY PRIVATE quillon_core)
target_link_options(QuillonInterfacePY PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/export/QuillonInterfacePY.map)
set_target_properties(QuillonInterfacePY PROPERTIES
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/export/QuillonInterfacePY.map)
target_include_directories(QuillonInterfacePY INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/export> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(Quillon::QuillonInterfacePY ALIAS QuillonInterfacePY)

# The Windows build exports the `i` wrappers by ordinal; the list is checked on every build.
set(QUILLON_WINDOWS_DEF ${PROJECT_BINARY_DIR}/QuillonInterfacePY.def)
add_custom_command(
  OUTPUT ${QUILLON_WINDOWS_DEF}
  COMMAND ${CMAKE_COMMAND} -DTABLE=${PROJECT_SOURCE_DIR}/export/i_wrappers.inc
          -DOUTPUT=${QUILLON_WINDOWS_DEF} -P ${PROJECT_SOURCE_DIR}/export/windows_def.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/export/i_wrappers.inc ${PROJECT_SOURCE_DIR}/export/windows_def.cmake
  COMMENT "Generating the Windows definition file of QuillonInterfacePY")
add_custom_target(quillon_windows_def DEPENDS ${QUILLON_WINDOWS_DEF})
add_dependencies(QuillonInterfacePY quillon_windows_def)
if(WIN32)
  target_sources(QuillonInterfacePY PRIVATE ${QUILLON_WINDOWS_DEF})
endif()

include(GNUInstallDirs)
install(TARGETS QuillonInterfacePY LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/export/QuillonInterfacePY.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The C examples, each built against the header and the shared library as a C user builds one:
# logging in; equity orders as investor and as market representative; one session shared by a
# master and a slave process.
foreach(example IN ITEMS login equity shared_session)
  add_executable(quillon_c_${example} ${PROJECT_SOURCE_DIR}/examples/c/${example}.c)
  set_target_properties(quillon_c_${example} PROPERTIES
    C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  quillon_warnings(quillon_c_${example} -pedantic)
  target_link_libraries(quillon_c_${example} PRIVATE QuillonInterfacePY)
endforeach()

if(QUILLON_BUILD_TESTS)
  target_link_libraries(quillon_tests PRIVATE quillon_cinterface)
  add_dependencies(quillon_tests QuillonInterfacePY)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/export/i_wrappers_test.cc PROPERTIES
    COMPILE_DEFINITIONS "QUILLON_LIBRARY_FILE=\"$<TARGET_FILE:QuillonInterfacePY>\";QUILLON_NM=\"${CMAKE_NM}\";QUILLON_WINDOWS_DEF_FILE=\"${QUILLON_WINDOWS_DEF}\";QUILLON_HEADER_FILE=\"${PROJECT_SOURCE_DIR}/export/QuillonInterfacePY.h\"")

  foreach(language IN ITEMS c99 c++20)
    if(language STREQUAL "c99")
      set(compiler ${CMAKE_C_COMPILER})
      set(mode -x c -std=c99)
    else()
      set(compiler ${CMAKE_CXX_COMPILER})
      set(mode -x c++ -std=c++20)
    endif()
    add_test(NAME CInterface.HeaderCompilesAlone.${language}
      COMMAND ${compiler} ${mode} -pedantic -Wall -Wextra -Werror -fsyntax-only
              -I${PROJECT_SOURCE_DIR}/export ${PROJECT_SOURCE_DIR}/tests/export/header_alone.c)
  endforeach()

  # Logs in against the local sandbox; skipped (77) when the sandbox's variables are not set.
  set(_quillon_example_home ${CMAKE_CURRENT_BINARY_DIR}/c_example_home)
  file(MAKE_DIRECTORY ${_quillon_example_home})
  add_test(NAME CInterface.ExampleLogin COMMAND quillon_c_login)
  set_tests_properties(CInterface.ExampleLogin PROPERTIES
    ENVIRONMENT_MODIFICATION
      "HOME=set:${_quillon_example_home};HOMEDRIVE=unset:;HOMEPATH=unset:;USERPROFILE=unset:"
    SKIP_RETURN_CODE 77)

  # The fake broker answers what a small Python step scripts for the example's account; skipped
  # (77) like the login example.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME CInterface.ExampleEquity
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/examples/c/equity_sandbox.py
              $<TARGET_FILE:quillon_c_equity>)
    # A master and its slave process; the Python step gives the run a platform label (and so a
    # segment) of its own and has the version list admit it.
    add_test(NAME CInterface.ExampleSharedSession
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/examples/c/shared_session_sandbox.py
              $<TARGET_FILE:quillon_c_shared_session> ${QUILLON_OS_LABEL})
    set_tests_properties(CInterface.ExampleEquity CInterface.ExampleSharedSession PROPERTIES
      ENVIRONMENT_MODIFICATION
        "HOME=set:${_quillon_example_home};HOMEDRIVE=unset:;HOMEPATH=unset:;USERPROFILE=unset:"
      SKIP_RETURN_CODE 77)
  endif()
endif()
