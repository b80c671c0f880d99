# Every text of param7316-cli has its Chinese: lupdate over the CLI's sources, run on a
# copy of the .ts, leaves no message unfinished (a new or changed text comes out so).
#   cmake -DLUPDATE=... -DSOURCES=tools/cli -DTS=...ts -DWORK=dir -P cli_translations.cmake
file(MAKE_DIRECTORY "${WORK}")
set(copy "${WORK}/check.ts")
configure_file("${TS}" "${copy}" COPYONLY)
execute_process(COMMAND "${LUPDATE}" -silent -no-obsolete "${SOURCES}" -ts "${copy}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed: ${errors}")
endif()
file(READ "${copy}" text)
string(REGEX MATCHALL "<source>[^<]*</source>[^<]*(<comment>[^<]*</comment>[^<]*)?<translation type=\"unfinished\""
    unfinished "${text}")
if(unfinished)
    string(REGEX REPLACE "[^;]*<source>([^<]*)</source>[^;]*" "  \\1\n" list "${unfinished}")
    string(REPLACE ";" "" list "${list}")
    message(FATAL_ERROR "untranslated in ${TS}:\n${list}Run `cmake --build build --target update_translations`, "
        "translate them and commit the .ts.")
endif()
message(STATUS "every text has its translation")
