# The Debian packages, built by CPack (scripts/package): the programs, one package per
# shared library (named after its soname, as Debian names them) and one for developers.
# Shared library dependencies on the system are computed by dpkg-shlibdeps; those among
# our own packages follow from the components' dependencies.

set(VELMAR_PACKAGE_MAINTAINER "The Velmar utilities developers <velmar@users.noreply.example>"
    CACHE STRING "Maintainer named in the Debian packages")

# component | package | section | summary
set(velmar_packages
  "apps|velmar|electronics|tools to configure and drive brains on serial lines"
  "libvelmarnrd|libvelmarnrd${VELMAR_SOVERSION}|libs|serial driver for brains (Tavix and Nimbal I/O)"
  "libvelmarerr|libvelmarerr${VELMAR_SOVERSION}|libs|status texts of the Velmar driver and port store"
  "libvelmarcom|libvelmarcom${VELMAR_SOVERSION}|libs|port store of the Velmar utilities"
  "libvelmartools|libvelmartools${VELMAR_SOVERSION}|libs|Velmar command line's services for other languages"
  "dev|libvelmar-dev|libdevel|development files of the Velmar libraries"
  "python|python3-velmar|python|Python 3 interface to the Velmar driver, traffic and port store")

# The long descriptions, a line each (CPack indents them as Debian wants).
set(velmar_long_description_apps
  "tavixuser and nimbaluser send one Tavix or Nimbal I/O command by hand to an\nindustrial I/O processor (a brain) on a serial line and show its answer;\nvelmarport keeps the workstation's communication devices in the port store;\nvelmarmonitor shows the frames exchanged with brains, live or sniffed;\nvelmarbrain is a simulated brain on a pseudo-terminal. Wireshark opens their\ncaptures with the dissector included, and captures their traffic through\nvelmar-extcap.")
set(velmar_long_description_libvelmarnrd
  "The serial driver of the Velmar utilities: it opens a COM port or a TQ3 card\nport and exchanges Tavix and Nimbal I/O commands with brains, with\nverification, time-outs and retries.")
set(velmar_long_description_libvelmarerr
  "Short English texts for every status of the Velmar serial driver, of the\nbrains it talks to and of the port store.")
set(velmar_long_description_libvelmarcom
  "The port store of the Velmar utilities: the communication devices of a\nworkstation in an SQLite database that several programs may use at once.")
set(velmar_long_description_libvelmartools
  "What the velmar command line does with traffic, captures, the port store\nand polls, behind a C interface for programs in other languages (such as\nPython's ctypes): live traffic records, captures in JSON lines or pcapng read\nback a record at a time, the port store's export and all-or-nothing import,\nand a poll's statistics, each exactly as velmar gives it.")
set(velmar_long_description_dev
  "C headers, development links and pkg-config files of libvelmarnrd,\nlibvelmarerr, libvelmarcom and libvelmartools.")
set(velmar_long_description_python
  "The Python package velmar opens ports to brains by the names the Velmar\nprograms take, sends Tavix and Nimbal I/O commands and raises exceptions with\nthe driver's status texts, polls with velmar's statistics, follows live\ntraffic, reads captures, and lists, exports and imports the port store.\nvelmar.testing runs the simulated brain of the package velmar for tests. It\ncalls libvelmarnrd, libvelmarerr, libvelmarcom and libvelmartools through\nctypes, so it serves every Python 3.")

set(CPACK_COMPONENTS_ALL)
foreach(entry IN LISTS velmar_packages)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(GET fields 3 summary)
  string(TOUPPER ${component} COMPONENT)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${COMPONENT}_DESCRIPTION "${summary}\n${velmar_long_description_${component}}")
  if(section STREQUAL "libs")
    # A library package asks dpkg to rebuild the library cache, as Debian wants (CPack
    # also calls ldconfig from its maintainer scripts, which is harmless).
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
  endif()
  install(FILES doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The programs load the driver and its texts by name at run time, which dpkg-shlibdeps
# cannot see; velmarport links the store. The tools library comes with the programs, so that
# scripts in other languages have velmar's services wherever velmar is installed.
set(CPACK_COMPONENT_APPS_DEPENDS libvelmarnrd libvelmarerr libvelmarcom libvelmartools)
set(CPACK_COMPONENT_DEV_DEPENDS libvelmarnrd libvelmarerr libvelmarcom libvelmartools)
# The tools library links the store library, which dpkg-shlibdeps does not look up among ours.
set(CPACK_COMPONENT_LIBVELMARTOOLS_DEPENDS libvelmarcom)
# The Python package is Python code only, for every architecture; it loads the libraries by
# their sonames, which dpkg-shlibdeps cannot see either.
set(CPACK_COMPONENT_PYTHON_DEPENDS libvelmarnrd libvelmarerr libvelmarcom libvelmartools)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3")
# velmar.testing starts velmarbrain, which comes with the programs.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "velmar")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmar)
set(CPACK_PACKAGE_VENDOR "The Velmar utilities developers")
set(CPACK_PACKAGE_CONTACT "${VELMAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VELMAR_BIN_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
