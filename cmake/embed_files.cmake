# SPDX-License-Identifier: ISC
# cmake -DOUTPUT=FILE.cpp -DINPUTS="a.html;b.js" -P embed_files.cmake
# Writes FILE.cpp defining WEB_ASSETS (see src/server/web_assets.h): each input as
# bytes, served at "/" followed by its file name.
set(source "#include \"web_assets.h\"\n\nnamespace vali {\nnamespace {\n\n")
set(table "")
set(index 0)
foreach(input IN LISTS INPUTS)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  cmake_path(GET input FILENAME name)
  string(APPEND source "const unsigned char ASSET_${index}[] = {\n${bytes}};\n\n")
  string(APPEND table "    {\"/${name}\", ASSET_${index}, sizeof ASSET_${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "}\n\nconst WebAsset WEB_ASSETS[] = {\n${table}};\n"
       "const std::size_t WEB_ASSET_COUNT = sizeof WEB_ASSETS / sizeof WEB_ASSETS[0];\n\n}\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
