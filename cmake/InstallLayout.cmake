# The installed layout (GNU directories under CMAKE_INSTALL_PREFIX) and how an installed
# program finds its libraries and help files from its own folder.

# Our shared libraries' ABI version, in their file names: lib<name>.so.1.
set(VELMAR_SOVERSION 1)
set(VELMAR_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/velmar)
set(VELMAR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/velmar)

file(RELATIVE_PATH VELMAR_PROGRAM_TO_LIBDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VELMAR_PROGRAM_TO_DATADIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${VELMAR_INSTALL_DATADIR})

# A program installed beside a library folder of its own finds it by a run path relative
# to itself; one installed into the system's library folder needs none (and Debian
# forbids one there).
set(system_library_folders ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES}
    ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST system_library_folders)
  set(CMAKE_INSTALL_RPATH "\$ORIGIN/${VELMAR_PROGRAM_TO_LIBDIR}")
endif()
unset(system_library_folders)

# One of the maker's libraries, installed: the versioned library (COMPONENT lib<name>),
# and for developers its header, its development link and a pkg-config file
# (COMPONENT dev). DESCRIPTION goes into the pkg-config file.
function(velmar_install_library name description)
  install(TARGETS ${name}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib${name} NAMELINK_COMPONENT dev)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.h
          DESTINATION ${VELMAR_INSTALL_INCLUDEDIR} COMPONENT dev)
  set(VELMAR_PC_NAME ${name})
  set(VELMAR_PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endfunction()

# The programs users start, with the run path above.
function(velmar_install_programs)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT apps)
endfunction()
