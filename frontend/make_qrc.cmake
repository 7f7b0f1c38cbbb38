# Writes a Qt resource file listing every file of the built page under /frontend/dist.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(body "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/frontend/dist\">\n")
foreach(file IN LISTS files)
    string(APPEND body "  <file alias=\"${file}\">${DIST}/${file}</file>\n")
endforeach()
string(APPEND body "</qresource>\n</RCC>\n")
file(WRITE ${QRC} "${body}")
