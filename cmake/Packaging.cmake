# Installation and the two Debian packages (scripts/package.sh):
#   conciliacao           the desktop client and conciliacao-ofx, with their
#                         pictures, menu entry, icons and manual pages;
#   conciliacao-servidor  the application server as a systemd service.
# Both are laid out for /usr; the service's files go where Debian 12 keeps
# them (/etc/default, /lib/systemd/system).

include(GNUInstallDirs)

set(CONCILIACAO_MANTENEDOR "Equipe da Conciliação Bancária <suporte@conciliacao.example>")
set(PACOTE_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PACOTE_GERADO ${CMAKE_BINARY_DIR}/pacote)
file(MAKE_DIRECTORY ${PACOTE_GERADO})

find_program(GZIP_PROGRAMA gzip REQUIRED)
find_program(RSVG_CONVERT rsvg-convert)

# ---- Files made for the packages -----------------------------------------------

set(PACOTE_ARQUIVOS)

# Manual pages: the version filled in, compressed the way Debian wants
# (gzip -9n: no name or time stamp, so the same page gives the same bytes).
foreach(pagina conciliacao.1 conciliacao-ofx.1 conciliacao-server.8)
  set(VERSAO ${PROJECT_VERSION})
  configure_file(${PACOTE_DIR}/man/${pagina} ${PACOTE_GERADO}/man/${pagina} @ONLY)
  add_custom_command(OUTPUT ${PACOTE_GERADO}/man/${pagina}.gz
    COMMAND ${GZIP_PROGRAMA} -9n -c ${PACOTE_GERADO}/man/${pagina} > ${PACOTE_GERADO}/man/${pagina}.gz
    DEPENDS ${PACOTE_GERADO}/man/${pagina}
    VERBATIM)
  list(APPEND PACOTE_ARQUIVOS ${PACOTE_GERADO}/man/${pagina}.gz)
endforeach()

foreach(pacote conciliacao conciliacao-servidor)
  set(CPACK_PACOTE ${pacote})
  configure_file(${PACOTE_DIR}/changelog.in ${PACOTE_GERADO}/${pacote}/changelog @ONLY)
  add_custom_command(OUTPUT ${PACOTE_GERADO}/${pacote}/changelog.gz
    COMMAND ${GZIP_PROGRAMA} -9n -c ${PACOTE_GERADO}/${pacote}/changelog > ${PACOTE_GERADO}/${pacote}/changelog.gz
    DEPENDS ${PACOTE_GERADO}/${pacote}/changelog
    VERBATIM)
  list(APPEND PACOTE_ARQUIVOS ${PACOTE_GERADO}/${pacote}/changelog.gz)
endforeach()

# The menu icon is the program's drawing, made square (icon themes want
# square pictures) by widening its view box around the centre.
set(ICONE_TAMANHOS 16 22 24 32 48 64 128 256)
if(CONCILIACAO_GUI)
  file(READ ${CMAKE_SOURCE_DIR}/src/gui/resources/desenhos/conciliacao.svg ICONE_SVG)
  string(REGEX MATCH "viewBox=\"0 0 ([0-9]+) ([0-9]+)\" width=\"[0-9]+\" height=\"[0-9]+\"" ICONE_CAIXA "${ICONE_SVG}")
  if(NOT ICONE_CAIXA)
    message(FATAL_ERROR "conciliacao.svg: view box \"0 0 W H\" with width and height not found")
  endif()
  set(ICONE_L ${CMAKE_MATCH_1})
  set(ICONE_A ${CMAKE_MATCH_2})
  if(ICONE_L GREATER ICONE_A)
    set(ICONE_LADO ${ICONE_L})
  else()
    set(ICONE_LADO ${ICONE_A})
  endif()
  math(EXPR ICONE_X "(${ICONE_L} - ${ICONE_LADO}) / 2")
  math(EXPR ICONE_Y "(${ICONE_A} - ${ICONE_LADO}) / 2")
  string(REPLACE "${ICONE_CAIXA}"
    "viewBox=\"${ICONE_X} ${ICONE_Y} ${ICONE_LADO} ${ICONE_LADO}\" width=\"${ICONE_LADO}\" height=\"${ICONE_LADO}\""
    ICONE_SVG "${ICONE_SVG}")
  file(CONFIGURE OUTPUT ${PACOTE_GERADO}/icones/conciliacao.svg CONTENT "${ICONE_SVG}" @ONLY)

  if(RSVG_CONVERT)
    foreach(lado ${ICONE_TAMANHOS})
      add_custom_command(OUTPUT ${PACOTE_GERADO}/icones/${lado}/conciliacao.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PACOTE_GERADO}/icones/${lado}
        COMMAND ${RSVG_CONVERT} -w ${lado} -h ${lado} -o ${PACOTE_GERADO}/icones/${lado}/conciliacao.png
                ${PACOTE_GERADO}/icones/conciliacao.svg
        DEPENDS ${PACOTE_GERADO}/icones/conciliacao.svg
        VERBATIM)
      list(APPEND PACOTE_ARQUIVOS ${PACOTE_GERADO}/icones/${lado}/conciliacao.png)
    endforeach()
  else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): no menu icons; scripts/install-deps.sh installs it")
  endif()
endif()

add_custom_target(arquivos_pacote ALL DEPENDS ${PACOTE_ARQUIVOS})

# ---- The client: package "conciliacao" -----------------------------------------

install(TARGETS conciliacao-ofx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cliente)
install(FILES ${PACOTE_GERADO}/man/conciliacao-ofx.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cliente)
install(FILES ${PACOTE_DIR}/copyright ${PACOTE_GERADO}/conciliacao/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/conciliacao COMPONENT cliente)
if(CONCILIACAO_GUI)
  install(TARGETS conciliacao RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cliente)
  # The pictures the windows read from disk; an installed client finds them
  # in <prefix>/share/conciliacao (PastaRecursos).
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/gui/resources/Imagens
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/conciliacao COMPONENT cliente
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES ${PACOTE_DIR}/conciliacao.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT cliente)
  install(FILES ${PACOTE_GERADO}/icones/conciliacao.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT cliente)
  if(RSVG_CONVERT)
    foreach(lado ${ICONE_TAMANHOS})
      install(FILES ${PACOTE_GERADO}/icones/${lado}/conciliacao.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${lado}x${lado}/apps COMPONENT cliente)
    endforeach()
  endif()
  install(FILES ${PACOTE_GERADO}/man/conciliacao.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cliente)
endif()

# ---- The server: package "conciliacao-servidor" ---------------------------------

install(TARGETS conciliacao-server RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT servidor)
install(FILES ${PACOTE_GERADO}/man/conciliacao-server.8.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT servidor)
install(FILES ${PACOTE_DIR}/servidor/conciliacao-servidor.service
  DESTINATION /lib/systemd/system COMPONENT servidor)
install(FILES ${PACOTE_DIR}/servidor/conciliacao-servidor.default
  DESTINATION /etc/default RENAME conciliacao-servidor COMPONENT servidor)
install(FILES ${PACOTE_DIR}/copyright ${PACOTE_GERADO}/conciliacao-servidor/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/conciliacao-servidor COMPONENT servidor)

# ---- CPack -----------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME conciliacao)
set(CPACK_PACKAGE_VENDOR "Conciliação Bancária")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CONCILIACAO_MANTENEDOR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL cliente servidor)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CONCILIACAO_MANTENEDOR})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_CLIENTE_PACKAGE_NAME conciliacao)
set(CPACK_DEBIAN_CLIENTE_PACKAGE_SECTION misc)
# The windows are laid out for Tahoma (Wine's metric-compatible one, with
# Liberation as the stand-in); the standard dialogs speak Portuguese through
# Qt's translations; the window system plug-ins draw the window at all.
set(CPACK_DEBIAN_CLIENTE_PACKAGE_DEPENDS
  "fonts-wine, fonts-liberation, qt6-translations-l10n, qt6-qpa-plugins")
set(CPACK_COMPONENT_CLIENTE_DESCRIPTION
"conciliação bancária: o programa de mesa
Lê o extrato do banco (OFX) e o concilia com os lançamentos da
contabilidade guardados no servidor de aplicação (pacote
conciliacao-servidor). Traz também conciliacao-ofx, que lê o extrato e
concilia pela linha de comando, para scripts e escritórios de
contabilidade.")

set(CPACK_DEBIAN_SERVIDOR_PACKAGE_NAME conciliacao-servidor)
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_SUGGESTS "sqlite3, postgresql")
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_CONTROL_EXTRA
  ${PACOTE_DIR}/servidor/postinst ${PACOTE_DIR}/servidor/prerm
  ${PACOTE_DIR}/servidor/postrm ${PACOTE_DIR}/servidor/conffiles)
set(CPACK_COMPONENT_SERVIDOR_DESCRIPTION
"conciliação bancária: o servidor de aplicação
Atende os programas da conciliação bancária pela rede e guarda os dados
num banco SQLite (padrão) ou PostgreSQL. Roda como o serviço do systemd
conciliacao-servidor, com um usuário de sistema próprio, o banco em
/var/lib/conciliacao e as opções em /etc/default/conciliacao-servidor.")

set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/pacotes)
include(CPack)
