# vardolin_man_page(PAGE): installs the manual page PAGE (a file of the calling folder, "name.1")
# into section 1 of the manual, gzipped as Debian keeps them where gzip is found, through the
# target PAGE's name with ".1" turned into "-man" (vardolin-slice.1: vardolin-slice-man).
include(GNUInstallDirs)
find_program(VARDOLIN_GZIP gzip)

function(vardolin_man_page page)
  string(REGEX REPLACE "\\.1$" "-man" _target "${page}")
  set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  if(VARDOLIN_GZIP)
    set(_man ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
    add_custom_command(OUTPUT ${_man}
      COMMAND ${CMAKE_COMMAND} -E copy ${_source} ${CMAKE_CURRENT_BINARY_DIR}/${page}
      COMMAND ${VARDOLIN_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/${page}
      DEPENDS ${_source} VERBATIM)
    add_custom_target(${_target} ALL DEPENDS ${_man})
  else()
    set(_man ${_source})
    add_custom_target(${_target})
  endif()
  install(FILES ${_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
