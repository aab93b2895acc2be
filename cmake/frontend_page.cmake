# The page: its fragments under src/frontend/web are joined into the two documents by a node
# step, and the documents and the three static assets are compiled into zv_frontend as byte
# arrays. Any change of a fragment runs the step again.
find_program(ZV_NODE node REQUIRED)
find_program(ZV_WOFF2_DECOMPRESS woff2_decompress REQUIRED)

set(zv_web ${CMAKE_SOURCE_DIR}/src/frontend/web)
set(zv_node_modules ${CMAKE_SOURCE_DIR}/node_modules)
set(zv_font_woff2 ${zv_node_modules}/@fontsource-variable/space-grotesk/files/space-grotesk-latin-wght-normal.woff2)
set(zv_three ${zv_node_modules}/three/build/three.module.min.js)
foreach(f ${zv_font_woff2} ${zv_three})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "The page's npm packages are missing (${f}): run scripts/install-deps.sh first.")
  endif()
endforeach()

set(zv_page_out ${CMAKE_BINARY_DIR}/frontend)
file(GLOB_RECURSE zv_web_fragments CONFIGURE_DEPENDS ${zv_web}/main/* ${zv_web}/report/* ${zv_web}/assets/*)

add_custom_command(
  OUTPUT ${zv_page_out}/main.html ${zv_page_out}/report.html
  COMMAND ${ZV_NODE} ${zv_web}/tools/join.mjs ${zv_web} ${zv_page_out}
  DEPENDS ${zv_web}/tools/join.mjs ${zv_web_fragments}
  COMMENT "Joining the page documents"
  VERBATIM)

add_custom_command(
  OUTPUT ${zv_page_out}/SpaceGrotesk-VariableFont_wght.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zv_page_out}/font
  COMMAND ${CMAKE_COMMAND} -E copy ${zv_font_woff2} ${zv_page_out}/font/SpaceGrotesk-VariableFont_wght.woff2
  COMMAND ${ZV_WOFF2_DECOMPRESS} ${zv_page_out}/font/SpaceGrotesk-VariableFont_wght.woff2
  COMMAND ${CMAKE_COMMAND} -E copy ${zv_page_out}/font/SpaceGrotesk-VariableFont_wght.ttf ${zv_page_out}/SpaceGrotesk-VariableFont_wght.ttf
  DEPENDS ${zv_font_woff2}
  COMMENT "Unpacking the interface font"
  VERBATIM)

set(zv_assets_cpp ${zv_page_out}/frontend_assets.cpp)
add_custom_command(
  OUTPUT ${zv_assets_cpp}
  COMMAND ${ZV_NODE} ${zv_web}/tools/embed.mjs ${zv_assets_cpp}
          mainPage=${zv_page_out}/main.html
          reportPage=${zv_page_out}/report.html
          logoSvg=${zv_web}/assets/kestrum.svg
          fontTtf=${zv_page_out}/SpaceGrotesk-VariableFont_wght.ttf
          threeModule=${zv_three}
  DEPENDS ${zv_web}/tools/embed.mjs ${zv_page_out}/main.html ${zv_page_out}/report.html
          ${zv_page_out}/SpaceGrotesk-VariableFont_wght.ttf ${zv_web}/assets/kestrum.svg ${zv_three}
  COMMENT "Embedding the page and its assets"
  VERBATIM)

target_sources(zv_frontend PRIVATE ${zv_assets_cpp})
