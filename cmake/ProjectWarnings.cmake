# The warnings and Qt guards of the program's own code, in one place.
#
# zw_project_warnings(DIRECTORIES dir... QT_GUARDED dir...) gives every library and
# executable defined under the named source folders (and their subfolders) the same
# warnings, and those under the QT_GUARDED folders Qt's cast guards as well, so a target
# added later gets them without a line of its own. Targets from elsewhere (imported
# packages, anything fetched into the build) are left alone.

option(ZELKWATCH_WERROR "Treat the program's own warnings as errors" ON)

set(ZW_WARNING_OPTIONS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(ZELKWATCH_WERROR)
  list(APPEND ZW_WARNING_OPTIONS -Werror)
endif()

# No silent conversions between QString and 8-bit strings in the program: a literal may
# still become a QString (it is the program's own text, in UTF-8), a char pointer or a
# QByteArray may not. Tests are left out: they compare texts with literals throughout.
set(ZW_QT_GUARDS QT_NO_CAST_TO_ASCII QT_RESTRICTED_CAST_FROM_ASCII QT_NO_CAST_FROM_BYTEARRAY)

function(_zw_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _zw_targets_under(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zw_project_warnings)
  cmake_parse_arguments(W "" "" "DIRECTORIES;QT_GUARDED" ${ARGN})
  # Only the folders this configuration added (tests and benchmarks may be switched off).
  get_property(added DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir IN LISTS W_DIRECTORIES)
    if(NOT "${CMAKE_SOURCE_DIR}/${dir}" IN_LIST added)
      continue()
    endif()
    _zw_targets_under(${CMAKE_SOURCE_DIR}/${dir} targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        target_compile_options(${target} PRIVATE ${ZW_WARNING_OPTIONS})
        if(dir IN_LIST W_QT_GUARDED)
          target_compile_definitions(${target} PRIVATE ${ZW_QT_GUARDS})
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
