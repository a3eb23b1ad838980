# SPDX-License-Identifier: ISC
# cmake -DOUTPUT=FILE.cpp -DPAGE=index.html -DINPUTS="a.wasm;b.js" -P embed_files.cmake
# Writes FILE.cpp defining WEB_ASSETS (see src/server/web_assets.h): the page,
# served at "/index.html", and each input, served at "/" followed by its name
# with the first hex digits of its SHA-256 before the extension, so that a
# browser may keep it for good. Each text file names the inputs before it by
# those names, and the page names them all: an input comes after the files it
# names (vali-pelmora.wasm before vali-pelmora.mjs, which loads it).
set(source "#include \"web_assets.h\"\n\nnamespace vali {\nnamespace {\n\n")
set(table "")
set(index 0)
set(served "")

# Appends `input`'s bytes to the source, as the asset at `path`.
macro(embed input path immutable)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  string(APPEND source "const unsigned char ASSET_${index}[] = {\n${bytes}};\n\n")
  string(APPEND table "    {\"${path}\", ASSET_${index}, sizeof ASSET_${index}, ${immutable}},\n")
  math(EXPR index "${index} + 1")
endmacro()

# `input`'s text with each name of `names` replaced by the one it is served under.
function(renamed input output)
  file(READ "${input}" text)
  foreach(pair IN LISTS served)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 hashed)
    string(REPLACE "'./${name}'" "'./${hashed}'" text "${text}")
    string(REPLACE "\"${name}\"" "\"${hashed}\"" text "${text}")
  endforeach()
  file(WRITE "${output}" "${text}")
endfunction()

get_filename_component(work "${OUTPUT}" DIRECTORY)
set(work "${work}/served")
file(MAKE_DIRECTORY "${work}")
foreach(input IN LISTS INPUTS)
  cmake_path(GET input FILENAME name)
  cmake_path(GET input STEM LAST_ONLY stem)
  cmake_path(GET input EXTENSION LAST_ONLY extension)
  set(file "${input}")
  if(NOT extension STREQUAL ".wasm")
    set(file "${work}/${name}")
    renamed("${input}" "${file}")
  endif()
  file(SHA256 "${file}" digest)
  string(SUBSTRING "${digest}" 0 16 digest)
  set(hashed "${stem}.${digest}${extension}")
  embed("${file}" "/${hashed}" true)
  list(APPEND served "${name}=${hashed}")
endforeach()
renamed("${PAGE}" "${work}/index.html")
embed("${work}/index.html" "/index.html" false)

string(APPEND source "}\n\nconst WebAsset WEB_ASSETS[] = {\n${table}};\n"
       "const std::size_t WEB_ASSET_COUNT = sizeof WEB_ASSETS / sizeof WEB_ASSETS[0];\n\n}\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
