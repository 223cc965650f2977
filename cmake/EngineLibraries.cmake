# The SIP engine's libraries. The program replaces routines inside them
# (src/core/engine/engine_patches.cpp, sip_receive_guard.cpp,
# sip_sender_channels.cpp, sip_stream_guard.cpp and parser_token_factory.cpp): some that no installed header declares
# (src/core/engine/library_internals.h), and all of them for what the 5.1
# sources do around them. The build takes only that series, and links a small
# program against the replaced routines to see that each one is there.
set(KALIMBARA_ENGINE_SERIES 5.1)

# liblinphone's pkg-config file omits the library itself; it is linked by name.
pkg_check_modules(Linphone REQUIRED IMPORTED_TARGET linphone)
pkg_check_modules(BelleSip REQUIRED belle-sip)
pkg_check_modules(Bctoolbox REQUIRED bctoolbox)

# Debian's linphone.pc carries no version; its CMake package file does.
set(kalimbara_linphone_version "${Linphone_VERSION}")
if(kalimbara_linphone_version STREQUAL "")
  find_file(kalimbara_linphone_version_file NAMES LinphoneConfigVersion.cmake
            PATHS ${CMAKE_PREFIX_PATH} ${CMAKE_SYSTEM_PREFIX_PATH}
            PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/Linphone lib/cmake/Linphone share/cmake/Linphone
            NO_DEFAULT_PATH NO_CACHE)
  if(kalimbara_linphone_version_file)
    file(STRINGS "${kalimbara_linphone_version_file}" kalimbara_version_line
         REGEX "^set\\(PACKAGE_VERSION \"[^\"]+\"\\)" LIMIT_COUNT 1)
    string(REGEX REPLACE "^set\\(PACKAGE_VERSION \"([^\"]+)\"\\).*" "\\1" kalimbara_linphone_version
           "${kalimbara_version_line}")
  endif()
endif()

# Stops the configuration unless the library is of the series the
# replacements were written for, saying what the program does inside it.
function(kalimbara_require_engine_series library package version reach)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" series "${version}")
  if(series STREQUAL KALIMBARA_ENGINE_SERIES)
    return()
  endif()
  if(version STREQUAL "")
    set(version "of an unknown version")
  endif()
  message(FATAL_ERROR
    "${library} ${version} is installed, but Kalimbara builds only against ${library} "
    "${KALIMBARA_ENGINE_SERIES}.x.\n"
    "The program ${reach}: their names, their arguments and what "
    "the replacements assume about the code that calls them come from the ${KALIMBARA_ENGINE_SERIES} "
    "sources; those no installed header declares are declared in src/core/engine/library_internals.h. "
    "In another release they may be renamed, take other arguments or be called differently, and the "
    "program would then crash or silently lose a fix (src/core/engine/engine_patches.cpp says what "
    "each replacement mends).\n"
    "Build against ${library} ${KALIMBARA_ENGINE_SERIES} (Debian 12: ${package}), or check every "
    "replacement against the other release's sources before changing KALIMBARA_ENGINE_SERIES in "
    "cmake/EngineLibraries.cmake.")
endfunction()

kalimbara_require_engine_series(liblinphone liblinphone-dev "${kalimbara_linphone_version}"
  "replaces its routines sal_address_as_string and sal_address_as_string_uri_only, and calls its linphone_core_get_sal and sal_get_stack_impl")
kalimbara_require_engine_series(belle-sip libbellesip-dev "${BelleSip_VERSION}"
  "replaces its routines belle_sip_channel_queue_message, belle_sip_channel_process_data, belle_sip_channel_new_udp_with_addr, belle_sip_listening_point_add_channel, belle_sip_stream_channel_new_child and belle_sip_message_parse_raw, and the antlr3ParserNewStream, antlr3LexerNewStream and antlr3TokenFactoryNew its parsers call, and calls its _belle_sip_listening_point_get_channel, belle_sip_channel_force_close and belle_sip_listening_point_remove_channel")
kalimbara_require_engine_series(bctoolbox libbctoolbox-dev "${Bctoolbox_VERSION}"
  "replaces its routines bctbx_recvfrom, bctbx_recv and bctbx_get_local_ip_for")

# Each replaced routine exists, with the replacement's signature where a header
# declares one; checked again when a library's version or the check changes.
file(MD5 ${CMAKE_CURRENT_LIST_DIR}/engine_internals_check.cpp kalimbara_check_sum)
file(MD5 ${PROJECT_SOURCE_DIR}/src/core/engine/library_internals.h kalimbara_declarations_sum)
string(MD5 kalimbara_sums "${kalimbara_check_sum}${kalimbara_declarations_sum}")
string(SUBSTRING "${kalimbara_sums}" 0 12 kalimbara_sums)
string(MAKE_C_IDENTIFIER "${kalimbara_linphone_version}_${BelleSip_VERSION}_${Bctoolbox_VERSION}_${kalimbara_sums}"
       kalimbara_versions)
set(kalimbara_check KALIMBARA_ENGINE_ROUTINES_${kalimbara_versions})
if(NOT DEFINED ${kalimbara_check})
  try_compile(${kalimbara_check}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_internals_check.cpp
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
    LINK_LIBRARIES PkgConfig::Linphone linphone antlr3c
    CXX_STANDARD 20
    OUTPUT_VARIABLE kalimbara_check_output)
  if(NOT ${kalimbara_check})
    string(REGEX MATCHALL "[^\n]*(error|undefined reference)[^\n]*" kalimbara_errors "${kalimbara_check_output}")
    list(REMOVE_DUPLICATES kalimbara_errors)
    list(JOIN kalimbara_errors "\n" kalimbara_errors)
    unset(${kalimbara_check} CACHE)
    message(FATAL_ERROR
      "liblinphone ${kalimbara_linphone_version}, belle-sip ${BelleSip_VERSION} and bctoolbox "
      "${Bctoolbox_VERSION} lack a routine the program replaces, or declare one with other arguments "
      "than the replacement takes (cmake/engine_internals_check.cpp lists them, "
      "src/core/engine/engine_patches.cpp says why each is replaced):\n${kalimbara_errors}")
  endif()
endif()
