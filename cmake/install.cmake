# Installation: the shared libraries with versioned sonames, their headers,
# the run-time data, a CMake package (kvrepo::<library>) and pkg-config files.
# Everything installed is relocatable: the libraries find each other through
# $ORIGIN and their data through paths relative to their own folder.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kvrepo)
set(KV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# Read-only data (the strings file) and the state that programs write (the COM
# registration records), each in the package's own folder.
set(KV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kvrepo)
set(KV_INSTALL_STATEDIR ${CMAKE_INSTALL_LOCALSTATEDIR}/lib/kvrepo)
file(RELATIVE_PATH KV_DATA_FROM_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kvrepo)
file(RELATIVE_PATH KV_STATE_FROM_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}
     ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/kvrepo)

# Headers that only tests use stay out of the installed tree.
set(KV_TEST_ONLY_HEADERS kviolib/testing.h kvado/scripted.h)

# What each library's pkg-config file says it is.
set(KV_DESCRIPTION_kvdbio "Front library of the repository layer: file repositories and SQL dispatch")
set(KV_DESCRIPTION_kvadoio "SQL library of the repository layer: SQL Server and Oracle encyclopedias")
set(KV_DESCRIPTION_kvos "Files, locks, global memory, modules, clocks and GUIDs")
set(KV_DESCRIPTION_kvui "Message boxes, windows, the status panel and the report dialog")
set(KV_DESCRIPTION_kvappcore "Settings, localised texts and the application core's switches")
set(KV_DESCRIPTION_kvkviolib "Record engine over dBASE III+ record, memo and index files")
set(KV_DESCRIPTION_kvcom "COM and OLE Automation subset with a class registry")
set(KV_DESCRIPTION_kvado "ADO-shaped data-access layer over ODBC")
set(KV_DESCRIPTION_kvoverseer "Catalog server: users, groups and item permissions")

set_property(GLOBAL PROPERTY KV_INSTALLED_LIBRARIES)

# kv_install_library(TARGET [HEADERS DIR]): a shared library that applications
# link, installed with its soname, and the headers under DIR when given.
function(kv_install_library target)
  cmake_parse_arguments(I "" "HEADERS" "" ${ARGN})
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                             INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} EXPORT kvrepo-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(I_HEADERS)
    kv_install_headers(${I_HEADERS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_INSTALLED_LIBRARIES ${target})
endfunction()

# kv_install_headers(DIR): the headers under DIR, less the test-only ones.
function(kv_install_headers dir)
  set(excluded)
  foreach(header IN LISTS KV_TEST_ONLY_HEADERS)
    string(REPLACE "." "\\." header ${header})
    list(APPEND excluded REGEX "/${header}$" EXCLUDE)
  endforeach()
  install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" ${excluded})
endfunction()

# Called once every library is defined: the shared headers and the package
# files of all the libraries.
function(kv_install_package)
  get_property(libraries GLOBAL PROPERTY KV_INSTALLED_LIBRARIES)
  kv_install_headers(${PROJECT_SOURCE_DIR}/include)

  set(KV_PACKAGE_COMPONENTS ${libraries})
  install(EXPORT kvrepo-targets NAMESPACE kvrepo:: FILE kvrepoTargets.cmake DESTINATION ${KV_INSTALL_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kvrepoConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/kvrepoConfig.cmake INSTALL_DESTINATION ${KV_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/kvrepoConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/kvrepoConfig.cmake ${PROJECT_BINARY_DIR}/kvrepoConfigVersion.cmake
          DESTINATION ${KV_INSTALL_CMAKEDIR})

  # pkg-config finds the prefix from where the .pc file lies.
  if(IS_ABSOLUTE ${KV_INSTALL_PKGCONFIGDIR})
    set(prefix ${CMAKE_INSTALL_PREFIX})
  else()
    file(RELATIVE_PATH up /prefix/${KV_INSTALL_PKGCONFIGDIR} /prefix)
    string(REGEX REPLACE "/$" "" up ${up})
    set(prefix "\${pcfiledir}/${up}")
  endif()
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
      set(pc_${dir} ${CMAKE_INSTALL_${dir}})
    else()
      set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  foreach(target IN LISTS libraries)
    # Another installed library the target links publicly is a requirement of
    # its pkg-config file too; system libraries stay inside the shared objects.
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    set(requires)
    foreach(link IN LISTS links)
      if(link IN_LIST libraries)
        list(APPEND requires ${link})
      endif()
    endforeach()
    list(JOIN requires " " requires)
    set(description "${KV_DESCRIPTION_${target}}")
    if(NOT description)
      set(description "Stand-in library of the repository layer")
    endif()
    set(pc ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc)
    file(WRITE ${pc}
         "prefix=${prefix}\n"
         "libdir=${pc_LIBDIR}\n"
         "includedir=${pc_INCLUDEDIR}\n\n"
         "Name: ${target}\n"
         "Description: ${description}\n"
         "Version: ${PROJECT_VERSION}\n"
         "Requires: ${requires}\n"
         "Libs: -L\${libdir} -l${target}\n"
         "Cflags: -I\${includedir}\n")
    install(FILES ${pc} DESTINATION ${KV_INSTALL_PKGCONFIGDIR})
  endforeach()
endfunction()
