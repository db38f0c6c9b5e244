# Installs the build tree into a fresh prefix and checks what a user's system gets:
#   cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P check_install.cmake
foreach(_var BUILD_DIR PREFIX VERSION)
  if(NOT ${_var})
    message(FATAL_ERROR "${_var} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${_err}")
endif()
set(_expected
  bin/dravion
  bin/dravion-cli
  share/dravion/loc_interface/en.loc
  share/dravion/help/Help_en.html
  share/dravion/help/Help_ru.html
  share/dravion/demo_scenario.json
  share/dravion/icons/status_00.svg
  share/dravion/icons/status_14.svg
  share/dravion/icons/app/dravion.svg
  share/applications/org.quaren.Dravion.desktop
  share/metainfo/org.quaren.Dravion.metainfo.xml
  share/mime/packages/dravion.xml
  share/icons/hicolor/scalable/apps/dravion.svg
  share/icons/hicolor/48x48/apps/dravion.png
  share/icons/hicolor/256x256/apps/dravion.png
  share/man/man1/dravion.1.gz
  share/man/man1/dravion-cli.1.gz
  share/doc/dravion/copyright
  share/doc/dravion/changelog.gz
  share/lintian/overrides/dravion
  lib/udev/rules.d/60-dravion.rules)
set(_missing)
foreach(_f IN LISTS _expected)
  if(NOT EXISTS "${PREFIX}/${_f}")
    list(APPEND _missing "${_f}")
  endif()
endforeach()
if(_missing)
  message(FATAL_ERROR "missing from the installed tree: ${_missing}")
endif()
# Every picture the installed manuals show is installed beside them.
file(GLOB _manuals "${PREFIX}/share/dravion/help/Help_*.html")
foreach(_manual IN LISTS _manuals)
  file(READ "${_manual}" _html)
  string(REGEX MATCHALL "src=\"[^\"]+\"" _sources "${_html}")
  foreach(_src IN LISTS _sources)
    string(REGEX REPLACE "^src=\"([^\"]+)\"$" "\\1" _image "${_src}")
    if(NOT EXISTS "${PREFIX}/share/dravion/help/${_image}")
      list(APPEND _missing "share/dravion/help/${_image}")
    endif()
  endforeach()
endforeach()
if(_missing)
  message(FATAL_ERROR "pictures of the manual missing from the installed tree: ${_missing}")
endif()
# The metainfo carries the program's version, not a placeholder.
file(READ "${PREFIX}/share/metainfo/org.quaren.Dravion.metainfo.xml" _meta)
if(_meta MATCHES "@[A-Z_]+@" OR NOT _meta MATCHES "version=\"${VERSION}\"")
  message(FATAL_ERROR "metainfo not filled in: release ${VERSION} expected")
endif()
# The installed command-line tool runs from the new prefix.
execute_process(COMMAND "${PREFIX}/bin/dravion-cli" --version
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "dravion-cli ${VERSION}")
  message(FATAL_ERROR "installed dravion-cli --version: ${_rc} ${_out} ${_err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
