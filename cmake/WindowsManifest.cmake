# SPDX-License-Identifier: GPL-3.0-or-later
# telvoro_windows_manifest(<target> [DESCRIPTION <text>])
#
# Embeds the program's application manifest (resources/windows/
# app.manifest.in: asInvoker, the supported versions of Windows, per-monitor
# DPI awareness) into a Windows executable, as its resource 1 of type
# RT_MANIFEST. Every executable that is shipped calls it, GUI or console.
# Does nothing outside Windows.
function(telvoro_windows_manifest target)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(TELVORO_MANIFEST_NAME "${output_name}")
    set(TELVORO_MANIFEST_DESCRIPTION "${arg_DESCRIPTION}")
    if(NOT TELVORO_MANIFEST_DESCRIPTION)
        set(TELVORO_MANIFEST_DESCRIPTION "${output_name}")
    endif()
    # The assembly version has four parts.
    set(TELVORO_MANIFEST_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
    foreach(part PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            string(APPEND TELVORO_MANIFEST_VERSION ".0")
        else()
            string(APPEND TELVORO_MANIFEST_VERSION ".${PROJECT_VERSION_${part}}")
        endif()
    endforeach()

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest")
    set(manifest "${dir}/${output_name}.exe.manifest")
    configure_file("${PROJECT_SOURCE_DIR}/resources/windows/app.manifest.in" "${manifest}" @ONLY)
    # 1 = CREATEPROCESS_MANIFEST_RESOURCE_ID, 24 = RT_MANIFEST.
    file(WRITE "${dir}/manifest.rc.tmp" "1 24 \"${manifest}\"\n")
    configure_file("${dir}/manifest.rc.tmp" "${dir}/manifest.rc" COPYONLY)
    target_sources(${target} PRIVATE "${dir}/manifest.rc")
    set_property(SOURCE "${dir}/manifest.rc" APPEND PROPERTY OBJECT_DEPENDS "${manifest}")
endfunction()
