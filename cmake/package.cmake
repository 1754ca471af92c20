# What `cmake --install` puts where, and the Debian package CPack makes of it: the host and
# ts-erase in bin/, the plugin authors' types package and the examples under
# share/quorvalent-plugin-host/, the guide and the reference under share/doc/quorvalent-plugin-host/.
include(GNUInstallDirs)

set(QPH_PACKAGE_NAME quorvalent-plugin-host)
set(QPH_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/${QPH_PACKAGE_NAME})
set(QPH_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QPH_PACKAGE_NAME})

install(TARGETS quorvalent-plugin-host ts-erase RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/types/ DESTINATION ${QPH_SHARE_DIR}/types)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QPH_SHARE_DIR}/examples
        PATTERN "node_modules" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QPH_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QPH_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QPH_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs a desktop application's plugins in confined JavaScript runtimes")
set(CPACK_PACKAGE_CONTACT "quorvalent-plugin-host maintainers <maintainers@quorvalent.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The dependencies on shared libraries (the C library; the C++ runtime and simdjson when they are
# not linked statically) are read off the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
