# Endpoints of the service deployment the client is built for. They are fixed at build time;
# the defaults point at the local development service that scripts/run starts.
set(NIVOLA_API_ORIGIN "http://127.0.0.1:5080" CACHE STRING
    "Origin of the service API host (scheme, host and port; no path, no trailing slash)")
set(NIVOLA_WEB_ORIGIN "http://127.0.0.1:5080" CACHE STRING
    "Origin of the public web site used in shareable invite links")
set(NIVOLA_UPDATE_ENDPOINT "http://127.0.0.1:5080/downloads/desktop/latest.json" CACHE STRING
    "Address of the update manifest")
set(NIVOLA_UPDATER_PUBLIC_KEY "" CACHE STRING
    "Base64 of the two-line minisign public-key file that signs updates")

# The identity the desktop knows the application by (desktop entry, icon, data folders).
set(NIVOLA_APPLICATION_ID "com.brennic.nivola.beta")

foreach(origin NIVOLA_API_ORIGIN NIVOLA_WEB_ORIGIN)
    if(NOT "${${origin}}" MATCHES "^https?://[^/]+$")
        message(FATAL_ERROR "${origin} must be a bare origin such as https://api.example.com, got '${${origin}}'")
    endif()
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/nivola/BuildSettings.h @ONLY)
