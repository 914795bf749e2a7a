# A mistyped gateway is a build error, not something the user meets:
# http://host, https://host (either with :port) or host:port, the port
# within 1-65535.
function(telvoro_check_gateway gateway)
    if(NOT gateway MATCHES "^((https?|HTTPS?)://)?[A-Za-z0-9.-]+(:([0-9]+))?/?$")
        message(FATAL_ERROR "TELVORO_GATEWAY must be http://host, https://host (either with :port) or host:port, not \"${gateway}\"")
    endif()
    set(given "${CMAKE_MATCH_4}")
    if(NOT given STREQUAL "")
        # Leading zeros taken away, so that the number compares as a number.
        string(REGEX REPLACE "^0+" "" port "${given}")
        string(LENGTH "${port}" digits)
        if(digits EQUAL 0 OR digits GREATER 5 OR port GREATER 65535)
            message(FATAL_ERROR "TELVORO_GATEWAY: the port must be between 1 and 65535, not \"${given}\" in \"${gateway}\"")
        endif()
    endif()
endfunction()

# cmake -DTELVORO_GATEWAY=... -P GatewayCheck.cmake checks one address.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    telvoro_check_gateway("${TELVORO_GATEWAY}")
endif()
