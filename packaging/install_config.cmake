# Install-time part of packaging/CMakeLists.txt: the page, the units and the settings file,
# with the paths of the prefix being installed to.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc "/etc")
  set(unit_dir "/lib/systemd/system")
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
set(LUNCH_BIN_DIR "${CMAKE_INSTALL_PREFIX}/bin")
set(LUNCH_ETC_DIR "${etc}/lunch-menu")
set(LUNCH_DEFAULT_FILE "${etc}/default/lunch-menu")
set(LUNCH_DOC_DIR "${CMAKE_INSTALL_PREFIX}/${LUNCH_DATAROOT_DIR}/doc/lunch-menu")

configure_file("${LUNCH_PACKAGING_DIR}/lunch-menu.service.in"
  "${LUNCH_STAGING_DIR}/lunch-menu.service" @ONLY)
configure_file("${LUNCH_PACKAGING_DIR}/default" "${LUNCH_STAGING_DIR}/default/lunch-menu" @ONLY)

file(INSTALL "${LUNCH_HOME_TEMPLATE}" DESTINATION "${LUNCH_ETC_DIR}")
file(INSTALL "${LUNCH_STAGING_DIR}/default/lunch-menu" DESTINATION "${etc}/default")
file(INSTALL "${LUNCH_STAGING_DIR}/lunch-menu.service" "${LUNCH_PACKAGING_DIR}/lunch-menu.socket"
  DESTINATION "${unit_dir}")
