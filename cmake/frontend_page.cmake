# The page: its fragments under src/frontend/web are joined into the two documents by a node
# step, and the documents and the three static assets are compiled into zv_frontend as byte
# arrays. Any change of a fragment runs the step again.
find_program(ZV_NODE node REQUIRED)
# The system's interpreter, which has the font tools of the Debian packages.
find_program(ZV_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
execute_process(COMMAND ${ZV_FONT_PYTHON} -c "import fontTools, brotli" RESULT_VARIABLE zv_font_tools_missing
                OUTPUT_QUIET ERROR_QUIET)
if(zv_font_tools_missing)
  message(FATAL_ERROR "The font tools are missing (python3-fonttools, python3-brotli): run scripts/install-deps.sh first.")
endif()

set(zv_web ${CMAKE_SOURCE_DIR}/src/frontend/web)
set(zv_node_modules ${CMAKE_SOURCE_DIR}/node_modules)
# The font's subsets, the first one first: the joined font keeps its tables.
set(zv_font_dir ${zv_node_modules}/@fontsource-variable/space-grotesk/files)
set(zv_font_subsets
    ${zv_font_dir}/space-grotesk-latin-wght-normal.woff2
    ${zv_font_dir}/space-grotesk-latin-ext-wght-normal.woff2
    ${zv_font_dir}/space-grotesk-vietnamese-wght-normal.woff2)
set(zv_three ${zv_node_modules}/three/build/three.module.min.js)
foreach(f ${zv_font_subsets} ${zv_three})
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
  COMMAND ${CMAKE_COMMAND} -E env PYTHONHASHSEED=0
          ${ZV_FONT_PYTHON} ${zv_web}/tools/join_font.py ${zv_page_out}/SpaceGrotesk-VariableFont_wght.ttf ${zv_font_subsets}
  DEPENDS ${zv_web}/tools/join_font.py ${zv_font_subsets}
  COMMENT "Joining the interface font's subsets"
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
